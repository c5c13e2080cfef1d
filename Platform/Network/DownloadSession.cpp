#include "Platform/Network/DownloadSession.h"

#include "Platform/Network/HttpTransport.h"
#include "Platform/Network/Reachability.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/FileSystemSpace.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Security/Keychain.h"

#include <Poco/URI.h>

#include <fcntl.h>
#include <netdb.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <regex>
#include <set>
#include <span>
#include <thread>

namespace net {

// --- helpers -----------------------------------------------------------------------------------

fnd::Data archiveRequest(const Request& request)
{
    std::string xml = fnd::PropertyList::writeXML(request.toValue());
    return fnd::Data(xml.begin(), xml.end());
}

std::optional<Request> unarchiveRequest(const fnd::Data& bytes)
{
    auto value = fnd::PropertyList::read(bytes);
    if (!value) return std::nullopt;
    return Request::fromValue(*value);
}

std::string urlWithoutCredentials(const std::string& url)
{
    try {
        Poco::URI uri(url);
        uri.setUserInfo("");
        auto parameters = uri.getQueryParameters();
        bool changed = false;
        for (auto& [name, value] : parameters)
            if (name == "password" || name == "userName") {
                value.clear();
                changed = true;
            }
        if (changed) uri.setQueryParameters(parameters);
        return uri.toString();
    } catch (const std::exception&) {
        return {};
    }
}

bool isOutOfSpaceError(const fnd::ErrorPtr& error)
{
    return error && error->domain == fnd::kURLErrorDomain && error->code == kURLErrorCannotWriteToFile &&
           error->underlying && error->underlying->domain == kPOSIXErrorDomain && error->underlying->code == ENOSPC;
}

namespace {

constexpr uint32_t kNoTask = 0xFFFFFFFEu;
constexpr const char* kKeychainService = "net.downloadSession";
// Bytes between two journal records of the count received (the partial file's own size is what a
// re-attachment trusts; the count is for the record).
constexpr int64_t kJournalByteStep = 8 << 20;
// Room a transfer leaves free on the file system, for the program's own files and everyone else's.
constexpr int64_t kSpaceReserve = int64_t(32) << 20;
// Bytes between two looks at the free space and at the file's bound.
constexpr int64_t kSpaceCheckStep = int64_t(4) << 20;

std::string randomHex(size_t bytes)
{
    std::vector<uint8_t> buffer(bytes);
    size_t got = 0;
    while (got < bytes) {
        ssize_t n = getrandom(buffer.data() + got, bytes - got, 0);
        if (n <= 0) break;
        got += size_t(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : buffer) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// A partial file's name as the journal and resume data keep it: only names this layer makes.
bool isPartialName(const std::string& name)
{
    static const std::regex re("^download-[0-9a-f]{16}\\.part$");
    return std::regex_match(name, re);
}

std::string newPartialName()
{
    return "download-" + randomHex(8) + ".part";
}

// The partial file `path` names when it lies directly in tmp/ and was made here.
std::optional<std::string> partialNameOf(const std::string& path)
{
    const std::string tmp = fnd::Paths::tmp();
    if (path.size() <= tmp.size() || path.compare(0, tmp.size(), tmp) != 0) return std::nullopt;
    std::string name = path.substr(tmp.size());
    if (!isPartialName(name)) return std::nullopt;
    return name;
}

// The open file made `length` long; false when it could not be. A file of that length already is
// left alone: a cut, even to the length the file has, marks it on some file systems
// (ext4) for all of its data to be written out when it is closed, which held up the end of every
// large download (the close of its file) for as long as the disk took to take it.
bool cutTo(int fd, int64_t length)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && int64_t(st.st_size) == length) return true;
    return ::ftruncate(fd, off_t(length)) == 0;
}

int64_t fileSize(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

std::string hostKeyOf(const std::string& url)
{
    try {
        Poco::URI uri(url);
        return uri.getHost() + ":" + std::to_string(uri.getPort());
    } catch (const std::exception&) {
        return {};
    }
}

// "bytes a-b/L" → a, b and L (L -1 for "*").
bool parseContentRange(const std::string& text, int64_t& first, int64_t& last, int64_t& total)
{
    static const std::regex re(R"(^\s*bytes\s+(\d{1,18})-(\d{1,18})/(\d{1,18}|\*)\s*$)");
    std::smatch m;
    if (!std::regex_match(text, m, re)) return false;
    first = std::stoll(m[1]);
    last = std::stoll(m[2]);
    total = m[3] == "*" ? -1 : std::stoll(m[3]);
    return true;
}

// The complete length L of an unsatisfied range, "bytes */L"; -1 when the text is not one.
int64_t unsatisfiedRangeLength(const std::string& text)
{
    static const std::regex re(R"(^\s*bytes\s+\*/(\d{1,18})\s*$)");
    std::smatch m;
    return std::regex_match(text, m, re) ? std::stoll(m[1]) : -1;
}

bool isWeakEntityTag(const std::string& tag)
{
    return tag.rfind("W/", 0) == 0;
}

// Weak comparison of entity tags: the opaque tags equal, whatever their weakness.
bool weaklyEqual(const std::string& a, const std::string& b)
{
    auto opaque = [](const std::string& tag) { return isWeakEntityTag(tag) ? tag.substr(2) : tag; };
    return opaque(a) == opaque(b);
}

struct JournalEntry {
    uint32_t taskId = 0;
    std::string url;  // without credentials
    std::string partial;
    int64_t bytesReceived = 0;
    int64_t bytesExpected = kTransferSizeUnknown;
    std::string etag;
    std::string lastModified;
    bool finished = false;
    // A finished transfer's answer (status and header fields), so that its file is delivered
    // with it after a restart.
    int status = 0;
    fnd::Value headers;

    fnd::Value toValue() const
    {
        fnd::Value v = fnd::Value::dictionary();
        v["taskId"] = int64_t(taskId);
        v["url"] = url;
        v["partialFile"] = partial;
        v["bytesReceived"] = bytesReceived;
        v["bytesExpected"] = bytesExpected;
        if (!etag.empty()) v["etag"] = etag;
        if (!lastModified.empty()) v["lastModified"] = lastModified;
        v["finished"] = finished;
        if (finished && status > 0) {
            v["status"] = int64_t(status);
            v["headers"] = headers;
        }
        return v;
    }
    static std::optional<JournalEntry> fromValue(const fnd::Value& v)
    {
        JournalEntry e;
        int64_t id = v["taskId"].asInt(-1);
        if (!v.isDictionary() || id <= 0 || id >= int64_t(kNoTask) || !isPartialName(v["partialFile"].asString()))
            return std::nullopt;
        e.taskId = uint32_t(id);
        e.url = v["url"].asString();
        e.partial = v["partialFile"].asString();
        e.bytesReceived = std::max<int64_t>(0, v["bytesReceived"].asInt(0));
        e.bytesExpected = v["bytesExpected"].asInt(kTransferSizeUnknown);
        e.etag = v["etag"].asString();
        e.lastModified = v["lastModified"].asString();
        e.finished = v["finished"].asBool(false);
        const int64_t status = v["status"].asInt(0);
        if (status >= 100 && status <= 999 && v["headers"].isDictionary()) {
            e.status = int(status);
            e.headers = v["headers"];
        }
        return e;
    }
};

// The journal's tasks; records that are not whole tasks are left out. Unreadable bytes: none.
std::vector<JournalEntry> parseJournal(const fnd::Data& bytes, uint32_t& nextId)
{
    std::vector<JournalEntry> out;
    std::string error;
    auto root = fnd::PropertyList::read(bytes, &error);
    if (!root) fnd::Console::logf("Download journal unreadable: %s", error.c_str());
    if (!root || !root->isDictionary()) return out;
    nextId = uint32_t(std::clamp<int64_t>((*root)["nextTaskId"].asInt(1), 1, int64_t(kNoTask) - 1));
    for (const auto& v : (*root)["tasks"].asArray())
        if (auto entry = JournalEntry::fromValue(v)) out.push_back(*entry);
    return out;
}

// Makes journals durable on a thread of its own. A journal is replaced (written beside and renamed
// over) on the caller's thread, so that a process ended at any later moment finds the record; the
// wait for the disk comes after, here, and never holds up a transfer or the main loop: with a large
// download being written back, one such wait takes a tenth of a second. A journal replaced again
// while it is being synced is synced again.
class JournalSyncer {
public:
    static JournalSyncer& shared()
    {
        // Never destroyed: its thread may outlive the statics at the process's end.
        static JournalSyncer* syncer = new JournalSyncer;
        return *syncer;
    }

    void request(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        pending_.insert(path);
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        cv_.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::set<std::string> paths;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return !pending_.empty(); });
                paths.swap(pending_);
            }
            try {
                std::set<std::string> folders;
                for (const auto& path : paths) {
                    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                    if (fd < 0) continue;  // replaced by nothing since: the removal is what stands
                    ::fsync(fd);
                    ::close(fd);
                    folders.insert(path.substr(0, path.rfind('/')));
                }
                // The renames themselves.
                for (const auto& folder : folders) {
                    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    if (fd < 0) continue;
                    ::fsync(fd);
                    ::close(fd);
                }
            } catch (const std::exception&) {
                // A set that could not grow: the next request tries again.
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::set<std::string> pending_;
    bool started_ = false;
};

std::mutex& handlerMutex()
{
    static std::mutex m;
    return m;
}
DownloadSession::BackgroundEventsHandler& backgroundHandler()
{
    static DownloadSession::BackgroundEventsHandler h;
    return h;
}

}  // namespace

namespace {
std::mutex& liveMutex()
{
    static std::mutex m;
    return m;
}
std::map<std::string, std::weak_ptr<DownloadSession>>& liveSessions()
{
    static std::map<std::string, std::weak_ptr<DownloadSession>> m;
    return m;
}
}  // namespace

// --- private state -----------------------------------------------------------------------------

struct DownloadSession::Private {
    std::mutex mutex;
    std::shared_ptr<DownloadSessionDelegate> delegate;
    std::map<uint32_t, std::shared_ptr<DownloadTask>> tasks;
    std::map<std::string, int> hostLoads;
    // Resumed tasks that are not loading hold no thread: they wait in order for a connection to
    // their host, or, while their route is cellular and the session may not use it, for the
    // routes to change. The routes' class per host is kept until they change.
    std::list<std::shared_ptr<DownloadTask>> waiting;
    std::list<std::shared_ptr<DownloadTask>> heldForCellular;
    std::map<std::string, bool> cellularHosts;
    uint64_t routeGeneration = 0;
    std::map<uint32_t, JournalEntry> journal;
    uint32_t nextId = 1;
    bool invalidated = false;
    bool invalidationQueued = false;
    std::set<uint32_t> reattached;  // re-attached tasks whose events are not all delivered
    bool relaunched = false;
    // Detached: the session stands for a process that ended; its tasks stop where they are and
    // touch neither the journal nor their files any more.
    bool detached = false;
    int workers = 0;
    std::condition_variable workersCv;

