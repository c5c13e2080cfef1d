// Background download sessions against the media server's "/itemDownload": whole downloads,
// resume data after a lost connection or a cancel, the server's answers to a resumed range,
// re-attachment after a restart (in process, and of a process killed at random points), the
// per-host limit, and the server-trust challenge.

#include "Platform/Network/DownloadSession.h"
#include "Platform/Network/Reachability.h"

#include "Platform/Foundation/FileSystemSpace.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Security/Digest.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <thread>

extern char** environ;

namespace {

std::string hexOf(const fnd::Data& bytes)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string fileSha256(const std::string& path)
{
    auto bytes = fnd::File::read(path);
    return bytes ? hexOf(sec::sha256(*bytes)) : std::string();
}

// Records what each task heard and keeps each finished file in Documents/<task id>.bin.
class Recorder : public net::DownloadSessionDelegate {
public:
    struct Log {
        std::vector<std::string> events;
        int64_t lastTotal = -1, lastExpected = -1;
        std::vector<int64_t> resumeOffsets;
        fnd::ErrorPtr error;
        bool done = false;
        std::string stored;
    };

    void didReceiveChallenge(net::DownloadSession& s, net::DownloadTask& t,
                             std::shared_ptr<net::AuthenticationChallenge> c) override
    {
        logs[t.taskIdentifier()].events.push_back("challenge");
        if (acceptTrust)
            c->useCredential();
        else
            net::DownloadSessionDelegate::didReceiveChallenge(s, t, c);
    }
    void didWriteData(net::DownloadSession&, net::DownloadTask& t, int64_t, int64_t total, int64_t expected) override
    {
        Log& l = logs[t.taskIdentifier()];
        l.lastTotal = total;
        l.lastExpected = expected;
    }
    void didResumeAtOffset(net::DownloadSession&, net::DownloadTask& t, int64_t offset, int64_t) override
    {
        logs[t.taskIdentifier()].resumeOffsets.push_back(offset);
    }
    void didFinishDownloadingTo(net::DownloadSession&, net::DownloadTask& t, const std::string& location) override
    {
        Log& l = logs[t.taskIdentifier()];
        l.events.push_back("finish");
        l.stored = fnd::Paths::documents() + "/" + std::to_string(t.taskIdentifier()) + ".bin";
        fnd::File::move(location, l.stored);
    }
    void didComplete(net::DownloadSession&, net::DownloadTask& t, const fnd::ErrorPtr& error) override
    {
        Log& l = logs[t.taskIdentifier()];
        l.events.push_back("complete " + std::to_string(error ? error->code : 0));
        l.error = error;
        l.done = true;
        order.push_back("complete");
    }
    void didFinishEventsForBackgroundSession(net::DownloadSession&) override { order.push_back("finishEvents"); }

    bool done(const std::shared_ptr<net::DownloadTask>& t) { return logs[t->taskIdentifier()].done; }
    fnd::Data resumeDataOf(const std::shared_ptr<net::DownloadTask>& t)
    {
        const auto& e = logs[t->taskIdentifier()].error;
        return e ? e->userInfo[fnd::kErrorResumeDataKey].asData() : fnd::Data();
    }

    std::map<uint32_t, Log> logs;
    std::vector<std::string> order;
    bool acceptTrust = false;
};

constexpr uint64_t kMiB = 1 << 20;
constexpr const char* kItem = "v-download-1";

class DownloadSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<peers::MediaServer>();
        downloads = std::make_unique<peers::ItemDownloads>(*server);
        server->start();
        downloads->addVirtualItem(kItem, 3 * kMiB + 123);
        downloads->setQueue("client-1", {kItem});
        recorder = std::make_shared<Recorder>();
    }
    void TearDown() override
    {
        net::DownloadSession::setBackgroundEventsHandler(nullptr);
        if (session) session->invalidateAndCancel();
        fnd::RunLoop::main().runUntil([] { return false; }, 0.05);
        server->stop();
    }

    std::string url(const std::string& scheme = "http") const
    {
        return scheme + "://127.0.0.1:" + std::to_string(server->port()) +
               "/itemDownload?userName=u&password=SECRETVALUE&clientId=client-1&clientVersion=300.000000";
    }
    std::shared_ptr<net::DownloadSession> makeSession(std::shared_ptr<Recorder> delegate)
    {
        return net::DownloadSession::make(net::DownloadSessionConfiguration::background("downloadSession-test"),
                                          std::move(delegate));
    }
    bool runUntilDone(const std::shared_ptr<net::DownloadTask>& task, double seconds = 20)
    {
        return fnd::RunLoop::main().runUntil([&] { return recorder->done(task); }, seconds);
    }
    size_t journalTasks() const
    {
        auto bytes = fnd::File::read(net::DownloadSession::journalPathForIdentifier("downloadSession-test"));
        return bytes ? net::DownloadSession::readJournal(*bytes) : 0;
    }
    std::vector<std::string> tmpFiles() const { return fnd::File::list(fnd::Paths::tmp()); }
    std::vector<std::string> rangesAsked() const
    {
        std::vector<std::string> out;
        for (const auto& r : server->log().entries("/itemDownload")) out.push_back(r.header("Range"));
        return out;
    }

    std::unique_ptr<peers::MediaServer> server;
    std::unique_ptr<peers::ItemDownloads> downloads;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<net::DownloadSession> session;
};

