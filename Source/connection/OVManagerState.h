#pragma once
// The live manager state of a media server: a flat dictionary of named values (conversion
// queue, shared-data timestamps ...) numbered by "ManagerStateVersion", merged from the pieces
// of one long-lived stream. Delegates hear when the stream comes up and goes down and which
// keys changed; blocks wait for the state to reach a version. The stream reconnects by itself,
// 1 s longer after each loss up to 60 s, follows its configuration's connection and user id,
// and goes down while the application is in the background.
//
// The shared instance follows the application's current connection and user. Main thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Foundation/WeakSet.h"
#include "Source/connection/OVManagerStateConfiguration.h"
#include "Source/connection/OVManagerStateConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class OVManagerState;

// Every method is optional.
class OVManagerStateDelegate {
public:
    virtual ~OVManagerStateDelegate() = default;
    virtual void ovManagerStateDidConnect(OVManagerState& state) { (void)state; }
    virtual void ovManagerStateDidDisconnect(OVManagerState& state) { (void)state; }
    // The keys of one received object, "ManagerStateVersion" left out.
    virtual void ovManagerStateDidChangeValuesForKeys(OVManagerState& state, const std::vector<std::string>& keys)
    {
        (void)state, (void)keys;
    }
};

constexpr const char* kOVManagerStateVersionKey = "ManagerStateVersion";
// The longest wait before reconnecting, in seconds.
constexpr double kOVManagerStateMaxReconnectTimeout = 60;

class OVManagerState : public fnd::Object, public OVManagerStateConnectionDelegate {
public:
    // Called with the state dictionary, or with a null value when the stream went down first.
    using VersionBlock = std::function<void(const fnd::Value& state)>;

    // The shared stream, made on first use with a default configuration.
    static std::shared_ptr<OVManagerState> instance();
    // Disconnects and drops the shared stream (tests).
    static void resetSharedForTesting();

    // Observes the connection, server-information and life-cycle notifications and starts
    // following the configuration at once.
    static std::shared_ptr<OVManagerState> withConfiguration(std::shared_ptr<OVManagerStateConfiguration> configuration);
    explicit OVManagerState(std::shared_ptr<OVManagerStateConfiguration> configuration);
    ~OVManagerState() override;
    const char* className() const override { return "OVManagerState"; }

    const std::shared_ptr<OVManagerStateConfiguration>& configuration() const { return configuration_; }
    const std::shared_ptr<OVManagerStateConnection>& connection() const { return connection_; }
    bool isConnected() const { return connected_; }
    bool inBackground() const { return inBackground_; }
    double reconnectTimeout() const { return reconnectTimeout_; }

    // The merged dictionary; a null value until the first object of a connection arrives, and
    // again after every disconnection.
    const fnd::Value& currentState() const { return currentState_; }
    // "ManagerStateVersion" of the state; 0 when the key is missing, -1 without a state.
    int64_t currentVersion() const;

    // Non-retained, without duplicates, in the order added.
    void addDelegate(const std::shared_ptr<OVManagerStateDelegate>& delegate);
    void removeDelegate(const std::shared_ptr<OVManagerStateDelegate>& delegate);

    // Calls the block once the state's version is at least `version` (checked on the next turn
    // of the main loop and after every change), or with a null value when a connected stream
    // goes down first. An empty block is allowed.
    void registerBlock(VersionBlock block, int64_t forVersionAtLeast);
    size_t waitingBlockCount() const { return blocks_.size(); }

    // Reconnects when neither connected nor in the background (after every call answer of the
    // current connection).
    void tryReconnect();
    void disconnect();
    void connectionOrUserInfoChanged();
    void tryFireBlocks();
    void disconnected();
    void enterBackground();
    void didEnterBackground();
    void willEnterForeground();

    // Keep the stream up in the background while any token is registered and the platform
    // grants the background task (its expiry takes the stream down).
    int64_t registerBackgroundTask();
    void unregisterBackgroundTask(int64_t token);

    // One piece's inflated bytes: a JSON object whose members replace those of the state. A
    // piece that does not parse, or is no object, is skipped.
    void mergePiece(const fnd::Data& data);

    // From the connection.
    void connectionDidConnect(OVManagerStateConnection& connection) override;
    void connectionDidDisconnect(OVManagerStateConnection& connection) override;
    void connectionDidReceiveData(OVManagerStateConnection& connection, const fnd::Data& data) override;

private:
    struct WaitingBlock {
        int64_t version;
        VersionBlock block;
    };

    void startObserving();
    void scheduleConnectionOrUserInfoChanged(double delay);
    void cancelScheduledConnectionOrUserInfoChanged();
    std::vector<std::shared_ptr<OVManagerStateDelegate>> liveDelegates() const;
    bool isCurrentConnection(const OVManagerStateConnection& connection) const;
    void endPlatformBackgroundTask();

    std::shared_ptr<OVManagerStateConfiguration> configuration_;
    std::shared_ptr<OVManagerStateConnection> connection_;
    bool connected_ = false;
    fnd::Value currentState_;
    fnd::WeakSet<OVManagerStateDelegate> delegates_;
    std::vector<WaitingBlock> blocks_;
    double reconnectTimeout_ = 0;
    bool inBackground_ = false;
    std::optional<std::string> lastUserId_;
    std::optional<std::string> lastConnectionId_;
    std::set<int64_t> backgroundTasks_;
    uint64_t taskIdentifier_ = 0;  // the platform background task keeping the stream up; 0: none
    std::shared_ptr<fnd::PerformHandle> scheduledChange_;
    std::vector<uint64_t> observerTokens_;
};
