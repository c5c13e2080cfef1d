/*
 * Passes logging setup on to the service core and builds console lines whose prefixes share one
 * width in bytes.
 */
#include "Source/core/OVSetUpLogging.h"

#include "Logging/LoggingProfilesSink.h"
#include "Platform/Foundation/Console.h"

#include <algorithm>

void OVSetUpLogging()
{
    Orvane::Brevant::Logging::setUpLogging();
}

std::string OVPaddedLogLine(const std::string& prefix, const std::string& text, bool keepPrefix)
{
    if (keepPrefix)
        return prefix + text;
    constexpr std::size_t kept = 61;
    constexpr std::size_t width = 63;
    // Stopping at 61 of 63 leaves room for at least "_ " between prefix and text. If a two-byte
    // character starts at byte 60, the cut moves back from 61 to 60 and three filling characters
    // follow.
    std::size_t cut = std::min(prefix.size(), kept);
    // Never split a UTF-8 character; the filling makes up the difference.
    if (cut < prefix.size())
        while (cut > 0 && (static_cast<unsigned char>(prefix[cut]) & 0xC0) == 0x80)
            --cut;
    std::string padded = prefix.substr(0, cut);
    for (std::size_t i = padded.size(); i < width; ++i)
        padded += i % 2 != 0 ? '_' : ' ';
    return padded + text;
}

void OVLogPadded(const std::string& prefix, const std::string& text, bool keepPrefix)
{
    fnd::Console::log(OVPaddedLogLine(prefix, text, keepPrefix));
}