TEST_F(DownloadSessionTest, DownloadsTheItemByteExactAndLeavesNothingBehind)
{
    session = makeSession(recorder);
    auto task = session->downloadTask(url());
    ASSERT_TRUE(task);
    task->resume();
    ASSERT_TRUE(runUntilDone(task));

    const auto& log = recorder->logs[task->taskIdentifier()];
    EXPECT_EQ(log.events, (std::vector<std::string>{"finish", "complete 0"}));
    EXPECT_EQ(log.lastTotal, int64_t(3 * kMiB + 123));
    EXPECT_EQ(log.lastExpected, int64_t(3 * kMiB + 123));
    EXPECT_EQ(fileSha256(log.stored), downloads->sha256Hex(kItem));
    EXPECT_TRUE(tmpFiles().empty());
    EXPECT_EQ(journalTasks(), 0u);
}

// An error answer is a finished transfer too: its body is the file (the caller looks at the status).
TEST_F(DownloadSessionTest, AnErrorAnswerIsDeliveredAsItsBody)
{
    downloads->queueMode(peers::DownloadMode::status(404));
    session = makeSession(recorder);
    auto task = session->downloadTask(url());
    task->resume();
    ASSERT_TRUE(runUntilDone(task));
    const auto& log = recorder->logs[task->taskIdentifier()];
    EXPECT_EQ(log.events, (std::vector<std::string>{"finish", "complete 0"}));
    EXPECT_EQ(task->response()->statusCode(), 404);
    EXPECT_EQ(fnd::File::readString(log.stored), "File Not Found");
    EXPECT_TRUE(tmpFiles().empty());
}

TEST_F(DownloadSessionTest, LostConnectionGivesResumeDataThatContinuesWithARange)
{
    downloads->queueMode(peers::DownloadMode::dropAt(int64_t(kMiB)));
    session = makeSession(recorder);
    auto first = session->downloadTask(url());
    first->resume();
    ASSERT_TRUE(runUntilDone(first));
    ASSERT_TRUE(recorder->logs[first->taskIdentifier()].error);
    EXPECT_EQ(recorder->logs[first->taskIdentifier()].error->code, fnd::kURLErrorNetworkConnectionLost);
    fnd::Data resume = recorder->resumeDataOf(first);
    auto plist = fnd::PropertyList::read(resume);
    ASSERT_TRUE(plist);
    EXPECT_EQ((*plist)[net::kResumeBytesReceivedKey].asInt(), int64_t(kMiB));
    EXPECT_EQ((*plist)[net::kResumeInfoVersionKey].asInt(), 1);

    auto second = session->downloadTaskWithResumeData(resume);
    ASSERT_TRUE(second);
    second->resume();
    ASSERT_TRUE(runUntilDone(second));
    const auto& log = recorder->logs[second->taskIdentifier()];
    EXPECT_EQ(log.resumeOffsets, std::vector<int64_t>{int64_t(kMiB)});
    EXPECT_EQ(fileSha256(log.stored), downloads->sha256Hex(kItem));
    EXPECT_EQ(rangesAsked(), (std::vector<std::string>{"", "bytes=1048576-"}));
    EXPECT_TRUE(tmpFiles().empty());
}

// A server that goes silent, before its answer or in the middle of the body: the transfer ends
// with a time-out once the request's own time-out passed without a byte (the session's when the
// request names none), keeping what it received as resume data, which continues with a range.
TEST_F(DownloadSessionTest, ASilentServerTimesOutByTheRequestsOwnTimeOut)
{
    struct Case {
        const char* name;
        bool headFirst;            // the answer's head and 256 KiB come before the silence
        std::optional<double> requestTimeOut;
        double sessionTimeOut;
    };
    // The held answer goes on once released, taking the server's next one-shot mode: last.
    const Case cases[] = {
        {"silent in the body, the request's time-out", true, 1.0, 600},
        {"silent in the body, the session's time-out", true, std::nullopt, 1.0},
        {"silent before the answer, the request's time-out", false, 1.0, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = std::make_shared<Recorder>();
        auto configuration = net::DownloadSessionConfiguration::background("downloadSession-test");
        configuration.timeoutIntervalForRequest = c.sessionTimeOut;
        session = net::DownloadSession::make(configuration, recorder);
        if (c.headFirst)
            downloads->queueMode(peers::DownloadMode::stallAt(256 * 1024));
        else
            server->gate("itemDownload").close();
        auto task = session->downloadTask(
            net::Request(url(), net::CachePolicy::ReloadIgnoringLocalCacheData, c.requestTimeOut));
        task->resume();
        ASSERT_TRUE(runUntilDone(task));
        const auto& error = recorder->logs[task->taskIdentifier()].error;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, fnd::kURLErrorTimedOut);
        server->gate("itemDownload").release();
        server->gate("itemDownload.stall").release();
        if (!c.headFirst) {
            EXPECT_FALSE(error->userInfo[fnd::kErrorResumeDataKey].isData());
            session->invalidateAndCancel();
            continue;
        }
        fnd::Data resume = recorder->resumeDataOf(task);
        ASSERT_FALSE(resume.empty());
        auto again = session->downloadTaskWithResumeData(resume);
        again->resume();
        ASSERT_TRUE(runUntilDone(again));
        EXPECT_FALSE(recorder->logs[again->taskIdentifier()].error);
        EXPECT_EQ(rangesAsked().back(), "bytes=262144-");
        EXPECT_EQ(fileSha256(recorder->logs[again->taskIdentifier()].stored), downloads->sha256Hex(kItem));
        session->invalidateAndCancel();
    }
    session = nullptr;
}

