/*
 * Keeps one merged dictionary of server values current over a stream that it opens, replaces and
 * reopens itself. Notices about the connection or user, the return to the foreground and the
 * reconnect timer all lead to connectionOrUserInfoChanged, which compares the configuration with
 * the ids of the open stream and starts a new one when needed. Received pieces go through
 * mergePiece into currentState_, then to the delegates and last to the waiting blocks. A lost
 * stream and a deliberate disconnect both end in disconnected, which clears the state before
 * telling the delegates and blocks.
 */
#include "Source/connection/OVManagerState.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVSharedInstance.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

OVSharedInstance<OVManagerState> gShared;

// One counter serves all instances, so a token handed to another instance matches nothing there.
// The first token is 1.
std::atomic<int64_t> gNextBackgroundToken{1};

void setIdleTimerDisabled(bool disabled)
{
    if (auto app = ui::Application::shared()) app->setIdleTimerDisabled(disabled);
}

}  // namespace

// --- the shared instance ---------------------------------------------------------------------

std::shared_ptr<OVManagerState> OVManagerState::instance()
{
    // Started outside the lock: starting may call back into code that asks for the instance.
    return gShared.getAndSetUp(
        [] { return std::make_shared<OVManagerState>(std::make_shared<OVDefaultManagerStateConfiguration>()); },
        [](const std::shared_ptr<OVManagerState>& made) {
            made->startObserving();
            made->connectionOrUserInfoChanged();
        });
}

void OVManagerState::resetSharedForTesting()
{
    if (const auto old = gShared.take()) old->disconnect();
}

// --- life ----------------------------------------------------------------------------------

std::shared_ptr<OVManagerState> OVManagerState::withConfiguration(
    std::shared_ptr<OVManagerStateConfiguration> configuration)
{
    auto state = std::make_shared<OVManagerState>(std::move(configuration));
    // A separate step from construction: both calls need a shared pointer to the object itself,
    // which does not exist while the constructor runs.
    state->startObserving();
    state->connectionOrUserInfoChanged();
    return state;
}

OVManagerState::OVManagerState(std::shared_ptr<OVManagerStateConfiguration> configuration)
    : configuration_(std::move(configuration))
{
}

OVManagerState::~OVManagerState()
{
    // Does not go through disconnect(), which needs a shared pointer to this object. Blocks still
    // waiting here are dropped without being called.
    cancelScheduledConnectionOrUserInfoChanged();
    if (connection_) {
        // Detached before closing, so that nothing calls back into an object being destroyed.
        connection_->setDelegate({});
        connection_->disconnect();
        connection_ = nullptr;
    }
    auto& center = fnd::NotificationCenter::defaultCenter();
    for (uint64_t token : observerTokens_) center.remove(token);
    fnd::Console::debugf("ManagerState dealloc %p", static_cast<void*>(this));
}

void OVManagerState::startObserving()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Held weakly, so the observers registered below do not keep the object alive.
    std::weak_ptr<OVManagerState> weak = sharedAs<OVManagerState>();
    // Notices from any thread reach the object on the main thread, where it lives.
    auto on = [weak](void (OVManagerState::*method)()) { return ovOnMainThread(weak, method); };
    observerTokens_.push_back(center.observe(kOVServerCurrentConnectionDidChange, nullptr,
                                             on(&OVManagerState::connectionOrUserInfoChanged)));
    observerTokens_.push_back(center.observe(kOVServerCurrentServerInfoDidChangeNotification, nullptr,
                                             on(&OVManagerState::connectionOrUserInfoChanged)));
    observerTokens_.push_back(
        center.observe(fnd::kApplicationDidEnterBackgroundNotification, nullptr, on(&OVManagerState::didEnterBackground)));
    observerTokens_.push_back(center.observe(fnd::kApplicationWillEnterForegroundNotification, nullptr,
                                             on(&OVManagerState::willEnterForeground)));
}

// --- state ---------------------------------------------------------------------------------

int64_t OVManagerState::currentVersion() const
{
    // -1 lies below the 0 of a state without the key: a block registered for version 0 waits until
    // some state has arrived, then runs even if that state has no version.
    if (!currentState_.isDictionary()) return -1;
    return currentState_[kOVManagerStateVersionKey].asInt(0);
}

void OVManagerState::addDelegate(const std::shared_ptr<OVManagerStateDelegate>& delegate)
{
    delegates_.add(delegate);
}

void OVManagerState::removeDelegate(const std::shared_ptr<OVManagerStateDelegate>& delegate)
{
    delegates_.remove(delegate);
}

std::vector<std::shared_ptr<OVManagerStateDelegate>> OVManagerState::liveDelegates() const
{
    return delegates_.live();
}

