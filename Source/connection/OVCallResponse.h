#pragma once
// The answer to one server call: its MIME type, its body (the raw bytes while it arrives; the
// method's result once a JSON call has been read), the server information that came with it
// and the address that answered.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/connection/OVServerInfo.h"

#include <memory>
#include <string>

class OVCallResponse : public fnd::Object {
public:
    OVCallResponse() = default;
    const char* className() const override { return "OVCallResponse"; }

    // The MIME type of the HTTP response ("" when it named none).
    const std::string& contentType() const { return contentType_; }
    void setContentType(std::string value) { contentType_ = std::move(value); }

    // While the response arrives (and for calls that do not read JSON): the raw body bytes.
    // hasRawData() is false once the body has been read into data().
    bool hasRawData() const { return hasRawData_; }
    const fnd::Data& rawData() const { return rawData_; }
    void setRawData(fnd::Data bytes)
    {
        rawData_ = std::move(bytes);
        hasRawData_ = true;
    }
    void appendRawData(const fnd::Data& bytes) { rawData_.insert(rawData_.end(), bytes.begin(), bytes.end()); }

    // After a JSON call has been read: the "result" value (null when the server sent none).
    // Setting it lets go of the raw bytes.
    const fnd::Value& data() const { return data_; }
    void setData(fnd::Value value)
    {
        data_ = std::move(value);
        fnd::Data().swap(rawData_);
        hasRawData_ = false;
    }

    // The server information of the answer.
    const std::shared_ptr<OVServerInfo>& serverInfo() const { return serverInfo_; }
    void setServerInfo(std::shared_ptr<OVServerInfo> value) { serverInfo_ = std::move(value); }

    // The address that answered; playback builds its stream URLs on it.
    const std::shared_ptr<OVServerAddress>& serverAddress() const { return serverAddress_; }
    void setServerAddress(std::shared_ptr<OVServerAddress> value) { serverAddress_ = std::move(value); }

private:
    std::string contentType_;
    bool hasRawData_ = false;
    fnd::Data rawData_;
    fnd::Value data_;
    std::shared_ptr<OVServerInfo> serverInfo_;
    std::shared_ptr<OVServerAddress> serverAddress_;
};
