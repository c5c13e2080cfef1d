// Errors passed to callers: a domain, an integer code and user info. Mutable, so that an error block can mark it
// handled.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Platform/Foundation/Value.h"

namespace fnd {

constexpr const char* kErrorDescriptionKey = "NSLocalizedDescription";
constexpr const char* kURLErrorDomain = "URLErrorDomain";
constexpr const char* kFileErrorDomain = "FileErrorDomain";
constexpr const char* kErrorFailingURLKey = "FailingURL";
// User info of a failed download that can be resumed: the resume data.
constexpr const char* kErrorResumeDataKey = "ResumeData";
// User info of a refused WebSocket upgrade: the HTTP status.
constexpr const char* kHTTPResponseStatusCodeKey = "HTTPResponseStatusCode";

// Codes of kURLErrorDomain.
enum URLErrorCode : int64_t {
    kURLErrorCancelled = -999,
    kURLErrorTimedOut = -1001,
    kURLErrorCannotFindHost = -1003,
    kURLErrorCannotConnectToHost = -1004,
    kURLErrorNetworkConnectionLost = -1005,
    kURLErrorNotConnectedToInternet = -1009,
    kURLErrorSecureConnectionFailed = -1200,
};

// Codes of kFileErrorDomain.
enum FileErrorCode : int64_t {
    kFileReadUnknownError = 256,  // a file (or a resource loaded like one) could not be read
};

struct Error {
    std::string domain;
    int64_t code = 0;
    Value userInfo;                          // a dictionary, or null
    std::map<std::string, std::any> objects;  // user info that is not a property-list value
    std::shared_ptr<Error> underlying;
    bool handled = false;

    // userInfo[kErrorDescriptionKey] when it is a string, else
    // "The operation couldn't be completed. (<domain> error <code>.)"
    std::string localizedDescription() const;

    // An empty description leaves the user info without kErrorDescriptionKey.
    static std::shared_ptr<Error> make(std::string domain, int64_t code, std::string description = "");
};

using ErrorPtr = std::shared_ptr<Error>;

}  // namespace fnd
