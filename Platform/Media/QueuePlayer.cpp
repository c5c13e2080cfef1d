/*
 * Keeps the queue, rate, sound and external playback state of a player under one mutex and passes
 * their effects on to the item at the head. Queue changes edit the list under the lock, release
 * it, then call setCurrent, which stops the old head, starts the new one and tells observers.
 * Notices about ended items and changed routes come back through the main run loop before they are
 * acted on. Items, observers and the rate hook are called with no lock held, since they may call
 * back into the player and the mutexes are not recursive.
 */
#include "Platform/Media/QueuePlayer.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/AudioTempo.h"

#include <algorithm>
#include <cmath>

namespace av {

namespace {

std::mutex gRateHookMutex;
QueuePlayer::RateReadHook gRateHook;

// Queues the block even when called on the main thread, so it does not run inside the caller.
void onMain(std::function<void()> block)
{
    fnd::RunLoop::main().perform(std::move(block), {fnd::kCommonRunLoopModes});
}

}  // namespace

// Guarded by `mutex`. The helpers below don't lock: the caller holds the mutex, or is the only one
// that can reach the player, as while it is made or destroyed. `items` holds no null and no item
// twice.
struct QueuePlayer::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<PlayerItem>> items;  // the current item first
    float rate = 0;
    PlayerActionAtItemEnd action = PlayerActionAtItemEnd::Advance;
    bool muted = false;
    float volume = 1;
    bool allowsExternal = true;
    bool usesWhileExternalScreen = false;
    bool externalActive = false;
    fnd::NotificationCenter::Token endToken = 0;
    fnd::NotificationCenter::Token routeToken = 0;

    std::shared_ptr<PlayerItem> current() const { return items.empty() ? nullptr : items.front(); }
    // Muting leaves `volume` alone: at volume 0.8 the gain is 0 while muted and 0.8 again
    // afterwards.
    float gain() const { return muted ? 0.0f : volume; }
    // Whether the picture leaves the device on `route` (guarded by mutex).
    bool externalOn(const Route& route) const
    {
        return allowsExternal &&
               (route.isWireless() || (route.portType == kAudioSessionPortHDMI && usesWhileExternalScreen));
    }
    bool contains(const std::shared_ptr<PlayerItem>& item) const
    {
        return std::find(items.begin(), items.end(), item) != items.end();
    }
};

void QueuePlayer::setRateReadHook(RateReadHook hook)
{
    // The reset hook is registered once, however often a rate hook is set.
    static std::once_flag reset;
    std::call_once(reset, [] {
        fnd::RunLoop::addMainResetHook([] {
            std::lock_guard lock(gRateHookMutex);
            gRateHook = nullptr;
        });
    });
    std::lock_guard lock(gRateHookMutex);
    gRateHook = std::move(hook);
}

std::shared_ptr<QueuePlayer> QueuePlayer::make(std::vector<std::shared_ptr<PlayerItem>> items)
{
    // Two steps, because start needs shared_from_this, which works only once a shared_ptr owns the
    // player. The constructor is private, so make_shared can't be used.
    std::shared_ptr<QueuePlayer> player(new QueuePlayer());
    player->start(std::move(items));
    return player;
}

QueuePlayer::QueuePlayer() : state_(std::make_unique<State>()) {}

// Nulls and repeats are dropped: {a, null, a, b} gives the queue a, b. The first external playback
// state is set without a notice, as nobody can observe the player yet.
void QueuePlayer::start(std::vector<std::shared_ptr<PlayerItem>> items)
{
    for (auto& item : items)
        if (item && !state_->contains(item)) state_->items.push_back(item);
    state_->externalActive = state_->externalOn(AudioSession::shared()->pickedRoute());

    // The observers hold the player weakly; a strong reference would keep it alive for as long as
    // they are registered.
    std::weak_ptr<QueuePlayer> weak = std::static_pointer_cast<QueuePlayer>(shared_from_this());
    auto& center = fnd::NotificationCenter::defaultCenter();
    // The end is acted on a turn later, so that every observer of the notice still sees the
    // ended item as the current one.
    state_->endToken = center.observe(kPlayerItemDidPlayToEndTimeNotification, nullptr, [weak](const fnd::Notification& n) {
        auto item = std::dynamic_pointer_cast<PlayerItem>(n.object);
        if (!item) return;
        // The block owns the item, so it still exists when itemDidPlayToEnd compares it with the
        // head a turn later.
        onMain([weak, item] {
            if (auto self = weak.lock()) self->itemDidPlayToEnd(item);
        });
    });
    state_->routeToken = center.observe(kAudioSessionRouteChangeNotification, nullptr, [weak](const fnd::Notification&) {
        onMain([weak] {
            if (auto self = weak.lock()) self->updateExternalPlayback();
        });
    });
}

