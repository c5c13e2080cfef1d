#pragma once
// Checks of what the user types to add a server and of the server id the tracker hands back.
// The server id becomes a connection id, and connection ids name files and keys, so only a strict
// alphabet and length pass. Pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovinput {

// Longest host name (DNS, without the final dot).
constexpr std::size_t kMaxHostNameLength = 253;
constexpr std::size_t kMaxServerPinLength = 64;
constexpr std::size_t kMaxServerIdLength = 128;

// The text without blanks (spaces, tabs, line breaks) at either end.
std::string trimmed(std::string_view text);

// A whole decimal number 1...65535 after trimming blanks; nullopt for anything else ("80abc",
// "-1", "+80", "70000", "", "0").
std::optional<int32_t> parsePort(std::string_view text);

// The trimmed host when it is a host name (letters, digits, "-" and "." in labels of 1...63
// characters that neither start nor end with "-", at most 253 in all) or an IP literal (IPv4
// dotted quad, or IPv6, bracketed or not); nullopt otherwise.
std::optional<std::string> checkedHost(std::string_view text);

// The PIN with every whitespace character removed.
std::string pinWithoutWhitespace(std::string_view text);
// Whether a PIN (whitespace already removed) keeps to the PIN alphabet (letters, digits, "-") and
// length (1...64).
bool isValidServerPin(std::string_view pin);

// Whether a server id from the tracker may become a connection id: 1...128 characters of letters,
// digits, "-" and "_" (no dots, slashes, blanks or control characters).
bool isValidServerId(std::string_view serverId);

}  // namespace ovinput
