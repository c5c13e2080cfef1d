/*
 * One player for the screens, put in front of two back ends: the platform player and a cast
 * player. Transport calls and queries go to whichever back end is active at that moment, decided
 * afresh by casting(). In the other direction, back end callbacks pass to the data source or the
 * delegate only while their own back end is active, except for item ends and errors, which get
 * through from both. Observable values are copied from the back ends on the main thread. When
 * casting starts or ends, the facade takes over the new back end's values and then asks its
 * delegate for a restart, as it moves no queued items across itself.
 */
#include "Source/playback/OVPlayer.h"

#include "Source/core/OVObservedValue.h"
#include "Source/playback/OVGCPlayer.h"
#include "Source/playback/OVGoogleCast.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Source/core/OVBlockObservation.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVPlayerItem.h"

#include <any>

namespace {

// The cast matches the exact type only: an int 2 read with a fallback of 1.0f gives 1.0f, not
// 2.0f. An empty value also gives the fallback, so an observer never throws on an unexpected
// change.
template <class T>
T anyOr(const std::any& value, T fallback)
{
    if (auto* v = std::any_cast<T>(&value)) return *v;
    return fallback;
}

// A null item, or one with no library item behind it, counts as not local.
bool isLocalItem(const std::shared_ptr<OVPlayerItem>& item)
{
    return item && item->item() && item->item()->local();
}

void setIdleTimerDisabled(bool disabled)
{
    if (auto app = ui::Application::shared()) app->setIdleTimerDisabled(disabled);
}

}  // namespace

std::shared_ptr<OVPlayer> OVPlayer::make(std::shared_ptr<OVCastBackEnd> castBackEnd)
{
    // Two steps, because setUp() calls shared_from_this(), which needs a shared_ptr to own the
    // object already; a constructor could not do this work.
    std::shared_ptr<OVPlayer> player(new OVPlayer());
    player->setUp(std::move(castBackEnd));
    return player;
}

// On the main thread the change runs before this returns, so values keep step with the back end.
// From another thread it is handed over and runs later, which is why the observers capture the new
// value and not a reference to the change.
void OVPlayer::onMain(std::function<void()> change)
{
    if (fnd::RunLoop::isMainThread())
        change();
    else
        ovRunOnMainThread(std::move(change));
}

