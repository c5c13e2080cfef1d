#pragma once
// URL-loading errors: the codes of fnd's URL domain plus the few further codes the loaders
// report, each with its standard description and the failing URL in the user info.

#include "Platform/Foundation/Error.h"

#include <cstdint>
#include <string>

namespace net {

constexpr int64_t kURLErrorBadURL = -1000;
constexpr int64_t kURLErrorUnsupportedURL = -1002;
constexpr int64_t kURLErrorCannotParseResponse = -1017;
constexpr int64_t kURLErrorDataLengthExceedsMaximum = -1103;
constexpr int64_t kURLErrorServerCertificateUntrusted = -1202;
// The file domain's code for text that is not in the expected encoding.
constexpr int64_t kFileReadInapplicableStringEncodingError = 261;

// The description of a code of the URL domain ("The request timed out." for -1001).
std::string urlErrorDescription(int64_t code);
// An error of fnd::kURLErrorDomain with that description and `url` under fnd::kErrorFailingURLKey.
fnd::ErrorPtr makeURLError(int64_t code, const std::string& url);

}  // namespace net