    // Under `mutex`. The journal is replaced before this returns: a process ended at any later
    // moment finds the record. `durable`: the record is then made durable on the journal syncer's
    // thread, shortly after. Records of the count received alone need not be (a re-attachment
    // trusts the partial file's own size).
    void writeJournal(const std::string& identifier, bool durable = true)
    {
        if (detached) return;
        fnd::Value root = fnd::Value::dictionary();
        root["version"] = int64_t(1);
        root["nextTaskId"] = int64_t(nextId);
        fnd::Value list = fnd::Value::array();
        for (const auto& [id, entry] : journal) list.append(entry.toValue());
        root["tasks"] = list;
        const std::string path = journalPathForIdentifier(identifier);
        std::string error;
        fnd::File::createDirectories(journalFolder());
        const std::string xml = fnd::PropertyList::writeXML(root);
        if (!fnd::File::writeAtomicallyUnsynced(path, xml, 0600, &error))
            fnd::Console::logf("Download journal could not be written: %s", error.c_str());
        else if (durable)
            JournalSyncer::shared().request(path);
    }
};

struct DownloadTask::Private {
    mutable std::mutex mutex;
    State state = State::Suspended;
    // Where the task stands in its session's scheduling; under the session's mutex.
    enum class Phase { Idle, Waiting, Held, Loading } phase = Phase::Idle;
    std::string hostKey;  // set when resumed
    // The address the load goes to, and the route generation it was classed under (cellular or
    // not); under `mutex`.
    std::optional<sockaddr_storage> destination;
    socklen_t destinationLength = 0;
    uint64_t classedGeneration = 0;
    bool holdRequested = false;  // the route became cellular while loading
    Request original;
    Request current;
    std::optional<Response> response;
    int64_t bytesReceived = 0;
    int64_t bytesExpected = kTransferSizeUnknown;
    int64_t startOffset = 0;  // what the partial file holds when the load starts
    std::string partialName;
    std::string etag;
    std::string lastModified;
    // The validator the load's "If-Range" carries (empty: no range asked), and whether it is the
    // entity tag (else the Last-Modified date).
    std::string sentValidator;
    bool sentEntityTag = false;
    std::function<void(std::optional<fnd::Data>)> resumeCompletion;
    bool producingResumeData = false;
    bool reattached = false;
    std::atomic<bool> completed{false};  // the completion has been decided
    std::atomic<bool> dropCalls{false};
    std::shared_ptr<detail::LoadControl> control = std::make_shared<detail::LoadControl>();
    std::shared_ptr<fnd::OperationQueue> queue;  // the session's delegate queue
    int64_t failCode = 0;
    int failErrno = 0;  // why the file could not be written, with failCode -3003
    int fd = -1;

    std::string partialPath() const { return fnd::Paths::tmp() + partialName; }