QueuePlayer::~QueuePlayer()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.remove(state_->endToken);
    center.remove(state_->routeToken);
    // The item may have other owners and outlive the player, so it is stopped here.
    if (auto item = state_->current()) {
        item->setRate(0);
        item->logStatisticsOnce();
    }
}

// True means the call was moved to the main thread and the caller must return at once; false means
// it is already there and goes on. The block owns the player until it has run.
bool QueuePlayer::onMainOrMoved(std::function<void(QueuePlayer&)> call)
{
    if (fnd::RunLoop::isMainThread()) return false;
    auto self = std::static_pointer_cast<QueuePlayer>(shared_from_this());
    onMain([self, call = std::move(call)] { call(*self); });
    return true;
}

// --- the queue ---------------------------------------------------------------------------

std::vector<std::shared_ptr<PlayerItem>> QueuePlayer::items() const
{
    std::lock_guard lock(state_->mutex);
    return state_->items;
}

std::shared_ptr<PlayerItem> QueuePlayer::currentItem() const
{
    std::lock_guard lock(state_->mutex);
    return state_->current();
}

bool QueuePlayer::canInsertItem(const std::shared_ptr<PlayerItem>& item, const std::shared_ptr<PlayerItem>& after) const
{
    std::lock_guard lock(state_->mutex);
    return item && !state_->contains(item) && (!after || state_->contains(after));
}

void QueuePlayer::insertItem(std::shared_ptr<PlayerItem> item, const std::shared_ptr<PlayerItem>& after)
{
    if (onMainOrMoved([item, after](QueuePlayer& p) { p.insertItem(item, after); })) return;
    // Checked on the main thread, after any move, so it judges the queue as it is now. The lock is
    // released before the insertion below, but the queue changes only on this thread, so the
    // answer still holds.
    if (!canInsertItem(item, after)) return;
    bool becameCurrent;
    {
        std::lock_guard lock(state_->mutex);
        auto& items = state_->items;
        // `after` is known to be in the queue, so find doesn't return end() and adding 1 is valid.
        // With a, c in the queue, inserting b after a gives a, b, c.
        auto at = after ? std::find(items.begin(), items.end(), after) + 1 : items.end();
        items.insert(at, item);
        // A size of 1 after the insertion means that the queue was empty before.
        becameCurrent = items.size() == 1;
    }
    if (becameCurrent) setCurrent(nullptr);
}

void QueuePlayer::removeItem(const std::shared_ptr<PlayerItem>& item)
{
    if (onMainOrMoved([item](QueuePlayer& p) { p.removeItem(item); })) return;
    bool wasCurrent;
    {
        std::lock_guard lock(state_->mutex);
        auto& items = state_->items;
        auto it = std::find(items.begin(), items.end(), item);
        if (it == items.end()) return;
        // Compared before erase, which invalidates the iterator.
        wasCurrent = it == items.begin();
        items.erase(it);
    }
    if (wasCurrent) setCurrent(item);
}

void QueuePlayer::removeAllItems()
{
    if (onMainOrMoved([](QueuePlayer& p) { p.removeAllItems(); })) return;
    std::shared_ptr<PlayerItem> old;
    {
        std::lock_guard lock(state_->mutex);
        old = state_->current();
        state_->items.clear();
    }
    if (old) setCurrent(old);
}

// The player's rate is kept, even when this empties the queue: at rate 1, an item inserted later
// starts playing at once.
void QueuePlayer::advanceToNextItem()
{
    if (onMainOrMoved([](QueuePlayer& p) { p.advanceToNextItem(); })) return;
    std::shared_ptr<PlayerItem> old;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->items.empty()) return;
        old = state_->items.front();
        state_->items.erase(state_->items.begin());
    }
    setCurrent(old);
}

