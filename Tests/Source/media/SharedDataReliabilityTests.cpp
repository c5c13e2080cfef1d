// Two clients against one server, each writing the same 1,000 items in its own random order while the
// server cuts calls (before or after storing what they carried) and the manager-state stream at random
// points: once the network is sound again, both stores and the server hold, for every item, the value of
// the newest write, whichever client made it.

#include "Source/media/OVSynchronizedSharedDataManager.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Json.h"
#include "Tests/Source/media/SharedDataSyncSupport.h"
#include "Tests/Support/TestHome.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr int kItems = 1000;
constexpr int kBatch = 50;

class SharedDataReliabilityTest : public sync_test::StreamedSharedDataTest {
protected:
    void SetUp() override
    {
        StreamedSharedDataTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(openStream());
    }
    void TearDown() override
    {
        sharedData->setCutRule(nullptr);
        OVServer::setCurrentConnection(nullptr);
        for (auto& m : clients) m->store()->waitForAsyncTransactions();
        clients.clear();
        OVManagerState::resetSharedForTesting();
        StreamedSharedDataTest::TearDown();
    }

    std::shared_ptr<OVSynchronizedSharedDataManager> client(const std::string& clientId)
    {
        auto manager = startedClient(clientId);
        clients.push_back(manager);
        return manager;
    }

    // One write of the item's last position, as the manager writes it (forced, then the sync trigger), but
    // many in one transaction. Each write happens 1 ms after the one before, whichever client makes it.
    void writeBatch(const std::shared_ptr<OVSynchronizedSharedDataManager>& manager, const std::vector<int>& items)
    {
        std::vector<std::shared_ptr<OVSharedDataStoreEntry>> written;
        ASSERT_TRUE(manager->store()->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
            for (int item : items) {
                fnd::Clock::manual()->setNow(base + double(++writes) * 0.001);
                const double value = double(writes);
                auto entry = manager->newEntryWithTransaction(t, OVSharedDataManager::kEntryTypeLastPosition,
                                                             "v-" + std::to_string(item),
                                                             R"({"lastPosition":)" + std::to_string(writes) + "}",
                                                             nullptr);
                entry->setTypesToRemove(std::vector<int32_t>{OVSharedDataManager::kEntryTypeLastPosition});
                ASSERT_TRUE(t.writeEntry(*entry, true));
                written.push_back(entry);
                auto& newest = expected[item];
                if (entry->timestamp() > newest.first) newest = {entry->timestamp(), value};
            }
        }));
        for (auto& entry : written) manager->didWriteEntry(entry);
    }

    // The newest stored position of every item in a client's store.
    std::map<int, double> storedValues(const std::shared_ptr<OVSynchronizedSharedDataManager>& manager)
    {
        std::map<int, double> values;
        for (int i = 0; i < kItems; ++i) {
            auto entry = manager->entryWithType(OVSharedDataManager::kEntryTypeLastPosition, "v-" + std::to_string(i),
                                                nullptr);
            if (entry && entry->stringData())
                values[i] = (*fnd::Json::parse(*entry->stringData()))["lastPosition"].asDouble();
        }
        return values;
    }

    // The newest entry of every item on the server.
    std::map<int, double> serverValues()
    {
        std::map<int, std::pair<uint64_t, double>> newest;
        for (const auto& e : sharedData->entries("user-1")) {
            const int item = std::stoi(e["itemId"].asString().substr(2));
            const uint64_t timestamp = e["timestamp"].asUInt64();
            if (timestamp > newest[item].first)
                newest[item] = {timestamp, (*fnd::Json::parse(e["stringData"].asString()))["lastPosition"].asDouble()};
        }
        std::map<int, double> values;
        for (auto& [item, v] : newest) values[item] = v.second;
        return values;
    }

    std::map<int, double> expectedValues() const
    {
        std::map<int, double> values;
        for (auto& [item, v] : expected) values[item] = v.second;
        return values;
    }

    // What the checks wait for, when one does not end.
    std::string report()
    {
        auto state = OVManagerState::instance();
        std::string text;
        for (auto& m : clients)
            text += m->clientId() + (m->checkingState() ? " checking, " : " idle, ");
        return text + "the client's manager state at version " + std::to_string(state->currentVersion()) +
               " with " + std::to_string(state->waitingBlockCount()) + " block(s) waiting, the server's at " +
               std::to_string(managerState.version());
    }

    bool idle()
    {
        for (auto& m : clients)
            if (m->checkingState()) return false;
        return true;
    }

    std::vector<std::shared_ptr<OVSynchronizedSharedDataManager>> clients;
    double base = std::floor(fnd::Clock::now());
    int writes = 0;
    std::map<int, std::pair<uint64_t, double>> expected;  // item -> (timestamp, value) of its newest write
};