    // Starts what may start: tasks of hosts with a free connection, each on a load thread;
    // cancelled waiting tasks complete.
    static void pump(const std::shared_ptr<DownloadSession>& session);
    static void launch(const std::shared_ptr<DownloadTask>& task);
    // The task's journal record, from what it holds now (under the session's mutex).
    static void journalStart(const std::shared_ptr<DownloadSession>& session, DownloadTask& task);
    // The load: nullopt when the task is to wait for a non-cellular route (what it received is
    // kept), else the error it ends with (null: finished).
    static std::optional<fnd::ErrorPtr> load(const std::shared_ptr<DownloadTask>& task);
    // Whether the task's route is cellular (its destination resolved and recorded).
    static bool onCellularRoute(const std::shared_ptr<DownloadTask>& task);
    static void routesChanged(net::Reachability& reachability);
    static void finish(const std::shared_ptr<DownloadTask>& task, fnd::ErrorPtr error);
    static void post(const std::shared_ptr<DownloadTask>& task,
                     std::function<void(DownloadSessionDelegate&, DownloadSession&, DownloadTask&)> call,
                     bool evenWhenDropped = false);
    static std::optional<fnd::Data> makeResumeData(DownloadTask& task);
};

// --- delegate defaults -------------------------------------------------------------------------

void DownloadSessionDelegate::didReceiveChallenge(DownloadSession&, DownloadTask&,
                                                  std::shared_ptr<AuthenticationChallenge> challenge)
{
    challenge->performDefaultHandling();
}
void DownloadSessionDelegate::didWriteData(DownloadSession&, DownloadTask&, int64_t, int64_t, int64_t) {}
void DownloadSessionDelegate::didResumeAtOffset(DownloadSession&, DownloadTask&, int64_t, int64_t) {}
void DownloadSessionDelegate::didFinishDownloadingTo(DownloadSession&, DownloadTask&, const std::string&) {}
void DownloadSessionDelegate::didComplete(DownloadSession&, DownloadTask&, const fnd::ErrorPtr&) {}
void DownloadSessionDelegate::didFinishEventsForBackgroundSession(DownloadSession&) {}
void DownloadSessionDelegate::didBecomeInvalid(DownloadSession&, const fnd::ErrorPtr&) {}

// --- DownloadTask ------------------------------------------------------------------------------

DownloadTask::DownloadTask(std::shared_ptr<DownloadSession> session, uint32_t identifier)
    : session_(std::move(session)), identifier_(identifier), p_(std::make_unique<Private>())
{
    p_->queue = session_->delegateQueue();
}

DownloadTask::~DownloadTask()
{
    p_->control->cancel();
    if (p_->fd >= 0) ::close(p_->fd);
}

namespace {
// One field of the task's state, read under its lock.
template <class Fields, class T>
T readLocked(const std::unique_ptr<Fields>& p, T Fields::*field)
{
    std::lock_guard lock(p->mutex);
    return (*p).*field;
}
}  // namespace

Request DownloadTask::originalRequest() const { return readLocked(p_, &Private::original); }
Request DownloadTask::currentRequest() const { return readLocked(p_, &Private::current); }
std::optional<Response> DownloadTask::response() const { return readLocked(p_, &Private::response); }
DownloadTask::State DownloadTask::state() const { return readLocked(p_, &Private::state); }
int64_t DownloadTask::countOfBytesReceived() const { return readLocked(p_, &Private::bytesReceived); }
int64_t DownloadTask::countOfBytesExpectedToReceive() const { return readLocked(p_, &Private::bytesExpected); }

void DownloadTask::resume()
{
    {
        std::lock_guard lock(p_->mutex);
        if (p_->state != State::Suspended) return;
        p_->state = State::Running;
    }
    auto self = shared_from_this();
    {
        auto& sp = *session_->p_;
        std::lock_guard lock(sp.mutex);
        {
            std::lock_guard tl(p_->mutex);
            p_->hostKey = hostKeyOf(p_->current.url());
        }
        p_->phase = Private::Phase::Waiting;
        sp.waiting.push_back(self);
    }
    Private::pump(session_);
}

void DownloadTask::cancel()
{
    std::shared_ptr<DownloadSession> session;
    {
        std::lock_guard lock(p_->mutex);
        if (p_->state == State::Completed || p_->state == State::Canceling) return;
        const bool suspended = p_->state == State::Suspended;
        p_->state = State::Canceling;
        if (!suspended) {
            p_->control->cancel();
            session = session_;
        }
    }
    // A waiting task completes through the session's scheduling; a loading one when its load
    // stops.
    if (session) {
        Private::pump(session);
        return;
    }
    // Never started: completes here.
    Private::finish(shared_from_this(), makeURLError(fnd::kURLErrorCancelled, currentRequest().url()));
}

void DownloadTask::cancelByProducingResumeData(std::function<void(std::optional<fnd::Data>)> completion)
{
    bool suspended = false;
    {
        std::lock_guard lock(p_->mutex);
        if (p_->state == State::Completed || p_->state == State::Canceling) {
            // Answered even once the task has let its session go: a caller waiting for the
            // answer must not wait for ever.
            if (completion && p_->queue) p_->queue->addOperationWithBlock([completion] { completion(std::nullopt); });
            return;
        }
        suspended = p_->state == State::Suspended;
        p_->state = State::Canceling;
        p_->producingResumeData = true;
        p_->resumeCompletion = std::move(completion);
        if (!suspended) p_->control->cancel();
    }
    if (suspended) Private::finish(shared_from_this(), makeURLError(fnd::kURLErrorCancelled, currentRequest().url()));
    else if (auto session = session_) Private::pump(session);
}

void DownloadTask::Private::post(const std::shared_ptr<DownloadTask>& task,
                                 std::function<void(DownloadSessionDelegate&, DownloadSession&, DownloadTask&)> call,
                                 bool evenWhenDropped)
{
    auto session = task->session_;
    if (!session) return;
    session->queue_->addOperationWithBlock([task, session, call = std::move(call), evenWhenDropped] {
        std::shared_ptr<DownloadSessionDelegate> delegate = session->delegate();
        if (delegate && (evenWhenDropped || !task->p_->dropCalls.load())) call(*delegate, *session, *task);
    });
}

std::optional<fnd::Data> DownloadTask::Private::makeResumeData(DownloadTask& task)
{
    Private& p = *task.p_;
    const int64_t size = fileSize(p.partialPath());
    if (size <= 0 || (p.etag.empty() && p.lastModified.empty())) return std::nullopt;
    fnd::Value d = fnd::Value::dictionary();
    d[kResumeInfoVersionKey] = int64_t(1);
    d[kResumeDownloadURLKey] = p.current.url();
    d[kResumeInfoLocalPathKey] = p.partialPath();
    d[kResumeBytesReceivedKey] = uint64_t(size);
    d[kResumeCurrentRequestKey] = archiveRequest(p.current);
    d[kResumeOriginalRequestKey] = archiveRequest(p.original);
    if (!p.etag.empty()) d[kResumeEntityTagKey] = p.etag;
    if (!p.lastModified.empty()) d[kResumeLastModifiedKey] = p.lastModified;
    if (p.bytesExpected > 0) d[kResumeExpectedLengthKey] = p.bytesExpected;
    std::string xml = fnd::PropertyList::writeXML(d);
    return fnd::Data(xml.begin(), xml.end());
}

namespace detail {

// The exchange's events, on the task's load thread: the file is written here.
class DownloadHandler : public detail::LoadHandler {
public:
    // `resumed`: the task continues a partial file (this load may already be its new start).
    DownloadHandler(std::shared_ptr<DownloadTask> task, bool resumed)
        : task_(std::move(task)), p_(*task_->p_), resumed_(resumed)
    {
    }

    void trustChallenge(std::shared_ptr<AuthenticationChallenge> challenge) override
    {
        DownloadTask::Private::post(task_, [challenge](DownloadSessionDelegate& d, DownloadSession& s, DownloadTask& t) {
            d.didReceiveChallenge(s, t, challenge);
        });
    }

