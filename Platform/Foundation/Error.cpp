/*
 * Builds shared errors and words them for display, preferring the description in the user info
 * over a sentence made from domain and code.
 */
#include "Platform/Foundation/Error.h"

namespace fnd {

std::string Error::localizedDescription() const
{
    const Value& description = userInfo[kErrorDescriptionKey];
    if (description.isString())
        return description.asString();
    // For kURLErrorTimedOut this ends in "(URLErrorDomain error -1001.)".
    return "The operation couldn't be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

std::shared_ptr<Error> Error::make(std::string domain, int64_t code, std::string description)
{
    auto e = std::make_shared<Error>();
    e->domain = std::move(domain);
    e->code = code;
    if (!description.empty())
        e->userInfo[kErrorDescriptionKey] = std::move(description);
    return e;
}

}  // namespace fnd