void OVPlayer::setUp(std::shared_ptr<OVCastBackEnd> castBackEnd)
{
    auto self = std::static_pointer_cast<OVPlayer>(shared_from_this());
    avPlayer_ = OVAVPlayer::make();
    // The back ends get weak references to the facade, which owns them; strong ones would form a
    // cycle and keep all three alive.
    avPlayer_->setDataSource(std::weak_ptr<OVAVPlayerDataSource>(self));
    avPlayer_->setDelegate(std::weak_ptr<OVAVPlayerDelegate>(self));
    avPlayer_->setErrorHandler(std::weak_ptr<OVPlayerErrorHandler>(self));
    // gcPlayer_ is never null after this line, and the rest of the class calls it without
    // checking.
    gcPlayer_ = castBackEnd ? std::move(castBackEnd) : std::make_shared<OVInactiveCastBackEnd>();
    gcPlayer_->setDataSource(std::weak_ptr<OVGCPlayerDataSource>(self));
    gcPlayer_->setDelegate(std::weak_ptr<OVGCPlayerDelegate>(self));
    gcPlayer_->setErrorHandler(std::weak_ptr<OVPlayerErrorHandler>(self));

    // The observers hold the facade weakly too: a change still waiting for the main thread when
    // the facade goes away finds nothing to lock and is dropped.
    std::weak_ptr<OVPlayer> weak = self;
    // The platform back end's five keys; each change is taken over on the main thread and asks
    // whether casting at the moment it is applied.
    presentationSizeTokenAV_ = ovAddObserverForKeyPath(avPlayer_, "presentationSize", [weak](fnd::Object*, const fnd::Change& c) {
        auto size = anyOr(c.newValue, gfx::Size{});
        onMain([weak, size] {
            if (auto p = weak.lock(); p && !p->casting()) p->setPresentationSize(size);
        });
    });
    currentItemTokenAV_ = ovAddObserverForKeyPath(avPlayer_, "currentItem", [weak](fnd::Object*, const fnd::Change& c) {
        auto item = anyOr(c.newValue, std::shared_ptr<OVPlayerItem>());
        onMain([weak, item] {
            if (auto p = weak.lock(); p && !p->casting()) p->setCurrentItem(item);
        });
    });
    currentPlayerTokenAV_ = ovAddObserverForKeyPath(avPlayer_, "currentPlayer", [weak](fnd::Object*, const fnd::Change& c) {
        auto player = anyOr(c.newValue, std::shared_ptr<av::QueuePlayer>());
        onMain([weak, player] {
            // Unlike its neighbours this one has no casting test, so the platform's queue player
            // stays current during a cast. That is why the switch back in
            // ovGoogleCastStateDidChange need not fetch it again.
            if (auto p = weak.lock()) p->setCurrentPlayer(player);
        });
    });
    playbackRateTokenAV_ = ovAddObserverForKeyPath(avPlayer_, "playbackRate", [weak](fnd::Object*, const fnd::Change& c) {
        auto rate = anyOr(c.newValue, 1.0f);
        onMain([weak, rate] {
            // The comparison ends the loop with setPlaybackRate(), which writes the rate to the
            // platform player and so can trigger this observer with the value just stored.
            if (auto p = weak.lock(); p && !p->casting() && rate != p->playbackRate_) p->setPlaybackRate(rate);
        });
    });
    externalPlaybackActiveTokenAV_ =
        ovAddObserverForKeyPath(avPlayer_, "externalPlaybackActive", [weak](fnd::Object*, const fnd::Change& c) {
            auto active = anyOr(c.newValue, false);
            onMain([weak, active] {
                if (auto p = weak.lock(); p && !p->casting()) p->setExternalPlaybackActive(active);
            });
        });

    // gcActive_ holds the state last applied to the mirrored values. It must be set here, or the
    // first state callback would compare with a stale value and could miss a switch or request a
    // needless restart.
    gcActive_ = gcPlayer_->active();
    if (gcActive_) {
        setExternalPlaybackActive(true);
        setPlaybackRate(1.0f);
    } else {
        setExternalPlaybackActive(avPlayer_->externalPlaybackActive());
        setPlaybackRate(avPlayer_->playbackRate());
    }
    currentItemTokenGC_ = ovAddObserverForKeyPath(gcPlayer_, "currentItem", [weak](fnd::Object*, const fnd::Change& c) {
        auto item = anyOr(c.newValue, std::shared_ptr<OVPlayerItem>());
        onMain([weak, item] {
            // The test is the reverse of the one in the platform's currentItem observer, so at any
            // moment just one back end can change the facade's current item.
            if (auto p = weak.lock(); p && p->casting()) p->setCurrentItem(item);
        });
    });
    // With the cast player behind it, the facade follows the cast service's state changes.
    if (std::dynamic_pointer_cast<OVGCPlayer>(gcPlayer_)) OVGoogleCast::instance()->addDelegate(self);
}

OVPlayer::~OVPlayer()
{
    // Each token goes back to the object it was obtained from: these five to the platform player,
    // the last one to the cast back end.
    for (OVToken token : {presentationSizeTokenAV_, currentItemTokenAV_, currentPlayerTokenAV_, playbackRateTokenAV_,
                          externalPlaybackActiveTokenAV_})
        ovRemoveObserverWithToken(avPlayer_, token);
    ovRemoveObserverWithToken(gcPlayer_, currentItemTokenGC_);
}

// Asks the back end each time and does not use gcActive_. Between a change there and the state
// callback the two can differ: calls are then already routed to the new back end while the
// mirrored values still show the old one.
bool OVPlayer::casting() const
{
    return gcPlayer_->active();
}

// --- mirrored keys ---------------------------------------------------------------------------------

void OVPlayer::setExternalPlaybackActive(bool v)
{
    ovSetObservedValue(*this, "externalPlaybackActive", externalPlaybackActive_, v);
}

void OVPlayer::setCurrentItem(std::shared_ptr<OVPlayerItem> v)
{
    ovSetObservedValue(*this, "currentItem", currentItem_, std::move(v));
}

void OVPlayer::setCurrentPlayer(std::shared_ptr<av::QueuePlayer> v)
{
    ovSetObservedValue(*this, "currentPlayer", currentPlayer_, std::move(v));
}

