#pragma once
// Background download sessions: transfers into files that outlive the process that started them.
//
// A session is known by its configuration's identifier. Each of its download tasks writes into
// a partial file in tmp/ and is recorded in the session's journal (Library/DownloadSessions,
// one property list per identifier, written atomically with mode 0600): task id, URL without
// credentials, partial file, bytes received, ETag and Last-Modified. A record is in the journal
// file when the call that made it returns; the wait for the disk to hold it is left to a thread
// of its own, so that neither a transfer nor the delegate queue waits for the disk. Making a session with an
// identifier whose journal holds tasks (the process was ended while they ran) re-attaches them,
// the application hears of the session's events through the background-events handler, and
// when the re-attached tasks have delivered their events the delegate hears
// didFinishEventsForBackgroundSession. Making a session also removes the temporary files that a
// process ended while writing its journal left behind.
//
// A task that continues a partial file (re-attached, or made from resume data) asks for
// "Range: bytes=N-" with "If-Range" carrying the recorded strong entity tag, or, when the tag is
// weak or absent, the Last-Modified date; with neither, or when the partial file already holds
// the recorded length, it starts over without a range. The answer:
//  - 206 continues the file only when its Content-Range starts at N, names a known complete
//    length (the recorded one, when there is one) and its validator is the one sent; a body that
//    ends before that length is a lost connection (-1005, with resume data), never a finished
//    file. Any other 206 starts the task over once, without a range.
//  - 200 starts the file again at 0.
//  - 416 whose "bytes */L" is the partial file's size and whose validator is the one sent says
//    the partial file is whole: the task finishes with it, its answer a 200 of that length.
//    Any other 416 fails the task (-1011).
//
// Every delegate call is an operation on the delegate queue (the main operation queue when none
// is given), in order per task. At most maximumConnectionsPerHost tasks of a session load from
// one host at a time; the others wait their turn. HTTPS tasks raise the server-trust challenge
// before any request byte; the default answer refuses it (this layer validates no chain).
//
// A task's file is bounded: by the length the session's maximumFileLength gives for its answer
// (an answer announcing more fails at once, a body growing beyond it fails when it does: -1103), and
// by the free space of the file system, asked when the answer arrives (the announced rest must fit
// with a reserve to spare) and again every few MiB written. A full file system fails the task with
// -3003 whose underlying error is POSIX ENOSPC (isOutOfSpaceError), with resume data naming what
// arrived, so that the transfer continues once there is room.
//
// Resume data is an XML property list holding the keys below; a task made from it continues the
// partial file it names, which must lie directly in tmp/ (a path elsewhere is never written to:
// the task then starts afresh).

#include "Platform/Network/HttpChallenge.h"
#include "Platform/Network/HttpErrors.h"
#include "Platform/Network/Request.h"
#include "Platform/Network/Response.h"

#include "Platform/Foundation/OperationQueue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace net {

// Keys of resume data.
constexpr const char* kResumeInfoLocalPathKey = "NSURLSessionResumeInfoLocalPath";
constexpr const char* kResumeDownloadURLKey = "NSURLSessionDownloadURL";
constexpr const char* kResumeInfoVersionKey = "NSURLSessionResumeInfoVersion";
constexpr const char* kResumeCurrentRequestKey = "NSURLSessionResumeCurrentRequest";
constexpr const char* kResumeOriginalRequestKey = "NSURLSessionResumeOriginalRequest";
constexpr const char* kResumeBytesReceivedKey = "NSURLSessionResumeBytesReceived";
constexpr const char* kResumeEntityTagKey = "ResumeEntityTag";
constexpr const char* kResumeLastModifiedKey = "ResumeLastModified";
// The file's complete length, when the transfer's answer named one.
constexpr const char* kResumeExpectedLengthKey = "ResumeExpectedLength";

