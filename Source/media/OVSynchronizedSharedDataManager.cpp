/*
 * Keeps the local store of typed entries in step with the media server by comparing timestamps per
 * client. A check runs as a chain on the main thread: pull what the server has newer, push what
 * this client has newer, wait for the server's state to catch up, then pull again, until a pull or
 * push finds nothing to ask. The store is read and written in asynchronous transactions whose
 * results return to the main thread. A cycle number travels with each continuation, so that one
 * belonging to an ended check cannot move a later one along. Stored pulled entries then run the
 * matching registered blocks.
 */
#include "Source/media/OVSynchronizedSharedDataManager.h"

#include <algorithm>
#include <mutex>

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVDateAdditions.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVSharedInstance.h"

namespace {

OVSharedInstance<OVSynchronizedSharedDataManager> gShared;
// Process-wide, so tokens do not repeat between manager instances. The first token handed out is
// 0, which makes 0 a real token and not a sign for "none".
std::atomic<int32_t> gNextToken{0};

// The shared manager state: the stream of the current connection and user.
class SharedManagerState : public OVSharedServerStateSource {
public:
    fnd::Value valueForKey(const std::string& key) override
    {
        const fnd::Value& state = OVManagerState::instance()->currentState();
        return state.isDictionary() ? state[key] : fnd::Value();
    }
    // A null state handed to the block is turned into false, any other state into true. That is
    // how the push learns whether the version was reached.
    void registerBlockForVersionAtLeast(int64_t version, std::function<void(bool)> block) override
    {
        OVManagerState::instance()->registerBlock(
            [block = std::move(block)](const fnd::Value& state) {
                if (block) block(!state.isNull());
            },
            version);
    }
};

// Built on first need and then shared by the managers that were given no source of their own.
std::shared_ptr<OVSharedServerStateSource> defaultSource()
{
    static auto source = std::make_shared<SharedManagerState>();
    return source;
}

}  // namespace

std::shared_ptr<OVSharedDataManager> OVSharedDataManager::instance() { return OVSynchronizedSharedDataManager::instance(); }

void OVSharedDataManager::resetInstanceForTesting() { OVSynchronizedSharedDataManager::resetInstanceForTesting(); }

OVSynchronizedSharedDataManager::OVSynchronizedSharedDataManager(std::shared_ptr<OVSharedDataStore> store, Id clientId,
                                                                 std::shared_ptr<OVSharedServerStateSource> source)
    : OVSharedDataManager(std::move(store), std::move(clientId)), source_(std::move(source))
{
}

OVSynchronizedSharedDataManager::~OVSynchronizedSharedDataManager()
{
    // The token is 0 until start() has run, so a manager that was never started has nothing to
    // remove.
    if (connectionObservation_) fnd::NotificationCenter::defaultCenter().remove(connectionObservation_);
}

std::shared_ptr<OVSynchronizedSharedDataManager> OVSynchronizedSharedDataManager::instance()
{
    // start() runs after construction because it takes a weak pointer to the manager, which needs
    // a shared_ptr that already owns it.
    return gShared.get([] {
        auto made = std::make_shared<OVSynchronizedSharedDataManager>();
        made->start();
        return made;
    });
}

void OVSynchronizedSharedDataManager::resetInstanceForTesting()
{
    gShared.take();
}

void OVSynchronizedSharedDataManager::start()
{
    // The observation token doubles as the "already started" mark, so a second call neither
    // observes twice nor adds the delegate twice.
    if (connectionObservation_) return;
    auto weak = weakSelf();
    // A manager with its own source is not added as a delegate here, so state changes must reach
    // it through direct calls of the ovManagerState methods.
    if (!source_) {
        // The manager state lives on the main thread; the first use of the shared manager may come from the
        // background queue.
        auto follow = [weak] {
            // The weak pointer lets the manager go away before the main thread gets here; then no
            // delegate is added.
            if (auto self = weak.lock()) OVManagerState::instance()->addDelegate(self);
        };
        if (fnd::RunLoop::isMainThread())
            follow();
        else
            ovPerformBlockOnMainThread(follow);
    }
    // The block holds the manager weakly; a strong pointer would keep it alive through its own
    // observation, and the destructor that removes the observation would not run.
    connectionObservation_ = fnd::NotificationCenter::defaultCenter().observe(
        kOVServerCurrentConnectionDidChange, nullptr, [weak](const fnd::Notification&) {
            if (auto self = weak.lock()) self->connectionDidChange();
        });
}