    void response(const Response& response) override
    {
        const int status = response.statusCode();
        int64_t offset = 0;
        int64_t expected = response.expectedContentLength();
        // Above 0 only when the request asked for the rest of the partial file.
        const int64_t askedFrom = p_.startOffset;
        if (status == 416) {
            if (askedFrom > 0 && completesThePartial(response, askedFrom))
                keepThePartial(response, askedFrom);
            else
                fail(kURLErrorBadServerResponse);
            return;
        }
        if (status == 206) {
            int64_t total = kTransferSizeUnknown;
            if (!continuesThePartial(response, askedFrom, total)) {
                // Bytes of another version of the file, or of no place the partial file can
                // take, are never joined to it: a resumed transfer starts over without a range,
                // one that asked for none cannot.
                if (askedFrom > 0)
                    restart();
                else
                    fail(kURLErrorBadServerResponse);
                return;
            }
            offset = askedFrom;
            expected = total;
        }
        if (resumed_ && (status < 200 || status >= 300)) {
            // An error answer to a resumed transfer: its body is the finished file, but the
            // partial file it continued stays as it is, for whoever holds resume data naming it.
            const std::string name = newPartialName();
            const int fd = ::open((fnd::Paths::tmp() + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) {
                fail(kURLErrorCannotCreateFile);
                return;
            }
            std::lock_guard lock(p_.mutex);
            ::close(p_.fd);
            p_.fd = fd;
            p_.partialName = name;
        }
        if (!cutTo(p_.fd, offset) || ::lseek(p_.fd, offset, SEEK_SET) != offset) {
            fail(kURLErrorCannotWriteToFile);
            return;
        }
        {
            std::lock_guard lock(p_.mutex);
            p_.response = response;
            p_.bytesReceived = offset;
            p_.bytesExpected = expected;
            if (status >= 200 && status < 300) {
                p_.etag = response.valueForHeaderField("ETag").value_or("");
                p_.lastModified = response.valueForHeaderField("Last-Modified").value_or("");
            } else {
                p_.etag.clear();
                p_.lastModified.clear();
            }
        }
        fileBytes_ = offset;
        if (!reviewBounds(0)) return;
        journal(false);
        if (resumed_)
            DownloadTask::Private::post(task_, [offset, expected](DownloadSessionDelegate& d, DownloadSession& s,
                                                                  DownloadTask& t) { d.didResumeAtOffset(s, t, offset, expected); });
    }

    void data(fnd::Data bytes) override
    {
        writeHeld();
        store(bytes);
    }

    // The body is read in place into the handler's own room and goes to the file in large
    // writes: no copy between the read and the write, and one write and one progress report per
    // room rather than per read.
    uint8_t* bodySpace(size_t& length) override
    {
        if (!room_) room_ = std::make_unique_for_overwrite<uint8_t[]>(kRoomBytes);
        if (kRoomBytes - held_ < kMinRoomBytes) writeHeld();
        length = std::min(length, kRoomBytes - held_);
        lent_ = true;
        return room_.get() + held_;
    }

    void bodyBytes(const uint8_t* bytes, size_t length) override
    {
        const bool inPlace = lent_ && room_ && bytes == room_.get() + held_ && length <= kRoomBytes - held_;
        lent_ = false;
        if (!inPlace) {
            writeHeld();
            store({bytes, length});
            return;
        }
        held_ += length;
        if (held_ == kRoomBytes) writeHeld();
    }

    // What was read goes to the file before the exchange waits for more, so that a slow body
    // reaches the file (and the progress reports) as it arrives.
    bool holdsBack() const override { return held_ > 0; }
    void mayWait() override { writeHeld(); }

    // What the room holds goes to the file: before the load's outcome is judged, and before a
    // stopped load's partial file is kept. A detached session's tasks stand for a process that
    // ended: what they held is lost with it, as it would have been.
    void writeHeld()
    {
        if (held_ == 0) return;
        const size_t n = std::exchange(held_, 0);
        if (p_.dropCalls.load()) return;
        store({room_.get(), n});
    }

    void store(std::span<const uint8_t> bytes)
    {
        if (failed_ || restart_ || keptPartial_) return;
        bool beyondTheEnd;
        {
            std::lock_guard lock(p_.mutex);
            beyondTheEnd = p_.bytesExpected >= 0 && p_.bytesReceived + int64_t(bytes.size()) > p_.bytesExpected;
        }
        // Never more than the answer said the file holds.
        if (beyondTheEnd) {
            fail(kURLErrorBadServerResponse);
            return;
        }
        if (!boundsAllow(bytes.size())) return;
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(p_.fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failWrite(n < 0 ? errno : ENOSPC);
                return;
            }
            done += size_t(n);
        }
        fileBytes_ += int64_t(bytes.size());
        int64_t total, expected;
        {
            std::lock_guard lock(p_.mutex);
            p_.bytesReceived += int64_t(bytes.size());
            total = p_.bytesReceived;
            expected = p_.bytesExpected;
        }
        if (total - journaledBytes_ >= kJournalByteStep) journal(false, false);
        const int64_t now = int64_t(bytes.size());
        DownloadTask::Private::post(task_, [now, total, expected](DownloadSessionDelegate& d, DownloadSession& s,
                                                                  DownloadTask& t) { d.didWriteData(s, t, now, total, expected); });
    }

    void journal(bool finished, bool durable = true)
    {
        auto& sp = *task_->session_->p_;
        std::lock_guard lock(sp.mutex);
        auto it = sp.journal.find(task_->taskIdentifier());
        if (it == sp.journal.end()) return;
        std::lock_guard tl(p_.mutex);
        it->second.partial = p_.partialName;
        it->second.bytesReceived = p_.bytesReceived;
        it->second.bytesExpected = p_.bytesExpected;
        it->second.etag = p_.etag;
        it->second.lastModified = p_.lastModified;
        it->second.finished = finished;
        if (finished && p_.response) {
            it->second.status = p_.response->statusCode();
            it->second.headers = fnd::Value::dictionary();
            for (const auto& [name, value] : p_.response->allHeaderFields())
                if (name != "Set-Cookie") it->second.headers[name] = value;
        }
        journaledBytes_ = p_.bytesReceived;
        sp.writeJournal(task_->session_->identifier(), durable);
    }

    bool failed() const { return failed_; }
    // The answer was bytes that may not continue the partial file: the task starts over.
    bool wantsRestart() const { return restart_; }

    // What the load ends with, given what the exchange returned: the partial file kept as the
    // whole file is a finished transfer; a body that ended before the file's complete length is
    // a lost connection, never a finished file.
    fnd::ErrorPtr outcome(fnd::ErrorPtr error, const std::string& url)
    {
        std::lock_guard lock(p_.mutex);
        if (keptPartial_ && error && error->domain == fnd::kURLErrorDomain && error->code == fnd::kURLErrorCancelled &&
            p_.state == DownloadTask::State::Running && p_.failCode == 0)
            return nullptr;
        if (error) return error;
        if (p_.bytesExpected >= 0 && p_.bytesReceived < p_.bytesExpected)
            return makeURLError(fnd::kURLErrorNetworkConnectionLost, url);
        return nullptr;
    }

private:
    // The answer's validator against the one "If-Range" carried: the same entity tag, or the
    // same date (and then no other entity tag, weakly compared, than the one recorded).
    bool sameVersion(const Response& response) const
    {
        const std::string tag = response.valueForHeaderField("ETag").value_or("");
        if (p_.sentValidator.empty()) return false;
        if (p_.sentEntityTag) return tag == p_.sentValidator;
        if (response.valueForHeaderField("Last-Modified").value_or("") != p_.sentValidator) return false;
        return tag.empty() || p_.etag.empty() || weaklyEqual(tag, p_.etag);
    }

    // A 206 continues the partial file only when its range starts where the partial file ends
    // (0 when no range was asked), lies within a known complete length (the one recorded for
    // the task, when there is one) and, for a resumed range, comes from the version asked for.
    bool continuesThePartial(const Response& response, int64_t askedFrom, int64_t& total) const
    {
        int64_t first = -1, last = -1;
        if (!parseContentRange(response.valueForHeaderField("Content-Range").value_or(""), first, last, total))
            return false;
        if (first != askedFrom || last < first || total < 0 || last >= total) return false;
        const int64_t length = response.expectedContentLength();
        if (length >= 0 && length != last - first + 1) return false;
        if (askedFrom == 0) return true;
        std::lock_guard lock(p_.mutex);
        if (p_.bytesExpected > 0 && total != p_.bytesExpected) return false;
        return sameVersion(response);
    }

    // A 416 to a resumed range says the partial file is already whole when the complete length
    // it names is the partial file's size and it names the version asked for.
    bool completesThePartial(const Response& response, int64_t askedFrom) const
    {
        const int64_t total = unsatisfiedRangeLength(response.valueForHeaderField("Content-Range").value_or(""));
        if (total != askedFrom) return false;
        std::lock_guard lock(p_.mutex);
        if (p_.bytesExpected > 0 && total != p_.bytesExpected) return false;
        return sameVersion(response);
    }

    // The partial file is the file: the task's answer becomes a whole one (status 200, the
    // length of the file, the 416's other fields), and the 416's own body is not read.
    void keepThePartial(const Response& response, int64_t size)
    {
        HeaderFields headers = response.allHeaderFields();
        headers.erase("Content-Range");
        headers.erase("Content-Type");
        headers["Content-Length"] = std::to_string(size);
        {
            std::lock_guard lock(p_.mutex);
            p_.response = Response(response.url(), 200, std::move(headers));
            p_.bytesReceived = size;
            p_.bytesExpected = size;
        }
        keptPartial_ = true;
        journal(false);
        DownloadTask::Private::post(task_, [size](DownloadSessionDelegate& d, DownloadSession& s, DownloadTask& t) {
            d.didResumeAtOffset(s, t, size, size);
        });
        p_.control->cancel();
    }