// Over TLS too: a connection cut off in the body is lost, not a failed secure connection.
TEST_F(DownloadSessionTest, LostTlsConnectionGivesResumeData)
{
    downloads->queueMode(peers::DownloadMode::dropAt(int64_t(kMiB)));
    recorder->acceptTrust = true;
    session = makeSession(recorder);
    auto task = session->downloadTask(url("https"));
    task->resume();
    ASSERT_TRUE(runUntilDone(task));
    ASSERT_TRUE(recorder->logs[task->taskIdentifier()].error);
    EXPECT_EQ(recorder->logs[task->taskIdentifier()].error->code, fnd::kURLErrorNetworkConnectionLost);
    auto plist = fnd::PropertyList::read(recorder->resumeDataOf(task));
    ASSERT_TRUE(plist);
    EXPECT_EQ((*plist)[net::kResumeBytesReceivedKey].asInt(), int64_t(kMiB));
}

// The server's answers to a resumed transfer. Whatever they are, a file stored as the download
// is the server's current version byte for byte (its SHA-256 computed by the server over what it
// serves); a 206 that stops short is a lost connection whose resume data finishes the file; bytes
// of another version are never joined to the partial file.
TEST_F(DownloadSessionTest, AResumedTransferStoresOnlyTheWholeCurrentVersion)
{
    const int64_t size = 3 * kMiB + 123, dropped = kMiB, shortBy = 256 * 1024;
    const std::string fromDropped = "bytes=" + std::to_string(dropped) + "-";
    const std::string fromEnd = "bytes=" + std::to_string(size) + "-";
    enum class Partial { AsDropped, Whole, WholeOfKnownLength, Longer };
    enum class Sent { None, Tag, Date };
    struct Case {
        const char* name;
        peers::DownloadValidators validators;
        Partial partial;
        bool replaced;        // the item is replaced before the resume
        bool ignoresIfRange;  // the server answers the range whatever "If-Range" says
        std::optional<peers::DownloadMode> mode;
        // The resume: the ranges it asks, the validator in its first "If-Range", how it ends and
        // the offsets the delegate hears.
        std::vector<std::string> ranges;
        Sent ifRange;
        int64_t error;
        std::vector<int64_t> offsets;
    };
    const auto strong = peers::DownloadValidators::StrongTag;
    const Case cases[] = {
        {"206 of the rest", strong, Partial::AsDropped, false, false, {}, {fromDropped}, Sent::Tag, 0, {dropped}},
        {"206 that stops short", strong, Partial::AsDropped, false, false, peers::DownloadMode::shortPartial(shortBy),
         {fromDropped}, Sent::Tag, fnd::kURLErrorNetworkConnectionLost, {dropped}},
        {"206 of a replaced file", strong, Partial::AsDropped, true, true, {}, {fromDropped, ""}, Sent::Tag, 0, {0}},
        {"206 with a weak tag: the date goes in If-Range", peers::DownloadValidators::WeakTag, Partial::AsDropped, false,
         false, {}, {fromDropped}, Sent::Date, 0, {dropped}},
        {"a weak tag and no date: no range", peers::DownloadValidators::WeakTagWithoutDate, Partial::AsDropped, false,
         false, {}, {""}, Sent::None, 0, {0}},
        {"200 of a replaced file", strong, Partial::AsDropped, true, false, {}, {fromDropped}, Sent::Tag, 0, {0}},
        {"416 on a whole partial", strong, Partial::Whole, false, false, {}, {fromEnd}, Sent::Tag, 0, {size}},
        {"a whole partial of a known length is fetched anew", strong, Partial::WholeOfKnownLength, false, false, {},
         {""}, Sent::None, 0, {0}},
        {"416 on a partial longer than the file", strong, Partial::Longer, false, false, {},
         {"bytes=" + std::to_string(size + 100) + "-"}, Sent::Tag, net::kURLErrorBadServerResponse, {}},
        {"416 of a replaced file", strong, Partial::Whole, true, true, {}, {fromEnd}, Sent::Tag,
         net::kURLErrorBadServerResponse, {}},
        {"416 without a range", strong, Partial::AsDropped, false, false, peers::DownloadMode::status(416),
         {fromDropped}, Sent::Tag, net::kURLErrorBadServerResponse, {}},
    };
    auto asked = [&](const char* field, size_t from) {
        std::vector<std::string> out;
        const auto entries = server->log().entries("/itemDownload");
        for (size_t i = from; i < entries.size(); ++i) {
            std::string value;
            for (const auto& [name, v] : entries[i].headers)
                if (name == field) value = v;
            out.push_back(value);
        }
        return out;
    };
    // One case per call, so that a failed assertion ends only its own case.
    auto run = [&](size_t i) {
        const Case& c = cases[i];
        const std::string id = "v-resume-" + std::to_string(i);
        downloads->addVirtualItem(id, uint64_t(size));
        downloads->setQueue("client-1", {id});
        downloads->setValidators(c.validators);
        downloads->setHonoursIfRange(true);
        recorder = std::make_shared<Recorder>();
        session = makeSession(recorder);

        downloads->queueMode(peers::DownloadMode::dropAt(dropped));
        auto first = session->downloadTask(url());
        first->resume();
        ASSERT_TRUE(runUntilDone(first));
        auto plist = fnd::PropertyList::read(recorder->resumeDataOf(first));
        ASSERT_TRUE(plist);
        const std::string tag = downloads->etag(id), date = downloads->lastModified(id);
        if (c.partial != Partial::AsDropped) {
            // The last bytes were written just before the transfer stopped; resume data made
            // before the answer named the length holds none.
            const uint64_t length = uint64_t(size) + (c.partial == Partial::Longer ? 100 : 0);
            std::ofstream((*plist)[net::kResumeInfoLocalPathKey].asString(), std::ios::binary | std::ios::trunc)
                << peers::ItemDownloads::virtualBytes(id, 0, size) << std::string(length - uint64_t(size), 'x');
            (*plist)[net::kResumeBytesReceivedKey] = length;
            if (c.partial == Partial::WholeOfKnownLength)
                EXPECT_EQ((*plist)[net::kResumeExpectedLengthKey].asInt(), size);
            else
                plist->remove(net::kResumeExpectedLengthKey);
        }
        if (c.replaced) downloads->replaceItem(id);
        downloads->setHonoursIfRange(!c.ignoresIfRange);
        if (c.mode) downloads->queueMode(*c.mode);

        const size_t before = server->log().entries("/itemDownload").size();
        const std::string xml = fnd::PropertyList::writeXML(*plist);
        auto second = session->downloadTaskWithResumeData(fnd::Data(xml.begin(), xml.end()));
        ASSERT_TRUE(second);
        second->resume();
        ASSERT_TRUE(runUntilDone(second));
        const auto& log = recorder->logs[second->taskIdentifier()];
        EXPECT_EQ(log.error ? log.error->code : 0, c.error);
        EXPECT_EQ(asked("Range", before), c.ranges);
        EXPECT_EQ(asked("If-Range", before).front(),
                  c.ifRange == Sent::Tag ? tag : c.ifRange == Sent::Date ? date : std::string());
        EXPECT_EQ(log.resumeOffsets, c.offsets);
        // Stored: the current version, whole; not stored: nothing.
        if (c.error == 0) {
            EXPECT_EQ(fileSha256(log.stored), downloads->sha256Hex(id));
            // A continued file keeps its 206; a file fetched anew, or a partial file found whole,
            // is a 200.
            EXPECT_EQ(second->response()->statusCode(), c.offsets == std::vector<int64_t>{dropped} ? 206 : 200);
        } else {
            EXPECT_EQ(log.stored, "");
        }

        if (c.error == fnd::kURLErrorNetworkConnectionLost) {
            // The short answer's bytes are kept; the rest comes with the resume data.
            const fnd::Data resume = recorder->resumeDataOf(second);
            EXPECT_EQ((*fnd::PropertyList::read(resume))[net::kResumeBytesReceivedKey].asInt(), dropped + shortBy);
            auto third = session->downloadTaskWithResumeData(resume);
            ASSERT_TRUE(third);
            third->resume();
            ASSERT_TRUE(runUntilDone(third));
            const auto& end = recorder->logs[third->taskIdentifier()];
            EXPECT_EQ(end.error ? end.error->code : 0, 0);
            EXPECT_EQ(asked("Range", before + 1), std::vector<std::string>{"bytes=" + std::to_string(dropped + shortBy) + "-"});
            EXPECT_EQ(fileSha256(end.stored), downloads->sha256Hex(id));
        }
        EXPECT_TRUE(tmpFiles().empty());
        EXPECT_EQ(journalTasks(), 0u);
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        run(i);
        session->invalidateAndCancel();
        for (const auto& name : tmpFiles()) fnd::File::remove(fnd::Paths::tmp() + name);
    }
}