// "All bits set": the expected total is not known.
constexpr int64_t kTransferSizeUnknown = -1;
// A task that started, but whose server answered a resumed range with 416.
constexpr int64_t kURLErrorBadServerResponse = -1011;
constexpr int64_t kURLErrorCannotCreateFile = -3000;
constexpr int64_t kURLErrorCannotWriteToFile = -3003;
// The domain of the underlying error of a file that could not be written: errno values.
constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";
// The file system had no room for the task's file (or for the rest its answer announced).
bool isOutOfSpaceError(const fnd::ErrorPtr& error);

// A request as bytes (a property list of Request::toValue) and back; nullopt for bytes that
// are not one.
fnd::Data archiveRequest(const Request& request);
std::optional<Request> unarchiveRequest(const fnd::Data& bytes);

// The URL without what identifies a user: the user and password before the host, and the
// values of the query parameters "password" and "userName". What journals and logs may hold.
std::string urlWithoutCredentials(const std::string& url);

struct DownloadSessionConfiguration {
    std::string identifier;
    double timeoutIntervalForRequest = 600.0;
    bool discretionary = false;
    int maximumConnectionsPerHost = 2;
    CachePolicy requestCachePolicy = CachePolicy::ReloadIgnoringLocalCacheData;
    bool HTTPShouldUsePipelining = false;
    bool allowsCellularAccess = true;
    // The most bytes a task's file may hold, given its answer (status and header fields); below 0:
    // no bound but the free space. Asked on the task's load thread when the answer arrives and again
    // every few MiB written, so it must be quick and thread-safe; empty: no bound.
    std::function<int64_t(const Response&)> maximumFileLength;

    static DownloadSessionConfiguration background(std::string identifier)
    {
        DownloadSessionConfiguration c;
        c.identifier = std::move(identifier);
        return c;
    }
};

class DownloadSession;
namespace detail {
class DownloadHandler;
}

class DownloadTask : public std::enable_shared_from_this<DownloadTask> {
public:
    enum class State { Suspended, Running, Canceling, Completed };

    // Unique in its session across restarts; never 0xFFFFFFFE.
    uint32_t taskIdentifier() const { return identifier_; }
    Request originalRequest() const;
    Request currentRequest() const;
    std::optional<Response> response() const;
    State state() const;
    int64_t countOfBytesReceived() const;
    int64_t countOfBytesExpectedToReceive() const;  // kTransferSizeUnknown until known

    // Starts a suspended task; otherwise nothing.
    void resume();
    // Completes with -999; the partial file is deleted.
    void cancel();
    // Completes with -999; `completion` (on the delegate queue, before didComplete) gets resume
    // data naming the partial file, or nullopt when nothing can be resumed.
    void cancelByProducingResumeData(std::function<void(std::optional<fnd::Data>)> completion);

    ~DownloadTask();
    DownloadTask(const DownloadTask&) = delete;
    DownloadTask& operator=(const DownloadTask&) = delete;

    struct Private;

private:
    friend class DownloadSession;
    friend class detail::DownloadHandler;
    DownloadTask(std::shared_ptr<DownloadSession> session, uint32_t identifier);

    std::shared_ptr<DownloadSession> session_;  // released once the task completed
    const uint32_t identifier_;
    std::unique_ptr<Private> p_;
};

// Every method has a default.
class DownloadSessionDelegate {
public:
    virtual ~DownloadSessionDelegate() = default;
    // Refused unless answered otherwise (performDefaultHandling).
    virtual void didReceiveChallenge(DownloadSession& session, DownloadTask& task,
                                     std::shared_ptr<AuthenticationChallenge> challenge);
    virtual void didWriteData(DownloadSession& session, DownloadTask& task, int64_t bytesWritten,
                              int64_t totalBytesWritten, int64_t totalBytesExpected);
    virtual void didResumeAtOffset(DownloadSession& session, DownloadTask& task, int64_t fileOffset,
                                   int64_t expectedTotalBytes);
    // The file is removed when this returns: move it away inside the call.
    virtual void didFinishDownloadingTo(DownloadSession& session, DownloadTask& task, const std::string& location);
    // Null when the transfer finished. Lost connections (-1005), refused connections (-1004) and
    // time-outs (-1001) carry resume data under fnd::kErrorResumeDataKey when bytes had arrived.
    virtual void didComplete(DownloadSession& session, DownloadTask& task, const fnd::ErrorPtr& error);
    virtual void didFinishEventsForBackgroundSession(DownloadSession& session);
    virtual void didBecomeInvalid(DownloadSession& session, const fnd::ErrorPtr& error);
};