std::weak_ptr<OVSynchronizedSharedDataManager> OVSynchronizedSharedDataManager::weakSelf()
{
    // Throws std::bad_weak_ptr when no shared_ptr owns the object yet, so neither the constructor
    // nor code it calls may use this.
    return std::static_pointer_cast<OVSynchronizedSharedDataManager>(shared_from_this());
}

std::shared_ptr<OVSharedServerStateSource> OVSynchronizedSharedDataManager::source() const
{
    return source_ ? source_ : defaultSource();
}

// --- the switch ---

std::string OVSynchronizedSharedDataManager::userDefaultsKey() const
{
    // Connection "c1" with user "u7" gives "c1:u7"; a missing id is spelled "(null)", so the key
    // always has both halves.
    return connectionId(nullptr).value_or("(null)") + ":" + userId(nullptr).value_or("(null)");
}

bool OVSynchronizedSharedDataManager::synchronizationEnabled() const
{
    if (!valid()) return false;
    // A pair with no stored switch reads as off.
    return fnd::UserDefaults::standard().object(kUserDefaultsKey)[userDefaultsKey()].asBool(false);
}

void OVSynchronizedSharedDataManager::setSynchronizationEnabled(bool enabled)
{
    if (!valid()) return;
    // The veil goes up before the check starts and stays until doneCheckingState() hides it. Since
    // it already exists by then, pullResponse() reuses it however few entries arrive.
    if (enabled) {
        veil_ = std::make_shared<OVVeil>();
        veil_->setLabel("Importing Settings");
        veil_->setDescription("Getting list of changes from server...");
        veil_->show();
    } else {
        if (callHandle_) callHandle_->cancel();
        checkingState_ = false;
        // The new cycle number makes continuations of the running check fail stillChecking(),
        // including those whose transaction is already under way.
        endCycle();
    }
    auto& defaults = fnd::UserDefaults::standard();
    // One dictionary holds the switches of all pairs, so it is read, changed in one member and
    // written back whole. Writing only the current pair would lose the others.
    fnd::Value switches = defaults.object(kUserDefaultsKey);
    if (!switches.isDictionary()) switches = fnd::Value::dictionary();
    switches[userDefaultsKey()] = enabled;
    defaults.set(kUserDefaultsKey, std::move(switches));
    // Comes after the switch is stored, so that code run by the check and asking
    // synchronizationEnabled() already sees it on.
    if (enabled) checkSyncState();
}

// --- registrations ---

int32_t OVSynchronizedSharedDataManager::nextNotificationToken() { return gNextToken.fetch_add(1); }

// A registration with an empty type list matches no entry, and one without an item id matches
// entries of any item. The first-sync flag takes it out of entry matching altogether.
int32_t OVSynchronizedSharedDataManager::addRegistration(std::function<void()> block, std::vector<int32_t> types,
                                                         Id itemId, bool firstSync)
{
    auto registration = std::make_shared<OVSynchronizedSharedDataManagerNotification>();
    registration->block = std::move(block);
    registration->types = std::move(types);
    registration->itemId = std::move(itemId);
    registration->isFirstSyncNotification = firstSync;
    registration->token = nextNotificationToken();
    notifications_.push_back(registration);
    return registration->token;
}

int32_t OVSynchronizedSharedDataManager::registerHistoryChangeNotification(std::function<void()> block)
{
    return addRegistration(std::move(block),
                           {kEntryTypeHistory, kEntryTypeHistoryRemove, kEntryTypeHistoryClear, kEntryTypeVisited,
                            kEntryTypeVisitedRemove, kEntryTypeVisitedClear},
                           std::nullopt, false);
}

int32_t OVSynchronizedSharedDataManager::registerPlaybackEntryChangeNotification(std::function<void()> block)
{
    return addRegistration(std::move(block), {kEntryTypePlayed, kEntryTypeNew}, std::nullopt, false);
}

int32_t OVSynchronizedSharedDataManager::registerLastPosititonChangeNotification(std::function<void()> block)
{
    return addRegistration(std::move(block), {kEntryTypeLastPosition}, std::nullopt, false);
}

int32_t OVSynchronizedSharedDataManager::registerItemChangeNotification(std::function<void()> block, const Item& item)
{
    // With no item, or an item without a settings identifier, the item id stays empty and the
    // block runs for settings entries of any item.
    return addRegistration(std::move(block), {kEntryTypeItemSettings, kEntryTypeItemStreamSettings},
                           item ? item->identifierForSettings() : std::nullopt, false);
}

