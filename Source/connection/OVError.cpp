/*
 * Builds the error objects for two domains. Errors of the main domain end in the four-argument
 * ovErrorWithCode, which fills in domain, code, user info and objects; the forms that take just a
 * message supply code 1, and the server form translates the server's code first. Keychain errors
 * are made separately.
 */
#include "Source/connection/OVError.h"

#include <cstdio>

fnd::ErrorPtr ovErrorWithCode(int64_t code, const std::string& message)
{
    return ovErrorWithCode(code, message, fnd::Value());
}

fnd::ErrorPtr ovErrorWithCode(int64_t code, const std::string& message, const fnd::Value& otherInfo,
                              std::map<std::string, std::any> objects)
{
    auto error = std::make_shared<fnd::Error>();
    error->domain = kOVErrorDomain;
    error->code = code;
    fnd::Value info = fnd::Value::dictionary();
    // A value that is not a dictionary is dropped. The copy has to come before the message is set,
    // or it would overwrite the message.
    if (otherInfo.isDictionary()) info = otherInfo;
    info[fnd::kErrorDescriptionKey] = message;
    error->userInfo = std::move(info);
    error->objects = std::move(objects);
    return error;
}

fnd::ErrorPtr ovErrorWithMessage(const std::string& message)
{
    return ovErrorWithCode(kOVErrorConnectionTimeout, message);
}

fnd::ErrorPtr ovErrorWithMessage(const std::string& message, const fnd::Value& otherInfo,
                                 std::map<std::string, std::any> objects)
{
    return ovErrorWithCode(kOVErrorConnectionTimeout, message, otherInfo, std::move(objects));
}

int64_t ovErrorCodeForServerErrorCode(int64_t serverErrorCode)
{
    switch (serverErrorCode) {
    case -1:
        return kOVErrorServerErrorMinus1;
    case -2:
        return kOVErrorServerErrorMinus2;
    case -666:
        return kOVErrorWrongPassword;
    case -5:
        return kOVErrorVerificationRequired;
    case -4:
        return kOVErrorServerErrorMinus4;
    default:
        return kOVErrorServerError;
    }
}

fnd::ErrorPtr ovErrorForServerError(int64_t serverErrorCode, const std::optional<std::string>& serverMessage,
                                    std::map<std::string, std::any> objects)
{
    std::string message;
    // An empty server message still counts as one; just a missing message brings the fallback
    // text.
    if (serverMessage) {
        message = *serverMessage;
    } else {
        // The longest 64-bit number takes 20 characters, so the text needs at most 49 bytes with
        // its terminator.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "Unknown server side error (%lld)", static_cast<long long>(serverErrorCode));
        message = buffer;
    }
    return ovErrorWithCode(ovErrorCodeForServerErrorCode(serverErrorCode), message, fnd::Value(), std::move(objects));
}

fnd::ErrorPtr ovKeychainError(int64_t code)
{
    auto error = std::make_shared<fnd::Error>();
    error->domain = kOVKeychainUtilsErrorDomain;
    error->code = code;
    return error;
}

std::string ovFormatMessage(const char* format, const std::string& text)
{
    const std::string message(format);
    // Plain replacement instead of printf, so a '%' in the text stays as it is: "a %s b" with
    // "50%" gives "a 50% b". A format without "%s" comes back unchanged and the text is dropped.
    const size_t at = message.find("%s");
    if (at == std::string::npos) return message;
    return message.substr(0, at) + text + message.substr(at + 2);
}
