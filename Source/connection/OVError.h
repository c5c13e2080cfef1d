#pragma once
// Errors of the system's own domain "Brevant" and the codes every caller may branch on,
// and the keychain store's domain.

#include "Platform/Foundation/Error.h"

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

constexpr const char* kOVErrorDomain = "Brevant";
constexpr const char* kOVKeychainUtilsErrorDomain = "OVKeychainUtilsErrorDomain";
// User-info entry of errors the media server reported inside a call response: the parsed
// server information of that response (kept in fnd::Error::objects).
constexpr const char* kOVServerInfoKey = "serverInfo";

// Codes of the domain "Brevant". The numbers are compared by value and never change;
// 2, 16 and 19 are unused.
enum OVErrorCode : int64_t {
    kOVErrorCancelled = 0,                  // "Canceled on user request"
    kOVErrorConnectionTimeout = 1,          // also every error made from a message alone
    kOVErrorMissingHostOrPort = 3,
    kOVErrorBonjourResolutionFailed = 4,
    kOVErrorTrackerResolutionFailed = 5,
    kOVErrorServerVerificationFailed = 6,
    kOVErrorServerOffline = 7,
    kOVErrorRemoteIdMissing = 8,
    kOVErrorInvalidJSONRequest = 9,
    kOVErrorServerErrorMinus1 = 10,         // server error code -1
    kOVErrorServerErrorMinus2 = 11,         // server error code -2
    kOVErrorServerError = 12,               // any other server code; presence connection failures
    kOVErrorWrongPassword = 13,             // server error code -666
    kOVErrorVerificationRequired = 14,      // server error code -5
    kOVErrorServerErrorMinus4 = 15,         // server error code -4
    kOVErrorWrongVerificationResponse = 17,
    kOVErrorWrongServerId = 18,
    kOVErrorServerUnreachable = 20,
};

// Codes of the keychain domain; any other code is the failing platform keychain status.
enum OVKeychainErrorCode : int64_t {
    kOVKeychainErrorMissingArgument = -2000,  // user name, service name or password missing
    kOVKeychainErrorNoPasswordData = -1999,   // item found, but its data query found nothing
    kOVKeychainItemNotFoundStatus = -25300,   // never reported as an error by reads
};

// Fixed message texts of the table.
constexpr const char* kOVMessageCanceledOnUserRequest = "Canceled on user request";
constexpr const char* kOVMessageConnectionTimeout = "Connection Timeout";
constexpr const char* kOVMessageMissingHost = "Connection is missing 'host' property";
constexpr const char* kOVMessageMissingPort = "Connection is missing 'port' property";
constexpr const char* kOVMessageBonjourResolutionFailed =
    "Error occurred while trying to resolve connection. This could mean that the computer is no longer present on "
    "local network.";
constexpr const char* kOVMessageTrackerAddressLookupFailedFormat = "Error occured while resolving server address.\n%s";
constexpr const char* kOVMessageTrackerPinLookupFailedFormat = "Error occured while resolving server PIN.\n%s";
constexpr const char* kOVMessageServerVerificationFailed = "Server Verification Failed";
constexpr const char* kOVMessageTrackerAddressVerificationFailed =
    "Error occured while verifying\nserver address.\nServer could not be verified!";
constexpr const char* kOVMessageServerOffline = "Error occurred while resolving server address.\nServer is offline!";
constexpr const char* kOVMessageRemoteIdMissing =
    "Couldn't retrieve remote server IP address. Server ID is invalid or unknown. Remote server is not accessible.";
constexpr const char* kOVMessageInvalidJSONRequest = "JSON Request contains invalid objects.";
constexpr const char* kOVMessageUnknownServerErrorFormat = "Unknown server side error (%i)";
constexpr const char* kOVMessagePresenceMalformedData = "Malformed data received in presence checker";
constexpr const char* kOVMessagePresenceCertificateFailed = "Server certificate verification failed";
constexpr const char* kOVMessagePresenceUnknownError = "Unknown error";
constexpr const char* kOVMessageWrongVerificationResponse = "Received wrong response from server during verification.";
constexpr const char* kOVMessageWrongServerId = "Received wrong ID from server during verification.";
constexpr const char* kOVMessageVerificationServerOffline = "Server Verification: Server is offline.";
constexpr const char* kOVMessageVerificationUnreachable = "Unable to reach server during verification.";
constexpr const char* kOVMessageVerificationTimeout = "Server Verification: Timeout.";

// An error of the domain "Brevant" with the code and the message as its description.
fnd::ErrorPtr ovErrorWithCode(int64_t code, const std::string& message);
// The same with the entries of `otherInfo` (a dictionary) in the user info; the message wins
// over a description among them. `objects` are user-info entries that are not property-list
// values (such as the server information under kOVServerInfoKey).
fnd::ErrorPtr ovErrorWithCode(int64_t code, const std::string& message, const fnd::Value& otherInfo,
                              std::map<std::string, std::any> objects = {});
// Code 1.
fnd::ErrorPtr ovErrorWithMessage(const std::string& message);
fnd::ErrorPtr ovErrorWithMessage(const std::string& message, const fnd::Value& otherInfo,
                                 std::map<std::string, std::any> objects = {});

// The local code for an error code the media server answered with: -1 gives 10, -2 11,
// -666 13, -5 14, -4 15, any other 12.
int64_t ovErrorCodeForServerErrorCode(int64_t serverErrorCode);
// The error for a server's answer: the local code, and the server's message, or
// "Unknown server side error (<server code>)" when it sent none.
fnd::ErrorPtr ovErrorForServerError(int64_t serverErrorCode, const std::optional<std::string>& serverMessage,
                                    std::map<std::string, std::any> objects = {});

// An error of the keychain domain: no message.
fnd::ErrorPtr ovKeychainError(int64_t code);

// Fills the one "%s" of a message format such as the tracker failure messages with the text
// (which may itself hold '%').
std::string ovFormatMessage(const char* format, const std::string& text);
