#pragma once
// Downloads a URL into a file over plain HTTP, resuming with a byte range from what the file
// already holds, and reports to a delegate (held weakly) on the main run loop: the answer and
// where the file is positioned, progress at most once a second and once at the end, the end, a
// missing file (404) or a failure. Main thread only.
//
// Only answers 200 (the whole file, written from the start; a longer old file is cut to what
// arrives) and 206 (the range, written at its start) touch the file. A 206 must name the start
// that was asked for (0 when none was) in its Content-Range; one that does not, or has none that
// reads, fails the download and leaves the file as it was. Every other status fails
// the download with an error carrying the status, and a file that cannot be opened fails it too.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Network/Connection.h"
#include "Source/connection/OVLoadingForwarder.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

class OVFileDownload;

// Every operation has an empty default body: a delegate answers what it implements.
class OVFileDownloadDelegate {
public:
    virtual ~OVFileDownloadDelegate() = default;
    // `ovFileDownloadNotFound:`: the server answered 404 (the partial file is deleted).
    virtual void ovFileDownloadNotFound(OVFileDownload& download) { (void)download; }
    // `ovFileDownload:startOffset:endOffset:fileSize:`: the answer arrived and the file is positioned.
    virtual void ovFileDownloadStartOffset(OVFileDownload& download, int64_t startOffset, int64_t endOffset,
                                           int64_t fileSize)
    {
        (void)download, (void)startOffset, (void)endOffset, (void)fileSize;
    }
    // `ovFileDownload:progressUpdate:bytesWritten:`.
    virtual void ovFileDownloadProgressUpdate(OVFileDownload& download, float progress, int64_t bytesWritten)
    {
        (void)download, (void)progress, (void)bytesWritten;
    }
    // `ovFileDownload:didFinishWithSize:`.
    virtual void ovFileDownloadDidFinishWithSize(OVFileDownload& download, int64_t size) { (void)download, (void)size; }
    // `ovFileDownload:didFailWithError:`.
    virtual void ovFileDownloadDidFailWithError(OVFileDownload& download, const fnd::ErrorPtr& error)
    {
        (void)download, (void)error;
    }
};

class OVFileDownloadHandle : public fnd::Object {
public:
    explicit OVFileDownloadHandle(std::weak_ptr<OVFileDownload> download) : fileDownload_(std::move(download)) {}
    const char* className() const override { return "OVFileDownloadHandle"; }
    // Cancels the download if it still exists.
    void cancel();

private:
    std::weak_ptr<OVFileDownload> fileDownload_;
};

class OVFileDownload : public fnd::Object {
public:
    // `initWithURL:destinationPath:delegate:startOffset:endOffset:`; a start of -1 resumes from
    // the size of the file at the path (none: no range), and then the end is none too.
    static std::shared_ptr<OVFileDownload> withURL(const std::string& url, const std::string& destinationPath,
                                                   const std::shared_ptr<OVFileDownloadDelegate>& delegate,
                                                   int64_t startOffset, int64_t endOffset);
    // `initWithURL:destinationPath:delegate:`: resumes from the file's current size.
    static std::shared_ptr<OVFileDownload> withURL(const std::string& url, const std::string& destinationPath,
                                                   const std::shared_ptr<OVFileDownloadDelegate>& delegate);
    ~OVFileDownload() override;
    const char* className() const override { return "OVFileDownload"; }

    // Starts the connection (once) and gives a new handle for the download.
    std::shared_ptr<OVFileDownloadHandle> start();
    // No delegate operation follows; the file is closed and the connection cancelled.
    void cancel();

    const std::string& destinationPath() const { return destinationPath_; }
    const net::Request& request() const { return request_; }
    bool isCancelled() const { return cancelled_; }
    int64_t expectedSize() const { return expectedSize_; }

    OVFileDownload(std::string destinationPath, std::shared_ptr<OVFileDownloadDelegate> delegate);

private:
    // The connection keeps the download alive while it runs.
    friend class OVLoadingForwarder<OVFileDownload>;
    void didReceiveResponse(const net::Response& response);
    void didReceiveData(const fnd::Data& data);
    void didFinishLoading();
    void didFail(const fnd::ErrorPtr& error);
    void fail(const fnd::ErrorPtr& error);
    void closeFile();
    void reportProgress(bool force);

    std::string destinationPath_;
    net::Request request_;
    std::shared_ptr<net::Connection> connection_;
    std::weak_ptr<OVFileDownloadDelegate> delegate_;
    bool cancelled_ = false;
    bool started_ = false;
    int64_t expectedSize_ = 0;
    std::optional<int64_t> requestedStart_;  // the start the Range header asks for
    std::optional<double> lastProgressUpdate_;  // host time of the last report
    FILE* file_ = nullptr;
    int64_t position_ = 0;
};