void QueuePlayer::replaceCurrentItemWithPlayerItem(std::shared_ptr<PlayerItem> item)
{
    if (onMainOrMoved([item](QueuePlayer& p) { p.replaceCurrentItemWithPlayerItem(item); })) return;
    if (!item) {
        removeAllItems();
        return;
    }
    std::shared_ptr<PlayerItem> old;
    {
        std::lock_guard lock(state_->mutex);
        auto& items = state_->items;
        old = state_->current();
        if (old == item) return;
        // An item already waiting is taken out first, so that it isn't in the queue twice:
        // replacing the head of a, b, c with c gives c, b. Removing it after writing the head
        // would erase the new head too.
        items.erase(std::remove(items.begin(), items.end(), item), items.end());
        if (items.empty()) items.push_back(item);
        else items.front() = item;
    }
    setCurrent(old);
}

// Called after the queue changed its head: `old` was the current item before.
void QueuePlayer::setCurrent(std::shared_ptr<PlayerItem> old)
{
    // An observer may drop the last reference to this player while it is told.
    auto keep = shared_from_this();
    // Head, rate and gain are read under one lock so that they belong together.
    std::shared_ptr<PlayerItem> now;
    float rate, gain;
    {
        std::lock_guard lock(state_->mutex);
        now = state_->current();
        rate = state_->rate;
        gain = state_->gain();
    }
    if (old == now) return;
    // The gain is set before the rate, so the item doesn't start at a wrong volume. The old item
    // is stopped in between, before the new one starts.
    if (now) now->setVolume(gain);
    if (old) {
        old->setRate(0);
        old->logStatisticsOnce();
        // A seek of the item that was current is interrupted by the change.
        old->cancelPendingSeeks();
    }
    if (now) now->setRate(rate);
    didChangeValueForKey(kQueuePlayerCurrentItemKey, old, now);
}

// Acts on the end only if the item is still the head.
void QueuePlayer::itemDidPlayToEnd(const std::shared_ptr<PlayerItem>& item)
{
    PlayerActionAtItemEnd action;
    {
        std::lock_guard lock(state_->mutex);
        // The queue may have changed in the turn since the notice. Without this check, the end of
        // an item already replaced would advance past its successor.
        if (state_->current() != item) return;
        action = state_->action;
    }
    // Needed here because Pause and None keep the item current and never reach setCurrent. With
    // Advance, setCurrent asks again, and the item logs only once.
    item->logStatisticsOnce();
    switch (action) {
    case PlayerActionAtItemEnd::Advance:
        advanceToNextItem();
        break;
    case PlayerActionAtItemEnd::Pause:
        pause();
        break;
    case PlayerActionAtItemEnd::None:
        break;
    }
}

// --- playback ----------------------------------------------------------------------------

float QueuePlayer::hookedRate(float real) const
{
    // The hook is copied and called outside the lock, so it may itself set or remove the hook. It
    // should use the rate it is given: calling rate() on the player would enter the hook again.
    RateReadHook hook;
    {
        std::lock_guard lock(gRateHookMutex);
        hook = gRateHook;
    }
    return hook ? hook(*this, real) : real;
}

float QueuePlayer::rate() const
{
    float real;
    {
        std::lock_guard lock(state_->mutex);
        real = state_->rate;
    }
    return hookedRate(real);
}

static_assert(QueuePlayer::kMinimumRate >= AudioTempo::kMinTempo, "the slowest rate is still heard");

void QueuePlayer::setRate(float rate)
{
    // NaN must be refused here: it passes every comparison below as false, and clamp would hand it
    // on.
    if (std::isnan(rate) || rate < 0) return;
    // 0.05 becomes 0.1 and 8 becomes 4, while 0 stays 0 and pauses. Clamping comes before the
    // comparison with the old rate, so asking for 8 at rate 4 changes and announces nothing.
    if (rate > 0) rate = std::clamp(rate, kMinimumRate, kMaximumRate);
    if (onMainOrMoved([rate](QueuePlayer& p) { p.setRate(rate); })) return;
    float old;
    std::shared_ptr<PlayerItem> current;
    {
        std::lock_guard lock(state_->mutex);
        old = state_->rate;
        if (old == rate) return;
        state_->rate = rate;
        current = state_->current();
    }
    if (current) current->setRate(rate);
    announceRate(old);
}

// Takes the real old rate and passes it through the hook as it is now, so both values told to
// observers are seen through the hook. The new one is read afresh.
void QueuePlayer::announceRate(float realOld)
{
    auto keep = shared_from_this();
    didChangeValueForKey(kQueuePlayerRateKey, hookedRate(realOld), rate());
}

