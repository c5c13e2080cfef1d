#pragma once
// A byte buffer with its media type: a snapshot or artwork image as the server sends it. Either part may be
// absent.

#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

class OVBuffer : public fnd::Object {
public:
    OVBuffer() = default;
    OVBuffer(std::optional<fnd::Data> data, std::optional<std::string> mimeType)
        : data_(std::move(data)), mimeType_(std::move(mimeType))
    {
    }
    static std::shared_ptr<OVBuffer> bufferWithData(std::optional<fnd::Data> data,
                                                    std::optional<std::string> mimeType);

    const char* className() const override { return "OVBuffer"; }

    const std::optional<fnd::Data>& data() const { return data_; }
    void setData(std::optional<fnd::Data> data) { data_ = std::move(data); }
    const std::optional<std::string>& mimeType() const { return mimeType_; }
    void setMimeType(std::optional<std::string> mimeType) { mimeType_ = std::move(mimeType); }

    std::string description() const;  // "<buffer image/jpeg, 1234 bytes>"

    // The tagged form {"__type__": "buffer", "value": Base64 text in lines of 64 or null, "mimeType": text or
    // null}.
    fnd::Value JSONize() const;
    // Reads the tagged form: "value" and "mimeType" must be present, each text or null. nullptr with *error
    // otherwise.
    static std::shared_ptr<OVBuffer> deJSONize(const fnd::Value& json, fnd::ErrorPtr* error = nullptr);

    // Same bytes and type.
    bool operator==(const OVBuffer& o) const { return data_ == o.data_ && mimeType_ == o.mimeType_; }

private:
    std::optional<fnd::Data> data_;
    std::optional<std::string> mimeType_;
};
