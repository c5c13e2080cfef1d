#pragma once
// An editable view of a transfer's resume data (a property list holding one dictionary): the
// partial file's path, the URL, the request the transfer continues with and the bytes received.
// Unreadable data gives an object without a dictionary: every getter answers absent (bytes
// received -1) and every setter does nothing.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>

class OVURLSessionTaskResumeData : public fnd::Object {
public:
    explicit OVURLSessionTaskResumeData(const fnd::Data& data);
    const char* className() const override { return "OVURLSessionTaskResumeData"; }

    bool hasDictionary() const { return dictionary_.has_value(); }
    // The bytes again (absent without a dictionary).
    std::optional<fnd::Data> createData() const;

    std::optional<std::string> localPath() const;
    void setLocalPath(const std::string& path);
    std::optional<std::string> URL() const;
    // Only resume data of layout version 1 is re-pointed: its URL and its current request.
    void setURL(const std::string& url);
    // -1 when the value is not a number.
    int64_t bytesReceived() const;
    void setBytesReceived(uint64_t bytes);

private:
    std::optional<fnd::Value> dictionary_;
};
