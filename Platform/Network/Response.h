#pragma once
// The head of an HTTP response: status, MIME type, header fields, expected length and URL.

#include "Platform/Network/Request.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

class Response {
public:
    Response() = default;
    Response(std::string url, int statusCode, HeaderFields headers);

    const std::string& url() const { return url_; }
    int statusCode() const { return statusCode_; }
    // The media type of "Content-Type" in lower case, without parameters; empty when absent.
    const std::string& mimeType() const { return mimeType_; }
    // The "charset" parameter of "Content-Type", in lower case; empty when absent.
    const std::string& textEncodingName() const { return textEncodingName_; }
    // "Content-Length" when the body is sent with one, else -1 (unknown, chunked included).
    int64_t expectedContentLength() const { return expectedContentLength_; }

    const HeaderFields& allHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHeaderField(std::string_view name) const;

private:
    std::string url_;
    int statusCode_ = 0;
    HeaderFields headers_;
    std::string mimeType_;
    std::string textEncodingName_;
    int64_t expectedContentLength_ = -1;
};

}  // namespace net
