#pragma once
// Cuts the bytes of an endless chunked HTTP response, as they arrive, into its chunks. The
// long-lived streams of a media server (state stream, presence) send a response head and then
// chunks "<hex size>CRLF<data>CRLF" for as long as the connection lives.
//
// - The response head is skipped up to and including the first CR LF CR LF; the status line
//   and the headers are not examined.
// - A size line is read as a hexadecimal number: leading white space and a "0x" prefix are
//   accepted, and reading stops at the first other character (chunk extensions are ignored).
// - A chunk is handed out once its size line, the data and the two bytes after the data have
//   arrived; the two bytes are dropped unchecked.
// - A size of 0 ends the stream: the terminating chunk and anything after it stay unexamined.
//
// The bytes come from a peer, so every wait is bounded: a head longer than `maxHeadBytes`, a
// size line longer than `maxSizeLineBytes` or without any hex digit, and a size over
// `maxChunkBytes` fail the stream for good instead of letting the buffer grow.
//
// Not thread-safe: one owner feeds it and takes its chunks.

#include "Platform/Foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace net {

class ChunkedStreamParser {
public:
    struct Limits {
        size_t maxHeadBytes = 64 * 1024;
        size_t maxSizeLineBytes = 256;
        size_t maxChunkBytes = 16 * 1024 * 1024;
    };

    enum class Status {
        NeedMore,  // nothing complete yet: feed more bytes
        Chunk,     // one chunk's data is in the out-parameter
        Finished,  // the terminating chunk arrived: nothing more will come out
        Failed,    // the stream broke a rule above (see failure()): nothing more will come out
    };

    ChunkedStreamParser();
    explicit ChunkedStreamParser(Limits limits);

    // Appends received bytes (ignored once finished or failed).
    void append(const uint8_t* bytes, size_t length);
    void append(const fnd::Data& bytes) { append(bytes.data(), bytes.size()); }

    // The next event; call until it answers NeedMore, Finished or Failed.
    Status next(fnd::Data& chunk);

    bool headSkipped() const { return headSkipped_; }
    Status state() const { return state_; }
    // Why the stream failed; empty otherwise.
    const std::string& failure() const { return failure_; }
    // Bytes received and not consumed yet.
    size_t bufferedBytes() const { return buffer_.size() - start_; }

    // The value of a size line as described above; nothing when it holds no hex digit or the
    // number exceeds `cap` (`hasDigits` tells the two apart).
    static std::optional<uint64_t> parseChunkSize(const uint8_t* line, size_t length, uint64_t cap,
                                                  bool* hasDigits = nullptr);

private:
    Status fail(std::string why);
    void consume(size_t count);
    // Offset (from start_) of the first occurrence of the pattern at or after `from`; npos when none.
    size_t find(const char* pattern, size_t patternLength, size_t from) const;

    Limits limits_;
    fnd::Data buffer_;
    size_t start_ = 0;      // bytes before this have been consumed
    size_t scanned_ = 0;    // where the search for the next delimiter resumes (from start_)
    bool headSkipped_ = false;
    Status state_ = Status::NeedMore;
    std::string failure_;
};

}  // namespace net
