// The downloads of two servers survive a program killed at random moments: the program (this
// binary started again as a child) keeps two download managers, one per saved server, with 50
// queued items between them, while the servers cut connections, refuse transfers for a while
// with 503 and the route to them turns cellular and back. The child is killed with SIGKILL ten
// times and started again; at the end every item is stored byte-exact exactly once, nothing
// partial is left, the state files read back, and no item failed.
//
// The seed is printed first; OV_DOWNLOAD_RELIABILITY_SEED=<seed> replays a run.

#include "Source/downloads/OVDownloadManager.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/KeyedArchive.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Network/DownloadSession.h"
#include "Platform/Network/Reachability.h"
#include "Platform/Security/Digest.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/media/OVItemStore.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

constexpr int kItemsPerServer = 25;
constexpr const char* kConnectionIds[] = {"srv-a", "srv-b"};

std::string itemId(int server, int index)
{
    return std::string(server == 0 ? "v-a" : "v-b") + std::to_string(index);
}

std::string hex(const fnd::Data& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// --- the program ----------------------------------------------------------------------------------

// The child: the download managers of the two saved servers as the program starts them, with the
// items queued that are in none of their lists. The clock runs five times as fast as real time,
// so that the managers' delays (the first pass 4 s after start, passes after refusals) pass
// quickly. While the file "cellular-route" exists in the home, the loopback interface counts as
// cellular. Ends once every item is stored. Skipped unless started by the test below.
TEST(DownloadReliabilityChild, Run)
{
    const char* home = getenv("OV_RELIABILITY_HOME");
    const char* servers = getenv("OV_RELIABILITY_SERVERS");
    if (!home || !servers) GTEST_SKIP() << "only as the child of the reliability test";
    fnd::Paths::setHomeForTesting(home);
    fnd::UserDefaults::resetStandardForTesting();
    OVAppInfo::resetForTesting();
    auto& clock = fnd::Clock::installManual();

    // "port:pin,port:pin"
    std::vector<std::pair<uint16_t, std::string>> addresses;
    std::stringstream list(servers);
    for (std::string part; std::getline(list, part, ',');) {
        const auto colon = part.find(':');
        addresses.emplace_back(uint16_t(std::stoi(part.substr(0, colon))), part.substr(colon + 1));
    }
    ASSERT_EQ(addresses.size(), 2u);
    auto connections = OVConnectionManager::instance();
    for (int s = 0; s < 2; ++s) {
        if (connections->connectionForId(kConnectionIds[s])) continue;
        auto c = std::make_shared<OVConnectionConfiguration>();
        c->setConnectionId(std::string(kConnectionIds[s]));
        c->setDisplayName("Server " + std::to_string(s));
        c->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
        c->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", addresses[s].first));
        c->setCertificateHash(addresses[s].second);
        connections->addConnection(c);
    }
    // As the program starts: stored files checked, then the managers.
    OVDownloadManager::checkStoredItems();
    auto registry = OVDownloadManagerRegistry::instance();
    ASSERT_EQ(registry->allManagers().size(), 2u);

    auto managerOf = [&](int s) {
        for (const auto& m : registry->allManagers())
            if (m->connection()->connectionId() == kConnectionIds[s]) return m;
        return std::shared_ptr<OVDownloadManager>();
    };
    auto listed = [](const OVDownloadManager::Items& items, const std::string& id) {
        for (const auto& item : items)
            if (item->itemId() == id) return true;
        return false;
    };
    for (int s = 0; s < 2; ++s) {
        auto manager = managerOf(s);
        ASSERT_TRUE(manager);
        for (int i = 0; i < kItemsPerServer; ++i) {
            const std::string id = itemId(s, i);
            if (listed(manager->activeItems(), id) || listed(manager->completedItems(), id) ||
                listed(manager->failedItems(), id))
                continue;
            manager->downloadItemWithId(id, id + ".mp4");
        }
    }

    const std::string control = std::string(home) + "/cellular-route";
    bool cellular = false;
    // Done once every item is stored and no transfer still runs: a transfer the server has not
    // named an item for yet keeps its partial file (in the session's journal, to resume) until it
    // ends, and ending the program before that would leave the file behind on purpose.
    auto done = [&] {
        for (int s = 0; s < 2; ++s) {
            auto manager = managerOf(s);
            if (!manager->activeItems().empty() || manager->finishingDownloadsInProgress() != 0) return false;
            for (const auto& st : manager->downloadStates())
                if (st->task() && (st->task()->state() == net::DownloadTask::State::Running ||
                                   st->task()->state() == net::DownloadTask::State::Suspended))
                    return false;
        }
        return true;
    };
    auto lastDump = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - lastDump > std::chrono::seconds(5)) {
            lastDump = std::chrono::steady_clock::now();
            OVDownloadManager::dump();
            for (int s = 0; s < 2; ++s) {
                std::printf("%s paused %d finishing %d\n", kConnectionIds[s], int(managerOf(s)->paused()),
                            int(managerOf(s)->finishingDownloadsInProgress()));
                for (const auto& st : managerOf(s)->downloadStates())
                    if (st->task())
                        std::printf("  task %u state %d bytes %lld status %d\n", st->task()->taskIdentifier(),
                                    int(st->task()->state()), (long long)st->task()->countOfBytesReceived(),
                                    st->task()->response() ? st->task()->response()->statusCode() : -1);
            }
            std::fflush(stdout);
        }
        const bool want = fnd::File::exists(control);
        if (want != cellular) {
            cellular = want;
            net::Reachability::internet().setCellularInterfacePattern(cellular ? "lo" : "");
        }
        fnd::RunLoop::main().runUntil([] { return false; }, 0.01);
        clock.advance(0.05);
    }
    // Work under way may still delete a partial file that no slot holds any more: the session
    // hands it, out of its journal, to news on its way to the main thread (a transfer that broke
    // off, whose slot went meanwhile) or to the answer of a cancellation for resume data that
    // nobody takes. Such a file goes within moments, so the program ends once it has; one still
    // there after 10 s stays for good, and the test finds it.
    auto partialFileLeft = [] {
        for (const auto& name : fnd::File::list(fnd::Paths::tmp()))
            if (net::DownloadSession::isPartialFileName(name)) return true;
        return false;
    };
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (partialFileLeft() && std::chrono::steady_clock::now() < settled) {
        fnd::RunLoop::main().runUntil([] { return false; }, 0.01);
        clock.advance(0.05);
    }
    if (partialFileLeft()) {
        // For the reader of the failure: what is left, and who still names it.
        const auto inUse = net::DownloadSession::partialFilesInUse();
        for (const auto& name : fnd::File::list(fnd::Paths::tmp()))
            if (net::DownloadSession::isPartialFileName(name))
                std::printf("partial file left: %s (%s by the session)\n", name.c_str(),
                            inUse.count(fnd::Paths::tmp() + name) ? "held" : "not held");
        OVDownloadManager::dump();
        std::fflush(stdout);
    }
    // The last state is on disk once the loop has had its turn.
    fnd::RunLoop::main().runUntil([] { return false; }, 0.05);
}

