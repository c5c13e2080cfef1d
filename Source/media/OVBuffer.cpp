#include "Source/media/OVBuffer.h"

#include "Platform/Foundation/Console.h"

#include "Source/core/OVDataAdditions.h"
#include "Source/media/OVJSONization.h"

std::shared_ptr<OVBuffer> OVBuffer::bufferWithData(std::optional<fnd::Data> data, std::optional<std::string> mimeType)
{
    return std::make_shared<OVBuffer>(std::move(data), std::move(mimeType));
}

std::string OVBuffer::description() const
{
    return "<buffer " + mimeType_.value_or("(no type)") + ", " +
           (data_ ? std::to_string(data_->size()) + " bytes" : std::string("no data")) + ">";
}

fnd::Value OVBuffer::JSONize() const
{
    fnd::Value v;
    v[kOVJSONTypeKey] = "buffer";
    v["value"] = data_ ? fnd::Value(ovBase64EncodedString(*data_)) : fnd::Value();
    v["mimeType"] = ovJSONString(mimeType_);
    return v;
}

std::shared_ptr<OVBuffer> OVBuffer::deJSONize(const fnd::Value& json, fnd::ErrorPtr* error)
{
    if (!json.isDictionary() || json[kOVJSONTypeKey].asString() != "buffer") {
        ovSetJSONError(error, "not a buffer: " + json.description());
        return nullptr;
    }
    // A missing or null member gives a buffer without bytes or without a type; so does a member of the wrong
    // kind, which is logged: one bad member must not cost the whole record.
    const fnd::Value& value = json["value"];
    const fnd::Value& mime = json["mimeType"];
    if (!(value.isNull() || value.isString())) fnd::Console::log("buffer: \"value\" is not Base64 text; read as no bytes");
    if (!(mime.isNull() || mime.isString())) fnd::Console::log("buffer: \"mimeType\" is not text; read as none");
    std::optional<fnd::Data> data;
    if (value.isString()) data = ovDataFromBase64String(value.asString());
    std::optional<std::string> mimeType;
    if (mime.isString()) mimeType = mime.asString();
    return bufferWithData(std::move(data), std::move(mimeType));
}