    // What bounds the file, looked at when the answer arrives and again every kSpaceCheckStep bytes:
    // the length the session allows for the answer, and the free space (the rest the answer
    // announces, or the next step, must fit with the reserve to spare). `incoming`: bytes about to
    // be written. False when the task failed.
    bool reviewBounds(int64_t incoming)
    {
        int64_t expected;
        std::optional<Response> answer;
        {
            std::lock_guard lock(p_.mutex);
            expected = p_.bytesExpected;
            answer = p_.response;
        }
        const auto& bound = task_->session_->configuration().maximumFileLength;
        if (bound && answer) limit_ = bound(*answer);
        if (limit_ >= 0 && (expected > limit_ || fileBytes_ + incoming > limit_)) {
            fail(kURLErrorDataLengthExceedsMaximum);
            return false;
        }
        // Unknown length: the bytes about to be written come before the next step, so both must fit.
        const int64_t rest = expected >= 0 ? std::max<int64_t>(0, expected - fileBytes_) : incoming + kSpaceCheckStep;
        const int64_t free = fnd::FileSystemSpace::available(fnd::Paths::tmp());
        if (free >= 0 && free - kSpaceReserve < rest) {
            failWrite(ENOSPC);
            return false;
        }
        nextReview_ = fileBytes_ + incoming + kSpaceCheckStep;
        return true;
    }

    // A check per write on the count; the bounds are looked at again every few MiB.
    bool boundsAllow(size_t n)
    {
        const int64_t after = fileBytes_ + int64_t(n);
        if (limit_ >= 0 && after > limit_) {
            fail(kURLErrorDataLengthExceedsMaximum);
            return false;
        }
        return after < nextReview_ || reviewBounds(int64_t(n));
    }

    void failWrite(int error)
    {
        {
            std::lock_guard lock(p_.mutex);
            p_.failErrno = error;
        }
        fail(kURLErrorCannotWriteToFile);
    }

    void restart()
    {
        restart_ = true;
        p_.control->cancel();
    }

    void fail(int64_t code)
    {
        failed_ = true;
        {
            std::lock_guard lock(p_.mutex);
            p_.failCode = code;
        }
        p_.control->cancel();
    }