// A process ended while it wrote its journal leaves the temporary file beside it: the next session
// of that identifier removes it, and nothing else.
TEST_F(DownloadSessionTest, MakingASessionRemovesItsJournalsLeftoverTemporaryFiles)
{
    const std::string journal = net::DownloadSession::journalPathForIdentifier("downloadSession-test");
    const std::string other = net::DownloadSession::journalPathForIdentifier("downloadSession-other");
    fnd::File::createDirectories(net::DownloadSession::journalFolder());
    const std::vector<std::string> leftovers = {journal + ".a1B2c3", journal + ".ZZZZZZ"};
    const std::vector<std::string> kept = {other + ".a1B2c3", journal + ".a1B2c", journal + ".a1B2c3d", journal + ".a1-2c3"};
    for (const auto& path : leftovers) std::ofstream(path) << "<?xml";
    for (const auto& path : kept) std::ofstream(path) << "<?xml";

    session = makeSession(recorder);
    for (const auto& path : leftovers) EXPECT_FALSE(fnd::File::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(fnd::File::exists(path)) << path;
    auto task = session->downloadTask(url());
    task->resume();
    ASSERT_TRUE(runUntilDone(task));
    EXPECT_EQ(fileSha256(recorder->logs[task->taskIdentifier()].stored), downloads->sha256Hex(kItem));
}

TEST_F(DownloadSessionTest, CancelProducingResumeDataKeepsThePartialFileForLater)
{
    downloads->queueMode(peers::DownloadMode::stallAt(int64_t(kMiB / 2)));
    session = makeSession(recorder);
    auto first = session->downloadTask(url());
    first->resume();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return first->countOfBytesReceived() >= int64_t(kMiB / 2); }, 10));
    std::optional<fnd::Data> resume;
    bool called = false;
    first->cancelByProducingResumeData([&](std::optional<fnd::Data> data) {
        called = true;
        resume = std::move(data);
        recorder->order.push_back("resume data");
    });
    ASSERT_TRUE(runUntilDone(first));
    server->gate("itemDownload.stall").release();
    ASSERT_TRUE(called);
    ASSERT_TRUE(resume);
    EXPECT_EQ(recorder->order, (std::vector<std::string>{"resume data", "complete"}));
    EXPECT_EQ(recorder->logs[first->taskIdentifier()].error->code, fnd::kURLErrorCancelled);
    EXPECT_EQ(tmpFiles().size(), 1u);

    auto second = session->downloadTaskWithResumeData(*resume);
    second->resume();
    ASSERT_TRUE(runUntilDone(second));
    EXPECT_EQ(fileSha256(recorder->logs[second->taskIdentifier()].stored), downloads->sha256Hex(kItem));
    EXPECT_EQ(rangesAsked().back(), "bytes=" + std::to_string(kMiB / 2) + "-");
}

