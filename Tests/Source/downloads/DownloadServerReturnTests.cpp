// Downloads that lose their server mid-transfer and carry on by themselves once it is back: on
// the same port, with the program restarted while it was away, and on another port (the saved
// connection finds it again). What notices the return: the back-off's passes, the application's
// stream of the server's state coming up, and the user's Resume. The server is a new process's
// worth of state each time (it knows no queue), and the files are its library's, compared by
// SHA-256 computed by the system's sha256sum.

#include "Source/downloads/OVDownloadManager.h"
#include "Source/downloads/OVURLSessionTaskResumeData.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Network/DnsSd.h"
#include "Source/connection/OVManagerState.h"
#include "Source/connection/OVServerInfo.h"
#include "Source/media/OVItemStore.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Source/downloads/DownloadTestFixture.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>

namespace {

constexpr int64_t kRate = 512 * 1024;  // bytes a second before the server goes away
const std::vector<std::pair<std::string, int64_t>> kFiles = {{"Movies/Clip A.mp4", 3 << 20},
                                                             {"Movies/Clip B.mp4", (2 << 20) + 12345}};

// The SHA-256 of a file as the system's tool gives it.
std::string sha256sum(const std::string& path)
{
    const std::string command = "sha256sum '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    char digest[65] = {};
    const size_t n = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(digest, n);
}

std::string headerOf(const peers::LoggedRequest& request, const std::string& name)
{
    for (const auto& [key, value] : request.headers)
        if (key == name) return value;
    return {};
}

// One run of the media server over the library: downloads of its files, the manager-state
// stream, announced in the process's DNS-SD registry. Each run starts knowing no client's queue.
struct ServerRun {
    ServerRun(const std::string& library, uint16_t port, const std::optional<peers::TlsIdentity>& identity,
              int64_t rate)
    {
        peers::MediaServerConfig config;
        config.port = port;
        config.libraryDir = library;
        server = std::make_unique<peers::MediaServer>(config);
        if (identity) server->setIdentity(*identity);
        downloads = std::make_unique<peers::ItemDownloads>(*server);
        // The library's files are served for download; "loadItems" stays the downloads' own, which
        // describes each as a video (the bytes here are no media).
        peers::serveLibraryFiles(*downloads, std::make_shared<peers::Library>(library));
        if (rate > 0) downloads->setMode(peers::DownloadMode::rateLimit(rate));
        managerState = std::make_unique<peers::ManagerStateControl>(*server);
        server->start();
        server->announce();
    }
    ~ServerRun() { server->stop(); }

    std::unique_ptr<peers::MediaServer> server;
    std::unique_ptr<peers::ItemDownloads> downloads;
    std::unique_ptr<peers::ManagerStateControl> managerState;
};

class DownloadServerReturnTest : public DownloadTestFixture {
protected:
    enum class Notice { BackOff, ManagerStateStream, UserResume };
    struct Case {
        bool restartProgram = false;
        bool otherPort = false;
        Notice notice = Notice::BackOff;
        double outage = 30;  // seconds of the manual clock
    };

