/*
 * Plays items one after another through a platform queue player, which is created when an item is
 * added and destroyed when no next item becomes current. An added item is pending while its
 * segment is prepared and its asset loads, then queued, and becomes current when the platform
 * player announces it; items that arrive while one is current, or are of another type, wait for
 * the next platform player. Platform callbacks hold weak references and hop to the main thread
 * before touching state. Stopping raises a generation number, by which late results of the stopped
 * run are recognised and dropped. The reported time comes from a seek in progress, else from a
 * scan position, else from the platform clock. A one-second timer, rearmed while a platform player
 * exists, saves the position, retries the stream selection and checks the start offset.
 */
#include "Source/playback/OVAVPlayer.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/Route.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Event.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/core/OVBlockObservation.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVObservedValue.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVAVPlayerSeek.h"
#include "Source/playback/OVExternalScreenRoute.h"
#include "Source/playback/OVPlayerErrorHandler.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/playback/OVPlayerSubtitleFix.h"
#include "Source/ui-framework/OVRootUIViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

// Guards gSubtitleStyle, which is one value for the whole process and not one per player. Writers
// build the style first and hold the lock for the assignment alone; readers copy it out.
std::mutex gStyleMutex;
// Empty until updateSubtitleStyleForItem has run once with soft subtitles supported.
std::optional<OVSubtitleStyle> gSubtitleStyle;

// The pointer form of any_cast gives null instead of throwing, so an empty value (no item before
// or after a change) and a value of another type both come back as nullptr. The type must match
// exactly: a shared_ptr to a derived class is not found.
template <class T>
std::shared_ptr<T> objectOf(const fnd::Any& value)
{
    if (auto* p = std::any_cast<std::shared_ptr<T>>(&value)) return *p;
    return nullptr;
}

// The format may use up to two floating-point conversions; an argument the format does not use is
// ignored. Text beyond 255 characters is cut off.
void logLine(const char* format, double a = 0, double b = 0)
{
    char buf[256];
    snprintf(buf, sizeof buf, format, a, b);
    fnd::Console::log(buf);
}

uint32_t packARGB(const std::array<double, 4>& components)
{
    uint32_t packed = 0;
    for (double c : components) {
        // Clamping keeps each value within its own eight bits; a larger one would spill into the
        // component before it. lround has no defined result for NaN or infinity, so those become
        // 0.
        double v = std::isfinite(c) ? std::clamp(c, 0.0, 1.0) : 0.0;
        packed = (packed << 8) | uint32_t(std::lround(v * 255.0));
    }
    return packed;
}