TEST_F(DownloadSessionTest, ARestartReattachesRunningTasksAndHandsTheEventsToTheApplication)
{
    downloads->queueMode(peers::DownloadMode::stallAt(int64_t(kMiB)));
    session = makeSession(recorder);
    auto task = session->downloadTask(url());
    const uint32_t id = task->taskIdentifier();
    task->resume();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return task->countOfBytesReceived() >= int64_t(kMiB); }, 10));

    // The journal keeps the task, never the password of its URL.
    const auto journal = fnd::File::readString(net::DownloadSession::journalPathForIdentifier("downloadSession-test"));
    ASSERT_TRUE(journal);
    EXPECT_EQ(journalTasks(), 1u);
    EXPECT_EQ(journal->find("SECRETVALUE"), std::string::npos);

    session->detach();
    task.reset();
    server->gate("itemDownload.stall").release();

    std::vector<std::string> handed;
    net::DownloadSession::setBackgroundEventsHandler(
        [&](const std::string& identifier, std::function<void()>) { handed.push_back(identifier); });
    recorder = std::make_shared<Recorder>();
    session = makeSession(recorder);
    std::vector<uint32_t> listed;
    session->getTasks([&](std::vector<std::shared_ptr<net::DownloadTask>> tasks) {
        for (const auto& t : tasks) listed.push_back(t->taskIdentifier());
    });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return recorder->order.size() == 2; }, 20));

    EXPECT_EQ(handed, std::vector<std::string>{"downloadSession-test"});
    EXPECT_EQ(listed, std::vector<uint32_t>{id});
    EXPECT_EQ(recorder->order, (std::vector<std::string>{"complete", "finishEvents"}));
    EXPECT_EQ(fileSha256(recorder->logs[id].stored), downloads->sha256Hex(kItem));
    EXPECT_EQ(rangesAsked().back(), "bytes=1048576-");
    EXPECT_EQ(journalTasks(), 0u);
    // The next task of the session gets a new identifier.
    EXPECT_GT(session->downloadTask(url())->taskIdentifier(), id);
}

TEST_F(DownloadSessionTest, AtMostTwoTransfersRunPerHost)
{
    for (const char* id : {"v-a", "v-b", "v-c"}) downloads->addVirtualItem(id, 256 * 1024);
    downloads->setQueue("client-1", {"v-a", "v-b", "v-c"});
    downloads->setMode(peers::DownloadMode::stallAt(64 * 1024));
    server->gate("itemDownload.stall").close();
    session = makeSession(recorder);
    std::vector<std::shared_ptr<net::DownloadTask>> tasks;
    for (int i = 0; i < 3; ++i) tasks.push_back(session->downloadTask(url()));
    for (auto& t : tasks) t->resume();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return downloads->transfersStarted() == 2; }, 10));
    server->gate("itemDownload.stall").release();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return recorder->order.size() == 3; }, 10));
    EXPECT_EQ(downloads->transfersStarted(), 3);
    EXPECT_EQ(downloads->maxConcurrentTransfers(), 2);
}

