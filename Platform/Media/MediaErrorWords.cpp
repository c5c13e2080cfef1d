/*
 * Turns the media library's error numbers, and exceptions, into short phrases for a person, while
 * the technical text goes to the debug log. The two logging functions write that text first and
 * then take their words from the plain switch, save for one case of a system short of resources.
 * Separately, a callback installed once per process gathers the library's own message pieces and
 * logs them as whole lines; its state is kept per thread, so it takes no lock of its own.
 */
#include "Platform/Media/MediaErrorWords.h"

#include "Platform/Foundation/Console.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

namespace av {

std::string plainWordsForMediaError(int e, MediaErrorSubject subject)
{
    // Tested before the switch, whose case for the same code gives the whole resource's words: a
    // 503 on an HLS segment ends here, a 503 on the opened file reads "the server ran into an
    // error".
    if (subject == MediaErrorSubject::Part && e == AVERROR_HTTP_SERVER_ERROR)
        return "the server could not read that part of the file";
    switch (e) {
    case AVERROR_HTTP_BAD_REQUEST:
        return "the server did not understand the request";
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
        return "the server did not allow it";
    case AVERROR_HTTP_NOT_FOUND:
        return "the server does not have it";
    case AVERROR_HTTP_OTHER_4XX:
        return "the server refused to send it";
    case AVERROR_HTTP_SERVER_ERROR:
        return "the server ran into an error";
    case AVERROR_EOF:
        return "the file ends too early";
    case AVERROR_INVALIDDATA:
        return "the file is damaged or incomplete";
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_STREAM_NOT_FOUND:
        return "its format is not supported";
    case AVERROR_PROTOCOL_NOT_FOUND:
        return "its address is not supported";
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS):
        return "it uses a feature that is not supported";
    case AVERROR_EXIT:
        return "loading was stopped";
    case AVERROR(ETIMEDOUT):
        return "the server did not answer in time";
    case AVERROR(ECONNREFUSED):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
        return "the server could not be reached";
    case AVERROR(ECONNRESET):
    case AVERROR(EPIPE):
    case AVERROR(EIO):
        return "the connection broke off";
    case AVERROR(ENOMEM):
        return "there was not enough memory";
    case AVERROR(EACCES):
    case AVERROR(EPERM):
        return "access was refused";
    case AVERROR(ENOENT):
        return "it is not there";
    default:
        return "an unexpected error";
    }
}

std::string plainWordsLoggingMediaError(int e, const std::string& context, MediaErrorSubject subject)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(e, text, sizeof text);
    fnd::Console::debugf("%s: %s (error %d)", context.c_str(), text, e);
    return plainWordsForMediaError(e, subject);
}

namespace {

// A line of the library's may come in pieces (a prefix, then the text): each thread gathers its
// own until the line ends. A line that never ends is cut at this length.
constexpr size_t kMaxLibraryLine = 2048;

void libraryMessage(void* context, int level, const char* format, va_list arguments)
{
    // The library hands a callback its messages of every level, so the filter has to be here.
    // Lower numbers are graver: with the level at AV_LOG_ERROR (16), a warning (24) is dropped.
    if (level > av_log_get_level()) return;
    thread_local std::string pending;
    thread_local int printPrefix = 1;
    char piece[1024] = {0};
    va_list copy;
    va_copy(copy, arguments);
    av_log_format_line2(context, level, format, copy, piece, sizeof piece, &printPrefix);
    va_end(copy);
    pending += piece;
    const bool ended = !pending.empty() && pending.back() == '\n';
    // The length is tested after a whole piece is added, so a cut line can exceed the limit: 2047
    // characters held plus a piece of 1023 make 3070.
    if (!ended && pending.size() < kMaxLibraryLine) return;
    while (!pending.empty() && (pending.back() == '\n' || pending.back() == '\r')) pending.pop_back();
    if (!pending.empty()) fnd::Console::debug(pending);
    pending.clear();
    // After a cut, the next piece continues the same line and must not get a second prefix.
    if (!ended) printPrefix = 0;
}

}  // namespace

void sendMediaLibraryMessagesToLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Only errors are of use, and only to developers.
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(&libraryMessage);
    });
}

std::string plainWordsLoggingFailure(const std::exception& failure, const std::string& context)
{
    fnd::Console::debugf("%s: %s", context.c_str(), failure.what());
    if (dynamic_cast<const std::bad_alloc*>(&failure)) return plainWordsForMediaError(AVERROR(ENOMEM));
    if (auto system = dynamic_cast<const std::system_error*>(&failure)) {
        const std::error_code code = system->code();
        // std::thread reports a thread it cannot start as resource_unavailable_try_again. Other
        // system errors fall through to the unknown-error words.
        if (code == std::errc::resource_unavailable_try_again || code == std::errc::not_enough_memory)
            return "the system could not spare what it needs";
    }
    return plainWordsForMediaError(AVERROR_UNKNOWN);
}

}  // namespace av