class DownloadSession : public std::enable_shared_from_this<DownloadSession> {
public:
    // Re-attaches the tasks its journal holds (they run at once). One live session per
    // identifier in a process: making a second while the first is valid invalidates the first.
    static std::shared_ptr<DownloadSession> make(DownloadSessionConfiguration configuration,
                                                 std::shared_ptr<DownloadSessionDelegate> delegate,
                                                 std::shared_ptr<fnd::OperationQueue> delegateQueue = nullptr);
    ~DownloadSession();

    const DownloadSessionConfiguration& configuration() const { return configuration_; }
    const std::string& identifier() const { return configuration_.identifier; }
    std::shared_ptr<DownloadSessionDelegate> delegate() const;
    const std::shared_ptr<fnd::OperationQueue>& delegateQueue() const { return queue_; }

    // Suspended tasks; null once invalidated. Resume data that cannot be read gives null.
    std::shared_ptr<DownloadTask> downloadTask(Request request);
    std::shared_ptr<DownloadTask> downloadTask(const std::string& url);
    std::shared_ptr<DownloadTask> downloadTaskWithResumeData(const fnd::Data& resumeData);

    // The tasks not yet completed at the call (re-attached ones included), delivered on the
    // delegate queue.
    void getTasks(std::function<void(std::vector<std::shared_ptr<DownloadTask>>)> completion);
    std::vector<std::shared_ptr<DownloadTask>> tasks() const;

    // Cancels every task (their partial files go, the journal empties); then didBecomeInvalid.
    void invalidateAndCancel();
    bool isInvalidated() const;
    // Lets the tasks go as they stand, as the end of the process would: they stop where they are
    // (partial files and journal untouched) and no delegate call follows; a session made later
    // with the identifier re-attaches them (making one does this to a live one of the same
    // identifier). Returns once no worker of the session runs.
    void detach();

    // The partial files that the live sessions' tasks and journals hold (full paths), and whether
    // a file name in tmp/ is one this layer makes for partial files. What else lies in tmp/ under
    // such a name belongs to whoever holds resume data naming it, or to nobody.
    static std::set<std::string> partialFilesInUse();
    static bool isPartialFileName(const std::string& name);

    // Where journals live, and the journal file of an identifier (the identifier encoded so that
    // no text can leave the folder).
    static std::string journalFolder();
    static std::string journalPathForIdentifier(const std::string& identifier);
    // The number of whole task records in journal bytes (0 for bytes that are not a journal).
    static size_t readJournal(const fnd::Data& bytes);

    // How the application hears that a session it must serve has events (after a restart
    // re-attached tasks): the session identifier and a completion handler. Process-wide; the
    // application installs it at start.
    using BackgroundEventsHandler = std::function<void(const std::string& identifier, std::function<void()> completion)>;
    static void setBackgroundEventsHandler(BackgroundEventsHandler handler);

    DownloadSession(const DownloadSession&) = delete;
    DownloadSession& operator=(const DownloadSession&) = delete;

    struct Private;

private:
    friend class DownloadTask;
    friend struct DownloadTask::Private;
    friend class detail::DownloadHandler;
    DownloadSession(DownloadSessionConfiguration configuration, std::shared_ptr<DownloadSessionDelegate> delegate,
                    std::shared_ptr<fnd::OperationQueue> queue);

    const DownloadSessionConfiguration configuration_;
    std::shared_ptr<fnd::OperationQueue> queue_;
    std::unique_ptr<Private> p_;
};

}  // namespace net