void OVManagerState::registerBlock(VersionBlock block, int64_t forVersionAtLeast)
{
    // Calling an empty std::function throws, so a block that does nothing takes its place.
    if (!block) block = [](const fnd::Value&) {};
    blocks_.push_back(WaitingBlock{forVersionAtLeast, std::move(block)});
    std::weak_ptr<OVManagerState> weak = sharedAs<OVManagerState>();
    // Deferred even when the version is already reached, so the caller finishes its own work
    // before the block runs.
    fnd::RunLoop::main().perform([weak] {
        if (auto self = weak.lock()) self->tryFireBlocks();
    });
}

void OVManagerState::tryFireBlocks()
{
    // Keeps the object alive if a block lets go of the last other reference.
    auto self = sharedAs<OVManagerState>();
    const int64_t version = currentVersion();
    // A snapshot: blocks may register further blocks while they run.
    std::vector<WaitingBlock> due;
    std::vector<WaitingBlock> waiting;
    // Splits in registration order: at version 7, entries for 5, 9 and 7 give due = 5, 7 and
    // waiting = 9. The member is replaced before any call, so a nested tryFireBlocks cannot run a
    // due block twice.
    for (auto& entry : blocks_) (entry.version <= version ? due : waiting).push_back(std::move(entry));
    blocks_ = std::move(waiting);
    // Every due block gets this same state, even if an earlier one disconnects and resets
    // currentState_.
    const fnd::Value state = currentState_;
    for (const auto& entry : due) entry.block(state);
}

void OVManagerState::disconnected()
{
    auto self = sharedAs<OVManagerState>();
    currentState_ = fnd::Value();
    // An attempt that never connected leaves the blocks waiting, so they survive failed retries
    // until a later stream serves them.
    if (!connected_) return;
    for (const auto& delegate : liveDelegates()) delegate->ovManagerStateDidDisconnect(*this);
    connected_ = false;
    std::vector<WaitingBlock> waiting;
    // Emptied before the calls: a block registered by one of these waits for the next stream
    // instead of getting null now.
    waiting.swap(blocks_);
    for (const auto& entry : waiting) entry.block(fnd::Value());
}

// --- following the configuration ----------------------------------------------------------------

void OVManagerState::tryReconnect()
{
    // Skips the rest of a reconnect delay, since the call cancels the timer. An attempt already
    // under way for the same ids is left alone.
    if (!connected_ && !inBackground_) connectionOrUserInfoChanged();
}

void OVManagerState::scheduleConnectionOrUserInfoChanged(double delay)
{
    // At most one change is pending; a newer one replaces it.
    cancelScheduledConnectionOrUserInfoChanged();
    std::weak_ptr<OVManagerState> weak = sharedAs<OVManagerState>();
    scheduledChange_ = fnd::RunLoop::main().performAfter(delay, [weak] {
        if (auto self = weak.lock()) self->connectionOrUserInfoChanged();
    });
}

void OVManagerState::cancelScheduledConnectionOrUserInfoChanged()
{
    if (scheduledChange_) {
        scheduledChange_->cancel();
        scheduledChange_ = nullptr;
    }
}

void OVManagerState::disconnect()
{
    cancelScheduledConnectionOrUserInfoChanged();
    if (connection_) {
        auto connection = connection_;
        // Cleared before closing, so that isCurrentConnection rejects late calls from the old
        // connection.
        connection_ = nullptr;
        connection->setDelegate({});
        connection->disconnect();
    }
    lastUserId_.reset();
    lastConnectionId_.reset();
    disconnected();
}

void OVManagerState::connectionOrUserInfoChanged()
{
    auto self = sharedAs<OVManagerState>();
    cancelScheduledConnectionOrUserInfoChanged();
    const std::shared_ptr<OVConnectionConfiguration> record = configuration_->connection();
    const std::optional<std::string> userId = configuration_->userId();
    const std::optional<std::string> connectionId = record ? record->connectionId() : std::nullopt;
    // Repeated notices with unchanged ids keep the running stream. After a loss connection_ is
    // null, so equal ids still lead to a new connection.
    if (connection_ && connectionId == lastConnectionId_ && userId == lastUserId_) return;
    disconnect();
    // Stays down without a record or user id, and no timer is set; a later notice or tryReconnect
    // asks again.
    if (!record || !userId) return;
    connection_ = std::make_shared<OVManagerStateConnection>();
    // The delegate and both ids are in place before connecting, ready for any callback made during
    // the call.
    connection_->setDelegate(std::static_pointer_cast<OVManagerStateConnectionDelegate>(self));
    lastUserId_ = userId;
    lastConnectionId_ = connectionId;
    connection_->connectToConnectionConfiguration(record, configuration_->userName());
}

bool OVManagerState::isCurrentConnection(const OVManagerStateConnection& connection) const
{
    return connection_.get() == &connection;
}

void OVManagerState::connectionDidConnect(OVManagerStateConnection& connection)
{
    if (!isCurrentConnection(connection)) return;
    reconnectTimeout_ = 0;
    // Delegates are not told yet: they hear of the connection from mergePiece, once there is a
    // state to read.
    connected_ = true;
}