int32_t OVSynchronizedSharedDataManager::registerSortOptionsChangeNotification(std::function<void()> block,
                                                                               const std::string& folderItemId)
{
    return addRegistration(std::move(block), {kEntryTypeSortOptions}, folderItemId, false);
}

int32_t OVSynchronizedSharedDataManager::registerFirstSyncNotification(std::function<void()> block)
{
    // Once the first-sync round has fired, a block registered afterwards waits until the
    // connection has been lost and a later round fires.
    return addRegistration(std::move(block), {}, std::nullopt, true);
}

void OVSynchronizedSharedDataManager::unregisterNotification(int32_t token)
{
    // Allowed from inside a running block, because the firing loops walk a copy of the list. A
    // registration removed that way can still run in the round already going.
    std::erase_if(notifications_, [token](const auto& n) { return n->token == token; });
}

// --- manager-state delegate and other triggers ---

void OVSynchronizedSharedDataManager::ovManagerStateDidChangeValuesForKeys(const std::vector<std::string>& keys)
{
    if (std::find(keys.begin(), keys.end(), kSharedServerStateKey) == keys.end()) return;
    if (synchronizationEnabled()) {
        // A state change during a check may carry timestamps the check has already compared past,
        // so it is remembered and leads to a follow-up check.
        if (checkingState_)
            repeatCheckSyncState_ = true;
        else
            checkSyncState();
    } else {
        // With the switch off no check will run to release the first-sync blocks, so the arrival
        // of the server's state does it.
        fireFirstSyncNotification();
    }
}

void OVSynchronizedSharedDataManager::ovManagerStateDidConnect()
{
    if (synchronizationEnabled() && !checkingState_) checkSyncState();
}

void OVSynchronizedSharedDataManager::ovManagerStateDidDisconnect()
{
    checkingState_ = false;
    // The cycle ends before the call is cancelled, so whatever the cancelled call still reports
    // fails stillChecking() and cannot fire the first-sync blocks.
    endCycle();
    if (callHandle_) callHandle_->cancel();
}

void OVSynchronizedSharedDataManager::connectionDidChange()
{
    // Losing the connection re-arms the first-sync round; a change that leaves a current
    // connection in place keeps the flag as it is.
    if (!OVServer::currentConnection()) didFireFirstSyncNotification_ = false;
}

// Bumped both when a check starts and when it ends. From 0, the first check runs as 1, its end
// makes 2, and the next runs as 3. A late callback holding 1 is then refused although
// checkingState_ is true again.
void OVSynchronizedSharedDataManager::endCycle() { ++cycle_; }

void OVSynchronizedSharedDataManager::scheduleCheck()
{
    // Only a weak pointer waits in the queue. Several scheduled checks do no harm: one that finds
    // a check running just sets the repeat flag.
    auto weak = weakSelf();
    ovPerformBlockAfterDelay(
        [weak] {
            if (auto self = weak.lock()) self->checkSyncState();
        },
        0);
}

void OVSynchronizedSharedDataManager::didWriteEntry(const std::shared_ptr<OVSharedDataStoreEntry>&)
{
    auto weak = weakSelf();
    // Entries may be written on any thread, while the switch and the check state belong to the
    // main thread, so the tests are made there.
    ovPerformBlockOnMainThread([weak] {
        auto self = weak.lock();
        if (self && self->synchronizationEnabled() && self->valid()) self->scheduleCheck();
    });
}

uint64_t OVSynchronizedSharedDataManager::newEntryTimestamp()
{
    // With 1000 as the newest pushed timestamp, a clock at 990 or 1000 gives 1010, and a clock at
    // 1001 gives 1001. The result must lie above what was pushed, because the push compares
    // timestamps only and would pass over an entry stamped at or below the server's mark.
    const uint64_t now = OVSharedDataManager::newEntryTimestamp();
    const uint64_t reported = lastReportedTimestamp_.load();
    return now > reported ? now : reported + 10;
}

// --- the check cycle ---

void OVSynchronizedSharedDataManager::checkSyncState()
{
    if (checkingState_)
        repeatCheckSyncState_ = true;
    else
        checkSyncStatePull(true, true);
}