// Thousands of queued transfers cost memory, not threads: beyond the two loading ones per host,
// a task waits without a thread of its own.
TEST_F(DownloadSessionTest, QueuedTasksWaitWithoutAThread)
{
    auto threads = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
        return -1;
    };
    for (const char* id : {"v-a", "v-b"}) downloads->addVirtualItem(id, 4096);
    downloads->setQueue("client-1", {"v-a", "v-b"});
    downloads->queueMode(peers::DownloadMode::stallAt(1024));
    downloads->queueMode(peers::DownloadMode::stallAt(1024));
    server->gate("itemDownload.stall").close();
    session = makeSession(recorder);
    // The server's own threads and the two stalled loads are there before the queue grows.
    auto first = session->downloadTask(url()), second = session->downloadTask(url());
    first->resume();
    second->resume();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return downloads->transfersStarted() == 2; }, 10));
    const int before = threads();
    std::vector<std::shared_ptr<net::DownloadTask>> tasks;
    for (int i = 0; i < 2000; ++i) {
        tasks.push_back(session->downloadTask(url()));
        tasks.back()->resume();
    }
    fnd::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_LE(threads(), before + 2);
    EXPECT_EQ(downloads->transfersStarted(), 2);
    EXPECT_EQ(downloads->maxConcurrentTransfers(), 2);

    // Released, they run in their order, still two at a time; cancelled, the waiting ones
    // complete without ever loading.
    server->gate("itemDownload.stall").release();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return recorder->order.size() >= 40; }, 30));
    EXPECT_EQ(downloads->maxConcurrentTransfers(), 2);
    EXPECT_TRUE(recorder->done(tasks[0]));
    EXPECT_FALSE(recorder->done(tasks.back()));
    // Of the tasks not yet done, at most the two loading ones may still reach the server after
    // the call; none of those that wait starts loading.
    const int startedBefore = downloads->transfersStarted();
    session->invalidateAndCancel();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return recorder->order.size() == 2002; }, 30));
    EXPECT_LE(downloads->transfersStarted(), startedBefore + 2);
    EXPECT_EQ(journalTasks(), 0u);
}

// A session that may not use cellular routes starts and continues no transfer on an interface the
// reachability monitor classes as cellular (here the loopback interface, through the pattern):
// such transfers wait, keeping what they received, and go on once the route is not cellular.
TEST_F(DownloadSessionTest, CellularRoutesAreNotUsedWhenTheSessionMayNotUseThem)
{
    auto& reachability = net::Reachability::internet();
    struct Restore {
        ~Restore() { net::Reachability::internet().setCellularInterfacePattern(""); }
    } restore;
    auto configuration = net::DownloadSessionConfiguration::background("downloadSession-test");
    configuration.allowsCellularAccess = false;
    session = net::DownloadSession::make(configuration, recorder);

    // Cellular from the start: nothing reaches the server until the route changes.
    reachability.setCellularInterfacePattern("l[o]");
    auto waiting = session->downloadTask(url());
    waiting->resume();
    fnd::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(server->log().entries("/itemDownload").size(), 0u);
    EXPECT_EQ(waiting->state(), net::DownloadTask::State::Running);
    reachability.setCellularInterfacePattern("");
    ASSERT_TRUE(runUntilDone(waiting));
    EXPECT_EQ(fileSha256(recorder->logs[waiting->taskIdentifier()].stored), downloads->sha256Hex(kItem));

    // Cellular while loading: the load stops and the task waits with its partial file; back on a
    // route that is not cellular it continues from where it stopped.
    downloads->setMode(peers::DownloadMode::rateLimit(2 * kMiB));
    auto moving = session->downloadTask(url());
    moving->resume();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return moving->countOfBytesReceived() >= int64_t(256 * 1024); }, 10));
    reachability.setCellularInterfacePattern("lo");
    fnd::RunLoop::main().runUntil([] { return false; }, 0.3);
    const int64_t kept = moving->countOfBytesReceived();
    fnd::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(moving->countOfBytesReceived(), kept);
    EXPECT_FALSE(recorder->done(moving));
    EXPECT_EQ(moving->state(), net::DownloadTask::State::Running);
    downloads->setMode(peers::DownloadMode::normal());
    reachability.setCellularInterfacePattern("");
    ASSERT_TRUE(runUntilDone(moving));
    const auto& log = recorder->logs[moving->taskIdentifier()];
    EXPECT_EQ(log.events, (std::vector<std::string>{"finish", "complete 0"}));
    EXPECT_EQ(log.resumeOffsets, std::vector<int64_t>{kept});
    EXPECT_EQ(rangesAsked().back(), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(fileSha256(log.stored), downloads->sha256Hex(kItem));
    EXPECT_TRUE(tmpFiles().empty());

    // Cancelled while it waits, a held task completes as cancelled.
    reachability.setCellularInterfacePattern("lo");
    auto cancelled = session->downloadTask(url());
    cancelled->resume();
    fnd::RunLoop::main().runUntil([] { return false; }, 0.2);
    cancelled->cancel();
    ASSERT_TRUE(runUntilDone(cancelled));
    EXPECT_EQ(recorder->logs[cancelled->taskIdentifier()].error->code, fnd::kURLErrorCancelled);

    // A session that may use cellular routes goes on.
    session->invalidateAndCancel();
    session = makeSession(recorder);
    auto allowed = session->downloadTask(url());
    allowed->resume();
    ASSERT_TRUE(runUntilDone(allowed));
    EXPECT_EQ(fileSha256(recorder->logs[allowed->taskIdentifier()].stored), downloads->sha256Hex(kItem));
}

TEST_F(DownloadSessionTest, HttpsAsksTheDelegateAboutTheServerTrust)
{
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "default handling");
        recorder = std::make_shared<Recorder>();
        recorder->acceptTrust = accept;
        session = makeSession(recorder);
        auto task = session->downloadTask(url("https"));
        task->resume();
        ASSERT_TRUE(runUntilDone(task));
        const auto& log = recorder->logs[task->taskIdentifier()];
        EXPECT_EQ(log.events.front(), "challenge");
        EXPECT_EQ(log.error ? log.error->code : 0, accept ? 0 : net::kURLErrorServerCertificateUntrusted);
        if (accept) {
            EXPECT_EQ(fileSha256(log.stored), downloads->sha256Hex(kItem));
        }
        session->invalidateAndCancel();
    }
}

