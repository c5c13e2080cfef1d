#include "Source/media/OVBuffer.h"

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
    const fnd::Value& value = json["value"];
    const fnd::Value& mime = json["mimeType"];
    if (!json.contains("value") || !(value.isNull() || value.isString())) {
        ovSetJSONError(error, "buffer: \"value\" is missing or not Base64 text");
        return nullptr;
    }
    if (!json.contains("mimeType") || !(mime.isNull() || mime.isString())) {
        ovSetJSONError(error, "buffer: \"mimeType\" is missing or not text");
        return nullptr;
    }
    std::optional<fnd::Data> data;
    if (value.isString()) data = ovDataFromBase64String(value.asString());
    std::optional<std::string> mimeType;
    if (mime.isString()) mimeType = mime.asString();
    return bufferWithData(std::move(data), std::move(mimeType));
}