void OVPlayer::setPresentationSize(gfx::Size v)
{
    ovSetObservedValue(*this, "presentationSize", presentationSize_, v);
}

void OVPlayer::setPlaybackRate(float rate)
{
    ovSetObservedValue(*this, "playbackRate", playbackRate_, rate);
    // The rate is passed on to the platform player even during a cast; the cast back end is not
    // told. Writing only a differing rate keeps a value that came from the platform player from
    // being sent back to it.
    if (avPlayer_ && avPlayer_->playbackRate() != rate) avPlayer_->setPlaybackRate(rate);
}

// --- switching -------------------------------------------------------------------------------------

void OVPlayer::ovGoogleCastStateDidChange(OVGoogleCast*)
{
    const bool active = gcPlayer_->active();
    // The cast service can report state changes that leave the active flag as it was; without this
    // return each of them would make the delegate restart playback.
    if (active == gcActive_) return;
    gcActive_ = active;
    if (active) {
        setExternalPlaybackActive(true);
        setPlaybackRate(1.0f);
        setCurrentItem(gcPlayer_->currentItem());
        // A cast has no picture size here, and the platform's size changes are ignored until it
        // ends.
        setPresentationSize(gfx::Size{});
    } else {
        // While casting, the observers dropped the platform player's changes to these values, so
        // they are read afresh.
        setPlaybackRate(avPlayer_->playbackRate());
        setExternalPlaybackActive(avPlayer_->externalPlaybackActive());
        setCurrentItem(avPlayer_->currentItem());
        setPresentationSize(avPlayer_ ? avPlayer_->presentationSize() : gfx::Size{});
    }
    // Comes last so that the delegate, when it restarts, already sees the new back end's values.
    if (auto d = delegate_.lock()) d->ovPlayerRequestsRestart(*this);
}

// --- transport and queries -------------------------------------------------------------------------

std::vector<std::shared_ptr<OVPlayerItem>> OVPlayer::queuedItems() const
{
    // Each back end has its own queue. After a switch this lists the new one's items, not those
    // queued before.
    return casting() ? gcPlayer_->queuedItems() : avPlayer_->queuedItems();
}

bool OVPlayer::buffering() const { return casting() ? gcPlayer_->buffering() : avPlayer_->buffering(); }
bool OVPlayer::paused() const { return casting() ? gcPlayer_->paused() : avPlayer_->paused(); }

void OVPlayer::setPaused(bool paused)
{
    if (casting())
        gcPlayer_->setPaused(paused);
    else
        avPlayer_->setPaused(paused);
}

float OVPlayer::duration() const { return casting() ? gcPlayer_->duration() : avPlayer_->duration(); }
float OVPlayer::currentTime() const { return casting() ? gcPlayer_->currentTime() : avPlayer_->currentTime(); }

bool OVPlayer::postponePlaybackOfNextItem() const
{
    return casting() ? gcPlayer_->postponePlaybackOfNextItem() : avPlayer_->postponePlaybackOfNextItem();
}

void OVPlayer::setPostponePlaybackOfNextItem(bool postpone)
{
    if (casting())
        gcPlayer_->setPostponePlaybackOfNextItem(postpone);
    else
        avPlayer_->setPostponePlaybackOfNextItem(postpone);
}

void OVPlayer::start()
{
    if (casting())
        gcPlayer_->start();
    else
        avPlayer_->start();
}

void OVPlayer::advanceToNextItem()
{
    if (casting())
        gcPlayer_->advanceToNextItem();
    else
        avPlayer_->advanceToNextItem();
}

void OVPlayer::addItem(const std::shared_ptr<OVPlayerItem>& item)
{
    if (casting())
        gcPlayer_->addItem(item);
    else
        avPlayer_->addItem(item);
}

void OVPlayer::seekTo(float time, std::function<void(bool)> completionHandler, bool accurate)
{
    // The wrapper gives the back ends a handler they can call without checking, even when the
    // caller passed none.
    auto handler = [completionHandler = std::move(completionHandler)](bool finished) {
        if (completionHandler) completionHandler(finished);
    };
    if (casting())
        gcPlayer_->seekTo(time, handler, accurate);
    else
        avPlayer_->seekTo(time, handler, accurate);
}