// --- a process killed while it downloads ---------------------------------------------------------

// The child side: downloads into the home the parent names, re-attaching whatever its journal
// holds; stores the finished file as Documents/result.bin. Skipped unless started by the test below.
TEST(DownloadSessionChild, Run)
{
    const char* home = getenv("OV_DOWNLOAD_CHILD_HOME");
    const char* url = getenv("OV_DOWNLOAD_CHILD_URL");
    if (!home || !url) GTEST_SKIP() << "only as the child of the kill test";
    fnd::Paths::setHomeForTesting(home);
    const std::string result = fnd::Paths::documents() + "/result.bin";
    if (fnd::File::exists(result)) return;

    class Child : public net::DownloadSessionDelegate {
    public:
        explicit Child(std::string r) : result(std::move(r)) {}
        void didFinishDownloadingTo(net::DownloadSession&, net::DownloadTask&, const std::string& location) override
        {
            fnd::File::move(location, result + ".part");
            fnd::File::move(result + ".part", result);
        }
        void didComplete(net::DownloadSession&, net::DownloadTask&, const fnd::ErrorPtr& e) override
        {
            done = true;
            error = e ? e->code : 0;
        }
        std::string result;
        bool done = false;
        int64_t error = 0;
    };
    auto child = std::make_shared<Child>(result);
    auto session = net::DownloadSession::make(net::DownloadSessionConfiguration::background("reliability"), child);
    bool listed = false;
    size_t running = 0;
    session->getTasks([&](std::vector<std::shared_ptr<net::DownloadTask>> tasks) {
        listed = true;
        running = tasks.size();
    });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return listed; }, 5));
    if (running == 0) session->downloadTask(url)->resume();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return child->done; }, 120));
    EXPECT_EQ(child->error, 0);
}

pid_t spawnChild(const std::string& home, const std::string& url)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("OV_DOWNLOAD_CHILD_HOME=" + home);
    env.push_back("OV_DOWNLOAD_CHILD_URL=" + url);
    env.push_back("OV_TEST_ROOT=" + home + "/child-root");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=DownloadSessionChild.Run";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A 100 MiB item killed 20 times at random points of its transfer (start-up included), each
// time restarted, until it finishes.
TEST_F(DownloadSessionTest, ADownloadKilledAtRandomPointsEndsByteExact)
{
    const uint64_t size = 100 * kMiB;
    downloads->addVirtualItem("v-big", size);
    downloads->setQueue("client-1", {"v-big"});
    const std::string home = fnd::Paths::home();
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint64_t> step(0, size / 25);
    int kills = 0;

    for (int kill = 0; kill < 20; ++kill) {
        const uint64_t start = downloads->bodyBytesSent();
        const uint64_t at = start + step(random);
        pid_t pid = spawnChild(home, url());
        ASSERT_GT(pid, 0);
        int status = 0;
        bool exited = false;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (downloads->bodyBytesSent() < at && std::chrono::steady_clock::now() < limit) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (exited) break;  // it finished before this kill point
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ++kills;
    }
    EXPECT_EQ(kills, 20);
    pid_t pid = spawnChild(home, url());
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(fileSha256(fnd::Paths::documents() + "/result.bin"), downloads->sha256Hex("v-big"));
    EXPECT_TRUE(tmpFiles().empty());
    auto journal = fnd::File::read(net::DownloadSession::journalPathForIdentifier("reliability"));
    EXPECT_EQ(journal ? net::DownloadSession::readJournal(*journal) : 0u, 0u);
}

// The body reaches the partial file in large writes, from room that holds what was read since the
// last one (or, when the body pauses, at each pause): a process killed while bytes wait there loses
// them, and the next one continues from what the file holds. Kills close together, within the span
// of one such write, at full speed and from a server paced so that its pieces come with pauses in
// between; each run ends with the item byte for byte.
TEST_F(DownloadSessionTest, ADownloadKilledWhileItHoldsReadBytesEndsByteExact)
{
    struct Case {
        const char* name;
        uint64_t size;
        uint64_t maxStep;     // bytes the server sends between two kills, at most
        int64_t rate;         // bytes a second; 0: the loopback's pace
        int kills;
    };
    const Case cases[] = {
        {"full speed", 48 * kMiB, kMiB, 0, 12},
        {"paced", 12 * kMiB, kMiB / 2, int64_t(16 * kMiB), 12},
    };
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string item = std::string("v-held-") + (c.rate ? "paced" : "full");
        downloads->addVirtualItem(item, c.size);
        downloads->setQueue("client-1", {item});
        downloads->setMode(c.rate ? peers::DownloadMode::rateLimit(c.rate) : peers::DownloadMode::normal());
        const std::string home = fnd::Paths::home() + "/" + item;
        std::uniform_int_distribution<uint64_t> step(0, c.maxStep);
        int kills = 0;
        for (int kill = 0; kill < c.kills; ++kill) {
            const uint64_t at = downloads->bodyBytesSent() + step(random);
            pid_t pid = spawnChild(home, url());
            ASSERT_GT(pid, 0);
            int status = 0;
            bool exited = false;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (downloads->bodyBytesSent() < at && std::chrono::steady_clock::now() < limit) {
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    exited = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (exited) break;
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ++kills;
        }
        EXPECT_EQ(kills, c.kills);
        downloads->setMode(peers::DownloadMode::normal());
        pid_t pid = spawnChild(home, url());
        ASSERT_GT(pid, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(fileSha256(home + "/Documents/result.bin"), downloads->sha256Hex(item));
        EXPECT_TRUE(fnd::File::list(home + "/tmp").empty());
        const std::string journalPath = net::DownloadSession::journalPathForIdentifier("reliability");
        auto journal = fnd::File::read(home + journalPath.substr(fnd::Paths::home().size()));
        EXPECT_EQ(journal ? net::DownloadSession::readJournal(*journal) : 0u, 0u);
    }
}

}  // namespace

