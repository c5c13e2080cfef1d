// Two-way synchronisation with the local media server: the full check (pull, push, wait for the version,
// pull) between two clients writing the same item, the switch and its veil, first-sync registrations, the
// "Importing Settings" veil for large pulls, folded re-checks, pulled entries already superseded here, the
// timestamps after a push, registrations that remove themselves, a failed call, and the order in which the
// server's stream carries saves answered on many threads at once.

#include "Tests/Source/media/SharedDataSyncSupport.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Database.h"
#include "Source/media/OVSharedDataStoreTransaction.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Support/SharedStoreOpening.h"

#include <latch>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Manager = std::shared_ptr<OVSynchronizedSharedDataManager>;
using Id = std::optional<std::string>;

class SharedDataSyncTest : public sync_test::SyncTest {
protected:
    static std::shared_ptr<Orvane_OVItem> video(const std::string& id)
    {
        auto item = std::make_shared<Orvane_OVItem>();
        item->setItemId(id);
        return item;
    }

    // An entry of another client as the server holds it.
    static Json::Value serverEntry(const std::string& client, uint64_t timestamp, int type, const std::string& item,
                                   const std::string& data, std::vector<int> typesToRemove)
    {
        Json::Value e(Json::objectValue);
        e["connectionId"] = Json::Value();
        e["userId"] = "user-1";
        e["clientId"] = client;
        e["timestamp"] = Json::UInt64(timestamp);
        e["type"] = type;
        e["itemId"] = item;
        e["dataVersion"] = 0;
        e["stringData"] = data;
        e["binaryData"] = Json::Value();
        Json::Value types(Json::arrayValue);
        for (int t : typesToRemove) types.append(t);
        e["typesToRemove"] = types;
        return e;
    }

    bool settled(const Manager& m)
    {
        return waitFor([&] { return !m->checkingState(); }) && (m->store()->waitForAsyncTransactions(), true);
    }
};

TEST_F(SharedDataSyncTest, TwoClientsWritingTheSameItemEndWithTheNewerWriteOnBoth)
{
    Manager a = client("client-A"), b = client("client-B");
    int itemNotices = 0;
    std::string noticedItem;
    fnd::NotificationCenter::defaultCenter().observe(OVSynchronizedSharedDataManagerItemDidChangeNotification, nullptr,
                                                     [&](const fnd::Notification& n) {
                                                         ++itemNotices;
                                                         noticedItem = n.userInfo[OVSynchronizedSharedDataManagerItemIdKey].asString();
                                                     });
    auto item = video("v-1");
    int bItemBlocks = 0, bOtherItemBlocks = 0;
    b->registerItemChangeNotification([&] { ++bItemBlocks; }, item);
    b->registerItemChangeNotification([&] { ++bOtherItemBlocks; }, video("v-2"));

    a->setSynchronizationEnabled(true);
    b->setSynchronizationEnabled(true);
    ASSERT_TRUE(settled(a) && settled(b));

    OVItemSettings first(item);
    first.setAudioGain(1.5);
    a->saveItemSettings(first);
    // A's write starts a check: push, wait for the version, pull; B follows the state change and pulls.
    ASSERT_TRUE(waitFor([&] { return bItemBlocks > 0; }));
    EXPECT_DOUBLE_EQ(b->itemSettingsForItem(item)->audioGain(), 1.5);
    EXPECT_EQ(bItemBlocks, 1);
    EXPECT_EQ(bOtherItemBlocks, 0);
    EXPECT_GE(itemNotices, 1);
    EXPECT_EQ(noticedItem, "v-1");

    // Both write the item; B's write is the newer one and wins everywhere.
    ASSERT_TRUE(settled(a) && settled(b));
    fnd::Clock::manual()->setNow(fnd::Clock::now() + 1);
    OVItemSettings fromA(item);
    fromA.setAudioGain(2.0);
    a->saveItemSettings(fromA);
    fnd::Clock::manual()->setNow(fnd::Clock::now() + 1);
    OVItemSettings fromB(item);
    fromB.setAudioGain(3.0);
    b->saveItemSettings(fromB);
    ASSERT_TRUE(waitFor([&] {
        auto sa = a->itemSettingsForItem(item), sb = b->itemSettingsForItem(item);
        return sa && sb && sa->audioGain() == 3.0 && sb->audioGain() == 3.0 && idle(a) && idle(b);
    }));
    ASSERT_TRUE(settled(a) && settled(b));
    EXPECT_DOUBLE_EQ(a->itemSettingsForItem(item)->audioGain(), 3.0);
    EXPECT_DOUBLE_EQ(b->itemSettingsForItem(item)->audioGain(), 3.0);
    // The server's state names both clients, and the pulls asked with the marks of the two stores.
    const Json::Value serverState = sharedData->sharedServerState()["user-1"];
    EXPECT_TRUE(serverState.isMember("client-A") && serverState.isMember("client-B"));
    for (auto& entry : server.log().entries("/json-1.0"))
        if (entry.json && (*entry.json)["method"].asString() == "getSharedDataEntries") {
            EXPECT_EQ((*entry.json)["params"]["userId"], "user-1");
        }
}