// --- the test -------------------------------------------------------------------------------------

pid_t spawnProgram(const std::string& home, const std::string& servers)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("OV_RELIABILITY_HOME=" + home);
    env.push_back("OV_RELIABILITY_SERVERS=" + servers);
    env.push_back("OV_TEST_ROOT=" + home + "/child-root");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=DownloadReliabilityChild.Run";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Each run's console goes to a file of its own in the home, for a failure's reading.
    static int runs = 0;
    const std::string log = home + "/run-" + std::to_string(++runs) + ".log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST(DownloadReliability, ManagersKilledAtRandomMomentsStoreEveryItemOnce)
{
    unsigned seed = std::random_device{}();
    if (const char* replay = getenv("OV_DOWNLOAD_RELIABILITY_SEED"); replay && *replay)
        seed = unsigned(std::strtoul(replay, nullptr, 10));
    std::printf("download reliability seed %u (replay with OV_DOWNLOAD_RELIABILITY_SEED=%u)\n", seed, seed);
    std::fflush(stdout);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    auto chance = [&](double p) { return uniform(0, 1) < p; };

    // Two servers, 25 items each of 100-500 KiB, sent at 1 MiB/s per transfer.
    std::unique_ptr<peers::MediaServer> servers[2];
    std::unique_ptr<peers::ItemDownloads> downloads[2];
    std::map<std::string, uint64_t> sizes;
    std::string serverList;
    for (int s = 0; s < 2; ++s) {
        servers[s] = std::make_unique<peers::MediaServer>();
        downloads[s] = std::make_unique<peers::ItemDownloads>(*servers[s]);
        servers[s]->start();
        for (int i = 0; i < kItemsPerServer; ++i) {
            const uint64_t size = uint64_t(uniform(100, 500) * 1024);
            sizes[itemId(s, i)] = size;
            downloads[s]->addVirtualItem(itemId(s, i), size);
        }
        downloads[s]->setMode(peers::DownloadMode::rateLimit(1 << 20));
        serverList += (s ? "," : "") + std::to_string(servers[s]->port()) + ":" + servers[s]->pin();
    }
    const std::string home = testing_support::testHome() + "/program";
    fnd::File::createDirectories(home);
    const std::string control = home + "/cellular-route";
    bool refusing[2] = {false, false};

    int kills = 0;
    bool finishedEarly = false;
    for (int kill = 0; kill < 10 && !finishedEarly; ++kill) {
        pid_t pid = spawnProgram(home, serverList);
        ASSERT_GT(pid, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(uniform(200, 1800)));
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                finishedEarly = true;
                break;
            }
            // The servers' misbehaviour, a step every 50 ms.
            const int s = chance(0.5) ? 0 : 1;
            if (chance(0.08)) downloads[s]->queueMode(peers::DownloadMode::dropAt(int64_t(uniform(1, 300) * 1024)));
            if (chance(0.04)) {
                refusing[s] = !refusing[s];
                downloads[s]->setMode(refusing[s] ? peers::DownloadMode::refused(503)
                                                  : peers::DownloadMode::rateLimit(1 << 20));
            }
            if (chance(0.04)) {
                if (fnd::File::exists(control)) fnd::File::remove(control);
                else fnd::File::writeAtomically(control, std::string("lo"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (finishedEarly) break;
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ++kills;
    }

    // The last run, with the servers behaving and a route that is not cellular.
    fnd::File::remove(control);
    for (int s = 0; s < 2; ++s) downloads[s]->setMode(peers::DownloadMode::normal());
    if (!finishedEarly) {
        pid_t pid = spawnProgram(home, serverList);
        ASSERT_GT(pid, 0);
        int status = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        bool exited = false;
        while (std::chrono::steady_clock::now() < limit)
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        if (!exited) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            // What the last run said, for the reader of the failure.
            std::string lastLog;
            for (const auto& name : fnd::File::list(home))
                if (name.rfind("run-", 0) == 0 && (lastLog.empty() || name.size() > lastLog.size() ||
                                                   (name.size() == lastLog.size() && name > lastLog)))
                    lastLog = name;
            const std::string text = fnd::File::readString(home + "/" + lastLog).value_or("");
            std::printf("--- %s ---\n%s\n...\n%s\n", lastLog.c_str(), text.substr(0, 4000).c_str(), text.substr(text.size() > 3000 ? text.size() - 3000 : 0).c_str());
        }
        ASSERT_TRUE(exited) << "the last run did not store every item";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_GE(kills, 5);
    for (auto& server : servers) server->stop();

    // What the program left, read as the program reads it.
    fnd::Paths::setHomeForTesting(home);
    fnd::UserDefaults::resetStandardForTesting();
    OVItemStore::resetInstanceForTesting();
    auto store = OVItemStore::instance();
    std::set<std::string> storedNames;
    for (const auto& [id, size] : sizes) {
        SCOPED_TRACE(id);
        auto item = store->itemForId(id);
        if (!item || !item->path()) {
            ADD_FAILURE() << "not stored";
            continue;
        }
        auto bytes = fnd::File::read(*item->path());
        if (!bytes) {
            ADD_FAILURE() << "no file at " << *item->path();
            continue;
        }
        EXPECT_EQ(bytes->size(), size);
        EXPECT_EQ(hex(sec::sha256(*bytes)), downloads[id[2] == 'a' ? 0 : 1]->sha256Hex(id));
        storedNames.insert(item->path()->substr(item->path()->find_last_of('/') + 1));
    }
    // Exactly once: one stored item and one file per item, nothing beside them.
    EXPECT_EQ(store->pathsForAllItems().size(), sizes.size());
    auto folder = fnd::File::list(OVDownloadManager::storedFilesFolder());
    EXPECT_EQ(std::set<std::string>(folder.begin(), folder.end()), storedNames);
    EXPECT_EQ(folder.size(), sizes.size());
    const auto leftInTmp = fnd::File::list(fnd::Paths::tmp());
    if (!leftInTmp.empty()) {
        // The runs' words on partial files, for the reader of the failure.
        for (const auto& name : fnd::File::list(home)) {
            if (name.rfind("run-", 0) != 0) continue;
            const std::string text = fnd::File::readString(home + "/" + name).value_or("");
            const auto at = text.find("partial file left");
            if (at != std::string::npos) std::printf("--- %s ---\n%s\n", name.c_str(), text.substr(at, 6000).c_str());
        }
    }
    std::string leftNames;
    for (const auto& name : leftInTmp) leftNames += name + " (" + std::to_string(fnd::File::size(fnd::Paths::tmp() + name).value_or(0)) + ") ";
    EXPECT_TRUE(leftInTmp.empty()) << leftNames;

    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(kConnectionIds[s]);
        auto connection = std::make_shared<OVConnectionConfiguration>();
        connection->setConnectionId(std::string(kConnectionIds[s]));
        OVDownloadManager reader(connection);
        auto bytes = fnd::File::read(reader.pathForDataFile());
        ASSERT_TRUE(bytes);
        auto root = fnd::KeyedArchive::unarchive(*bytes);
        ASSERT_TRUE(root && root->isDictionary());
        EXPECT_TRUE((*root)["activeItems"].asArray().empty());
        for (const auto& item : (*root)["failedItems"].asArray())
            ADD_FAILURE() << "failed: " << item["itemId"].asString() << " "
                          << fnd::PropertyList::writeXML(item["error"]).substr(180, 600);
        std::multiset<std::string> completed;
        for (const auto& item : (*root)["completedItems"].asArray()) completed.insert(item["itemId"].asString());
        std::multiset<std::string> expected;
        for (int i = 0; i < kItemsPerServer; ++i) expected.insert(itemId(s, i));
        EXPECT_EQ(completed, expected);
        auto journal = fnd::File::read(net::DownloadSession::journalPathForIdentifier(
            OVDownloadManager::sessionIdForConnection(*connection)));
        EXPECT_EQ(journal ? net::DownloadSession::readJournal(*journal) : 0u, 0u);
    }
    fnd::Paths::setHomeForTesting(testing_support::testHome());
}

}  // namespace
