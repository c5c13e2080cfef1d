/*
 * Downloads a URL into a file, whole or from a byte offset, and reports to a delegate it holds
 * weakly. withURL builds the request and start() opens the connection on the main run loop. The
 * response then checks status and range, opens the file and seeks; data is written from position_
 * on; the finish flushes, measures and reports. file_ links these steps: data and finish are
 * ignored while it is null, so nothing more is written once a failure or cancel has closed it.
 */
#include "Source/connection/OVFileDownload.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/connection/OVError.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// The next run of digits from `at` on; nullopt when there is none.
std::optional<int64_t> nextNumber(const std::string& text, size_t& at)
{
    while (at < text.size() && !std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    // The position is the caller's and stays just past the digits read, so repeated calls walk
    // through the text: "bytes 100-199/500" gives 100, then 199, then 500.
    if (at >= text.size()) return std::nullopt;
    int64_t value = 0;
    size_t digits = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, ++digits) {
        // Eighteen digits stay below the 64-bit limit of about 9.2 * 10^18, so the value cannot
        // overflow. Leading zeros count as digits too.
        if (digits >= 18) return std::nullopt;  // beyond any file
        value = value * 10 + (text[at] - '0');
    }
    return value;
}

}  // namespace

void OVFileDownloadHandle::cancel()
{
    if (auto download = fileDownload_.lock()) download->cancel();
}

OVFileDownload::OVFileDownload(std::string destinationPath, std::shared_ptr<OVFileDownloadDelegate> delegate)
    : destinationPath_(std::move(destinationPath)), delegate_(delegate)
{
}

OVFileDownload::~OVFileDownload() { closeFile(); }

std::shared_ptr<OVFileDownload> OVFileDownload::withURL(const std::string& url, const std::string& destinationPath,
                                                        const std::shared_ptr<OVFileDownloadDelegate>& delegate,
                                                        int64_t startOffset, int64_t endOffset)
{
    auto download = std::make_shared<OVFileDownload>(destinationPath, delegate);
    // A start of -1 means resume: the size on disk becomes the start and the given end is ignored.
    // With 1000 bytes there, the header is "bytes=1000-"; when no size can be read, the start
    // stays -1 and the whole file is requested.
    if (startOffset == -1) {
        auto size = fnd::File::size(destinationPath);
        startOffset = size ? int64_t(*size) : -1;
        endOffset = -1;
    }
    download->request_ = net::Request(url, net::CachePolicy::ReloadIgnoringLocalCacheData);
    if (startOffset != -1) {
        // Remembered so that the start of a partial answer can be compared with it.
        download->requestedStart_ = startOffset;
        std::string range = "bytes=" + std::to_string(startOffset) + "-";
        // Both ends are inclusive in HTTP: 100 and 199 give "bytes=100-199", which is 100 bytes.
        if (endOffset != -1) range += std::to_string(endOffset);
        download->request_.setValueForHeaderField(range, "Range");
    }
    return download;
}

std::shared_ptr<OVFileDownload> OVFileDownload::withURL(const std::string& url, const std::string& destinationPath,
                                                        const std::shared_ptr<OVFileDownloadDelegate>& delegate)
{
    return withURL(url, destinationPath, delegate, -1, -1);
}

std::shared_ptr<OVFileDownloadHandle> OVFileDownload::start()
{
    auto self = std::static_pointer_cast<OVFileDownload>(shared_from_this());
    // A second start, or one after cancel(), opens no connection but still returns a handle.
    if (!started_ && !cancelled_) {
        started_ = true;
        connection_ = net::Connection::make(request_, std::make_shared<OVLoadingForwarder<OVFileDownload>>(self));
        connection_->scheduleInRunLoop(fnd::RunLoop::main(), fnd::kDefaultRunLoopMode);
        // With the default mode alone, events would wait for as long as the run loop runs in
        // tracking mode.
        connection_->scheduleInRunLoop(fnd::RunLoop::main(), fnd::kTrackingRunLoopMode);
        connection_->start();
    }
    return std::make_shared<OVFileDownloadHandle>(self);
}

void OVFileDownload::cancel()
{
    // The delegate goes first, so nothing that closing the file or stopping the connection sets
    // off can still reach it.
    delegate_.reset();
    cancelled_ = true;
    closeFile();
    if (connection_) connection_->cancel();
}

void OVFileDownload::closeFile()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void OVFileDownload::fail(const fnd::ErrorPtr& error)
{
    if (connection_) connection_->cancel();
    closeFile();
    if (auto delegate = delegate_.lock()) delegate->ovFileDownloadDidFailWithError(*this, error);
}