void OVSynchronizedSharedDataManager::checkSyncStatePull(bool pull, bool push)
{
    // Tested on each phase, not only at the start, since the user or connection can go away
    // between two answers.
    if (!valid()) {
        checkingState_ = false;
        endCycle();
        return;
    }
    // Later phases of the same check arrive with checkingState_ still true and keep their number;
    // a new one here would invalidate the callbacks already handed out.
    if (!checkingState_) endCycle();  // a new check
    checkingState_ = true;
    const uint64_t cycle = cycle_;
    auto weak = weakSelf();
    if (pull && push) {
        checkSyncPull([weak, cycle](bool called) {
            auto self = weak.lock();
            // When a call went out, its answer carries the check on through pullResponse(), so the
            // push starts here only if there was nothing to pull or no call was made.
            if (!self || called || !self->stillChecking(cycle)) return;
            self->checkSyncPush([weak, cycle](bool pushed) {
                auto self = weak.lock();
                if (self && !pushed && self->stillChecking(cycle)) self->doneCheckingState();
            });
        });
    } else if (pull || push) {
        auto done = [weak, cycle](bool called) {
            auto self = weak.lock();
            if (self && !called && self->stillChecking(cycle)) self->doneCheckingState();
        };
        if (pull)
            checkSyncPull(done);
        else
            checkSyncPush(done);
    } else {
        fnd::Console::log("This should not happen");
        checkingState_ = false;
        endCycle();
    }
}

// The state is nested by user and then by client, for example {"u1": {"a": 500, "b": 300}}, from
// which user "u1" gets {"a": 500, "b": 300}. Anything of another shape, or no user, gives null,
// and the pull then asks for nothing.
fnd::Value OVSynchronizedSharedDataManager::sharedServerSatate() const
{
    const fnd::Value state = source()->valueForKey(kSharedServerStateKey);
    const Id user = userId(nullptr);
    if (!state.isDictionary() || !user) return {};
    const fnd::Value& perClient = state[*user];
    return perClient.isDictionary() ? perClient : fnd::Value();
}

void OVSynchronizedSharedDataManager::checkSyncPull(std::function<void(bool called)> done)
{
    const Id user = userId(nullptr);
    const Id connection = connectionId(nullptr);
    const fnd::Value server = sharedServerSatate();
    const uint64_t cycle = cycle_;
    auto weak = weakSelf();
    // Filled by the transaction and read by its completion, so both share one object.
    auto from = std::make_shared<fnd::Value>(fnd::Value::dictionary());
    asyncTransaction(
        [=](OVSharedDataStoreTransaction& transaction) {
            if (!server.isDictionary()) return;
            for (const auto& [client, newest] : server.asDictionary()) {
                const uint64_t mark = transaction.getMaxTimestampForConnectionId(connection, user, client);
                // With the server at {"a": 500, "b": 300} and local marks of 400 and 300, only "a"
                // is asked for, from 400. This device's own client id is not left out, so its
                // entries are fetched too if the server holds newer ones than the local store.
                if (mark < newest.asUInt(0)) (*from)[client] = fnd::Value(mark);
            }
        },
        [=](bool) {
            ovPerformBlockOnMainThread([=] {
                auto self = weak.lock();
                if (!self) return;
                bool called = false;
                if (from->size() > 0 && self->stillChecking(cycle)) {
                    fnd::Value arguments = fnd::Value::dictionary();
                    arguments["userId"] = user ? fnd::Value(*user) : fnd::Value();
                    arguments["from"] = *from;
                    self->callHandle_ = OVServer::callMethod(
                        "getSharedDataEntries", arguments,
                        [weak, connection, cycle](const std::shared_ptr<OVCallResponse>& response) {
                            if (auto self = weak.lock())
                                self->pullResponse(response ? response->data() : fnd::Value(), connection, cycle);
                        },
                        [weak, cycle](const fnd::ErrorPtr& error, bool*) {
                            auto self = weak.lock();
                            if (!self) return;
                            fnd::Console::log("Error loading entries: " +
                                              (error ? error->localizedDescription() : std::string("(null)")));
                            // A failed call still finishes the check in the regular way, so
                            // first-sync blocks run and the veil goes down instead of waiting for
                            // an answer.
                            if (self->stillChecking(cycle)) self->doneCheckingState();
                        },
                        nullptr, kCallFlags);
                    // A null handle counts as no call, and the caller then moves on as if there
                    // had been nothing to pull.
                    called = self->callHandle_ != nullptr;
                }
                if (done) done(called);
            });
        });
}