void OVManagerState::connectionDidDisconnect(OVManagerStateConnection& connection)
{
    // A connection that was replaced meanwhile no longer speaks for this stream.
    if (!isCurrentConnection(connection)) return;
    auto self = sharedAs<OVManagerState>();
    // Keeps the connection alive through its own callback after the member lets go of it.
    auto dropped = connection_;
    connection_ = nullptr;
    dropped->setDelegate({});
    dropped->disconnect();
    disconnected();
    // Losses in a row wait 1, 2, 3 ... seconds; at 60 the delay stops growing. Only
    // connectionDidConnect sets it back to 0.
    if (reconnectTimeout_ < kOVManagerStateMaxReconnectTimeout) reconnectTimeout_ += 1;
    scheduleConnectionOrUserInfoChanged(reconnectTimeout_);
}

void OVManagerState::connectionDidReceiveData(OVManagerStateConnection& connection, const fnd::Data& data)
{
    if (isCurrentConnection(connection)) mergePiece(data);
}

void OVManagerState::mergePiece(const fnd::Data& data)
{
    // The shortest object, "{}", has two bytes; a chunk may also inflate to nothing.
    if (data.size() < 2) return;
    auto self = sharedAs<OVManagerState>();
    std::string error;
    std::optional<fnd::Value> object = fnd::Json::parse(data, &error, true);
    if (!object) return;  // a piece that does not parse is skipped; later ones still apply
    if (!object->isDictionary()) {
        fnd::Console::log("Manager State - ignoring a piece that is not an object");
        return;
    }
    bool first = false;
    std::vector<std::string> changedKeys;
    for (auto& [key, value] : object->mutableDictionary()) {
        // Created inside the loop, so an empty object neither makes a state nor counts as the
        // first piece.
        if (!currentState_.isDictionary()) {
            currentState_ = fnd::Value(fnd::Value::Dictionary{});
            first = true;
        }
        // Replaces the whole value under the key, nested dictionaries included; keys absent from
        // the piece keep their values.
        currentState_.mutableDictionary().insert_or_assign(key, std::move(value));
        if (key != kOVManagerStateVersionKey) changedKeys.push_back(key);
    }
    // Runs after the whole piece is merged, so delegates can read its values already, and before
    // they hear of changed keys.
    if (first)
        for (const auto& delegate : liveDelegates()) delegate->ovManagerStateDidConnect(*this);
    if (!changedKeys.empty()) {
        for (const auto& delegate : liveDelegates()) delegate->ovManagerStateDidChangeValuesForKeys(*this, changedKeys);
        tryFireBlocks();
    }
}

// --- background and foreground ---------------------------------------------------------------

void OVManagerState::enterBackground()
{
    // Set before disconnecting, so that a callback calling tryReconnect does not reopen the
    // stream.
    inBackground_ = true;
    disconnect();
}

void OVManagerState::endPlatformBackgroundTask()
{
    if (taskIdentifier_ == 0) return;
    const uint64_t identifier = taskIdentifier_;
    // Cleared before the call, so the task is ended once even if expiry and the return to the
    // foreground both come here.
    taskIdentifier_ = 0;
    if (auto app = ui::Application::shared()) app->endBackgroundTask(identifier);
}

void OVManagerState::didEnterBackground()
{
    if (backgroundTasks_.empty()) return enterBackground();
    // Registered tokens keep the stream up for as long as the platform grants the task.
    auto app = ui::Application::shared();
    if (!app || taskIdentifier_ != 0) return;
    std::weak_ptr<OVManagerState> weak = sharedAs<OVManagerState>();
    taskIdentifier_ = app->beginBackgroundTask([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->endPlatformBackgroundTask();
        self->enterBackground();
    });
}

void OVManagerState::willEnterForeground()
{
    // A stream that tokens kept up survives this, as its ids still match; one taken down reopens
    // at once.
    endPlatformBackgroundTask();
    inBackground_ = false;
    connectionOrUserInfoChanged();
}

int64_t OVManagerState::registerBackgroundTask()
{
    const int64_t token = gNextBackgroundToken++;
    // Only the first token switches the idle timer off, and only the removal of the last one
    // switches it on again.
    if (backgroundTasks_.empty()) setIdleTimerDisabled(true);
    backgroundTasks_.insert(token);
    return token;
}

void OVManagerState::unregisterBackgroundTask(int64_t token)
{
    // An unknown or already removed token erases nothing and stops here.
    if (!backgroundTasks_.erase(token) || !backgroundTasks_.empty()) return;
    // Only a stream the tokens kept up in the background goes down now; in the foreground it
    // stays.
    if (taskIdentifier_ != 0) {
        endPlatformBackgroundTask();
        enterBackground();
    }
    setIdleTimerDisabled(false);
}