    void SetUp() override
    {
        DownloadTestFixture::SetUp();
        clock = &fnd::Clock::installManual();
        library = fnd::Paths::tmp() + "return-library";
        std::mt19937_64 random(83);
        for (const auto& [path, size] : kFiles) {
            const std::string full = library + "/" + path;
            fnd::File::createDirectories(full.substr(0, full.find_last_of('/')));
            std::string bytes(size_t(size), '\0');
            for (auto& b : bytes) b = char(random());
            std::ofstream(full, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
            ids.push_back(peers::Library::itemIdForPath(path, false));
        }
        OVManagerState::resetSharedForTesting();
    }
    void TearDown() override
    {
        if (manager) manager->stopEverything();
        manager.reset();
        run.reset();
        OVManagerState::resetSharedForTesting();
        DownloadTestFixture::TearDown();
    }

    // The connection: a typed address, or one found by the server's id through DNS-SD.
    std::shared_ptr<OVConnectionConfiguration> connectionTo(const ServerRun& server, bool discovered)
    {
        if (!discovered) return serverRecord(server.server->port(), server.server->pin());
        auto record = std::make_shared<OVConnectionConfiguration>();
        record->setConnectionId(server.server->serverId());
        fnd::File::remove(OVDownloadManager(record).pathForDataFile());
        record->setDisplayName("Test Server");
        record->setBonjourStatus(1);
        record->setCertificateHash(server.server->pin());
        OVConnectionManager::instance()->addConnection(record);
        return record;
    }

    // Lets the loop and the manual clock run together until the predicate holds or the clock has
    // gone `seconds` on: the clock never ahead of real time, so that a busy machine only slows it.
    bool runFor(double seconds, const std::function<bool()>& predicate)
    {
        for (double gone = 0; gone < seconds; gone += 0.05) {
            if (fnd::RunLoop::main().runUntil(predicate, 0.05)) return true;
            clock->advance(0.05);
        }
        return predicate();
    }
    // While the server is away nothing but the timers has to happen: the clock runs ahead, each
    // step after the loop has had the failing attempts' news. An attempt under way is let end
    // (refused, or its server not found) before the clock moves on, so the back-off's passes fall
    // where they fall on an idle machine however slowly the attempts fail.
    void passWhileAway(double seconds)
    {
        for (double gone = 0; gone < seconds; gone += 0.25) {
            fnd::RunLoop::main().runUntil([&] { return !manager->queueCallInFlight(); }, 60);
            fnd::RunLoop::main().runUntil([] { return false; }, 0.01);
            clock->advance(0.25);
        }
    }

    std::shared_ptr<OVDownloadManagerDownloadState> stateOf(const std::string& id)
    {
        return manager->downloadStateForItem(manager->activeItemForItemId(id));
    }

    std::shared_ptr<OVDownloadManager> makeManager()
    {
        auto made = OVDownloadManager::make(connection);
        made->setServerVersion(202.03);
        return made;
    }

    void serverGoesAwayAndComesBack(const Case& c)
    {
        run = std::make_unique<ServerRun>(library, 0, std::nullopt, kRate);
        const uint16_t firstPort = run->server->port();
        const peers::TlsIdentity identity = run->server->identity();
        connection = connectionTo(*run, c.otherPort);
        if (c.notice == Notice::ManagerStateStream) {
            // The application shows this server: its own stream of the server's state follows it.
            OVServer::setCurrentConnection(connection);
            OVServer::processServerInfo(
                OVServerInfo::deJSONize(testing_support::parseJson(R"({"version": 202.03, "id": "SRV-1", "userId": "user-1"})")),
                connection);
        }
        manager = makeManager();
        for (size_t i = 0; i < ids.size(); ++i)
            ASSERT_TRUE(manager->downloadItemWithId(ids[i], kFiles[i].first.substr(kFiles[i].first.find('/') + 1)));

        // Both transfers are under way, well short of their ends, when the server stops.
        ASSERT_TRUE(runFor(30, [&] {
            return std::all_of(ids.begin(), ids.end(), [&](const auto& id) {
                auto item = manager->activeItemForItemId(id);
                return item && item->bytesWritten() >= 256 * 1024;
            });
        }));
        run.reset();
        // Each keeps its bytes: waiting with resume data, no failure.
        std::map<std::string, int64_t> held;
        ASSERT_TRUE(runFor(10, [&] {
            return std::all_of(ids.begin(), ids.end(), [&](const auto& id) {
                auto state = stateOf(id);
                return state && !state->task() && state->resumeData();
            });
        })) << "the transfers were not kept for later";
        EXPECT_TRUE(manager->failedItems().empty());
        for (const auto& id : ids) {
            held[id] = OVURLSessionTaskResumeData(*stateOf(id)->resumeData()).bytesReceived();
            EXPECT_GT(held[id], 0);
        }
        EXPECT_TRUE(manager->serverLost());
        EXPECT_TRUE(manager->hasWaitingItems());

        // The server stays away; the program may be ended and started again meanwhile.
        const double half = c.outage / 2;
        passWhileAway(half);
        if (c.restartProgram) {
            manager->urlSession()->detach();
            manager.reset();
            OVDownloadManagerRegistry::resetForTesting();
            manager = makeManager();
        }
        passWhileAway(c.outage - half);
        for (const auto& id : ids) EXPECT_TRUE(manager->activeItemForItemId(id)) << id;
        EXPECT_TRUE(manager->failedItems().empty());

        // Back, knowing nothing of the transfers, at full speed.
        run = std::make_unique<ServerRun>(library, c.otherPort ? 0 : firstPort, identity, 0);
        if (c.otherPort) {
            ASSERT_NE(run->server->port(), firstPort);
        }
        if (c.notice == Notice::UserResume) {
            manager->setPaused(true);
            manager->setPaused(false);
        }
        const double within = c.notice == Notice::UserResume ? 3 : 10;
        ASSERT_TRUE(runFor(within, [&] { return manager->completedItems().size() == ids.size(); }))
            << "not done " << within << " s after the server's return; active " << manager->activeItems().size()
            << ", failed " << manager->failedItems().size();

        // Each file as the library has it, continued from the bytes held.
        for (size_t i = 0; i < ids.size(); ++i) {
            auto stored = OVItemStore::instance()->itemForId(ids[i]);
            ASSERT_TRUE(stored && stored->path()) << ids[i];
            EXPECT_EQ(sha256sum(*stored->path()), sha256sum(library + "/" + kFiles[i].first)) << ids[i];
        }
        uint64_t rest = 0;
        for (size_t i = 0; i < ids.size(); ++i) rest += uint64_t(kFiles[i].second - held[ids[i]]);
        EXPECT_EQ(run->downloads->bodyBytesSent(), rest) << "bytes sent again";
        std::set<std::string> ranges;
        for (const auto& request : run->server->log().entries("/itemDownload")) {
            EXPECT_FALSE(headerOf(request, "If-Range").empty());
            ranges.insert(headerOf(request, "Range"));
        }
        std::set<std::string> expected;
        for (const auto& id : ids) expected.insert("bytes=" + std::to_string(held[id]) + "-");
        EXPECT_EQ(ranges, expected);
    }

    fnd::ManualClock* clock = nullptr;
    std::string library;
    std::vector<std::string> ids;
    std::unique_ptr<ServerRun> run;
    std::shared_ptr<OVConnectionConfiguration> connection;
    std::shared_ptr<OVDownloadManager> manager;
};

TEST_F(DownloadServerReturnTest, TransfersContinueWhenTheServerIsBackOnItsPort)
{
    serverGoesAwayAndComesBack({});
}

TEST_F(DownloadServerReturnTest, TransfersContinueAfterTheProgramRestartedWhileTheServerWasAway)
{
    serverGoesAwayAndComesBack({.restartProgram = true});
}

TEST_F(DownloadServerReturnTest, TransfersFollowTheServerToAnotherPort)
{
    serverGoesAwayAndComesBack({.otherPort = true});
}

// Long enough away that the back-off's next pass is far off: the server's state stream coming up
// again, or the user's Resume, continues the transfers at once.
TEST_F(DownloadServerReturnTest, TheServersStateStreamComingUpContinuesTheTransfers)
{
    serverGoesAwayAndComesBack({.notice = Notice::ManagerStateStream, .outage = 40});
}

TEST_F(DownloadServerReturnTest, TheUsersResumeContinuesTheTransfersAtOnce)
{
    serverGoesAwayAndComesBack({.notice = Notice::UserResume, .outage = 40});
}

}  // namespace