std::optional<std::string> OVPlayer::routeName() const
{
    return casting() ? gcPlayer_->routeName() : OVAVPlayer::routeName();
}

bool OVPlayer::externalPlaybackThroughHDMI() const
{
    return casting() ? false : avPlayer_->externalPlaybackThroughHDMI();
}

bool OVPlayer::canSeekDuringScrubbing() const
{
    return casting() ? true : avPlayer_->canSeekDuringScrubbing();
}

// Trick mode and frame stepping exist on the platform player only. During a cast the calls below
// do nothing and the queries answer false, so callers need not check first.
bool OVPlayer::supportsTrickMode() const { return !casting(); }

void OVPlayer::beginTrickMode(int32_t direction)
{
    if (!casting()) avPlayer_->beginTrickMode(direction);
}

void OVPlayer::beginTrickModeWithSpeed(int32_t direction, int32_t speed)
{
    if (!casting()) avPlayer_->beginTrickModeWithSpeed(direction, speed);
}

void OVPlayer::endTrickMode()
{
    if (!casting()) avPlayer_->endTrickMode();
}

bool OVPlayer::trickModeActive() const { return casting() ? false : avPlayer_->trickModeActive(); }
bool OVPlayer::canStepByFrames() const { return casting() ? false : avPlayer_->canStepByFrames(); }

void OVPlayer::stepByFrames(int32_t count)
{
    if (!casting()) avPlayer_->stepByFrames(count);
}

void OVPlayer::stop()
{
    // Both are stopped, whichever is active: after a switch the back end left behind still holds
    // its items, and stopping it is what ends them.
    avPlayer_->stop();
    gcPlayer_->stop();
}

void OVPlayer::stopAndNotifyDelegate()
{
    // Both are told here as well, but the casting tests in the stop callbacks let through only the
    // one from the back end active at that moment.
    avPlayer_->stopAndNotifyDelegate();
    gcPlayer_->stopAndNotifyDelegate();
}

// --- platform back end callbacks -------------------------------------------------------------------

void OVPlayer::ovAVPlayerRequestsNextItem(OVAVPlayer&)
{
    // The data source hands out its queue in order, so a request from the idle back end would use
    // up an item meant for the active one.
    if (casting()) return;
    if (auto ds = dataSource_.lock()) ds->ovPlayerRequestsNextItem(*this);
}

void OVPlayer::ovAVPlayerDidStartPlaybackForItem(OVAVPlayer&, const std::shared_ptr<OVPlayerItem>& item)
{
    if (casting()) return;
    if (auto ds = dataSource_.lock()) ds->ovPlayerDidStartPlaybackForItem(*this, item);
}

// An item's end reaches the data source whichever back end is active: it is what gives back the
// item's mapped stream, playback and stream key. The back end left at a switch ends its items only
// after the switch, when the restart stops it.
void OVPlayer::ovAVPlayerDidEndPlaybackForItem(OVAVPlayer&, const std::shared_ptr<OVPlayerItem>& item)
{
    if (auto ds = dataSource_.lock()) ds->ovPlayerDidEndPlaybackForItem(*this, item);
}

void OVPlayer::ovAVPlayerUpdateLastPosition(OVAVPlayer&, float position, const std::shared_ptr<OVPlayerItem>& item)
{
    // A late position from the idle back end must not replace the one the active back end is
    // recording.
    if (casting()) return;
    if (auto ds = dataSource_.lock()) ds->ovPlayerUpdateLastPosition(*this, position, item);
}

bool OVPlayer::ovAVPlayerItemNeedsSegmentPrepare(OVAVPlayer&, const std::shared_ptr<OVPlayerItem>& item)
{
    if (casting()) return false;
    auto ds = dataSource_.lock();
    // With the data source gone the answer is false, as it is during a cast.
    return ds && ds->ovPlayerItemNeedsSegmentPrepare(*this, item);
}

void OVPlayer::ovAVPlayerPrepareSegmentAtPosition(OVAVPlayer&, float position,
                                                  const std::shared_ptr<OVPlayerItem>& item, std::function<void()> done)
{
    if (casting()) return;  // the wrapper's request is swallowed: its done block never runs
    if (auto ds = dataSource_.lock())
        ds->ovPlayerPrepareSegmentAtPosition(*this, position, item, [done = std::move(done)] {
            if (done) done();
        });
}

