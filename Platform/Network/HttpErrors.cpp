/*
 * Turns a numeric URL-loading code into an error object. The code alone picks a fixed English
 * sentence, and makeURLError joins code, sentence and failing URL into one fnd::Error; neither
 * function keeps state.
 */
#include "Platform/Network/HttpErrors.h"

namespace net {

std::string urlErrorDescription(int64_t code)
{
    switch (code) {
    case fnd::kURLErrorCancelled: return "The operation was cancelled.";
    case kURLErrorBadURL: return "The URL is not valid.";
    case fnd::kURLErrorTimedOut: return "The request timed out.";
    case kURLErrorUnsupportedURL: return "The URL is not supported.";
    case fnd::kURLErrorCannotFindHost: return "A server with the specified host name could not be found.";
    case fnd::kURLErrorCannotConnectToHost: return "Could not connect to the server.";
    case fnd::kURLErrorNetworkConnectionLost: return "The network connection was lost.";
    case fnd::kURLErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
    case kURLErrorCannotParseResponse: return "The server's response could not be read.";
    case kURLErrorDataLengthExceedsMaximum: return "The resource exceeds the maximum size.";
    case fnd::kURLErrorSecureConnectionFailed: return "A secure connection to the server could not be made.";
    case kURLErrorServerCertificateUntrusted: return "The certificate for this server is not trusted.";
    // An unlisted code yields an empty description instead of failing, so makeURLError still
    // returns an error that carries the code.
    default: return "";
    }
}

fnd::ErrorPtr makeURLError(int64_t code, const std::string& url)
{
    auto error = fnd::Error::make(fnd::kURLErrorDomain, code, urlErrorDescription(code));
    // With no URL the key is left out rather than stored empty, so readers of userInfo must allow
    // for its absence.
    if (!url.empty()) error->userInfo[fnd::kErrorFailingURLKey] = url;
    return error;
}

}  // namespace net