    std::shared_ptr<DownloadTask> task_;
    DownloadTask::Private& p_;
    const bool resumed_;
    bool failed_ = false;
    bool restart_ = false;
    bool keptPartial_ = false;
    int64_t journaledBytes_ = 0;
    // The room the body is read into, what it holds that is not yet written, and whether the
    // exchange is reading into it now.
    static constexpr size_t kRoomBytes = 1 << 20;
    static constexpr size_t kMinRoomBytes = 64 * 1024;
    std::unique_ptr<uint8_t[]> room_;
    size_t held_ = 0;
    bool lent_ = false;
    // The file's bytes as written by this load, the most it may hold (below 0: no bound) and where
    // the bounds are looked at next.
    int64_t fileBytes_ = 0;
    int64_t limit_ = -1;
    int64_t nextReview_ = 0;
};

}  // namespace detail

void DownloadTask::Private::pump(const std::shared_ptr<DownloadSession>& session)
{
    auto& sp = *session->p_;
    const int limit = std::max(1, session->configuration().maximumConnectionsPerHost);
    const bool mayUseCellular = session->configuration().allowsCellularAccess;
    std::vector<std::shared_ptr<DownloadTask>> start, cancelled;
    {
        std::lock_guard lock(sp.mutex);
        if (sp.detached) return;
        for (auto it = sp.heldForCellular.begin(); it != sp.heldForCellular.end();) {
            if (!(*it)->p_->control->isCancelled()) {
                ++it;
                continue;
            }
            (*it)->p_->phase = Phase::Idle;
            cancelled.push_back(*it);
            it = sp.heldForCellular.erase(it);
        }
        for (auto it = sp.waiting.begin(); it != sp.waiting.end();) {
            Private& p = *(*it)->p_;
            if (p.control->isCancelled()) {
                p.phase = Phase::Idle;
                cancelled.push_back(*it);
                it = sp.waiting.erase(it);
                continue;
            }
            // An invalidated session cancels every task, one after another: one that is still
            // waiting its turn never starts loading, even while the tasks before it end.
            if (sp.invalidated) {
                ++it;
                continue;
            }
            if (!mayUseCellular) {
                auto known = sp.cellularHosts.find(p.hostKey);
                if (known != sp.cellularHosts.end() && known->second) {
                    p.phase = Phase::Held;
                    sp.heldForCellular.push_back(*it);
                    it = sp.waiting.erase(it);
                    continue;
                }
            }
            int& loads = sp.hostLoads[p.hostKey];
            if (loads >= limit) {
                ++it;
                continue;
            }
            ++loads;
            p.phase = Phase::Loading;
            journalStart(session, **it);
            start.push_back(*it);
            it = sp.waiting.erase(it);
        }
        // Recorded before a byte arrives, so that a process ended at any point finds the task
        // again. A task still waiting is not recorded: its owner opens another after a restart.
        if (!start.empty()) sp.writeJournal(session->identifier());
    }
    for (auto& task : cancelled) finish(task, makeURLError(fnd::kURLErrorCancelled, task->currentRequest().url()));
    for (auto& task : start) launch(task);
}

void DownloadTask::Private::journalStart(const std::shared_ptr<DownloadSession>& session, DownloadTask& task)
{
    auto& sp = *session->p_;
    Private& p = *task.p_;
    JournalEntry entry;
    entry.taskId = task.identifier_;
    std::lock_guard tl(p.mutex);
    entry.url = urlWithoutCredentials(p.current.url());
    entry.partial = p.partialName;
    entry.bytesReceived = p.startOffset;
    entry.etag = p.etag;
    entry.lastModified = p.lastModified;
    if (auto known = sp.journal.find(entry.taskId); known != sp.journal.end())
        entry.bytesExpected = known->second.bytesExpected;
    else
        entry.bytesExpected = p.bytesExpected;  // from resume data, when it named the length
    // Only the URL's credentials go to the keychain; the journal never holds them.
    if (entry.url != p.current.url()) {
        const std::string url = p.current.url();
        sec::GenericPassword item{kKeychainService, session->identifier() + "#" + std::to_string(entry.taskId),
                                  "download", 0, fnd::Data(url.begin(), url.end())};
        sec::KeychainQuery query{item.service, item.account, std::nullopt, std::nullopt};
        if (sec::Keychain::shared().update(query, item.value) != sec::kStatusSuccess) sec::Keychain::shared().add(item);
    }
    sp.journal[entry.taskId] = entry;
}

void DownloadTask::Private::launch(const std::shared_ptr<DownloadTask>& task)
{
    auto scope = std::make_shared<detail::WorkerScope>();
    detail::runOnLoadThread([task = std::shared_ptr<DownloadTask>(task), scope]() mutable {
        auto session = task->session_;
        auto& sp = *session->p_;
        Private& p = *task->p_;
        std::optional<fnd::ErrorPtr> end;
        try {
            end = load(task);
        } catch (const std::exception&) {
            end = makeURLError(fnd::kURLErrorNetworkConnectionLost, task->currentRequest().url());
        }
        {
            std::lock_guard lock(sp.mutex);
            --sp.hostLoads[p.hostKey];
            if (!end) {
                // Routes that changed since the task was classed are looked at again at once.
                uint64_t classed;
                {
                    std::lock_guard tl(p.mutex);
                    classed = p.classedGeneration;
                }
                p.phase = classed == sp.routeGeneration ? Phase::Held : Phase::Waiting;
                (classed == sp.routeGeneration ? sp.heldForCellular : sp.waiting).push_back(task);
            } else {
                p.phase = Phase::Idle;
            }
        }
        if (end) finish(task, std::move(*end));
        pump(session);
        task.reset();
        scope.reset();
    });
}

bool DownloadTask::Private::onCellularRoute(const std::shared_ptr<DownloadTask>& task)
{
    Private& p = *task->p_;
    std::string host, port;
    try {
        Poco::URI uri(task->currentRequest().url());
        host = uri.getHost();
        port = std::to_string(uri.getPort());
    } catch (const std::exception&) {
        return false;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A name that does not resolve fails in the load itself.
    if (host.empty() || getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return false;
    sockaddr_storage address{};
    const socklen_t length = std::min<socklen_t>(found->ai_addrlen, sizeof address);
    std::memcpy(&address, found->ai_addr, length);
    freeaddrinfo(found);
    {
        std::lock_guard lock(p.mutex);
        p.destination = address;
        p.destinationLength = length;
    }
    auto name = Reachability::interfaceTowards(reinterpret_cast<const sockaddr*>(&address), length);
    return name && Reachability::internet().isCellularInterface(*name);
}

void DownloadTask::Private::routesChanged(Reachability& reachability)
{
    std::vector<std::shared_ptr<DownloadSession>> sessions;
    {
        std::lock_guard lock(liveMutex());
        for (const auto& [identifier, weak] : liveSessions())
            if (auto session = weak.lock()) sessions.push_back(session);
    }
    for (const auto& session : sessions) {
        if (session->configuration().allowsCellularAccess) continue;
        auto& sp = *session->p_;
        std::vector<std::shared_ptr<DownloadTask>> loading;
        {
            std::lock_guard lock(sp.mutex);
            if (sp.detached) continue;
            ++sp.routeGeneration;
            sp.cellularHosts.clear();
            // The held tasks go first, in their order.
            for (auto& task : sp.heldForCellular) task->p_->phase = Phase::Waiting;
            sp.waiting.splice(sp.waiting.begin(), sp.heldForCellular);
            for (const auto& [id, task] : sp.tasks)
                if (task->p_->phase == Phase::Loading) loading.push_back(task);
        }
        // A load whose route is cellular now stops and waits, keeping what it received.
        for (const auto& task : loading) {
            Private& p = *task->p_;
            std::optional<sockaddr_storage> destination;
            socklen_t length = 0;
            {
                std::lock_guard lock(p.mutex);
                destination = p.destination;
                length = p.destinationLength;
            }
            if (!destination) continue;
            auto name = Reachability::interfaceTowards(reinterpret_cast<const sockaddr*>(&*destination), length);
            if (!name || !reachability.isCellularInterface(*name)) continue;
            std::lock_guard lock(p.mutex);
            if (p.state != State::Running) continue;
            p.holdRequested = true;
            p.control->cancel();
        }
        pump(session);
    }
}

std::optional<fnd::ErrorPtr> DownloadTask::Private::load(const std::shared_ptr<DownloadTask>& task)
{
    Private& p = *task->p_;
    auto session = task->session_;
    auto& sp = *session->p_;
    struct WorkerCount {
        DownloadSession::Private& sp;
        explicit WorkerCount(DownloadSession::Private& s) : sp(s)
        {
            std::lock_guard lock(sp.mutex);
            ++sp.workers;
        }
        ~WorkerCount()
        {
            std::lock_guard lock(sp.mutex);
            --sp.workers;
            sp.workersCv.notify_all();
        }
    } workerCount(sp);
    if (p.control->isCancelled()) return makeURLError(fnd::kURLErrorCancelled, task->currentRequest().url());
    if (!session->configuration().allowsCellularAccess) {
        uint64_t generation;
        {
            std::lock_guard lock(sp.mutex);
            generation = sp.routeGeneration;
        }
        const bool cellular = onCellularRoute(task);
        {
            std::lock_guard lock(sp.mutex);
            if (generation == sp.routeGeneration) sp.cellularHosts[p.hostKey] = cellular;
        }
        {
            std::lock_guard lock(p.mutex);
            p.classedGeneration = generation;
        }
        if (cellular) return std::nullopt;
    }
    Request request;
    bool resumed = false;
    std::shared_ptr<detail::LoadControl> control;
    {
        std::lock_guard lock(p.mutex);
        p.fd = ::open(p.partialPath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        request = p.current;
        // What the partial file holds now is what was received: a process ended mid-transfer may
        // have written more than it recorded, never less.
        const int64_t have = std::max<int64_t>(0, fileSize(p.partialPath()));
        p.startOffset = std::min(p.startOffset, have);
        // A task that continues a partial file tells where it goes on from, 0 when it starts over.
        resumed = p.startOffset > 0;
        // A partial file that already holds the whole file (the process ended before its load
        // was recorded as finished) has no rest to ask for: it is fetched anew.
        if (p.bytesExpected > 0 && p.startOffset >= p.bytesExpected) p.startOffset = 0;
        // Only a strong entity tag may stand in "If-Range": with a weak one the date does, and
        // with neither the transfer starts over.
        p.sentEntityTag = !p.etag.empty() && !isWeakEntityTag(p.etag);
        p.sentValidator = p.sentEntityTag ? p.etag : p.lastModified;
        if (p.startOffset > 0 && !p.sentValidator.empty()) {
            request.setValueForHeaderField("bytes=" + std::to_string(p.startOffset) + "-", "Range");
            request.setValueForHeaderField(p.sentValidator, "If-Range");
        } else {
            p.startOffset = 0;
            p.sentValidator.clear();
        }
        p.bytesReceived = p.startOffset;
        control = p.control;
    }
    fnd::ErrorPtr error;
    if (p.fd < 0) {
        error = makeURLError(kURLErrorCannotCreateFile, request.url());
    } else {
        detail::LoadLimits limits;
        limits.idleTimeout = request.hasExplicitTimeoutInterval() ? request.timeoutInterval()
                                                                  : session->configuration().timeoutIntervalForRequest;
        for (bool again = true; again;) {
            again = false;
            detail::DownloadHandler handler(task, resumed);
            fnd::ErrorPtr exchanged = detail::performLoad(request, limits, control, handler);
            handler.writeHeld();
            error = handler.outcome(std::move(exchanged), request.url());
            if (!error) {
                handler.journal(true);
                break;
            }
            if (!handler.wantsRestart()) break;
            // The answer to the range came from another version of the file, or could not
            // continue it: once, the whole file is asked for anew, without a range. A task
            // cancelled or stopped meanwhile ends as it was asked to.
            std::lock_guard lock(p.mutex);
            if (p.state != State::Running || p.holdRequested || p.failCode != 0) break;
            p.control = std::make_shared<detail::LoadControl>();
            control = p.control;
            p.startOffset = 0;
            p.bytesReceived = 0;
            p.bytesExpected = kTransferSizeUnknown;
            p.etag.clear();
            p.lastModified.clear();
            p.sentValidator.clear();
            request = p.current;
            again = true;
        }
    }
    // Stopped because the route became cellular (and not cancelled meanwhile): the task waits
    // with its partial file and continues from it.
    std::lock_guard lock(p.mutex);
    const bool stoppedForRoute = p.holdRequested;
    p.holdRequested = false;
    if (stoppedForRoute && error && error->domain == fnd::kURLErrorDomain && error->code == fnd::kURLErrorCancelled &&
        p.state == State::Running && p.failCode == 0) {
        if (p.fd >= 0) ::close(p.fd);
        p.fd = -1;
        p.startOffset = p.bytesReceived;
        p.control = std::make_shared<detail::LoadControl>();
        p.classedGeneration = ~uint64_t(0);  // looked at again with the routes of now
        return std::nullopt;
    }
    return error;
}

void DownloadTask::Private::finish(const std::shared_ptr<DownloadTask>& task, fnd::ErrorPtr error)
{
    Private& p = *task->p_;
    if (p.completed.exchange(true)) return;
    auto session = task->session_;
    auto& sp = *session->p_;
    {
        std::lock_guard lock(sp.mutex);
        if (sp.detached) {
            std::lock_guard tl(p.mutex);
            if (p.fd >= 0) ::close(p.fd);
            p.fd = -1;
            return;
        }
    }
    bool producing;
    std::function<void(std::optional<fnd::Data>)> resumeCompletion;
    {
        std::lock_guard lock(p.mutex);
        if (p.fd >= 0) {
            ::close(p.fd);
            p.fd = -1;
        }
        if (p.failCode != 0) error = makeURLError(p.failCode, p.current.url());
        if (p.failCode != 0 && p.failErrno != 0)
            error->underlying = fnd::Error::make(kPOSIXErrorDomain, p.failErrno, std::strerror(p.failErrno));
        producing = p.producingResumeData;
        resumeCompletion = std::move(p.resumeCompletion);
        if (p.state == State::Canceling && p.failCode == 0) error = makeURLError(fnd::kURLErrorCancelled, p.current.url());
    }
    std::optional<fnd::Data> resumeData;
    const int64_t code = error ? error->code : 0;
    // A full file system keeps what arrived, for when there is room again.
    if (producing || code == fnd::kURLErrorNetworkConnectionLost || code == fnd::kURLErrorCannotConnectToHost ||
        code == fnd::kURLErrorTimedOut || isOutOfSpaceError(error))
        resumeData = makeResumeData(*task);
    if (resumeData && !producing) error->userInfo[fnd::kErrorResumeDataKey] = *resumeData;
    const bool keepFile = error == nullptr || resumeData.has_value();
    if (!keepFile) fnd::File::remove(p.partialPath());

    // A finished file stays in the journal (marked) until its delegate took it; anything else
    // leaves it now, its partial file (if any) handed over as resume data.
    if (error) {
        std::lock_guard lock(sp.mutex);
        // A task that never started loading was never recorded.
        if (sp.journal.erase(task->taskIdentifier())) {
            sp.writeJournal(session->identifier());
            sec::Keychain::shared().remove({kKeychainService, session->identifier() + "#" +
                                                                  std::to_string(task->taskIdentifier()),
                                            std::nullopt, std::nullopt});
        }
    }

    if (producing)
        post(task, [resumeCompletion, resumeData](DownloadSessionDelegate&, DownloadSession&, DownloadTask&) {
            if (resumeCompletion) resumeCompletion(resumeData);
        }, true);
    const std::string location = p.partialPath();
    post(task, [error, location](DownloadSessionDelegate& d, DownloadSession& s, DownloadTask& t) {
        {
            std::lock_guard lock(t.p_->mutex);
            t.p_->state = State::Completed;
        }
        if (!error) {
            if (fnd::File::exists(location)) {
                d.didFinishDownloadingTo(s, t, location);
                fnd::File::remove(location);
                d.didComplete(s, t, nullptr);
            } else {
                d.didComplete(s, t, makeURLError(kURLErrorCannotCreateFile, t.p_->current.url()));
            }
            std::lock_guard lock(s.p_->mutex);
            s.p_->journal.erase(t.taskIdentifier());
            s.p_->writeJournal(s.identifier());
            sec::Keychain::shared().remove(
                {kKeychainService, s.identifier() + "#" + std::to_string(t.taskIdentifier()), std::nullopt, std::nullopt});
        } else {
            d.didComplete(s, t, error);
        }
    }, true);
    // Leaves the session's list once its last call is delivered; a re-attached task then counts
    // towards the end of the session's background events.
    session->queue_->addOperationWithBlock([task, session] {
        bool finishEvents = false;
        {
            std::lock_guard lock(session->p_->mutex);
            session->p_->tasks.erase(task->taskIdentifier());
            if (session->p_->reattached.erase(task->taskIdentifier()) && session->p_->reattached.empty() &&
                session->p_->relaunched)
                finishEvents = true;
        }
        if (finishEvents)
            if (auto d = session->delegate()) d->didFinishEventsForBackgroundSession(*session);
        task->session_.reset();
        // Invalidation waits for every task.
        bool invalidate = false;
        {
            std::lock_guard lock(session->p_->mutex);
            invalidate = session->p_->invalidated && !session->p_->invalidationQueued && session->p_->tasks.empty();
            if (invalidate) session->p_->invalidationQueued = true;
        }
        if (invalidate) {
            std::shared_ptr<DownloadSessionDelegate> delegate;
            {
                std::lock_guard lock(session->p_->mutex);
                delegate = std::move(session->p_->delegate);
            }
            if (delegate) delegate->didBecomeInvalid(*session, nullptr);
        }
    });
}

// --- DownloadSession ---------------------------------------------------------------------------

std::string DownloadSession::journalFolder()
{
    return fnd::Paths::home() + "/Library/DownloadSessions";
}

std::string DownloadSession::journalPathForIdentifier(const std::string& identifier)
{
    return journalFolder() + "/session-" + fnd::File::safeName(identifier) + ".plist";
}

size_t DownloadSession::readJournal(const fnd::Data& bytes)
{
    uint32_t next = 1;
    return parseJournal(bytes, next).size();
}

std::set<std::string> DownloadSession::partialFilesInUse()
{
    std::vector<std::shared_ptr<DownloadSession>> sessions;
    {
        std::lock_guard lock(liveMutex());
        for (const auto& [identifier, weak] : liveSessions())
            if (auto session = weak.lock()) sessions.push_back(session);
    }
    std::set<std::string> out;
    for (const auto& session : sessions) {
        std::lock_guard lock(session->p_->mutex);
        for (const auto& [id, entry] : session->p_->journal) out.insert(fnd::Paths::tmp() + entry.partial);
        for (const auto& [id, task] : session->p_->tasks) {
            std::lock_guard tl(task->p_->mutex);
            out.insert(task->p_->partialPath());
        }
    }
    return out;
}

bool DownloadSession::isPartialFileName(const std::string& name)
{
    return isPartialName(name);
}

void DownloadSession::setBackgroundEventsHandler(BackgroundEventsHandler handler)
{
    std::lock_guard lock(handlerMutex());
    backgroundHandler() = std::move(handler);
}


DownloadSession::DownloadSession(DownloadSessionConfiguration configuration,
                                 std::shared_ptr<DownloadSessionDelegate> delegate,
                                 std::shared_ptr<fnd::OperationQueue> queue)
    : configuration_(std::move(configuration)), queue_(std::move(queue)), p_(std::make_unique<Private>())
{
    p_->delegate = std::move(delegate);
}

DownloadSession::~DownloadSession() = default;

std::shared_ptr<DownloadSessionDelegate> DownloadSession::delegate() const
{
    std::lock_guard lock(p_->mutex);
    return p_->delegate;
}

std::shared_ptr<DownloadSession> DownloadSession::make(DownloadSessionConfiguration configuration,
                                                       std::shared_ptr<DownloadSessionDelegate> delegate,
                                                       std::shared_ptr<fnd::OperationQueue> delegateQueue)
{
    detail::initialiseNetworking();
    // Sessions that may not use a cellular route hear when the routes change.
    static std::once_flag routesWatched;
    std::call_once(routesWatched, [] { Reachability::addChangeListener(&DownloadTask::Private::routesChanged); });
    if (!delegateQueue) delegateQueue = fnd::OperationQueue::main();
    auto session = std::shared_ptr<DownloadSession>(
        new DownloadSession(std::move(configuration), std::move(delegate), std::move(delegateQueue)));
    {
        std::shared_ptr<DownloadSession> previous;
        {
            std::lock_guard lock(liveMutex());
            previous = liveSessions()[session->identifier()].lock();
            liveSessions()[session->identifier()] = session;
        }
        // Two sessions would write one journal: the older one lets its tasks go as they stand
        // and this one re-attaches them.
        if (previous && !previous->isInvalidated()) previous->detach();
    }

    // A process ended while it wrote the journal left the temporary file beside it; no writer
    // of this identifier is left now.
    {
        const std::string journal = journalPathForIdentifier(session->identifier());
        const std::string prefix = journal.substr(journalFolder().size() + 1) + ".";
        for (const auto& name : fnd::File::list(journalFolder()))
            if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
                std::all_of(name.begin() + long(prefix.size()), name.end(),
                            [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
                fnd::File::remove(journalFolder() + "/" + name);
    }

    // Re-attachment.
    auto& sp = *session->p_;
    std::vector<std::shared_ptr<DownloadTask>> reattached;
    std::vector<std::shared_ptr<DownloadTask>> finished;
    {
        std::lock_guard lock(sp.mutex);
        auto bytes = fnd::File::read(journalPathForIdentifier(session->identifier()));
        uint32_t next = 1;
        bool dropped = false;
        std::vector<JournalEntry> entries;
        if (bytes) entries = parseJournal(*bytes, next);
        sp.nextId = next;
        {
            for (const auto& entryValue : entries) {
                const JournalEntry* entry = &entryValue;
                if (sp.journal.count(entry->taskId)) continue;
                // A finished file its delegate had already taken when the process ended: the
                // transfer is over, and nothing is left to deliver.
                if (entry->finished && fileSize(fnd::Paths::tmp() + entry->partial) < 0) {
                    sec::Keychain::shared().remove({kKeychainService, session->identifier() + "#" +
                                                                          std::to_string(entry->taskId),
                                                    std::nullopt, std::nullopt});
                    dropped = true;
                    continue;
                }
                std::string url = entry->url;
                fnd::Data stored;
                if (sec::Keychain::shared().copyData({kKeychainService, session->identifier() + "#" +
                                                          std::to_string(entry->taskId), std::nullopt, std::nullopt},
                                                     &stored) == sec::kStatusSuccess)
                    url.assign(stored.begin(), stored.end());
                Request request(url, session->configuration().requestCachePolicy);
                auto task = std::shared_ptr<DownloadTask>(new DownloadTask(session, entry->taskId));
                auto& tp = *task->p_;
                tp.original = request;
                tp.current = request;
                tp.partialName = entry->partial;
                tp.etag = entry->etag;
                tp.lastModified = entry->lastModified;
                tp.bytesExpected = entry->bytesExpected;
                tp.startOffset = std::max<int64_t>(0, fileSize(tp.partialPath()));
                tp.bytesReceived = tp.startOffset;
                tp.reattached = true;
                if (entry->finished && entry->status > 0) {
                    HeaderFields headers;
                    for (const auto& [name, value] : entry->headers.asDictionary())
                        if (value.isString()) headers.emplace(name, value.asString());
                    tp.response = Response(request.url(), entry->status, std::move(headers));
                }
                sp.nextId = std::max(sp.nextId, entry->taskId + 1);
                sp.tasks[entry->taskId] = task;
                sp.reattached.insert(entry->taskId);
                sp.journal[entry->taskId] = *entry;
                (entry->finished ? finished : reattached).push_back(task);
            }
        }
        sp.relaunched = !sp.reattached.empty();
        if (dropped) sp.writeJournal(session->identifier());
    }
    if (sp.relaunched) {
        const std::string identifier = session->identifier();
        session->queue_->addOperationWithBlock([identifier] {
            BackgroundEventsHandler handler;
            {
                std::lock_guard lock(handlerMutex());
                handler = backgroundHandler();
            }
            if (handler) handler(identifier, [] {});
        });
    }
    for (auto& task : finished) {
        task->p_->state = DownloadTask::State::Running;
        DownloadTask::Private::finish(task, nullptr);
    }
    for (auto& task : reattached) task->resume();
    return session;
}

std::shared_ptr<DownloadTask> DownloadSession::downloadTask(Request request)
{
    if (!request.hasExplicitTimeoutInterval()) request.setTimeoutInterval(configuration_.timeoutIntervalForRequest);
    request.setCachePolicy(configuration_.requestCachePolicy);
    std::lock_guard lock(p_->mutex);
    if (p_->invalidated) return nullptr;
    uint32_t id = p_->nextId;
    while (id == 0 || id == kNoTask || p_->tasks.count(id) || p_->journal.count(id)) ++id;
    p_->nextId = id + 1;
    auto task = std::shared_ptr<DownloadTask>(new DownloadTask(shared_from_this(), id));
    task->p_->original = request;
    task->p_->current = request;
    task->p_->partialName = newPartialName();
    p_->tasks[id] = task;
    return task;
}

std::shared_ptr<DownloadTask> DownloadSession::downloadTask(const std::string& url)
{
    return downloadTask(Request(url, configuration_.requestCachePolicy));
}

std::shared_ptr<DownloadTask> DownloadSession::downloadTaskWithResumeData(const fnd::Data& resumeData)
{
    auto root = fnd::PropertyList::read(resumeData);
    if (!root || !root->isDictionary()) return nullptr;
    const fnd::Value& d = *root;
    std::optional<Request> current;
    if (d[kResumeCurrentRequestKey].isData()) current = unarchiveRequest(d[kResumeCurrentRequestKey].asData());
    if (!current && d[kResumeDownloadURLKey].isString()) current = Request(d[kResumeDownloadURLKey].asString());
    if (!current || current->url().empty()) return nullptr;
    std::optional<Request> original;
    if (d[kResumeOriginalRequestKey].isData()) original = unarchiveRequest(d[kResumeOriginalRequestKey].asData());
    auto task = downloadTask(*current);
    if (!task) return nullptr;
    auto& tp = *task->p_;
    if (original) tp.original = *original;
    // Only a partial file of ours, directly in tmp/, is continued; a path from elsewhere is never
    // opened for writing.
    if (auto name = partialNameOf(d[kResumeInfoLocalPathKey].asString())) {
        const int64_t have = fileSize(fnd::Paths::tmp() + *name);
        const fnd::Value& received = d[kResumeBytesReceivedKey];
        if (have > 0 && received.isNumber()) {
            tp.partialName = *name;
            tp.startOffset = std::min<int64_t>(have, std::max<int64_t>(0, received.asInt(0)));
            tp.etag = d[kResumeEntityTagKey].asString();
            tp.lastModified = d[kResumeLastModifiedKey].asString();
            const fnd::Value& length = d[kResumeExpectedLengthKey];
            if (length.isNumber() && length.asInt(0) > 0) tp.bytesExpected = length.asInt(0);
        }
    }
    return task;
}

void DownloadSession::getTasks(std::function<void(std::vector<std::shared_ptr<DownloadTask>>)> completion)
{
    // The tasks of this moment (after a restart: the re-attached ones), delivered later.
    auto snapshot = tasks();
    queue_->addOperationWithBlock([snapshot, completion] {
        if (completion) completion(snapshot);
    });
}

std::vector<std::shared_ptr<DownloadTask>> DownloadSession::tasks() const
{
    std::vector<std::shared_ptr<DownloadTask>> out;
    std::lock_guard lock(p_->mutex);
    for (const auto& [id, task] : p_->tasks)
        if (!task->p_->completed.load()) out.push_back(task);
    return out;
}

void DownloadSession::invalidateAndCancel()
{
    std::vector<std::shared_ptr<DownloadTask>> all;
    {
        std::lock_guard lock(p_->mutex);
        if (p_->invalidated) return;
        p_->invalidated = true;
        for (const auto& [id, task] : p_->tasks) all.push_back(task);
    }
    for (auto& task : all) task->cancel();
    auto self = shared_from_this();
    queue_->addOperationWithBlock([self] {
        bool invalidate = false;
        std::shared_ptr<DownloadSessionDelegate> delegate;
        {
            std::lock_guard lock(self->p_->mutex);
            invalidate = !self->p_->invalidationQueued && self->p_->tasks.empty();
            if (invalidate) {
                self->p_->invalidationQueued = true;
                delegate = std::move(self->p_->delegate);
            }
        }
        if (delegate) delegate->didBecomeInvalid(*self, nullptr);
    });
}

void DownloadSession::detach()
{
    std::vector<std::shared_ptr<DownloadTask>> all;
    {
        std::lock_guard lock(p_->mutex);
        p_->detached = true;
        p_->invalidated = true;
        p_->delegate.reset();
        for (const auto& [id, task] : p_->tasks) all.push_back(task);
    }
    for (auto& task : all) {
        task->p_->dropCalls = true;
        task->p_->control->cancel();
    }
    std::unique_lock lock(p_->mutex);
    p_->workersCv.wait_for(lock, std::chrono::seconds(10), [&] { return p_->workers == 0; });
    // The tasks no longer hold this session, nor it them.
    for (auto& task : all) task->p_->completed = true;
    p_->tasks.clear();
    p_->waiting.clear();
    p_->heldForCellular.clear();
}

bool DownloadSession::isInvalidated() const
{
    std::lock_guard lock(p_->mutex);
    return p_->invalidated;
}

}  // namespace net