TEST_F(SharedDataSyncTest, WithSynchronisationOffAStateChangeRunsFirstSyncRegistrationsOnceAndCallsNothing)
{
    Manager a = client("client-A");
    int firstSync = 0;
    a->registerFirstSyncNotification([&] { ++firstSync; });
    sharedData->add("user-1", serverEntry("client-B", 1000, 2, "v-1", R"({"lastPosition":5})", {2}));
    sharedData->add("user-1", serverEntry("client-B", 2000, 2, "v-2", R"({"lastPosition":6})", {2}));
    ASSERT_TRUE(waitFor([&] { return state->version() == 2; }));
    settle(0.1);
    EXPECT_EQ(firstSync, 1);
    EXPECT_EQ(calls("getSharedDataEntries") + calls("saveSharedDataEntries"), 0u);

    // Cleared only when the current connection goes away.
    OVServer::setCurrentConnection(nullptr);
    EXPECT_FALSE(a->didFireFirstSyncNotification());
}

TEST_F(SharedDataSyncTest, SwitchingOnWithNothingToDoShowsTheVeilAndDropsItWithoutCalls)
{
    Manager a = client("client-A");
    int firstSync = 0;
    a->registerFirstSyncNotification([&] { ++firstSync; });
    a->setSynchronizationEnabled(true);
    ASSERT_TRUE(a->veil());
    EXPECT_EQ(a->veil()->label(), "Importing Settings");
    EXPECT_EQ(a->veil()->description(), "Getting list of changes from server...");
    EXPECT_TRUE(a->synchronizationEnabled());
    EXPECT_TRUE(fnd::UserDefaults::standard().object("synchronizedDataStore")[a->userDefaultsKey()].asBool());
    ASSERT_TRUE(settled(a));
    EXPECT_FALSE(a->veil());
    EXPECT_EQ(firstSync, 1);
    EXPECT_EQ(calls("getSharedDataEntries") + calls("saveSharedDataEntries"), 0u);
}

TEST_F(SharedDataSyncTest, OnlyAPullOfMoreThan250EntriesShowsTheImportVeil)
{
    for (size_t count : {size_t(250), size_t(251)}) {
        const std::string other = "client-" + std::to_string(count);
        Manager a = client("reader-" + std::to_string(count));
        for (size_t i = 0; i < count; ++i)
            sharedData->add("user-1", serverEntry(other, 1000 + i, 2, "v-" + std::to_string(i), "{}", {2}));
        ASSERT_TRUE(waitFor([&] { return state->version() == sharedData->lastPublishedVersion(); }));
        std::optional<std::string> veilLabel;
        // The veil of the pull is made when the answer arrives; watch for it while the check runs.
        a->checkSyncState();
        waitFor([&] {
            if (a->veil() && !veilLabel) veilLabel = a->veil()->label();
            return !a->checkingState();
        });
        ASSERT_TRUE(settled(a));
        EXPECT_EQ(veilLabel.has_value(), count == 251) << count;
        if (veilLabel) {
            EXPECT_EQ(*veilLabel, "Importing Settings");
        }
        EXPECT_FALSE(a->veil());
        OVSharedDataStoreTransaction::Entries entries;
        a->store()->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
            entries = t.getEntriesForConnectionId(record->connectionId(), std::string("user-1"), Id(other), uint64_t(0));
        });
        EXPECT_EQ(entries.size(), count);

    }
}