void OVPlayer::ovAVPlayerDidStop(OVAVPlayer&)
{
    if (casting()) return;
    if (auto ds = dataSource_.lock()) ds->ovPlayerDidStop(*this);
}

void OVPlayer::ovAVPlayerDelegateDidStop(OVAVPlayer&)
{
    if (casting()) return;
    // The delegate's stop arrives separately from the data source's above, so each callback
    // informs one of them and neither hears twice.
    if (auto d = delegate_.lock()) d->ovPlayerDidStop(*this);
}

void OVPlayer::ovAVPlayerDelegateUpdateUserInterface(OVAVPlayer&)
{
    if (casting()) return;
    if (auto d = delegate_.lock()) d->ovPlayerUpdateUserInterface(*this);
}

void OVPlayer::ovAVPlayerDelegateShowControls(OVAVPlayer&)
{
    if (casting()) return;
    if (auto d = delegate_.lock()) d->ovPlayerShowControls(*this);
}

void OVPlayer::reportError(const std::string& message, const std::shared_ptr<OVPlayerItem>& item,
                           std::function<void()> continuation)
{
    // Serves both back ends and has no casting test, so a failure in the one just left is still
    // reported. The continuation is handed to the handler, which decides when to run it; without a
    // handler, neither the message nor the continuation goes further.
    if (auto h = errorHandler_.lock()) h->reportError(message, item, std::move(continuation));
}

// --- cast back end callbacks -----------------------------------------------------------------------

void OVPlayer::ovGCPlayerRequestsNextItem(OVCastBackEnd&)
{
    // The callbacks from here on mirror the platform ones with the test reversed: they count only
    // while casting.
    if (!casting()) return;
    if (auto ds = dataSource_.lock()) ds->ovPlayerRequestsNextItem(*this);
}

void OVPlayer::ovGCPlayerRequestsSkipItem(OVCastBackEnd&)
{
    if (!casting()) return;
    if (auto ds = dataSource_.lock()) ds->ovPlayerRequestsSkipItem(*this);
}

void OVPlayer::ovGCPlayerDidStartPlaybackForItem(OVCastBackEnd&, const std::shared_ptr<OVPlayerItem>& item)
{
    if (!casting()) return;
    if (auto ds = dataSource_.lock()) ds->ovPlayerDidStartPlaybackForItem(*this, item);
    // A file from the device is served to the receiver by this process: keep the device awake.
    if (isLocalItem(item)) setIdleTimerDisabled(true);
}

// As for the platform back end's ends: also after casting has ended.
void OVPlayer::ovGCPlayerDidEndPlaybackForItem(OVCastBackEnd&, const std::shared_ptr<OVPlayerItem>& item)
{
    if (auto ds = dataSource_.lock()) ds->ovPlayerDidEndPlaybackForItem(*this, item);
    // Has no casting test either: the item may end after the cast has, and the idle timer switched
    // off at its start must still be switched on again.
    if (isLocalItem(item)) setIdleTimerDisabled(false);
}

void OVPlayer::ovGCPlayerUpdateLastPosition(OVCastBackEnd&, float position, const std::shared_ptr<OVPlayerItem>& item)
{
    if (!casting()) return;
    if (auto ds = dataSource_.lock()) ds->ovPlayerUpdateLastPosition(*this, position, item);
}

void OVPlayer::ovGCPlayerDidStop(OVCastBackEnd&)
{
    if (!casting()) return;
    if (auto ds = dataSource_.lock()) ds->ovPlayerDidStop(*this);
}

void OVPlayer::ovGCPlayerDelegateDidStop(OVCastBackEnd&)
{
    if (!casting()) return;
    if (auto d = delegate_.lock()) d->ovPlayerDidStop(*this);
}

void OVPlayer::ovGCPlayerUpdateUserInterface(OVCastBackEnd&)
{
    if (!casting()) return;
    if (auto d = delegate_.lock()) d->ovPlayerUpdateUserInterface(*this);
}

void OVPlayer::ovGCPlayerRequestsRestart(OVCastBackEnd&)
{
    if (!casting()) return;
    // The cast back end can ask for a restart without any switch; the delegate gets the same call
    // as after one.
    if (auto d = delegate_.lock()) d->ovPlayerRequestsRestart(*this);
}