void OVFileDownload::didReceiveResponse(const net::Response& response)
{
    if (cancelled_) return;
    const int status = response.statusCode();
    if (status == 404) {
        // The delegate hears of the 404 before the destination is deleted, including bytes left
        // there by an earlier download.
        if (auto delegate = delegate_.lock()) delegate->ovFileDownloadNotFound(*this);
        if (connection_) connection_->cancel();
        closeFile();
        fnd::File::remove(destinationPath_);
        return;
    }
    // Anything but the file or its range (an error page, a refusal) must not land in the file.
    if (status != 200 && status != 206) {
        fnd::Value info = fnd::Value::dictionary();
        info[fnd::kHTTPResponseStatusCodeKey] = int64_t(status);
        return fail(ovErrorWithMessage("HTTP error " + std::to_string(status), info));
    }
    const int64_t length = response.expectedContentLength();
    std::optional<int64_t> rangeStart, rangeEnd, total;
    if (status == 206) {
        if (auto contentRange = response.valueForHeaderField("Content-Range")) {
            size_t at = 0;
            if (contentRange->find("*/") != std::string::npos) {
                at = contentRange->find("*/");
                total = nextNumber(*contentRange, at);
                rangeStart = total;
            } else {
                rangeStart = nextNumber(*contentRange, at);
                rangeEnd = nextNumber(*contentRange, at);
                total = nextNumber(*contentRange, at);
            }
        }
        // A part of the file is only of use where it was asked for: anywhere else it would land
        // over good bytes or leave a hole, and the download would still count as complete.
        const int64_t asked = requestedStart_.value_or(0);
        fnd::Value info = fnd::Value::dictionary();
        info[fnd::kHTTPResponseStatusCodeKey] = int64_t(status);
        if (!rangeStart) return fail(ovErrorWithMessage("Partial answer without a readable Content-Range", info));
        // This runs before the file is opened: if byte 1000 was asked for and the answer starts at
        // 900, the bytes on disk stay untouched.
        if (*rangeStart != asked) {
            return fail(ovErrorWithMessage("Partial answer starts at byte " + std::to_string(*rangeStart) +
                                               ", not at the requested byte " + std::to_string(asked),
                                           info));
        }
    }
    // The total covers the whole file, the length just this answer: resuming at 1000 of 5000 bytes
    // has a length of 4000, and progress must be measured against 5000.
    expectedSize_ = total ? *total : length;

    // "r+" keeps the existing bytes, which a resumed download needs; "w" would empty the file, so
    // it is used just when the first open fails, as for a file not yet there.
    file_ = std::fopen(destinationPath_.c_str(), "r+");
    if (!file_) file_ = std::fopen(destinationPath_.c_str(), "w");
    if (!file_) {
        return fail(ovErrorWithMessage("Cannot open " + destinationPath_ + ": " + std::strerror(errno)));
    }
    // A server that ignores the Range header answers 200; rangeStart is then empty and writing
    // begins at 0, whatever was asked.
    position_ = rangeStart ? *rangeStart : 0;
    // A whole answer replaces the file: what an earlier, longer file held past it must go.
    if (status == 200 && ::ftruncate(fileno(file_), 0) != 0) {
        return fail(ovErrorWithMessage("Cannot write " + destinationPath_ + ": " + std::strerror(errno)));
    }
    if (std::fseek(file_, long(position_), SEEK_SET) != 0) {
        return fail(ovErrorWithMessage("Cannot write " + destinationPath_ + ": " + std::strerror(errno)));
    }
    if (auto delegate = delegate_.lock())
        delegate->ovFileDownloadStartOffset(*this, position_, rangeEnd ? *rangeEnd : length, expectedSize_);
}

void OVFileDownload::reportProgress(bool force)
{
    const double now = fnd::Clock::hostTime();
    // Unforced reports come at least a second apart; the first passes because no earlier time is
    // stored.
    if (!force && lastProgressUpdate_ && now - *lastProgressUpdate_ < 1.0) return;
    lastProgressUpdate_ = now;
    // A size that is zero or negative gives a progress of 0 instead of a division.
    float progress = expectedSize_ > 0 ? float(position_) / float(expectedSize_) : 0.0f;
    if (auto delegate = delegate_.lock()) delegate->ovFileDownloadProgressUpdate(*this, progress, position_);
}

void OVFileDownload::didReceiveData(const fnd::Data& data)
{
    if (cancelled_ || !file_) return;
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
        return fail(ovErrorWithMessage("Cannot write " + destinationPath_ + ": " + std::strerror(errno)));
    }
    position_ += int64_t(data.size());
    reportProgress(false);
}

void OVFileDownload::didFinishLoading()
{
    if (cancelled_ || !file_) return;
    // fwrite may just have filled the buffer, so a full disk can show up as late as here, before
    // success is reported.
    if (std::fflush(file_) != 0) {
        return fail(ovErrorWithMessage("Cannot write " + destinationPath_ + ": " + std::strerror(errno)));
    }
    // The size comes from the file, not from the bytes counted: after writing 100-199 into a
    // 500-byte file, position_ goes from 200 to 500.
    std::fseek(file_, 0, SEEK_END);
    position_ = int64_t(std::ftell(file_));
    reportProgress(true);
    auto delegate = delegate_.lock();
    // Closed before the report, so the delegate can open or move the finished file.
    closeFile();
    if (delegate) delegate->ovFileDownloadDidFinishWithSize(*this, position_);
}

void OVFileDownload::didFail(const fnd::ErrorPtr& error)
{
    if (cancelled_) return;
    // The bytes received so far stay on disk, where a later download with start -1 can pick them
    // up.
    closeFile();
    if (auto delegate = delegate_.lock()) delegate->ovFileDownloadDidFailWithError(*this, error);
}