TEST_F(SharedDataSyncTest, PulledEntriesSupersededHereAreNotWrittenAndAskedForAgain)
{
    Manager a = client("client-A");
    int historyBlocks = 0;
    a->registerHistoryChangeNotification([&] { ++historyBlocks; });
    a->setSynchronizationEnabled(true);
    ASSERT_TRUE(settled(a));
    a->removeAllHistoryEntries();  // now, at T
    ASSERT_TRUE(settled(a));
    uint64_t clearedAt = 0;  // the clear names no item: read straight from the store
    a->store()->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
        fnd::ResultSet rs = t.db().executeQuery("select max(timestamp) from entry where type = 6");
        if (rs.next()) clearedAt = uint64_t(rs.int64(0));
    });
    ASSERT_NE(clearedAt, 0u);

    // Another client played an item before the clear; its entry arrives later.
    sharedData->add("user-1", serverEntry("client-B", clearedAt - 100, 4, "v-1", R"({"itemId":"v-1","path":{}})", {4}));
    ASSERT_TRUE(waitFor([&] { return calls("getSharedDataEntries") >= 1; }));
    ASSERT_TRUE(settled(a));
    EXPECT_TRUE(a->lastHistoryEntries(10)->empty());
    EXPECT_EQ(historyBlocks, 0);

    // The next check asks for it again from the same mark.
    a->checkSyncState();
    ASSERT_TRUE(waitFor([&] { return calls("getSharedDataEntries") >= 2; }));
    ASSERT_TRUE(settled(a));
    auto gets = server.log().entries("/json-1.0");
    std::vector<Json::Value> marks;
    for (auto& e : gets)
        if (e.json && (*e.json)["method"].asString() == "getSharedDataEntries")
            marks.push_back((*e.json)["params"]["from"]["client-B"]);
    ASSERT_GE(marks.size(), 2u);
    EXPECT_EQ(marks[0].asUInt64(), 0u);
    EXPECT_EQ(marks[1].asUInt64(), 0u);
}

TEST_F(SharedDataSyncTest, ChecksAskedForWhileOneRunsFoldIntoOneMore)
{
    Manager a = client("client-A");
    sharedData->add("user-1", serverEntry("client-B", 1000, 2, "v-1", "{}", {2}));
    server.gate("json:getSharedDataEntries").close();
    a->setSynchronizationEnabled(true);
    // The first pull is held at the server (and counted) before the checks are asked for.
    ASSERT_TRUE(waitFor([&] { return server.gate("json:getSharedDataEntries").waiting() == 1; }));
    a->checkSyncState();
    a->checkSyncState();
    EXPECT_TRUE(a->repeatCheckSyncState());
    const size_t before = calls("getSharedDataEntries");
    server.gate("json:getSharedDataEntries").release();
    ASSERT_TRUE(waitFor([&] { return !a->checkingState() && !a->repeatCheckSyncState(); }));
    settle(0.3);
    ASSERT_TRUE(settled(a));
    // The follow-up found nothing newer on the server: no second pull.
    EXPECT_EQ(calls("getSharedDataEntries"), before);
    EXPECT_FALSE(a->repeatCheckSyncState());
}

TEST_F(SharedDataSyncTest, EntriesMadeAfterAPushAreNewerThanEveryEntryPushed)
{
    Manager a = client("client-A");
    a->setSynchronizationEnabled(true);
    ASSERT_TRUE(settled(a));
    // An entry stamped an hour ahead (another clock) is pushed; the local clock then reads earlier.
    const uint64_t ahead = uint64_t(fnd::Clock::now() * 1e6) + 3600ull * 1000000;
    a->store()->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
        OVSharedDataStoreEntry e;
        e.setConnectionId(record->connectionId());
        e.setUserId(std::string("user-1"));
        e.setClientId(std::string("client-A"));
        e.setTimestamp(ahead);
        e.setType(7);
        e.setItemId(std::string("f-1"));
        e.setStringData(std::string(R"({"sortProperty":0,"sortOrder":0,"foldersFirst":true})"));
        e.setTypesToRemove(std::vector<int32_t>{7});
        t.writeEntry(e, true);
    });
    a->checkSyncState();
    ASSERT_TRUE(waitFor([&] { return calls("saveSharedDataEntries") >= 1 && !a->checkingState(); }));
    EXPECT_EQ(a->lastReportedTimestamp(), ahead);
    OVSortOptions options("f-2");
    a->saveSortOptions(options);
    EXPECT_EQ(a->entryWithType(7, std::string("f-2"), nullptr)->timestamp(), ahead + 10);
}

