#pragma once
// For the synchronisation suites: the media server's shared-data methods installed on the call tests' local
// server, and a stand-in for the manager-state stream that learns the server's publications directly
// (in-process) and delivers them on the main thread as the stream would: the merged state, the changed keys
// to every manager, blocks waiting for a version, and the stream going down.

#include "Platform/Foundation/Json.h"
#include "Source/connection/OVManagerState.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/SharedData.h"
#include "Tests/Source/connection/CallTestSupport.h"
#include "Tests/Support/TestHome.h"

#include <json/writer.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sync_test {

// The call tests' server with its shared data published on its real manager-state stream, the current
// connection a typed record pinned to it.
class StreamedSharedDataTest : public call_test::CallTest {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        OVManagerState::resetSharedForTesting();
        sharedData = std::make_shared<peers::SharedData>();
        sharedData->setPublisher([this](const Json::Value& changed) { return managerState.publish(changed); });
        peers::installSharedDataMethods(server, sharedData);
        record = typedRecord(server.pin());
        OVServer::setCurrentConnection(record);
    }

    // A first call opens the connection and with it the stream, whose first state arrives. Call under
    // ASSERT_NO_FATAL_FAILURE.
    void openStream()
    {
        call_test::Outcome& first = call("echo", record);
        ASSERT_TRUE(waitForEnd(first));
        ASSERT_TRUE(waitFor([] { return OVManagerState::instance()->currentState().isDictionary(); }));
    }

    // A client with a store of its own in the test home, started.
    static std::shared_ptr<OVSynchronizedSharedDataManager> startedClient(const std::string& clientId)
    {
        auto store = OVSharedDataStore::storeWithPath(testing_support::testHome() + "/" + clientId + ".db");
        auto manager = std::make_shared<OVSynchronizedSharedDataManager>(store, clientId);
        manager->start();
        return manager;
    }

    peers::ManagerStateControl managerState{server};
    std::shared_ptr<peers::SharedData> sharedData;
    std::shared_ptr<OVConnectionConfiguration> record;
};

class PublishedState : public OVSharedServerStateSource, public std::enable_shared_from_this<PublishedState> {
public:
    fnd::Value valueForKey(const std::string& key) override { return connected_ ? state_[key] : fnd::Value(); }

    void registerBlockForVersionAtLeast(int64_t version, std::function<void(bool reached)> block) override
    {
        waiting_.push_back({version, std::move(block)});
        auto weak = weak_from_this();
        ovPerformBlockOnMainThread([weak] {
            if (auto self = weak.lock()) self->fireBlocks();
        });
    }

    // Called by the server (any thread): the changed keys at a version.
    int64_t publish(const Json::Value& changed)
    {
        int64_t version;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            version = ++version_;
        }
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        auto parsed = fnd::Json::parse(Json::writeString(builder, changed));
        auto weak = weak_from_this();
        fnd::Value keys = parsed ? *parsed : fnd::Value::dictionary();
        ovPerformBlockOnMainThread([weak, keys, version] {
            if (auto self = weak.lock()) self->apply(keys, version);
        });
        return version;
    }

    void addManager(const std::shared_ptr<OVSynchronizedSharedDataManager>& manager) { managers_.push_back(manager); }

    // The stream goes down (blocks learn it) and, with `reconnect`, comes back with the state the server has.
    void disconnect()
    {
        connected_ = false;
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& w : waiting) w.block(false);
        for (auto& m : managers()) m->ovManagerStateDidDisconnect();
    }
    void reconnect()
    {
        connected_ = true;
        for (auto& m : managers()) m->ovManagerStateDidConnect();
    }

    int64_t version() const { return appliedVersion_; }
    bool hasWaitingBlocks() const { return !waiting_.empty(); }

private:
    struct Waiting {
        int64_t version;
        std::function<void(bool)> block;
    };

    std::vector<std::shared_ptr<OVSynchronizedSharedDataManager>> managers()
    {
        std::vector<std::shared_ptr<OVSynchronizedSharedDataManager>> out;
        for (auto& w : managers_)
            if (auto m = w.lock()) out.push_back(m);
        return out;
    }

    void apply(const fnd::Value& changed, int64_t version)
    {
        std::vector<std::string> keys;
        for (const auto& [key, value] : changed.asDictionary()) {
            state_[key] = value;
            keys.push_back(key);
        }
        appliedVersion_ = std::max(appliedVersion_, version);
        if (!connected_) return;
        for (auto& m : managers()) m->ovManagerStateDidChangeValuesForKeys(keys);
        fireBlocks();
    }

    void fireBlocks()
    {
        if (!connected_) return;
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& w : waiting) {
            if (w.version <= appliedVersion_)
                w.block(true);
            else
                waiting_.push_back(std::move(w));
        }
    }

    std::mutex mutex_;
    int64_t version_ = 0;  // guarded: the server's thread counts
    int64_t appliedVersion_ = 0;
    bool connected_ = true;
    fnd::Value state_ = fnd::Value::dictionary();
    std::vector<Waiting> waiting_;
    std::vector<std::weak_ptr<OVSynchronizedSharedDataManager>> managers_;
};

class SyncTest : public call_test::CallTest {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        sharedData = std::make_shared<peers::SharedData>();
        state = std::make_shared<PublishedState>();
        std::weak_ptr<PublishedState> weak = state;
        sharedData->setPublisher([weak](const Json::Value& changed) -> int64_t {
            auto s = weak.lock();
            return s ? s->publish(changed) : 0;
        });
        peers::installSharedDataMethods(server, sharedData);
        record = typedRecord();
        OVServer::setCurrentConnection(record);
        // The first answer brings the server information with the user id.
        Outcome& first = call("echo", record);
        ASSERT_TRUE(waitForEnd(first));
        ASSERT_TRUE(OVServer::currentServerInfo());
    }

    void TearDown() override
    {
        OVServer::setCurrentConnection(nullptr);
        for (auto& m : managers) m->store()->waitForAsyncTransactions();
        managers.clear();
        CallTest::TearDown();
    }

    using Outcome = call_test::Outcome;

    // A client with its own store and client id, following the stand-in stream.
    std::shared_ptr<OVSynchronizedSharedDataManager> client(const std::string& clientId)
    {
        auto store = OVSharedDataStore::storeWithPath(testing_support::testHome() + "/" + clientId + ".db");
        auto manager = std::make_shared<OVSynchronizedSharedDataManager>(store, clientId, state);
        manager->start();
        state->addManager(manager);
        managers.push_back(manager);
        return manager;
    }

    size_t calls(const std::string& method)
    {
        size_t n = 0;
        for (auto& entry : server.log().entries("/json-1.0"))
            if (entry.json && (*entry.json)["method"].asString() == method) ++n;
        return n;
    }

    bool idle(const std::shared_ptr<OVSynchronizedSharedDataManager>& m) { return !m->checkingState(); }

    std::shared_ptr<peers::SharedData> sharedData;
    std::shared_ptr<PublishedState> state;
    std::shared_ptr<OVConnectionConfiguration> record;
    std::vector<std::shared_ptr<OVSynchronizedSharedDataManager>> managers;
};

}  // namespace sync_test