void OVSynchronizedSharedDataManager::pullResponse(const fnd::Value& result, const Id& connectionId, uint64_t cycle)
{
    // The user may have switched off or disconnected while the call was out; its answer is then
    // dropped before anything is stored.
    if (!stillChecking(cycle)) return;
    if (!result.isArray()) {
        fnd::Console::log("Error loading entries: the answer is not a list of entries");
        doneCheckingState();
        return;
    }
    if (result.size() == 0) {
        checkSyncStatePull(false, true);
        return;
    }
    const size_t count = result.size();
    // 250 entries stay quiet and 251 raise the veil, unless enabling has already put one up.
    if (count > kVeilEntryThreshold && !veil_) {
        veil_ = std::make_shared<OVVeil>();
        veil_->setLabel("Importing Settings");
        veil_->show();
    }
    if (veil_) veil_->setDescription("Updating settings cache...");
    std::weak_ptr<OVVeil> veil = veil_;
    const bool showProgress = veil_ != nullptr;
    auto weak = weakSelf();
    auto written = std::make_shared<std::vector<std::shared_ptr<OVSharedDataStoreEntry>>>();
    asyncTransaction(
        [result, connectionId, written, showProgress, veil, count](OVSharedDataStoreTransaction& transaction) {
            size_t i = 0;
            for (const fnd::Value& object : result.asArray()) {
                // A member that is no entry object is passed over; the others still count.
                if (!object.isDictionary()) {
                    ++i;
                    continue;
                }
                auto entry = OVSharedDataStoreEntry::deJSONize(object);
                // The connection id is the one captured when the request was made, so the entries
                // are filed under the server that sent them even if the current connection has
                // changed.
                entry->setConnectionId(connectionId);
                // Only entries for which the write returns true are collected, and only those run
                // blocks later.
                if (transaction.writeEntry(*entry, false)) written->push_back(entry);
                // Every tenth entry reports, to spare the main thread: of 400 entries, number 0
                // gives 0, number 10 gives 0.025 and number 390 gives 0.975.
                if (showProgress && i % 10 == 0) {
                    const double progress = double(i) / double(count);
                    ovPerformBlockOnMainThread([veil, progress] {
                        if (auto v = veil.lock()) v->setProgress(progress);
                    });
                }
                ++i;
            }
        },
        [weak, written, cycle](bool committed) {
            ovPerformBlockOnMainThread([weak, written, cycle, committed] {
                auto self = weak.lock();
                if (!self) return;
                if (!committed) {
                    // Nothing of the pull was kept; the marks did not move, so the next check asks again.
                    fnd::Console::log("Error loading entries: they could not be stored");
                    if (self->stillChecking(cycle)) self->doneCheckingState();
                    return;
                }
                // Not tied to the cycle: the entries are stored, so their holders must hear of
                // them even if the check was ended meanwhile. The cycle is tested after the
                // blocks, since one of them may switch synchronisation off.
                for (const auto& entry : *written) self->fireNotificationsForEntry(entry);
                if (self->stillChecking(cycle)) self->checkSyncStatePull(false, true);
            });
        });
}