TEST_F(SharedDataSyncTest, ARegistrationRemovedByItsOwnBlockDoesNotDisturbTheOthers)
{
    Manager a = client("client-A");
    std::vector<std::string> fired;
    int32_t self = 0;
    a->registerPlaybackEntryChangeNotification([&] { fired.push_back("first"); });
    self = a->registerPlaybackEntryChangeNotification([&] {
        fired.push_back("self");
        a->unregisterNotification(self);
    });
    a->registerPlaybackEntryChangeNotification([&] { fired.push_back("last"); });
    auto entry = std::make_shared<OVSharedDataStoreEntry>();
    entry->setType(8);
    entry->setItemId(std::string("v-1"));
    a->fireNotificationsForEntry(entry);
    a->fireNotificationsForEntry(entry);
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "self", "last", "first", "last"}));
    a->unregisterNotification(-12345);  // matches none
}

TEST_F(SharedDataSyncTest, PulledMembersThatAreNoEntriesArePassedOver)
{
    Manager a = client("client-A");
    sharedData->add("user-1", serverEntry("client-B", 1000, 2, "v-1", R"({"lastPosition":7})", {2}));
    Json::Value answer(Json::arrayValue);
    answer.append(7);
    answer.append(serverEntry("client-B", 1000, 2, "v-1", R"({"lastPosition":7})", {2}));
    answer.append("text");
    answer.append(Json::Value());
    server.queueMethodAnswer("getSharedDataEntries", peers::JsonAnswer::withResult(answer));
    int positions = 0;
    a->registerLastPosititonChangeNotification([&] { ++positions; });
    ASSERT_TRUE(waitFor([&] { return state->version() == sharedData->lastPublishedVersion(); }));
    a->checkSyncState();
    ASSERT_TRUE(settled(a));
    EXPECT_EQ(positions, 1);
    EXPECT_EQ(a->lastPositionForItem(video("v-1"), nullptr), 7.0f);
    OVSharedDataStoreTransaction::Entries stored;
    a->store()->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
        stored = t.getEntriesForConnectionId(record->connectionId(), std::string("user-1"), Id("client-B"), uint64_t(0));
    });
    EXPECT_EQ(stored.size(), 1u);
}

// A pull answer that is not a list ends the check with nothing stored; the marks did not move, so the next
// check asks again.
TEST_F(SharedDataSyncTest, APullAnswerThatIsNoListEndsTheCheck)
{
    Manager a = client("client-A");
    const Json::Value entry = serverEntry("client-B", 1000, 2, "v-1", R"({"lastPosition":7})", {2});
    sharedData->add("user-1", entry);
    Json::Value answer(Json::objectValue);
    answer["entries"].append(entry);
    server.queueMethodAnswer("getSharedDataEntries", peers::JsonAnswer::withResult(answer));
    ASSERT_TRUE(waitFor([&] { return state->version() == sharedData->lastPublishedVersion(); }));
    a->checkSyncState();
    ASSERT_TRUE(settled(a));
    EXPECT_TRUE(consoleHas("Error loading entries: the answer is not a list of entries"));
    EXPECT_EQ(calls("getSharedDataEntries"), 1u);
    EXPECT_EQ(a->lastPositionForItem(video("v-1"), nullptr), 0.0f);

    a->checkSyncState();
    ASSERT_TRUE(settled(a));
    EXPECT_EQ(calls("getSharedDataEntries"), 2u);
    EXPECT_EQ(a->lastPositionForItem(video("v-1"), nullptr), 7.0f);
}

TEST_F(SharedDataSyncTest, AFailedPushEndsTheCheckAndTheNextTriggerPushesAgain)
{
    Manager a = client("client-A");
    a->setSynchronizationEnabled(true);
    ASSERT_TRUE(settled(a));
    server.queueMethodAnswer("saveSharedDataEntries", peers::JsonAnswer::error(-1, "busy"));
    int done = 0;
    a->addPlaybackEntryForItem(video("v-1"), [&] { ++done; });
    ASSERT_TRUE(waitFor([&] { return done == 1 && calls("saveSharedDataEntries") >= 1 && !a->checkingState(); }));
    EXPECT_TRUE(sharedData->entries("user-1").empty());
    EXPECT_TRUE(alerts().empty()) << "the synchronisation's calls are silent";

    state->disconnect();
    state->reconnect();  // the stream coming back starts a check
    ASSERT_TRUE(waitFor([&] { return sharedData->entries("user-1").size() == 1 && !a->checkingState(); }));
    EXPECT_EQ(sharedData->entries("user-1")[0]["itemId"], "v-1");
}

using testing_support::SharedStoreOpeningHeld;