// Compares pointers: two records of the same video are different entries.
bool contains(const std::vector<std::shared_ptr<OVPlayerItem>>& list, const std::shared_ptr<OVPlayerItem>& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// --- creation -----------------------------------------------------------------------------------

OVAVPlayer::OVAVPlayer() = default;

// Two steps, because setUp asks for self() to make weak references, and that needs an object
// already owned by a shared_ptr.
std::shared_ptr<OVAVPlayer> OVAVPlayer::make()
{
    std::shared_ptr<OVAVPlayer> player(new OVAVPlayer());
    player->setUp();
    return player;
}

void OVAVPlayer::setUp()
{
    // The observers below get a weak reference, so registering them does not keep the player
    // alive. The tokens are kept so that the destructor can remove them.
    std::weak_ptr<OVAVPlayer> weak = self();
    auto& center = fnd::NotificationCenter::defaultCenter();
    notificationTokens_.push_back(center.observe(OVRemoteControlEventNotification, nullptr, [weak](const fnd::Notification& n) {
        if (auto s = weak.lock()) s->remoteControlEventNotification(n);
    }));
    // Registered without a particular sender, so the ends of other players' items arrive here too;
    // didPlayToItemEnd sorts them out.
    notificationTokens_.push_back(center.observe(av::kPlayerItemDidPlayToEndTimeNotification, nullptr,
                                                 [weak](const fnd::Notification& n) {
                                                     if (auto s = weak.lock()) s->didPlayToItemEnd(n);
                                                 }));
    notificationTokens_.push_back(center.observe(OVGlobalSettingsDidChangeNotification, nullptr, [weak](const fnd::Notification&) {
        if (auto s = weak.lock()) s->globalSettingsDidChange();
    }));
    // The player's own subtitle layer shows cues in the application's style from now on.
    OVPlayerSubtitleFix::initialize();
    // A screen on a cable becomes an HDMI route, which the platform player then plays through.
    screenRoute_ = OVExternalScreenRoute::make();
    // Both rates start at 1: playbackRate_ is the speed used when not paused, previousPlayerRate_
    // the one that the next platform player starts with.
    ovSetObservedValue(*this, "playbackRate", playbackRate_, 1.0f);
    previousPlayerRate_ = playbackRate_;
}

OVAVPlayer::~OVAVPlayer()
{
    // Callbacks still on their way hold weak references and find nothing to lock, so cancelling
    // here is about not leaving timers and observers behind.
    for (auto token : notificationTokens_) fnd::NotificationCenter::defaultCenter().remove(token);
    if (tick_) tick_->cancel();
    for (auto& t : trickModeTimers_) t->cancel();
    if (currentPlayer_) ovRemoveAllObservers(currentPlayer_);
}

// --- external playback --------------------------------------------------------------------------

bool OVAVPlayer::externalPlaybackThroughHDMI() const
{
    // Judged by the last output of the route: anything other than AirPlay counts as HDMI while
    // external playback is active, and so does a route without outputs.
    if (!externalPlaybackActive_) return false;
    auto outputs = av::AudioSession::shared()->currentRoute().outputs;
    return outputs.empty() || outputs.back().portType != av::kAudioSessionPortAirPlay;
}

// The platform player's own answer at this moment. externalPlaybackActive_ is the copy that the
// rest of the class reads, and externalPlaybackChanged brings it up to date.
bool OVAVPlayer::externalPlaybackActiveOfPlayer() const
{
    return currentPlayer_ && currentPlayer_->isExternalPlaybackActive();
}

// Keeps the screen awake while the rate is above 0. idleTimerDisabled_ remembers what this player
// asked for, so the application is told on changes only, and the timer is not switched back on by
// a player that never switched it off.
void OVAVPlayer::checkIdleTimer()
{
    auto app = ui::Application::shared();
    if (currentPlayer_ && currentPlayer_->rate() > 0) {
        if (!idleTimerDisabled_) {
            if (app) app->setIdleTimerDisabled(true);
            idleTimerDisabled_ = true;
        }
    } else if (idleTimerDisabled_) {
        if (app) app->setIdleTimerDisabled(false);
        idleTimerDisabled_ = false;
    }
}

void OVAVPlayer::externalPlaybackChanged()
{
    bool active = externalPlaybackActiveOfPlayer();
    // Reached from the observer and from configureExternalPlayback, often with nothing new; the
    // early return spares the item a needless new stream selection.
    if (active == externalPlaybackActive_) return;
    setExternalPlaybackActive(active);
    // Which streams can be applied depends on where the picture plays, so the selection is marked
    // for another pass, which the next tick makes.
    if (currentItem_) currentItem_->setMediaSelectionDirty(true);
    checkIdleTimer();
    updateSubtitleStyleForItem(currentItem_);
}

// Needs a current platform player. createPlayer calls this before it registers its observers, so
// the last line fetches the starting state that no observer would report.
void OVAVPlayer::configureExternalPlayback()
{
    currentPlayer_->setAllowsExternalPlayback(true);
    currentPlayer_->setUsesExternalPlaybackWhileExternalScreenIsActive(true);
    externalPlaybackChanged();
}

// The name of the last output if it is AirPlay, HDMI or car audio; for any other port, or without
// outputs, there is no name to show.
std::optional<std::string> OVAVPlayer::routeName()
{
    auto outputs = av::AudioSession::shared()->currentRoute().outputs;
    if (outputs.empty()) return std::nullopt;
    const auto& port = outputs.back();
    if (port.portType == av::kAudioSessionPortAirPlay || port.portType == av::kAudioSessionPortHDMI ||
        port.portType == av::kAudioSessionPortCarAudio)
        return port.portName;
    return std::nullopt;
}

// --- the platform player ------------------------------------------------------------------------

av::Time OVAVPlayer::platformCurrentTime() const
{
    // Without a platform player the time is invalid, so callers test isNumeric() before they use
    // its seconds.
    return currentPlayer_ ? currentPlayer_->currentTime() : av::Time::invalid();
}

// The completion also runs when there is nothing to seek: with false, and before this returns.
void OVAVPlayer::seekPlatformPlayer(av::Time target, av::Time toleranceBefore, av::Time toleranceAfter,
                                    std::function<void(bool)> completion)
{
    if (!currentPlayer_) {
        if (completion) completion(false);
        return;
    }
    currentPlayer_->seekToTime(target, toleranceBefore, toleranceAfter, std::move(completion));
}

// Does nothing without a platform player. A rate meant for the next one goes into
// previousPlayerRate_, as setPaused does.
void OVAVPlayer::setPlayerRate(float rate)
{
    if (currentPlayer_) currentPlayer_->setRate(rate);
}

void OVAVPlayer::createPlayer()
{
    // The tick runs while a platform player exists: an idle facade wakes nobody.
    armTick();
    // Becomes currentPlayer_ before anything below, since configureExternalPlayback, the observers
    // and setPlayerRate all work on that member.
    setCurrentPlayer(av::QueuePlayer::make());
    configureExternalPlayback();

    std::weak_ptr<OVAVPlayer> weak = self();
    // Drives the class from item to item: insertion, advancing and emptying the player all show up
    // as a change of its current item.
    ovAddObserverForKeyPath(currentPlayer_, av::kQueuePlayerCurrentItemKey, [weak](fnd::Object*, const fnd::Change& change) {
        auto from = objectOf<av::PlayerItem>(change.oldValue);
        auto to = objectOf<av::PlayerItem>(change.newValue);
        // Holds the old and the new platform item strongly, so both still exist when the handler
        // runs later on the main thread.
        auto handle = [weak, from, to] {
            if (auto s = weak.lock()) s->playerCurrentItemChangedFrom(from, to);
        };
        if (fnd::RunLoop::isMainThread()) handle();
        else {
            fnd::Console::log("Current item did change on background thread. This should not happen!");
            ovPerformBlockOnMainThread(handle, true, true);
        }
    });
    ovAddObserverForKeyPath(currentPlayer_, av::kQueuePlayerExternalPlaybackActiveKey, [weak](fnd::Object*, const fnd::Change&) {
        ovPerformBlockOnMainThread([weak] {
            if (auto s = weak.lock()) s->externalPlaybackChanged();
        }, true, fnd::RunLoop::isMainThread());
    });
    // Rate changes made by the platform itself arrive here as well as those made by this class, so
    // the controls and the idle timer follow the real rate.
    ovAddObserverForKeyPath(currentPlayer_, av::kQueuePlayerRateKey, [weak](fnd::Object*, const fnd::Change&) {
        auto handle = [weak] {
            auto s = weak.lock();
            if (!s) return;
            if (s->currentPlayer_) s->requestUpdateUserInterface();
            s->checkIdleTimer();
        };
        if (fnd::RunLoop::isMainThread()) handle();
        else ovPerformBlockOnMainThread(handle);
    });

    // Seek times held from an earlier platform player would otherwise keep back the first
    // interface updates of this one.
    ignoreCurrentTimeNotificationForTimes_.reset();
    // 0 means that the run has no type yet: addItem accepts any item until addItemInternal has set
    // the type.
    itemType_ = 0;
    currentPlayer_->setActionAtItemEnd(actionAtItemEnd());
    // Carries the speed, or the pause, over from the platform player before it: destroyPlayer
    // saved that rate, and setPaused may have changed it while there was no player.
    setPlayerRate(previousPlayerRate_);
    updateDelegateInterface();
    // -1 stands for no scan position. currentTime() reports tmCurrentTime_ whenever it is 0 or
    // more, so 0 here would freeze the reported time at the start.
    tmCurrentTime_ = -1;
    tmIncrementTime_ = 0;
    if (auto app = ui::Application::shared()) app->beginReceivingRemoteControlEvents();
    if (auto root = OVRootUIViewController::instance()) root->becomeFirstResponder();
}

// The platform player goes on to the next item by itself only if automatic playback is on and
// nobody has asked to hold the next item back.
av::PlayerActionAtItemEnd OVAVPlayer::actionAtItemEnd() const
{
    if (postponePlaybackOfNextItem_ || !OVGlobalSettings::settings()->autoPlayNextVideo())
        return av::PlayerActionAtItemEnd::Pause;
    return av::PlayerActionAtItemEnd::Advance;
}

void OVAVPlayer::setPostponePlaybackOfNextItem(bool postpone)
{
    bool was = postponePlaybackOfNextItem_;
    postponePlaybackOfNextItem_ = postpone;
    if (currentPlayer_) currentPlayer_->setActionAtItemEnd(actionAtItemEnd());
    // An item that ended during the hold left the platform player paused at its end, and no second
    // end notice will come. Lifting the hold therefore has to advance here; if the item is still
    // playing, the new end action is enough.
    if (was && !postpone && didPlayToItemEnd_) advanceToNextItem();
}

// Ends the platform player but not the run: items waiting for another type get a fresh one through
// addItem. Harmless to call without a player.
void OVAVPlayer::destroyPlayer()
{
    setPresentationSize({0, 0});
    if (currentPlayer_) {
        auto player = currentPlayer_;
        // Read before the player is emptied, so that createPlayer can go on at the same rate.
        previousPlayerRate_ = player->rate();
        // Observations go first, so emptying the player tells nobody.
        ovRemoveAllObservers(player);
        player->removeAllItems();
        setCurrentPlayer(nullptr);
        if (auto app = ui::Application::shared()) app->endReceivingRemoteControlEvents();
        if (auto root = OVRootUIViewController::instance(); root && root->isFirstResponder()) root->resignFirstResponder();
    }
    // The rate observer is gone by now, so nobody else would let the screen sleep again.
    checkIdleTimer();
}

void OVAVPlayer::advanceToNextItem()
{
    if (!currentPlayer_) return;
    // Advancing past the last item of a run ends this platform player at once (the next record
    // is of another type and gets a player of its own): hold it across the call.
    auto player = currentPlayer_;
    player->advanceToNextItem();
    // Skipped when the call above ended this player or put another in its place.
    if (currentPlayer_ == player) player->setRate(player->rate());
}

// --- remote control -------------------------------------------------------------------------------

void OVAVPlayer::showControls()
{
    if (auto d = delegate_.lock()) d->ovAVPlayerDelegateShowControls(*this);
}

void OVAVPlayer::remoteControlEventNotification(const fnd::Notification& notification)
{
    // A notice that carries no event object is ignored.
    auto event = std::dynamic_pointer_cast<ui::Event>(notification.object);
    if (!event) return;
    switch (event->subtype()) {
    case ui::Event::RemoteControlPlay:
        showControls();
        setPaused(false);
        break;
    case ui::Event::RemoteControlPause:
        showControls();
        setPaused(true);
        break;
    case ui::Event::RemoteControlStop:
        // Tells the data source but not the delegate, unlike stopAndNotifyDelegate.
        stop();
        break;
    case ui::Event::RemoteControlTogglePlayPause:
        showControls();
        setPaused(!paused());
        break;
    case ui::Event::RemoteControlNextTrack: {
        // Skips 30 seconds ahead, but not past the end: at 100 of 120 seconds the target would be
        // 130, so nothing happens.
        float to = currentTime() + 30.0f;
        if (to < duration()) seekTo(to, nullptr, false);
        break;
    }
    case ui::Event::RemoteControlPreviousTrack: {
        // The same backwards, with no clamping to the start: at 20 seconds the target would be -10
        // and the press is ignored, while at 30 it goes to 0.
        float to = currentTime() - 30.0f;
        if (to >= 0) seekTo(to, nullptr, false);
        break;
    }
    case ui::Event::RemoteControlBeginSeekingBackward:
        // Direction 1 is backward and 0 is forward, here and in all the trick mode code.
        beginTrickMode(1);
        break;
    case ui::Event::RemoteControlBeginSeekingForward:
        beginTrickMode(0);
        break;
    case ui::Event::RemoteControlEndSeekingBackward:
    case ui::Event::RemoteControlEndSeekingForward:
        endTrickMode();
        break;
    default:
        break;
    }
}

// --- interface updates ----------------------------------------------------------------------------

void OVAVPlayer::updateDelegateInterface()
{
    if (auto d = delegate_.lock()) d->ovAVPlayerDelegateUpdateUserInterface(*this);
}

void OVAVPlayer::requestUpdateUserInterface()
{
    // Around a seek during external playback the reported time jumps back and forth: hold the
    // controls until it is near neither end of the jump.
    if (externalPlaybackActive_ && ignoreCurrentTimeNotificationForTimes_) {
        // seekTo stored the time before the seek and its target. For a seek from 100 to 200, a
        // reported 100.4 or 199.5 is held back, while 202 is near neither, so the list is dropped
        // and updates flow again.
        float now = currentTime();
        for (float held : *ignoreCurrentTimeNotificationForTimes_)
            if (held >= 0 && std::fabs(now - held) < 1.0f) return;
    }
    ignoreCurrentTimeNotificationForTimes_.reset();
    updateDelegateInterface();
}

// Works for the current item only: a queued item may announce its size early, and that must not
// change the picture on show.
void OVAVPlayer::updatePresentationSizeFrom(const std::shared_ptr<OVPlayerItem>& item)
{
    if (!item || item != currentItem_) return;
    // A picture size for the current item counts as a sign that it is playing, so an end noted
    // earlier no longer holds.
    didPlayToItemEnd_ = false;
    gfx::Size size = item->playerItem() ? item->playerItem()->presentationSize() : gfx::Size{};
    // At the very end the platform reports this size for a moment whatever the picture is.
    if (size == gfx::Size{1280, 720} && currentTime() > duration() - 1.0f) return;
    // During external playback, or before the platform knows a size, the size comes from the
    // item's media info with its pixel aspect ratio applied.
    if (externalPlaybackActive_ || (size.width == 0 && size.height == 0))
        size = item->item() ? item->item()->presentationSize() : gfx::Size{};
    if (size != presentationSize_) setPresentationSize(size);
}

// --- the current item -----------------------------------------------------------------------------

void OVAVPlayer::playerCurrentItemChangedFrom(const std::shared_ptr<av::PlayerItem>& from,
                                              const std::shared_ptr<av::PlayerItem>& to)
{
    auto self = this->self();  // callbacks below may drop the last outside reference
    // A seek belongs to the item that is leaving. Kept, its target would be reported as the time
    // of the next item.
    setCurrentSeek(nullptr);
    if (from) ovRemoveAllObservers(from);
    auto ds = dataSource_.lock();
    // The end is reported while the ended record is still current and before the next one starts,
    // so the data source sees end and start in that order.
    if (currentItem_ && from && currentItem_->playerItem() == from) {
        auto ended = currentItem_;
        if (ds) ds->ovAVPlayerDidEndPlaybackForItem(*this, ended);
    }
    // Observers of the current item see it empty between two items, even when the next one follows
    // at once.
    setCurrentItem(nullptr);

    if (to) {
        // The platform player knows only its own items, so the record is found by the platform
        // item made for it. If no record matches, currentItem_ stays empty and the platform player
        // is destroyed below.
        auto it = std::find_if(queuedItems_.begin(), queuedItems_.end(),
                               [&](const auto& r) { return r->playerItem() == to; });
        if (it != queuedItems_.end()) {
            auto started = *it;
            queuedItems_.erase(it);
            // Taken at the moment of the start; checkInitialSeekTime uses it to work out how much
            // has been played since.
            currentItemStartedAt_ = fnd::Clock::hostTime();
            setCurrentItem(started);
            if (ds) ds->ovAVPlayerDidStartPlaybackForItem(*this, started);
        }
    }

    if (currentItem_) {
        updatePresentationSizeFrom(currentItem_);
        // The engine announces an item's tracks as soon as it is made, often while an earlier
        // item is still current, when the chosen streams cannot be applied yet: apply them as
        // the item starts rather than a tick later (its first cues would go unseen).
        if (!externalPlaybackActive_) checkMediaSelection(currentItem_);
        updateSubtitleStyleForItem(currentItem_);
        updateDelegateInterface();
        // Asks for the next item as soon as the last known one starts, which leaves its whole
        // playing time for the answer.
        if (queuedItems_.empty() && itemsWaitingForDifferentType_.empty() && ds) ds->ovAVPlayerRequestsNextItem(*this);
        return;
    }

    // Reached when nothing became current: this platform player has finished its run.
    destroyPlayer();
    if (!itemsWaitingForDifferentType_.empty()) {
        // Moved out first, because addItem puts items that still cannot play back into the same
        // member.
        auto waiting = std::move(itemsWaitingForDifferentType_);
        itemsWaitingForDifferentType_.clear();
        for (auto& item : waiting) {
            // Once one item has to wait again, all behind it wait too, which keeps the order. With
            // A and B of one type, C of another and D like A, and the type set by A, C goes back
            // to waiting and D queues up behind it.
            if (!itemsWaitingForDifferentType_.empty()) itemsWaitingForDifferentType_.push_back(item);
            else addItem(item);
        }
        return;
    }
    // During stop() the delegate hears nothing from here: stopAndNotifyDelegate tells it after
    // stop() has returned, and a plain stop() leaves it untold.
    if (!stoppingOnRequest_)
        if (auto d = delegate_.lock()) d->ovAVPlayerDelegateDidStop(*this);
    if (ds) ds->ovAVPlayerDidStop(*this);
}

void OVAVPlayer::didPlayToItemEnd(const fnd::Notification& notification)
{
    auto ended = std::dynamic_pointer_cast<av::PlayerItem>(notification.object);
    if (!ended || !currentPlayer_) return;
    // Only the items of this wrapper's platform player.
    auto items = currentPlayer_->items();
    // The second test catches an item that the platform player has already taken off its list
    // while its record is still current.
    bool ours = std::find(items.begin(), items.end(), ended) != items.end() ||
                (currentItem_ && currentItem_->playerItem() == ended);
    if (!ours) return;
    float rate = currentPlayer_->rate();
    // Reaching the end at more than double speed, or at a negative rate, is part of scanning and
    // not the end of watching.
    if (rate > 2 || rate < 0) return;
    if (rate > 1 && externalPlaybackActive_ && !externalPlaybackThroughHDMI()) return;
    // With automatic playback off, the end of the current item ends the whole run, except during a
    // trick mode, where the user is still moving about.
    if (currentItem_ && currentItem_->playerItem() == ended && !tmActive_ &&
        !OVGlobalSettings::settings()->autoPlayNextVideo()) {
        stopAndNotifyDelegate();
    }
    // Read by setPostponePlaybackOfNextItem, to advance late; seekTo and a new picture size clear
    // it.
    didPlayToItemEnd_ = true;
}

// --- stop and start -------------------------------------------------------------------------------

void OVAVPlayer::stop()
{
    // Keeps the player alive through the callbacks below, which may release the last outside
    // reference.
    auto self = this->self();
    // Emptying the platform player below leads into playerCurrentItemChangedFrom, which looks at
    // this flag before it tells the delegate.
    stoppingOnRequest_ = true;
    // Loads and preparations still under way belong to the run being stopped: their results are
    // dropped when they arrive.
    ++generation_;
    // The prepare callback that would have cleared this is now recognised as stale and returns
    // early, so it is cleared here; otherwise buffering() would go on answering false.
    preparingSegment_ = false;
    auto ds = dataSource_.lock();
    // The lists are moved to locals before anyone is called, so a callback that looks at the
    // player or adds to it finds them empty and does not disturb the loops below.
    auto queued = std::move(queuedItems_);
    auto pending = std::move(pendingItems_);
    auto waiting = std::move(itemsWaitingForDifferentType_);
    queuedItems_.clear();
    pendingItems_.clear();
    finishedLoads_.clear();
    itemsWaitingForDifferentType_.clear();
    for (auto* list : {&queued, &pending, &waiting})
        for (auto& record : *list) {
            // Records that never played are reported as ended too. The current item is not in
            // these lists; its end is reported when the platform player drops it.
            if (ds) ds->ovAVPlayerDidEndPlaybackForItem(*this, record);
            if (record->playerItem()) ovRemoveAllObservers(record->playerItem());
        }
    for (auto& record : pending)
        if (record->asset()) record->asset()->cancelLoading();

    if (currentPlayer_) {
        // With a current item, emptying the player announces a change of item, and that handler
        // ends the record and destroys the player. Without one there is no change to announce, so
        // the player is destroyed directly.
        if (currentPlayer_->currentItem()) {
            currentPlayer_->removeAllItems();
            // The call before may already have led to destroyPlayer, hence the second test.
            if (currentPlayer_) currentPlayer_->replaceCurrentItemWithPlayerItem(nullptr);
        } else {
            destroyPlayer();
        }
    } else if (currentItem_) {
        setCurrentItem(nullptr);
    }
    itemType_ = 0;
    stoppingOnRequest_ = false;
    if (ds) ds->ovAVPlayerDidStop(*this);
}

// The delegate is told last, when the lists are empty, so it may start a new run from its
// callback.
void OVAVPlayer::stopAndNotifyDelegate()
{
    auto self = this->self();
    stop();
    if (auto d = delegate_.lock()) d->ovAVPlayerDelegateDidStop(*this);
}

void OVAVPlayer::start()
{
    // The data source may add an item right inside this call, which creates the platform player;
    // that is why currentPlayer_ is tested after it.
    if (!currentItem_ && queuedItems_.empty())
        if (auto ds = dataSource_.lock()) ds->ovAVPlayerRequestsNextItem(*this);
    if (currentPlayer_) currentPlayer_->play();
    auto session = av::AudioSession::shared();
    session->setCategory(av::kAudioSessionCategoryPlayback);
    session->setActive(true);
}

// --- adding items ---------------------------------------------------------------------------------

void OVAVPlayer::addItemFailed(const std::shared_ptr<OVPlayerItem>& item, const std::string& message)
{
    // The item's end is reported from the continuation, so after the error handler has finished
    // with the message. If nothing is playing by then, the whole player stops; otherwise the
    // current item plays on undisturbed.
    std::weak_ptr<OVAVPlayer> weak = self();
    ovPerformBlockOnMainThread([weak, item, message] {
        auto s = weak.lock();
        if (!s) return;
        auto continuation = [weak, item] {
            auto s = weak.lock();
            if (!s) return;
            if (auto ds = s->dataSource_.lock()) ds->ovAVPlayerDidEndPlaybackForItem(*s, item);
            if (!s->currentItem_) s->stopAndNotifyDelegate();
        };
        if (auto handler = s->errorHandler_.lock()) handler->reportError(message, item, continuation);
        else continuation();  // nobody to tell: the item still ends
    });
}

void OVAVPlayer::addItem(const std::shared_ptr<OVPlayerItem>& item)
{
    if (!item) return;
    if (!currentPlayer_) createPlayer();
    // While an item is current, a new one waits whatever its type. Before that, items of the run's
    // type may join the run, and the first of another type waits for a platform player of its own.
    if (currentItem_ || (itemType_ != 0 && itemType_ != item->itemType())) {
        itemsWaitingForDifferentType_.push_back(item);
        return;
    }
    // Keeps buffering() false while the segment is being prepared.
    preparingSegment_ = true;
    // Joins the list before the preparation starts: the callback looks for the item there, and
    // this order decides the order of playback.
    pendingItems_.push_back(item);
    updateDelegateInterface();
    std::weak_ptr<OVAVPlayer> weak = self();
    // Compared in the callback: stop() raises the member, so a preparation that answers after a
    // stop changes nothing.
    uint64_t generation = generation_;
    auto done = [weak, item, generation] {
        auto s = weak.lock();
        if (!s || generation != s->generation_ || !contains(s->pendingItems_, item)) return;
        s->preparingSegment_ = false;
        s->updateDelegateInterface();
        s->addItemInternal(item);
    };
    if (auto ds = dataSource_.lock()) ds->ovAVPlayerPrepareSegmentAtPosition(*this, item->initialSeekTime(), item, done);
    else done();
}

void OVAVPlayer::addItemInternal(const std::shared_ptr<OVPlayerItem>& item)
{
    // From here on the run has a type, which addItem compares for items that come later.
    itemType_ = item->itemType();
    if (!item->url() || item->url()->empty()) {
        // Goes through finishLoad rather than straight to the error, so the failure is reported in
        // its turn, after the items added before it.
        finishLoad(item, kErrorCouldNotLoadItem);
        return;
    }
    auto asset = std::make_shared<av::Asset>(*item->url());
    item->setAsset(asset);
    std::weak_ptr<OVAVPlayer> weak = self();
    uint64_t generation = generation_;
    // Carries the asset and the generation along, for assetDidLoad to tell whether the result
    // still belongs to this item and this run.
    asset->loadValuesAsynchronously({av::kAssetKeyPlayable}, [weak, item, asset, generation] {
        // Everything the load changes is changed on the main thread.
        ovPerformBlockOnMainThread([weak, item, asset, generation] {
            if (auto s = weak.lock()) s->assetDidLoad(item, asset, generation);
        }, true, fnd::RunLoop::isMainThread());
    });
}

void OVAVPlayer::assetDidLoad(const std::shared_ptr<OVPlayerItem>& item, const std::shared_ptr<av::Asset>& asset,
                              uint64_t generation)
{
    // A load that finishes after a stop belongs to a run that is over: the stop has ended the item.
    if (generation != generation_ || !contains(pendingItems_, item) || item->asset() != asset) return;
    fnd::ErrorPtr error;
    if (asset->statusOfValueForKey(av::kAssetKeyPlayable, &error) != av::KeyValueStatus::Loaded) {
        finishLoad(item, error ? error->localizedDescription() : std::string(kErrorCouldNotLoadItem));
        return;
    }
    // An asset that calls itself unplayable is still tried if it has a positive duration. Written
    // as !(d > 0) so that a NaN duration fails as well.
    if (!asset->isPlayable()) {
        double d = asset->duration().seconds();
        if (!(d > 0)) {
            finishLoad(item, kErrorCouldNotLoadItem);
            return;
        }
    }
    // The streams chosen in the settings have not been applied yet; checkMediaSelection clears
    // this once they have.
    item->setMediaSelectionDirty(true);
    // The server puts the item's audio offset into the sound it converts; a file played as it is
    // gets it here. The same for deinterlacing whatever the source says. Both go in with the
    // item: its engine decodes the first pictures at once.
    av::PlayerItemStart start;
    if (item->itemType() != OVPlayerItem::kItemTypeConvertedStream && item->item())
        if (auto settings = OVItemSettings::settingsForItem(item->item())) {
            start.audioOffset =
                OVItemSettings::delayWithinLimit(settings->audioOffset(), OVItemSettings::kAudioOffsetLimit);
            start.forceDeinterlacing = settings->forceDeinterlacing();
        }
    auto platformItem = av::PlayerItem::withAsset(asset, av::PlayerItem::kDefaultTimeout, start);
    platformItem->setAudioTimePitchAlgorithm(av::kAudioTimePitchAlgorithmSpectral);
    // Its statistics (in the log, on the automation channel) go by the name the library shows.
    if (item->item()) platformItem->setStatisticsName(item->item()->displayName());
    item->setPlayerItem(platformItem);
    // Observed before the engine can announce anything: what opening tells (size, tracks) is
    // announced once, right after the item is made, even while the record still waits for an
    // earlier one to join the queue.
    observePlatformItem(item);
    // Seeks before the item joins the queue, so it starts at its offset. It may land later than
    // asked but not earlier: for 300 between 300 and 301. checkInitialSeekTime looks at the result
    // once it plays.
    if (item->initialSeekTime() > 0)
        platformItem->seekToTime(av::Time::seekTarget(item->initialSeekTime()), av::Time::zero(), av::Time::make(1, 1));
    finishLoad(item, {});
}

void OVAVPlayer::finishLoad(const std::shared_ptr<OVPlayerItem>& item, std::string failure)
{
    // An empty text means success. The key is a bare pointer, which is sound because pendingItems_
    // holds the record for as long as its entry is here: the loop removes both together, and
    // stop() clears both.
    finishedLoads_[item.get()] = std::move(failure);
    // Hand on, in the order they were added, every record whose load has finished.
    while (!pendingItems_.empty()) {
        // With A and B added in that order and B loaded first, B's result is stored and the loop
        // breaks at A. When A finishes, both are handed on, A first.
        auto next = pendingItems_.front();
        auto it = finishedLoads_.find(next.get());
        if (it == finishedLoads_.end()) break;
        std::string message = std::move(it->second);
        finishedLoads_.erase(it);
        pendingItems_.erase(pendingItems_.begin());
        // A failed item is reported and passed over; those behind it still get their turn.
        if (!message.empty() || !next->playerItem()) {
            addItemFailed(next, message.empty() ? std::string(kErrorCouldNotLoadItem) : message);
            continue;
        }
        // Queued before the insertion, because inserting can make the platform item current at
        // once, and playerCurrentItemChangedFrom looks for its record here.
        queuedItems_.push_back(next);
        std::weak_ptr<OVAVPlayer> weak = self();
        // Remembers which platform player the item was meant for. If a stop has replaced it before
        // the block runs, the item is not put into the new one.
        std::weak_ptr<av::QueuePlayer> player = currentPlayer_;
        auto platformItem = next->playerItem();
        ovPerformBlockOnMainThread([weak, player, platformItem] {
            auto s = weak.lock();
            auto p = player.lock();
            if (!s || !p || s->currentPlayer_ != p) return;
            if (p->canInsertItem(platformItem, nullptr)) p->insertItem(platformItem, nullptr);
        }, true, false);
    }
}

void OVAVPlayer::observePlatformItem(const std::shared_ptr<OVPlayerItem>& item)
{
    auto platformItem = item->playerItem();
    std::weak_ptr<OVAVPlayer> weak = self();
    // Weak, because the record owns the platform item and the platform item holds these observers:
    // a strong reference would form a ring that never frees itself.
    std::weak_ptr<OVPlayerItem> weakItem = item;
    ovAddObserverForKeyPath(platformItem, "status", [weak, weakItem](fnd::Object*, const fnd::Change& change) {
        ovPerformBlockOnMainThread([weak, weakItem, change] {
            auto s = weak.lock();
            auto item = weakItem.lock();
            if (!s || !item || !item->playerItem()) return;
            auto status = item->playerItem()->status();
            // A failure while opening or playing halts playback first, then reports; the run is
            // stopped when the error handler continues, or at once without a handler.
            if (status == av::PlayerItemStatus::Failed) {
                s->setPlayerRate(0);
                auto error = item->playerItem()->error();
                auto continuation = [weak] {
                    if (auto s = weak.lock()) s->stop();
                };
                std::string message = error ? error->localizedDescription() : std::string(kErrorCouldNotLoadItem);
                if (auto handler = s->errorHandler_.lock()) handler->reportError(message, item, continuation);
                else continuation();
            }
            (void)change;
        }, true, fnd::RunLoop::isMainThread());
    });
    // The size drives both the observed presentation size and the subtitle style.
    ovAddObserverForKeyPath(platformItem, "presentationSize", [weak, weakItem](fnd::Object*, const fnd::Change&) {
        ovPerformBlockOnMainThread([weak, weakItem] {
            auto s = weak.lock();
            auto item = weakItem.lock();
            if (!s || !item) return;
            s->updatePresentationSizeFrom(item);
            s->updateSubtitleStyleForItem(item);
        }, true, fnd::RunLoop::isMainThread());
    });
    ovAddObserverForKeyPath(platformItem, "tracks", [weak, weakItem](fnd::Object*, const fnd::Change&) {
        ovPerformBlockOnMainThread([weak, weakItem] {
            auto s = weak.lock();
            auto item = weakItem.lock();
            if (s && item) s->platformItemTracksChanged(item);
        }, true, fnd::RunLoop::isMainThread());
    });
    // Only the interface cares: buffering() reads this state when the delegate asks for it.
    ovAddObserverForKeyPath(platformItem, "playbackLikelyToKeepUp", [weak](fnd::Object*, const fnd::Change&) {
        ovPerformBlockOnMainThread([weak] {
            if (auto s = weak.lock()) s->updateDelegateInterface();
        }, true, fnd::RunLoop::isMainThread());
    });
}

// Tracks can be announced more than once, and for an item that is still queued;
// checkMediaSelection ignores the latter, and the item gets its selection when it starts.
void OVAVPlayer::platformItemTracksChanged(const std::shared_ptr<OVPlayerItem>& item)
{
    auto platformItem = item->playerItem();
    if (!platformItem) return;
    if (currentSeek_) currentSeek_->playerItemUpdateLoadedTrackCount(int32_t(platformItem->tracks().size()));
    // Tracks are switched off by id because a selection among audio options may not exist for this
    // file. Missing settings do not count as a choice of silence.
    auto settings = OVItemStreamSettings::streamSettingsForItem(item->item());
    if (settings && !settings->audioStreamName()) {
        // No audio chosen: the item plays silent.
        for (const auto& track : platformItem->tracks())
            if (track.assetTrack.mediaType == av::kMediaTypeAudio) platformItem->setTrackEnabled(track.assetTrack.trackID, false);
        return;
    }
    if (!externalPlaybackActive_) checkMediaSelection(item);
}

// --- pause, speed, queries ------------------------------------------------------------------------

bool OVAVPlayer::paused() const
{
    // Scanning changes the real rate or pauses the player, so the state from before the scan is
    // reported, which is also the one that endTrickMode brings back.
    if (tmActive_) return tmWasPaused_;
    return !currentPlayer_ || currentPlayer_->rate() == 0;
}

void OVAVPlayer::setPaused(bool paused)
{
    // Resuming uses the chosen speed, not the platform player's last rate, which may have been 0
    // or a scanning rate.
    float rate = paused ? 0.0f : playbackRate_;
    if (!currentPlayer_) {
        // createPlayer applies this to the next platform player.
        previousPlayerRate_ = rate;
        return;
    }
    float before = currentTime();
    setPlayerRate(rate);
    if (externalPlaybackActive_) {
        // Resuming on an external device may start over from the beginning: return to the position.
        std::weak_ptr<OVAVPlayer> weak = self();
        // Looks again a second later. Paused at 600 and now at 0.8, it seeks to 600, and once more
        // when that seek completes. From a position of 2 seconds or less there is nothing worth
        // restoring.
        fnd::RunLoop::main().performAfter(1.0, [weak, before] {
            auto s = weak.lock();
            if (!s || !(s->currentTime() <= 2.0f && before > 2.0f)) return;
            std::weak_ptr<OVAVPlayer> again = s;
            s->seekTo(before, [again, before](bool) {
                if (auto s = again.lock()) s->seekTo(before, nullptr, false);
            }, false);
        });
    }
}

void OVAVPlayer::setPlaybackRate(float rate)
{
    // While paused the new speed is only stored, since a rate above 0 would start playback;
    // setPaused(false) picks it up. During a trick mode it waits for endTrickMode in the same way.
    if (!tmActive_ && !paused()) setPlayerRate(rate);
    ovSetObservedValue(*this, "playbackRate", playbackRate_, rate);
    requestUpdateUserInterface();
}

// 0 stands for unknown: no platform player, no current item, or a duration that is not a number
// yet.
float OVAVPlayer::duration() const
{
    if (!currentPlayer_) return 0;
    auto item = currentPlayer_->currentItem();
    if (!item) return 0;
    av::Time d = item->duration();
    if (!d.isNumeric()) return 0;
    double seconds = d.seconds();
    return std::isnan(seconds) ? 0.0f : float(seconds);
}

float OVAVPlayer::currentTime() const
{
    // A seek in progress reports its target, so the controls do not jump back to the old position
    // until it is done. A negative time means that the seek has none to report.
    if (currentSeek_ && currentSeek_->time() >= 0) return currentSeek_->time();
    // Comes before the platform clock because the player is paused during a simulated scan and its
    // own time stands still.
    if (tmCurrentTime_ >= 0) return tmCurrentTime_;
    if (!currentPlayer_) return 0;
    av::Time now = platformCurrentTime();
    float seconds = now.isNumeric() && std::isfinite(now.seconds()) ? float(now.seconds()) : 0.0f;
    // Limited by the duration, so the answer stays 0 while the duration is unknown, whatever the
    // platform clock says.
    return std::min(seconds, duration());
}

bool OVAVPlayer::buffering() const
{
    // A scan by the platform's own rate has an increment of 0 and is not shown as buffering.
    if ((tmActive_ && tmIncrementTime_ == 0) || preparingSegment_) return false;
    // Near the end there is little left to fetch, so a low buffer says nothing. An unknown
    // duration also ends here: 0 is greater than -3.
    if (currentTime() > duration() - 3.0f || externalPlaybackActive_) return false;
    auto item = currentPlayer_ ? currentPlayer_->currentItem() : nullptr;
    bool keepsUp = item && item->isPlaybackLikelyToKeepUp();
    bool full = item && item->isPlaybackBufferFull();
    // A full buffer cannot grow any further, so it counts as ready even if the platform does not
    // expect to keep up.
    return !keepsUp && !full;
}

// --- the tick ---------------------------------------------------------------------------------------

void OVAVPlayer::armTick()
{
    // One tick at a time: without this, a platform player created soon after the last would leave
    // two chains of ticks running.
    if (tick_) tick_->cancel();
    std::weak_ptr<OVAVPlayer> weak = self();
    tick_ = fnd::RunLoop::main().performAfter(1.0, [weak] {
        if (auto s = weak.lock()) s->periodicObserver();
    });
}

void OVAVPlayer::periodicObserver()
{
    if (!currentPlayer_) return;  // createPlayer arms it again
    // The timer fires once, so it is armed again before the work, and the early returns below
    // cannot end the chain.
    armTick();
    if (!currentItem_) return;
    auto record = currentItem_;
    if (!currentSeek_) {
        auto platformItem = record->playerItem();
        // The position is saved only when the clock belongs to this record and can be believed.
        // During a change of item, a seek or its aftermath, or before the item is ready, a wrong
        // time would overwrite the place to resume from.
        if (platformItem && currentPlayer_->currentItem() == platformItem && !ignoreCurrentTimeNotificationForTimes_ &&
            platformItem->status() == av::PlayerItemStatus::ReadyToPlay)
            if (auto ds = dataSource_.lock()) ds->ovAVPlayerUpdateLastPosition(*this, currentTime(), record);
        requestUpdateUserInterface();
    }
    // Returns at once unless the selection is marked dirty; this is the retry for streams that
    // could not be applied or confirmed earlier.
    checkMediaSelection(currentItem_);
    checkInitialSeekTime();
}

// --- observable properties ----------------------------------------------------------------------

void OVAVPlayer::setCurrentItem(std::shared_ptr<OVPlayerItem> item)
{
    // Observers hear of real changes only; setting the same value again tells nobody. The next two
    // setters do the same.
    if (item == currentItem_) return;
    ovSetObservedValue(*this, "currentItem", currentItem_, std::move(item));
}

void OVAVPlayer::setCurrentPlayer(std::shared_ptr<av::QueuePlayer> player)
{
    if (player == currentPlayer_) return;
    ovSetObservedValue(*this, "currentPlayer", currentPlayer_, std::move(player));
}

void OVAVPlayer::setPresentationSize(gfx::Size size)
{
    if (size == presentationSize_) return;
    ovSetObservedValue(*this, "presentationSize", presentationSize_, size);
}

void OVAVPlayer::setExternalPlaybackActive(bool active)
{
    ovSetObservedValue(*this, "externalPlaybackActive", externalPlaybackActive_, active);
}

// Not observed, unlike the setters above. A new seek takes the place of the old one, and nullptr
// makes currentTime() fall back to the other sources.
void OVAVPlayer::setCurrentSeek(std::shared_ptr<OVAVPlayerSeek> seek) { currentSeek_ = std::move(seek); }

// --- seeking ----------------------------------------------------------------------------------------

void OVAVPlayer::seekTo(float time, std::function<void(bool)> completionHandler, bool accurate)
{
    // The position leaves the end, so lifting a postponement later must not jump to the next item.
    didPlayToItemEnd_ = false;
    if (!currentPlayer_ || !currentItem_) {
        if (completionHandler) completionHandler(false);
        return;
    }
    if (externalPlaybackActive_) {
        if (!ignoreCurrentTimeNotificationForTimes_) ignoreCurrentTimeNotificationForTimes_.emplace();
        // Taken before the new seek is installed, after which currentTime() would give the target
        // instead. requestUpdateUserInterface compares against both values.
        ignoreCurrentTimeNotificationForTimes_->push_back(currentTime());
        ignoreCurrentTimeNotificationForTimes_->push_back(time);
    }
    // Held locally, because the callbacks below may change the current item, and the last position
    // must go to the one that was sought in.
    auto item = currentItem_;
    std::weak_ptr<OVAVPlayer> weak = self();
    // Runs at once, or later when the data source has the segment ready; until then the old
    // position is still reported. A player that is gone by then still answers the caller, with
    // false.
    auto done = [weak, completionHandler, time, accurate] {
        auto s = weak.lock();
        if (!s) {
            if (completionHandler) completionHandler(false);
            return;
        }
        auto seek = std::make_shared<OVAVPlayerSeek>(weak, completionHandler, time, accurate);
        s->setCurrentSeek(seek);
        seek->perform();
    };
    auto ds = dataSource_.lock();
    if (ds) ds->ovAVPlayerPrepareSegmentAtPosition(*this, time, item, done);
    else done();
    // The target is saved right away, since the tick saves nothing while a seek is current.
    if (ds) ds->ovAVPlayerUpdateLastPosition(*this, time, item);
}

// Seeking while the finger still moves is refused if each position would first need a segment
// prepared; without a data source or a current item it is allowed.
bool OVAVPlayer::canSeekDuringScrubbing()
{
    auto ds = dataSource_.lock();
    return !(ds && currentItem_ && ds->ovAVPlayerItemNeedsSegmentPrepare(*this, currentItem_));
}

void OVAVPlayer::checkInitialSeekTime()
{
    // An initial time of 0 means nothing to check or already settled; clearing it is how this
    // check ends. The flag keeps the ticks from starting a second correction during the first.
    if (initialSeekCorrectionInProgress_ || !currentItem_ || currentItem_->initialSeekTime() <= 0) return;
    auto item = currentItem_;
    float initial = item->initialSeekTime();
    float now = currentTime();
    // The check runs on the once-a-second tick, up to a second after the item started: the time it has
    // played since is no overshoot of the start. (Taken as one: near the end, the whole rest of the item
    // plays before the first tick, and a "correction" would seek back into what was just played.)
    const double played = currentItemStartedAt_ >= 0 && currentPlayer_ && currentPlayer_->rate() > 0
                              ? std::max(0.0, fnd::Clock::hostTime() - currentItemStartedAt_) *
                                    std::max(1.0, double(currentPlayer_->rate()))
                              : 0.0;
    // For a start at 300 that has played 0.8 seconds at rate 1, anything up to 300.9 is accepted.
    // A reported 305 is not, and leads to a correction.
    if (double(now) <= double(initial) + 0.1 + played) {
        item->setInitialSeekTime(0);
        return;
    }
    logLine("Initial playback offset needs correction (initial time: %f, current time: %f", initial, now);
    initialSeekCorrectionInProgress_ = true;
    std::weak_ptr<OVAVPlayer> weak = self();
    // The platform's own time: while the correcting seek is still current, currentTime() reports
    // its target and would always look right.
    auto landed = [weak] {
        auto s = weak.lock();
        if (!s) return 0.0f;
        av::Time t = s->platformCurrentTime();
        return t.isNumeric() ? float(t.seconds()) : 0.0f;
    };
    // Aims a second early: for 300 it seeks to 299, and if that lands beyond 300.1, to 295. After
    // the second try the item is left where it is, so a file that cannot be positioned does not
    // loop. Targets stop at 0.
    seekTo(std::max(0.0f, initial - 1.0f), [weak, item, initial, landed](bool) {
        auto s = weak.lock();
        if (!s) return;
        float now = landed();
        if (now > initial + 0.1f) {
            logLine("Initial seek correction failed (seeked to %f), trying seeking to lower offset", now);
            s->seekTo(std::max(0.0f, initial - 5.0f), [weak, item](bool) {
                item->setInitialSeekTime(0);
                if (auto s = weak.lock()) s->initialSeekCorrectionInProgress_ = false;
            }, false);
        } else {
            fnd::Console::log("Initial seek correction completed");
            s->initialSeekCorrectionInProgress_ = false;
            item->setInitialSeekTime(0);
        }
    }, false);
}

// --- trick modes ------------------------------------------------------------------------------------

void OVAVPlayer::cancelTrickModeTimers()
{
    // Covers the speed-ups as well as the next step of a simulated scan.
    for (auto& t : trickModeTimers_) t->cancel();
    trickModeTimers_.clear();
}

void OVAVPlayer::scheduleSpeedUps()
{
    std::weak_ptr<OVAVPlayer> weak = self();
    // Both delays count from now. A scan that begins at rate 2 therefore goes to 3 after five
    // seconds and to 4 after ten.
    for (double delay : {5.0, 10.0})
        trickModeTimers_.push_back(fnd::RunLoop::main().performAfter(delay, [weak] {
            if (auto s = weak.lock()) s->fastModeGoFaster();
        }));
}

void OVAVPlayer::beginTrickModeWithSpeed(int32_t direction, int32_t speed)
{
    if (!currentItem_) return;
    // Read before tmActive_ is set. If a scan is already running, paused() gives the state from
    // before that one, so changing speed or direction in the middle keeps the state to return to.
    bool wasPaused = paused();
    // Scanning past the end must not run into the next item; endTrickMode restores the usual
    // action.
    if (currentPlayer_) currentPlayer_->setActionAtItemEnd(av::PlayerActionAtItemEnd::Pause);
    tmWasPaused_ = wasPaused;
    tmDirection_ = direction;
    tmIncrementTime_ = 0;
    tmActive_ = true;
    auto platformItem = currentPlayer_ ? currentPlayer_->currentItem() : nullptr;
    std::optional<float> rate;
    // From pause, forward speed 2 plays at 0.5. From playback, speed 1 plays at 2 and speed 3 at
    // 4, the latter only if the item can fast forward.
    if (direction == 0) {
        if (wasPaused) rate = float(speed) * 0.25f;
        else if (speed == 1) rate = 2.0f;
        else if (platformItem && platformItem->canPlayFastForward()) rate = float(speed + 1);
    } else if (direction == 1) {
        // From pause, speed 2 gives -0.5; from playback -3. A paused item that cannot play slowly
        // in reverse but can do so fast gets the fast rate too.
        if (wasPaused && platformItem && platformItem->canPlaySlowReverse()) rate = -(float(speed) * 0.25f);
        else if (platformItem && platformItem->canPlayFastReverse()) rate = -float(speed + 1);
    }
    if (rate) {
        setPlayerRate(*rate);
        return;
    }
    // No suitable platform rate: the scan is simulated. The player is paused and a position is
    // moved by a timer, with the real seek left to endTrickMode. The position is read before
    // pausing so that it starts from where playback was.
    tmCurrentTime_ = currentTime();
    setPaused(true);
    // In seconds per step of 0.1 seconds, so speed 2 covers about 20 seconds of the item each
    // second.
    tmIncrementTime_ = direction == 0 ? float(speed) : -float(speed);
    trickModeUpdate();
}

void OVAVPlayer::beginTrickMode(int32_t direction)
{
    if (!currentItem_) return;
    // Same preparation as in beginTrickModeWithSpeed, but here the speed is not given: it grows
    // the longer the scan lasts.
    bool wasPaused = paused();
    if (currentPlayer_) currentPlayer_->setActionAtItemEnd(av::PlayerActionAtItemEnd::Pause);
    tmWasPaused_ = wasPaused;
    tmDirection_ = direction;
    tmIncrementTime_ = 0;
    tmActive_ = true;
    auto platformItem = currentPlayer_ ? currentPlayer_->currentItem() : nullptr;
    float increment;
    if (direction == 0) {
        if (platformItem && platformItem->canPlayFastForward()) {
            // From pause this is slow motion and keeps its speed; only a scan from playback is
            // made faster.
            if (wasPaused) setPlayerRate(0.5f);
            else {
                setPlayerRate(2.0f);
                scheduleSpeedUps();
            }
            return;
        }
        increment = 1;
    } else {
        // Going backward uses the platform's reverse only from pause. From playback the scan is
        // simulated, and that one can be sped up.
        if (direction == 1 && wasPaused && platformItem && platformItem->canPlayFastReverse()) {
            setPlayerRate(-0.5f);
            return;
        }
        increment = -1;
    }
    tmCurrentTime_ = currentTime();
    setPaused(true);
    tmIncrementTime_ = increment;
    trickModeUpdate();
    scheduleSpeedUps();
}

void OVAVPlayer::fastModeGoFaster()
{
    // A simulated scan grows by one second per step in its own direction, 1 to 2 to 3 or -1 to -2
    // to -3. Otherwise the platform rate rises by 1, for a forward scan only.
    if (tmIncrementTime_ != 0) tmIncrementTime_ += tmDirection_ == 0 ? 1.0f : -1.0f;
    else if (tmDirection_ == 0 && currentPlayer_) currentPlayer_->setRate(currentPlayer_->rate() + 1.0f);
}

void OVAVPlayer::trickModeUpdate()
{
    // An increment of 0 ends the chain, so a step that still fires after endTrickMode does
    // nothing.
    if (tmIncrementTime_ == 0) return;
    // The position stops at either end of the item, and the steps go on without moving it.
    tmCurrentTime_ = std::min(std::max(0.0f, tmCurrentTime_ + tmIncrementTime_), duration());
    requestUpdateUserInterface();
    std::weak_ptr<OVAVPlayer> weak = self();
    // Each step adds a timer, so the spent ones are dropped to keep the list short; speed-ups that
    // are still due stay.
    std::erase_if(trickModeTimers_, [](const auto& t) { return t->hasRun() || t->isCancelled(); });
    trickModeTimers_.push_back(fnd::RunLoop::main().performAfter(0.1, [weak] {
        if (auto s = weak.lock()) s->trickModeUpdate();
    }));
}

void OVAVPlayer::endTrickMode()
{
    if (!tmActive_) return;
    tmActive_ = false;
    // Only a simulated scan needs a seek, since with a platform rate the player is already at the
    // right place. It asks for an accurate one, so that playback resumes where the controls stood.
    if (tmIncrementTime_ != 0) seekTo(tmCurrentTime_, nullptr, true);
    if (currentPlayer_) currentPlayer_->setActionAtItemEnd(actionAtItemEnd());
    // Cleared after the seek was requested with this value; from now on the seek's target or the
    // platform clock is reported.
    tmCurrentTime_ = -1;
    tmIncrementTime_ = 0;
    // Replaces the scanning rate by the chosen speed, or by 0 if playback was paused before the
    // scan.
    setPaused(tmWasPaused_);
    cancelTrickModeTimers();
}

bool OVAVPlayer::canStepByFrames() const
{
    auto item = currentPlayer_ ? currentPlayer_->currentItem() : nullptr;
    return item && item->canStepBackward();
}

void OVAVPlayer::stepByFrames(int32_t count)
{
    if (auto item = currentPlayer_ ? currentPlayer_->currentItem() : nullptr) item->stepByCount(count);
}

// --- media selection and subtitles ----------------------------------------------------------------

std::vector<std::shared_ptr<OVMediaInfoStream>> OVAVPlayer::supportedSubtitleStreams(const OVMediaInfo& mediaInfo)
{
    std::vector<std::shared_ptr<OVMediaInfoStream>> out;
    for (const auto& stream : mediaInfo.streams()) {
        if (!stream || stream->type() != OVMediaInfoStream::kSubtitleList) continue;
        // A stream without a text MIME type cannot be matched to an option, so it is left out.
        const OVValue* mime = stream->property(kOVPropertyMimeType);
        if (!mime || !mime->isString()) continue;
        // Text, and the picture subtitles ("subpicture/x-dvd", "subpicture/x-pgs"...), which this platform draws:
        // its legible options list both kinds in the file's order, so the index of a chosen stream among these
        // is the index of its option (counting text alone would pick a picture track for a text one behind it).
        const std::string type = mime->plain().asString();
        if (type != "text/x-raw" && type.rfind("subpicture/", 0) != 0) continue;
        const OVValue* external = stream->property(kOVPropertyExternal);
        // An external stream is not counted among the file's options. With a text stream, an
        // external one and a picture one, the picture stream has index 1; counting the external
        // one would make it 2.
        if (external && external->isBool() && external->plain().asBool()) continue;
        out.push_back(stream);
    }
    return out;
}

std::vector<av::MediaSelectionOption> OVAVPlayer::filteredOptionsForGroup(const av::MediaSelectionGroup& group)
{
    std::vector<av::MediaSelectionOption> out;
    for (const auto& option : group.options) {
        // An option whose track another option names as associated is a companion and no choice of
        // its own. With track 3 naming track 4, and track 5 alone, the result is 3 and 5, in their
        // old order.
        bool associated = std::any_of(group.options.begin(), group.options.end(), [&](const auto& other) {
            return std::find(other.associatedTrackIDs.begin(), other.associatedTrackIDs.end(), option.trackID) !=
                   other.associatedTrackIDs.end();
        });
        if (!associated) out.push_back(option);
    }
    return out;
}

void OVAVPlayer::checkMediaSelection(const std::shared_ptr<OVPlayerItem>& item)
{
    if (!item || !item->mediaSelectionDirty() || !item->item() || !item->playerItem()) return;
    bool converted = item->itemType() == OVPlayerItem::kItemTypeConvertedStream;
    // Left dirty on purpose: the selection is tried again when external playback changes or a
    // later tick finds it possible.
    if (converted && externalPlaybackActive_ && !externalPlaybackThroughHDMI()) return;
    auto settings = OVItemStreamSettings::streamSettingsForItem(item->item());
    // Queued items are passed over and stay dirty until they become current.
    if (!settings || item != currentItem_) return;
    auto mediaInfo = item->item()->mediaInfo();

    std::optional<size_t> subtitleIndex, audioIndex;
    if (converted) {
        // A converted stream is addressed by its first option if a stream is chosen at all; the
        // index in the source file does not apply to it.
        if (settings->subtitleStreamName()) subtitleIndex = 0;
        if (settings->audioStreamName()) audioIndex = 0;
    } else if (mediaInfo) {
        if (auto chosen = settings->subtitleStream()) {
            auto supported = supportedSubtitleStreams(*mediaInfo);
            // A chosen stream that is not among the supported ones leaves the index empty, which
            // selects no subtitles below.
            if (auto it = std::find(supported.begin(), supported.end(), chosen); it != supported.end())
                subtitleIndex = size_t(it - supported.begin());
        }
        if (auto chosen = settings->audioStream()) {
            size_t index = 0;
            // Counts audio streams only: with video, audio, subtitle and audio, choosing the last
            // one gives index 1.
            for (const auto& s : mediaInfo->streams()) {
                if (!s || s->type() != OVMediaInfoStream::kAudio) continue;
                if (s == chosen) {
                    audioIndex = index;
                    break;
                }
                ++index;
            }
        }
    }

    auto platformItem = item->playerItem();
    auto asset = platformItem->asset();
    bool subtitlesDone = false, audioDone = false;
    char buf[96];

    auto legible = asset ? asset->mediaSelectionGroupForMediaCharacteristic(av::kMediaCharacteristicLegible) : std::nullopt;
    if (legible) {
        auto options = filteredOptionsForGroup(*legible);
        std::optional<av::MediaSelectionOption> option;
        if (subtitleIndex) {
            // An index beyond the options leaves the option empty, so nothing is selected rather
            // than a wrong track.
            if (*subtitleIndex < options.size()) option = options[*subtitleIndex];
            else {
                snprintf(buf, sizeof buf, "Requested invalid subtitle option index (%i). This should NOT happen",
                         int(*subtitleIndex));
                fnd::Console::log(buf);
            }
        }
        // Compared before selecting: the first pass asks for the option and stays dirty, and a
        // later pass finds it in place and counts it as done. A selection that the engine did not
        // take is so asked for again.
        if (platformItem->selectedMediaOptionInMediaSelectionGroup(*legible) == option) {
            fnd::Console::debug("Subtitle already ok");
            subtitlesDone = true;
        }
        platformItem->selectMediaOption(option, *legible);
    } else {
        if (subtitleIndex) fnd::Console::log("No legible group but subtitles requested!");
        // Without a group there is nothing to wait for, so this part counts as done and does not
        // keep the item dirty.
        subtitlesDone = true;
    }

    auto audible = asset ? asset->mediaSelectionGroupForMediaCharacteristic(av::kMediaCharacteristicAudible) : std::nullopt;
    if (audible) {
        std::optional<av::MediaSelectionOption> option;
        if (audioIndex) {
            if (*audioIndex < audible->options.size()) option = audible->options[*audioIndex];
            else {
                snprintf(buf, sizeof buf, "Requested invalid audio option index (%i). This should NOT happen",
                         int(*audioIndex));
                fnd::Console::log(buf);
            }
        }
        // As with the subtitles, a new choice is confirmed by a later pass and not by this one.
        if (platformItem->selectedMediaOptionInMediaSelectionGroup(*audible) == option) audioDone = true;
        else platformItem->selectMediaOption(option, *audible);
    } else {
        std::vector<int> audioTracks;
        for (const auto& track : platformItem->tracks())
            if (track.assetTrack.mediaType == av::kMediaTypeAudio) audioTracks.push_back(track.assetTrack.trackID);
        // Without audio options the tracks are switched one by one, matching the index to their
        // order. A single track is left as it is; with several and no index, all are switched off.
        if (audioTracks.size() > 1)
            for (size_t i = 0; i < audioTracks.size(); ++i)
                platformItem->setTrackEnabled(audioTracks[i], audioIndex && *audioIndex == i);
        audioDone = true;
    }

    // Both parts must be settled in the same pass; otherwise the next tick comes back.
    if (subtitlesDone && audioDone) item->setMediaSelectionDirty(false);
    updateSubtitleStyleForItem(item);
}

std::optional<OVSubtitleStyle> OVAVPlayer::subtitleStyleForCurrentItem()
{
    // Hands out a copy, so the caller needs no lock. Despite the name it takes no item: it is the
    // style that was computed last.
    std::lock_guard lock(gStyleMutex);
    return gSubtitleStyle;
}

void OVAVPlayer::resetSubtitleStyleForTesting()
{
    std::lock_guard lock(gStyleMutex);
    gSubtitleStyle.reset();
}

// A change of subtitle size or colour takes effect on the item that is playing, without waiting
// for the next one.
void OVAVPlayer::globalSettingsDidChange() { updateSubtitleStyleForItem(currentItem_); }

void OVAVPlayer::updateSubtitleStyleForItem(const std::shared_ptr<OVPlayerItem>& item)
{
    if (!OVAppInfo::instance()->supportsSoftSubtitles()) return;
    auto settings = OVGlobalSettings::settings();
    gfx::Size size = item && item->item() ? item->item()->presentationSize() : gfx::Size{};
    // Uses the size from the media info, not the one the platform reports. 0 by 0 divides to NaN
    // and a height of 0 to infinity; both fall back to a ratio of 1.
    double ratio = size.width / size.height;
    // A zero size (or one side zero) gives no usable shape.
    if (!std::isfinite(ratio) || ratio <= 0) ratio = 1;
    OVSubtitleStyle style;
    // Scales with the shape of the picture and is rounded to a whole number: an adjustment of 1 at
    // 1920 by 1080 gives 58 * 1.778, so 103, and a square picture gives 58.
    style.relativeFontSize = double(std::lround(double(settings->subtitleScaleAdjustment()) * 58.0 * ratio));
    style.foregroundARGB = packARGB(settings->subtitleColorAsComponents());
    style.characterBackgroundARGB = 0;
    style.backgroundARGB = 0;
    style.edgeStyle = "uniform";
    // A converted stream gets the style on its platform item as well; for the others the shared
    // value below is the only place it goes.
    if (item && item->itemType() == OVPlayerItem::kItemTypeConvertedStream && item->playerItem())
        item->playerItem()->setTextStyleRules({style});
    // Locked only now, so the platform call above does not run under the lock.
    std::lock_guard lock(gStyleMutex);
    gSubtitleStyle = style;
}