Time QueuePlayer::currentTime() const
{
    auto current = currentItem();
    return current ? current->currentTime() : Time::invalid();
}

PlayerActionAtItemEnd QueuePlayer::actionAtItemEnd() const
{
    std::lock_guard lock(state_->mutex);
    return state_->action;
}

void QueuePlayer::setActionAtItemEnd(PlayerActionAtItemEnd action)
{
    std::lock_guard lock(state_->mutex);
    // Read only when an end is handled, so a change made before that turn still counts for it.
    state_->action = action;
}

void QueuePlayer::seekToTime(Time time, Time toleranceBefore, Time toleranceAfter, std::function<void(bool)> completion)
{
    auto current = currentItem();
    if (!current) {
        // Even the immediate failure is answered through the run loop, so the completion doesn't
        // run inside this call.
        if (completion) onMain([completion] { completion(false); });
        return;
    }
    current->seekToTime(time, toleranceBefore, toleranceAfter, std::move(completion));
}

void QueuePlayer::seekToTime(Time time, std::function<void(bool)> completion)
{
    seekToTime(time, Time::positiveInfinity(), Time::positiveInfinity(), std::move(completion));
}

void QueuePlayer::cancelPendingSeeks()
{
    if (auto current = currentItem()) current->cancelPendingSeeks();
}

bool QueuePlayer::isMuted() const
{
    std::lock_guard lock(state_->mutex);
    return state_->muted;
}

// Takes effect from the calling thread, without a move to the main thread. With no current item
// only the flag is stored, and setCurrent applies the gain to the next one.
void QueuePlayer::setMuted(bool muted)
{
    std::shared_ptr<PlayerItem> current;
    float gain;
    {
        std::lock_guard lock(state_->mutex);
        state_->muted = muted;
        current = state_->current();
        gain = state_->gain();
    }
    if (current) current->setVolume(gain);
}

float QueuePlayer::volume() const
{
    std::lock_guard lock(state_->mutex);
    return state_->volume;
}

void QueuePlayer::setVolume(float volume)
{
    if (std::isnan(volume)) return;
    std::shared_ptr<PlayerItem> current;
    float gain;
    {
        std::lock_guard lock(state_->mutex);
        // 1.5 is stored as 1 and -1 as 0. While muted the new volume is kept, but the item still
        // gets a gain of 0.
        state_->volume = std::clamp(volume, 0.0f, 1.0f);
        current = state_->current();
        gain = state_->gain();
    }
    if (current) current->setVolume(gain);
}

// --- external playback -------------------------------------------------------------------

bool QueuePlayer::allowsExternalPlayback() const
{
    std::lock_guard lock(state_->mutex);
    return state_->allowsExternal;
}

void QueuePlayer::setAllowsExternalPlayback(bool allows)
{
    if (onMainOrMoved([allows](QueuePlayer& p) { p.setAllowsExternalPlayback(allows); })) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->allowsExternal = allows;
    }
    updateExternalPlayback();
}

bool QueuePlayer::usesExternalPlaybackWhileExternalScreenIsActive() const
{
    std::lock_guard lock(state_->mutex);
    return state_->usesWhileExternalScreen;
}

void QueuePlayer::setUsesExternalPlaybackWhileExternalScreenIsActive(bool uses)
{
    if (onMainOrMoved([uses](QueuePlayer& p) { p.setUsesExternalPlaybackWhileExternalScreenIsActive(uses); })) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->usesWhileExternalScreen = uses;
    }
    updateExternalPlayback();
}

bool QueuePlayer::isExternalPlaybackActive() const
{
    std::lock_guard lock(state_->mutex);
    return state_->externalActive;
}

// Works out the state anew from the picked route and the two flags, so each caller changes its
// input first. Observers are told only when the result differs: allowing external playback on the
// built-in speaker tells them nothing.
void QueuePlayer::updateExternalPlayback()
{
    // Asked for before the lock is taken, so the session isn't called with the player's mutex
    // held.
    Route route = AudioSession::shared()->pickedRoute();
    bool old, now;
    {
        std::lock_guard lock(state_->mutex);
        old = state_->externalActive;
        now = state_->externalOn(route);
        if (old == now) return;
        state_->externalActive = now;
    }
    // As in setCurrent, an observer may let go of the last reference to the player.
    auto keep = shared_from_this();
    didChangeValueForKey(kQueuePlayerExternalPlaybackActiveKey, old, now);
}

}  // namespace av