void OVSynchronizedSharedDataManager::checkSyncPush(std::function<void(bool called)> done)
{
    const Id user = userId(nullptr);
    const Id connection = connectionId(nullptr);
    const std::string client = clientId();
    const fnd::Value server = sharedServerSatate();
    const uint64_t cycle = cycle_;
    auto weak = weakSelf();
    auto entries = std::make_shared<fnd::Value>(fnd::Value::array());
    asyncTransaction(
        [=](OVSharedDataStoreTransaction& transaction) {
            ovPerformBlockOnMainThread([weak] {
                auto self = weak.lock();
                if (!self || !self->veil_) return;
                self->veil_->setLabel("Synchronizing Settings");
                self->veil_->setDescription("Reporting local settings to server...");
                self->veil_->setProgress(-1);
            });
            auto self = weak.lock();
            if (!self) return;
            const uint64_t mine = transaction.getMaxTimestampForConnectionId(connection, user, client);
            // A server with no number for this client counts as 0, so the whole local history
            // qualifies. With 400 there and 450 here the newer entries are sent; with equal marks
            // the list stays empty and no call is made.
            const uint64_t theirs = server[client].asUInt(0);
            if (!(theirs < mine)) return;
            for (const auto& entry : transaction.getEntriesForConnectionId(connection, user, Id(client), theirs)) {
                uint64_t reported = self->lastReportedTimestamp_.load();
                // Raises the mark to the largest timestamp seen and never lowers it. A failed
                // exchange reloads `reported`, so if another thread has moved it from 20 to 40, an
                // entry at 30 ends the loop. It happens before the call goes out, so entries
                // written during the save are already stamped above those being sent.
                while (entry->timestamp() > reported &&
                       !self->lastReportedTimestamp_.compare_exchange_weak(reported, entry->timestamp())) {
                }
                entries->append(entry->JSONize());
            }
        },
        [=](bool) {
            ovPerformBlockOnMainThread([=] {
                auto self = weak.lock();
                if (!self) return;
                bool called = false;
                if (entries->size() > 0 && self->stillChecking(cycle)) {
                    self->callHandle_ = OVServer::callMethod(
                        "saveSharedDataEntries", *entries,
                        [weak, cycle](const std::shared_ptr<OVCallResponse>& response) {
                            auto self = weak.lock();
                            if (!self || !self->stillChecking(cycle)) return;
                            const int64_t version =
                                response ? response->data()["managerStateVersion"].asInt(0) : 0;
                            // The next pull must see a state that includes this save. Against the
                            // older state, a push following that pull would find the same entries
                            // still unreported and send them again.
                            self->source()->registerBlockForVersionAtLeast(version, [weak, cycle](bool reached) {
                                auto self = weak.lock();
                                if (self && reached && self->stillChecking(cycle)) self->checkSyncStatePull(true, false);
                            });
                        },
                        [weak, cycle](const fnd::ErrorPtr&, bool*) {
                            auto self = weak.lock();
                            // The entries remain above the server's mark, so the next check offers
                            // them again.
                            if (self && self->stillChecking(cycle)) self->doneCheckingState();
                        },
                        nullptr, kCallFlags);
                    called = self->callHandle_ != nullptr;
                }
                if (done) done(called);
            });
        });
}

void OVSynchronizedSharedDataManager::doneCheckingState()
{
    if (checkingState_) {
        // Runs while checkingState_ is still true, so a block that requests a check only sets the
        // repeat flag, which is looked at just below. After the flag was cleared, the request
        // would start a nested check that the next lines would end.
        fireFirstSyncNotification();
        checkingState_ = false;
        endCycle();
        if (repeatCheckSyncState_) {
            repeatCheckSyncState_ = false;
            // Scheduled for a later turn, not called directly, so the current callbacks unwind
            // before the follow-up check begins.
            scheduleCheck();
        }
    }
    // Outside the test above, so a veil is taken down even when no check is marked as running.
    if (veil_) {
        veil_->hide();
        veil_.reset();
    }
}

void OVSynchronizedSharedDataManager::fireNotificationsForEntry(const std::shared_ptr<OVSharedDataStoreEntry>& entry)
{
    if (entry->type() == kEntryTypeItemStreamSettings || entry->type() == kEntryTypeItemSettings) {
        // An entry without an item id cannot be announced by the notification, yet it still goes
        // on to the registrations below.
        if (entry->itemId()) {
            fnd::Value info = fnd::Value::dictionary();
            info[OVSynchronizedSharedDataManagerItemIdKey] = *entry->itemId();
            fnd::NotificationCenter::defaultCenter().post(OVSynchronizedSharedDataManagerItemDidChangeNotification,
                                                          nullptr, std::move(info));
        } else {
            fnd::Console::log(
                "ItemId missing in itemStreamSettings or itemSettings entry. This should never happen!");
        }
    }
    // Blocks may register or unregister while the loop runs. The copy keeps the iteration valid
    // and holds each registration alive until its turn is over.
    const auto snapshot = notifications_;
    for (const auto& registration : snapshot) {
        if (registration->isFirstSyncNotification) continue;
        const auto& types = registration->types;
        if (std::find(types.begin(), types.end(), entry->type()) == types.end()) continue;
        // An entry without an item id does not match a registration that names one.
        if (registration->itemId && registration->itemId != entry->itemId()) continue;
        if (registration->block) registration->block();
    }
}

void OVSynchronizedSharedDataManager::fireFirstSyncNotification()
{
    // Returning while invalid leaves the flag unset, so a later call can still run the blocks.
    // Once set, it holds them back until connectionDidChange() clears it.
    if (!valid() || didFireFirstSyncNotification_) return;
    const auto snapshot = notifications_;
    for (const auto& registration : snapshot)
        if (registration->isFirstSyncNotification && registration->block) registration->block();
    didFireFirstSyncNotification_ = true;
}
