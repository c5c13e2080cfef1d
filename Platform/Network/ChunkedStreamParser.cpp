/*
 * Parses the stream out of one buffer with two offsets: start_ marks the end of the consumed
 * bytes, and scanned_, counted from start_, how far the delimiter search has come. append() only
 * stores bytes; next() does the parsing, first past the head and then one chunk a call. While
 * something is incomplete its bytes stay in place and next() returns NeedMore. Finished and Failed
 * are final, and state_ itself is never set to Chunk.
 */
#include "Platform/Network/ChunkedStreamParser.h"

#include <algorithm>
#include <cstring>

namespace net {

ChunkedStreamParser::ChunkedStreamParser() : ChunkedStreamParser(Limits{}) {}

ChunkedStreamParser::ChunkedStreamParser(Limits limits) : limits_(limits) {}

void ChunkedStreamParser::append(const uint8_t* bytes, size_t length)
{
    if (state_ == Status::Finished || state_ == Status::Failed || length == 0) return;
    // Drop the consumed front once it is the larger part, so the buffer holds at most what is
    // waiting plus as much again.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(start_));
        // scanned_ counts from start_, so it still points at the same byte after the front is
        // erased.
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + length);
}

// Empties the buffer and asks for its memory back, so a failed stream reports no buffered bytes.
ChunkedStreamParser::Status ChunkedStreamParser::fail(std::string why)
{
    state_ = Status::Failed;
    failure_ = std::move(why);
    buffer_.clear();
    buffer_.shrink_to_fit();
    start_ = scanned_ = 0;
    return state_;
}

void ChunkedStreamParser::consume(size_t count)
{
    start_ += count;
    // The old scan position was relative to the previous start_ and means nothing after the move.
    scanned_ = 0;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
}

size_t ChunkedStreamParser::find(const char* pattern, size_t patternLength, size_t from) const
{
    const uint8_t* begin = buffer_.data() + start_;
    const size_t available = buffer_.size() - start_;
    // The length is tested first because the unsigned subtraction would wrap otherwise. With 10
    // bytes available and a pattern of 4, the last useful `from` is 6.
    if (available < patternLength || from > available - patternLength) return std::string::npos;
    const uint8_t* hit = std::search(begin + from, begin + available, pattern, pattern + patternLength);
    return hit == begin + available ? std::string::npos : size_t(hit - begin);
}

std::optional<uint64_t> ChunkedStreamParser::parseChunkSize(const uint8_t* line, size_t length, uint64_t cap,
                                                            bool* hasDigits)
{
    if (hasDigits) *hasDigits = false;
    size_t i = 0;
    while (i < length && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n' || line[i] == '\v' ||
                          line[i] == '\f'))
        ++i;
    // A bare "0x" is skipped whole and leaves no digits, so it yields nothing.
    if (i + 1 < length && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X')) i += 2;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < length; ++i, ++digits) {
        const uint8_t c = line[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // Set before the cap is tested, so that a number over the cap still reports digits and
        // next() can name the right failure.
        if (hasDigits) *hasDigits = true;
        // Tested before multiplying, so value never passes the cap. With a cap of 255, "ff" passes
        // because 15 ≤ (255 − 15) / 16, while a third digit fails because 255 is greater than 15.
        if (value > (cap - uint64_t(digit)) / 16) return std::nullopt;
        value = value * 16 + uint64_t(digit);
    }
    if (digits == 0) return std::nullopt;
    return value;
}

// `chunk` is written only when the answer is Chunk; otherwise it keeps its old content.
ChunkedStreamParser::Status ChunkedStreamParser::next(fnd::Data& chunk)
{
    if (state_ == Status::Finished || state_ == Status::Failed) return state_;
    const size_t available = buffer_.size() - start_;

    if (!headSkipped_) {
        // Resume the search a little before where the last one stopped: the delimiter may
        // straddle two reads.
        const size_t from = scanned_ >= 3 ? scanned_ - 3 : 0;
        const size_t end = find("\r\n\r\n", 4, from);
        if (end == std::string::npos) {
            if (available > limits_.maxHeadBytes) return fail("response head too long");
            scanned_ = available;
            return Status::NeedMore;
        }
        // The limit includes the four delimiter bytes, and is tested here too because one append
        // can bring an overlong head complete.
        if (end + 4 > limits_.maxHeadBytes) return fail("response head too long");
        headSkipped_ = true;
        consume(end + 4);
        // Recurses once at most, as headSkipped_ is now set; the new call measures the available
        // bytes afresh after consume().
        return next(chunk);
    }

    // Steps back one byte, since the last read may have ended between CR and LF.
    const size_t from = scanned_ >= 1 ? scanned_ - 1 : 0;
    const size_t lineEnd = find("\r\n", 2, from);
    if (lineEnd == std::string::npos) {
        if (available > limits_.maxSizeLineBytes) return fail("chunk-size line too long");
        scanned_ = available;
        return Status::NeedMore;
    }
    if (lineEnd > limits_.maxSizeLineBytes) return fail("chunk-size line too long");
    scanned_ = lineEnd;  // the line is complete: later calls find it again at once
    const uint8_t* line = buffer_.data() + start_;
    bool hasDigits = false;
    const std::optional<uint64_t> size = parseChunkSize(line, lineEnd, limits_.maxChunkBytes, &hasDigits);
    if (!size) return fail(hasDigits ? "chunk size over the limit" : "chunk-size line without a hexadecimal number");
    if (*size == 0) {
        // The terminating line is not consumed, so bufferedBytes() still counts it and whatever
        // follows.
        state_ = Status::Finished;
        return state_;
    }
    // For "5", CR LF, "hello", CR LF this is 1 + 2 + 5 + 2 = 10 bytes. Until all have arrived
    // nothing is consumed, and the next call reads the size line again.
    const size_t total = lineEnd + 2 + size_t(*size) + 2;
    if (available < total) return Status::NeedMore;
    const uint8_t* data = line + lineEnd + 2;
    // Copied out before consume(), which may clear the buffer that `data` points into.
    chunk.assign(data, data + *size);
    consume(total);
    return Status::Chunk;
}

}  // namespace net