class SharedStoreSyncTest : public SharedDataSyncTest {
protected:
    void SetUp() override
    {
        SharedDataSyncTest::SetUp();
        // Nothing has opened the shared store of this home yet, as at launch.
        OVSharedDataStore::resetInstanceForTesting();
    }
    void TearDown() override
    {
        SharedDataSyncTest::TearDown();
        OVSharedDataStore::resetInstanceForTesting();
    }
    // The device's own manager: on the shared store, following the stand-in stream.
    Manager deviceClient()
    {
        auto manager = std::make_shared<OVSynchronizedSharedDataManager>(nullptr, std::string("client-A"), state);
        manager->start();
        state->addManager(manager);
        managers.push_back(manager);
        return manager;
    }
};

TEST_F(SharedStoreSyncTest, AStateChangeOpensTheSharedStoreOffTheMainThreadAndStillPulls)
{
    Manager a = deviceClient();
    // Switched on in an earlier run: the switch's own check does not run now.
    fnd::Value switches = fnd::Value::dictionary();
    switches[a->userDefaultsKey()] = true;
    fnd::UserDefaults::standard().set("synchronizedDataStore", switches);
    ASSERT_TRUE(a->synchronizationEnabled());
    ASSERT_FALSE(OVSharedDataStore::instanceIfOpen());

    {
        SharedStoreOpeningHeld held;
        sharedData->add("user-1", serverEntry("client-B", 1000, 2, "v-1", R"({"lastPosition":5})", {2}));
        // The change is handled (a check begins) while the store cannot be opened.
        ASSERT_TRUE(waitFor([&] { return state->version() == sharedData->lastPublishedVersion() && a->checkingState(); }));
        EXPECT_FALSE(OVSharedDataStore::instanceIfOpen());
        EXPECT_TRUE(held.release()) << "the main loop waited for the shared store to open";
    }
    // Once open, the pull goes on as before: the other client's entry is in the shared store.
    ASSERT_TRUE(waitFor([&] { return calls("getSharedDataEntries") == 1 && !a->checkingState(); }));
    ASSERT_TRUE(settled(a));
    EXPECT_EQ(a->store(), OVSharedDataStore::instanceIfOpen());
    EXPECT_EQ(a->lastPositionForItem(video("v-1"), nullptr), 5.0f);
}

TEST_F(SharedStoreSyncTest, WritesAskedForWhileTheSharedStoreOpensKeepTheirOrder)
{
    Manager a = deviceClient();
    int done = 0;
    {
        SharedStoreOpeningHeld held;
        a->setLastPosition(5, video("v-1"), [&] { ++done; });
        a->setLastPosition(6, video("v-1"), [&] { ++done; });
        EXPECT_TRUE(held.release()) << "a write on the main thread waited for the shared store to open";
    }
    // Asked for while the first two may still be on their way to the store. All three have the same time
    // (the manual clock stands still): the one written last is the one read.
    a->setLastPosition(7, video("v-1"), [&] { ++done; });
    ASSERT_TRUE(waitFor([&] { return done == 3; }));
    ASSERT_TRUE(settled(a));
    EXPECT_EQ(a->lastPositionForItem(video("v-1"), nullptr), 7.0f);
}

}  // namespace

namespace {

// The same synchronisation over the server's real manager-state stream (the shared manager state following
// the current connection and user).
class SharedDataStreamSyncTest : public sync_test::StreamedSharedDataTest {
protected:
    void SetUp() override
    {
        StreamedSharedDataTest::SetUp();
        a = startedClient("client-A");
        b = startedClient("client-B");
        ASSERT_NO_FATAL_FAILURE(openStream());
    }
    void TearDown() override
    {
        OVServer::setCurrentConnection(nullptr);
        for (auto& m : {a, b})
            if (m) m->store()->waitForAsyncTransactions();
        a.reset();
        b.reset();
        OVManagerState::resetSharedForTesting();
        StreamedSharedDataTest::TearDown();
    }