// A task's file is bounded by the length the session gives for its answer (asked when the answer
// arrives and again as the file grows) and by the free space. An announced length beyond the bound
// fails before a byte is kept, a body growing beyond it when it does (-1103, nothing kept); a file
// system without room fails the task with -3003 over POSIX ENOSPC, keeping what arrived as resume
// data.
TEST_F(DownloadSessionTest, AFileIsBoundByTheSessionsLengthAndTheFreeSpace)
{
    struct Case {
        std::string name;
        peers::DownloadMode mode;
        // The bound at the first look and at every later one (-1: none).
        int64_t firstBound, laterBound;
        std::optional<int64_t> capacity;
        bool outOfSpace;
    };
    const Case cases[] = {
        {"announced beyond the bound", peers::DownloadMode::normal(), int64_t(2 * kMiB), int64_t(2 * kMiB), std::nullopt,
         false},
        {"endless beyond the bound", peers::DownloadMode::endlessChunked(), int64_t(2 * kMiB), int64_t(2 * kMiB),
         std::nullopt, false},
        {"a bound known only later", peers::DownloadMode::endlessChunked(), -1, int64_t(2 * kMiB), std::nullopt, false},
        {"endless onto a small disk", peers::DownloadMode::endlessChunked(), -1, -1, int64_t(40 * kMiB), true},
        {"announced beyond the disk", peers::DownloadMode::announcedLength(int64_t(1) << 50), -1, -1,
         int64_t(40 * kMiB), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto looks = std::make_shared<std::atomic<int>>(0);
        auto named = std::make_shared<std::atomic<bool>>(true);
        auto configuration = net::DownloadSessionConfiguration::background("downloadSession-test");
        configuration.maximumFileLength = [c, looks, named](const net::Response& answer) {
            if (answer.valueForHeaderField("X-DTR-ItemId") != kItem) *named = false;
            return (*looks)++ == 0 ? c.firstBound : c.laterBound;
        };
        fnd::FileSystemSpace::setHomeCapacityForTesting(c.capacity);
        auto delegate = std::make_shared<Recorder>();
        recorder = delegate;
        session = net::DownloadSession::make(configuration, delegate);
        downloads->queueMode(c.mode);
        const uint64_t sentBefore = downloads->bodyBytesSent();
        auto task = session->downloadTask(url());
        task->resume();
        ASSERT_TRUE(runUntilDone(task));
        const auto& error = recorder->logs[task->taskIdentifier()].error;
        ASSERT_TRUE(error);
        EXPECT_TRUE(*named);
        EXPECT_GE(looks->load(), 1);
        EXPECT_LT(downloads->bodyBytesSent() - sentBefore, 64 * kMiB);
        if (c.outOfSpace) {
            EXPECT_EQ(error->code, net::kURLErrorCannotWriteToFile);
            ASSERT_TRUE(error->underlying);
            EXPECT_EQ(error->underlying->domain, net::kPOSIXErrorDomain);
            EXPECT_EQ(error->underlying->code, ENOSPC);
            EXPECT_TRUE(net::isOutOfSpaceError(error));
            // What arrived is kept for later, never more than the disk less the room left free.
            const fnd::Data resume = recorder->resumeDataOf(task);
            if (c.mode.kind == peers::DownloadMode::Kind::EndlessChunked) {
                auto plist = fnd::PropertyList::read(resume);
                ASSERT_TRUE(plist);
                const std::string partial = (*plist)[net::kResumeInfoLocalPathKey].asString();
                EXPECT_GT(fnd::File::size(partial).value_or(0), 0u);
                EXPECT_LE(fnd::File::size(partial).value_or(0), uint64_t(*c.capacity) - 32 * kMiB);
                fnd::File::remove(partial);
            } else {
                EXPECT_TRUE(resume.empty());
            }
        } else {
            EXPECT_EQ(error->code, net::kURLErrorDataLengthExceedsMaximum);
            EXPECT_FALSE(net::isOutOfSpaceError(error));
            EXPECT_TRUE(recorder->resumeDataOf(task).empty());
        }
        EXPECT_TRUE(tmpFiles().empty());
        EXPECT_EQ(journalTasks(), 0u);
        fnd::FileSystemSpace::setHomeCapacityForTesting(std::nullopt);
        session->invalidateAndCancel();
        fnd::RunLoop::main().runUntil([] { return false; }, 0.05);
        session.reset();
    }
}