TEST_F(SharedDataReliabilityTest, TwoClientsWithACuttingNetworkEndWithTheNewestValueOfEveryItem)
{
    // RELIABILITY_SEED replays a run; the seed is printed first so that even a run that hangs can be replayed.
    const char* fixedSeed = std::getenv("RELIABILITY_SEED");
    const unsigned seed = fixedSeed ? unsigned(std::strtoul(fixedSeed, nullptr, 10)) : std::random_device{}();
    std::printf("reliability seed %u\n", seed);
    std::fflush(stdout);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto a = client("client-A"), b = client("client-B");
    base = std::floor(fnd::Clock::now());
    a->setSynchronizationEnabled(true);
    b->setSynchronizationEnabled(true);

    std::vector<int> orderA(kItems), orderB(kItems);
    for (int i = 0; i < kItems; ++i) orderA[i] = orderB[i] = i;
    std::shuffle(orderA.begin(), orderA.end(), random);
    std::shuffle(orderB.begin(), orderB.end(), random);

    // Calls are cut before or after the server stored what they carried, about one in four.
    auto cutRandom = std::make_shared<std::mt19937>(seed + 1);
    auto cutMutex = std::make_shared<std::mutex>();
    sharedData->setCutRule([cutRandom, cutMutex](const std::string&) {
        std::lock_guard<std::mutex> lock(*cutMutex);
        const unsigned roll = (*cutRandom)() % 8;
        return roll == 0 ? peers::SharedData::Cut::BeforeStore
                         : roll == 1 ? peers::SharedData::Cut::AfterStore : peers::SharedData::Cut::None;
    });

    for (int start = 0; start < kItems; start += kBatch) {
        const bool aFirst = random() % 2;
        std::vector<int> batchA(orderA.begin() + start, orderA.begin() + start + kBatch);
        std::vector<int> batchB(orderB.begin() + start, orderB.begin() + start + kBatch);
        writeBatch(aFirst ? a : b, aFirst ? batchA : batchB);
        writeBatch(aFirst ? b : a, aFirst ? batchB : batchA);
        settle(0.02);
        if (random() % 4 == 0) managerState.closeStreams();
        // Reconnections are timers on the manual clock (1 s, 2 s ... after each loss).
        fnd::Clock::manual()->advance(OVManagerState::instance()->reconnectTimeout() + 0.1);
        settle(0.02);
    }

    // The network is sound again: the next checks bring everything together. A loss noticed only after a
    // round's advance is reconnected by the next round's; a stream still down after that, or a check that does
    // not end while the stream is up and nothing is cut, fails here at once, saying what it waits for.
    sharedData->setCutRule(nullptr);
    const auto want = expectedValues();
    ASSERT_EQ(want.size(), size_t(kItems));
    bool converged = false;
    int roundsWithoutStream = 0;
    for (int round = 0; round < 30 && !converged; ++round) {
        auto state = OVManagerState::instance();
        fnd::Clock::manual()->advance(state->reconnectTimeout() + 0.1);
        const bool streamUp = waitFor([&] { return OVManagerState::instance()->isConnected(); }, 5);
        roundsWithoutStream = streamUp ? 0 : roundsWithoutStream + 1;
        ASSERT_LT(roundsWithoutStream, 2) << "the manager-state stream did not come back (round " << round
                                          << ", reconnect timeout " << state->reconnectTimeout() << " s)";
        for (auto& m : clients) m->checkSyncState();
        const bool settled = waitFor([&] { return idle(); }, 10);
        if (streamUp) {
            ASSERT_TRUE(settled) << "a check did not end with the stream up (round " << round << "): " << report();
        }
        for (auto& m : clients) m->store()->waitForAsyncTransactions();
        converged = idle() && storedValues(a) == want && storedValues(b) == want && serverValues() == want;
    }
    EXPECT_TRUE(converged);
    EXPECT_EQ(storedValues(a), want);
    EXPECT_EQ(storedValues(b), want);
    EXPECT_EQ(serverValues(), want);
}

}  // namespace