    std::shared_ptr<OVSynchronizedSharedDataManager> a, b;
};

TEST_F(SharedDataStreamSyncTest, AWriteReachesTheOtherClientThroughTheStreamAndSurvivesACut)
{
    a->setSynchronizationEnabled(true);
    b->setSynchronizationEnabled(true);
    ASSERT_TRUE(waitFor([&] { return !a->checkingState() && !b->checkingState(); }));
    int bPositions = 0;
    b->registerLastPosititonChangeNotification([&] { ++bPositions; });

    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId(std::string("v-1"));
    a->setLastPosition(33.5f, item, nullptr);
    ASSERT_TRUE(waitFor([&] { return bPositions == 1; }));
    EXPECT_EQ(b->lastPositionForItem(item, nullptr), 33.5f);
    // The server announced A's newest entry in the stream.
    EXPECT_TRUE(OVManagerState::instance()->currentState()["SharedServerState"]["user-1"].contains("client-A"));

    // The version a save answers is never published; the stream goes down while A waits for it.
    ASSERT_TRUE(waitFor([&] { return !a->checkingState(); }));
    sharedData->setPublishing(false);
    a->setLastPosition(40.0f, item, nullptr);
    ASSERT_TRUE(waitFor([&] { return sharedData->saveCalls() >= 2 && OVManagerState::instance()->waitingBlockCount() > 0; }));
    EXPECT_TRUE(a->checkingState());
    sharedData->setPublishing(true);
    managerState.closeStreams();
    ASSERT_TRUE(waitFor([&] { return !a->checkingState(); }));
    // The stream comes back after 1 s; the reconnect publishes the state and B pulls the newer position.
    fnd::Clock::manual()->advance(1.1);
    ASSERT_TRUE(waitFor([&] { return bPositions == 2 && !b->checkingState(); }));
    EXPECT_EQ(b->lastPositionForItem(item, nullptr), 40.0f);
}

// Every state the stream carries, as the client merged it: its version and the user's per-client timestamps.
class StateRecorder : public OVManagerStateDelegate {
public:
    void ovManagerStateDidChangeValuesForKeys(OVManagerState& state, const std::vector<std::string>&) override
    {
        std::map<std::string, uint64_t> perClient;
        const fnd::Value& user = state.currentState()["SharedServerState"]["user-1"];
        if (user.isDictionary())
            for (const auto& [client, timestamp] : user.asDictionary()) perClient[client] = timestamp.asUInt(0);
        seen.emplace_back(state.currentVersion(), std::move(perClient));
    }
    std::vector<std::pair<int64_t, std::map<std::string, uint64_t>>> seen;
};

TEST_F(SharedDataStreamSyncTest, SavesOnManyServerThreadsReachTheStreamInVersionOrderWithTheStateOfTheirVersion)
{
    // The server answers calls on many threads at once. Whatever order their publications are made in, the
    // stream carries them in the order of their versions, each with the state as it stood at its version: a
    // client never sees the version go back (a check waiting for the higher one would wait for ever) nor a
    // client's newest timestamp shrink.
    auto recorder = std::make_shared<StateRecorder>();
    OVManagerState::instance()->addDelegate(recorder);
    constexpr int kThreads = 8, kSaves = 100;
    std::latch ready(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t, &ready] {
            ready.arrive_and_wait();
            for (int i = 1; i <= kSaves; ++i) {
                Json::Value entry(Json::objectValue);
                entry["userId"] = "user-1";
                entry["clientId"] = "client-" + std::to_string(t);
                entry["timestamp"] = Json::UInt64(1000 * i);
                entry["type"] = OVSharedDataManager::kEntryTypeLastPosition;
                entry["itemId"] = "v-" + std::to_string(i);
                Json::Value params(Json::arrayValue);
                params.append(entry);
                sharedData->saveEntries(params);
            }
        });
    for (auto& thread : threads) thread.join();
    const int64_t last = managerState.version();
    ASSERT_TRUE(waitFor([&] { return OVManagerState::instance()->currentVersion() == last; }))
        << "the stream ended at version " << OVManagerState::instance()->currentVersion() << " of " << last;

    ASSERT_FALSE(recorder->seen.empty());
    for (size_t i = 1; i < recorder->seen.size(); ++i) {
        const auto& [version, clients] = recorder->seen[i];
        const auto& [previousVersion, previousClients] = recorder->seen[i - 1];
        ASSERT_GT(version, previousVersion) << "object " << i << " of the stream";
        for (const auto& [client, timestamp] : previousClients) {
            auto found = clients.find(client);
            ASSERT_NE(found, clients.end()) << client << " vanished at version " << version;
            ASSERT_GE(found->second, timestamp) << client << " went back at version " << version;
        }
    }
    std::map<std::string, uint64_t> expected;
    for (int t = 0; t < kThreads; ++t) expected["client-" + std::to_string(t)] = 1000 * kSaves;
    EXPECT_EQ(recorder->seen.back().second, expected);
}

}  // namespace
