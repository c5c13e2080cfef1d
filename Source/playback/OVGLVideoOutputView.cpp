#include "Source/playback/OVGLVideoOutputView.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/PlayerLayer.h"
#include "Platform/Media/QueuePlayer.h"
#include "Platform/UI/DisplayLink.h"
#include "Platform/UI/Screen.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVImagePruneGuard.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

// --- the pool of video outputs ------------------------------------------------------------------------

namespace {
std::mutex& poolMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}
std::vector<std::shared_ptr<av::VideoOutput>>& pool()
{
    static auto* p = new std::vector<std::shared_ptr<av::VideoOutput>>;  // outputs live for the process
    return *p;
}
}  // namespace

std::shared_ptr<av::VideoOutput> OVDequeueVideoOutput()
{
    {
        std::lock_guard lock(poolMutex());
        if (!pool().empty()) {
            auto out = std::move(pool().back());
            pool().pop_back();
            return out;
        }
    }
    return std::make_shared<av::VideoOutput>();  // asks for '420v' pictures
}

void OVEnqueueVideoOutput(std::shared_ptr<av::VideoOutput> output)
{
    if (!output) return;
    output->setDelegate({}, nullptr);
    std::lock_guard lock(poolMutex());
    if (std::find(pool().begin(), pool().end(), output) == pool().end()) pool().push_back(std::move(output));
}

size_t OVIdleVideoOutputCount()
{
    std::lock_guard lock(poolMutex());
    return pool().size();
}

// --- the display-link thread --------------------------------------------------------------------------

namespace {
std::atomic<double> gLinkThreadPriority{0};
std::atomic<OVGLVideoOutputView::LinkThreadPriority> gLinkPriorityGranted{OVGLVideoOutputView::LinkThreadPriority::Pending};
std::atomic<int> gLinkThreadId{0};

// Gives the calling thread a priority above the ordinary threads' so that its ticks stay on time
// on a busy machine: a raised nice value of its own, else the lowest real-time round-robin
// priority, as far as the process may.
OVGLVideoOutputView::LinkThreadPriority raiseThisThread(int* error)
{
    using P = OVGLVideoOutputView::LinkThreadPriority;
    const auto tid = id_t(::gettid());
    // Raised from what the thread started with: a program started at a raised priority of its own
    // would otherwise have its display link put below its other threads.
    errno = 0;
    const int inherited = ::getpriority(PRIO_PROCESS, tid);
    const int base = errno == 0 ? inherited : 0;
    const int target = std::clamp(base + OVGLVideoOutputView::kDisplayLinkNice, -20, 19);
    if (::setpriority(PRIO_PROCESS, tid, target) == 0) return P::Raised;
    *error = errno;
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return P::RealTime;
    return P::RecordedOnly;
}

// A strong reference taken off the main thread goes back to main to be dropped there, so that the
// view's tear-down never runs on its own queues.
template <class T>
void releaseOnMain(std::shared_ptr<T> strong)
{
    if (!strong || fnd::RunLoop::isMainThread()) return;
    fnd::DispatchQueue::main().async([s = std::move(strong)]() mutable { s.reset(); });
}

// Runs `block` on `queue` and waits, or at once when the caller already runs on it.
void onQueueAndWait(fnd::DispatchQueue& queue, const std::function<void()>& block)
{
    if (queue.isCurrent())
        block();
    else
        queue.sync(block);
}

// Runs `block` on the display-link thread and waits (at once when called there).
void onLinkThreadAndWait(const std::function<void()>& block)
{
    fnd::RunLoop& loop = OVGLVideoOutputView::displayLinkRunLoop();
    if (loop.isCurrent())
        block();
    else
        loop.perform(block, {fnd::kDefaultRunLoopMode}, true);
}
}  // namespace

void OVGLVideoOutputView::load() { displayLinkRunLoop(); }

OVGLVideoOutputView::LinkThreadPriority OVGLVideoOutputView::displayLinkThreadPriority() { return gLinkPriorityGranted; }

int OVGLVideoOutputView::displayLinkThreadId() { return gLinkThreadId; }

fnd::RunLoop& OVGLVideoOutputView::displayLinkRunLoop()
{
    static fnd::RunLoop* loop = [] {
        std::promise<fnd::RunLoop*> ready;
        auto future = ready.get_future();
        std::thread([&ready] {
            gLinkThreadPriority = kDisplayLinkThreadPriority;
            gLinkThreadId = int(::gettid());
            int error = 0;
            const LinkThreadPriority granted = raiseThisThread(&error);
            if (granted == LinkThreadPriority::RecordedOnly)
                fnd::Console::logf("Display-link thread: priority %.1f recorded only (the system allows no raised priority: %s)",
                                   kDisplayLinkThreadPriority, std::strerror(error));
            gLinkPriorityGranted = granted;
            fnd::RunLoop& l = fnd::RunLoop::current();
            // A timer that never fires gives the loop a source for the life of the process.
            fnd::Timer::scheduled(1e12, false, [](fnd::Timer&) {}, {fnd::kCommonRunLoopModes}, &l);
            ready.set_value(&l);
            l.run();
        }).detach();
        return future.get();
    }();
    return *loop;
}

// --- the view -------------------------------------------------------------------------------------------

OVGLVideoOutputView::OVGLVideoOutputView(const gfx::Rect& frame) : OVGLVideoOutputViewBase(frame) {}

std::weak_ptr<OVGLVideoOutputView> OVGLVideoOutputView::weakSelf()
{
    return std::static_pointer_cast<OVGLVideoOutputView>(shared_from_this());
}

void OVGLVideoOutputView::doInit()
{
    OVGLVideoOutputViewBase::doInit();
    // Targets the high-priority global queue (which lives for the process: no owner to keep).
    std::shared_ptr<fnd::DispatchQueue> high(std::shared_ptr<void>(),
                                             &fnd::DispatchQueue::global(fnd::DispatchQueue::kPriorityHigh));
    videoOutputQueue_ = fnd::DispatchQueue::serial("videoOutputQueue", high);
    videoOutput_ = OVDequeueVideoOutput();
    std::shared_ptr<av::VideoOutputDelegate> asDelegate(shared_from_this(), static_cast<av::VideoOutputDelegate*>(this));
    videoOutput_->setDelegate(asDelegate, videoOutputQueue_);
}

OVGLVideoOutputView::~OVGLVideoOutputView()
{
    fnd::Console::debug("OVVideoView dealloc");
    {
        std::lock_guard lock(lastPixelBufferMutex_);
        releasePixelBuffer();
    }
    if (videoOutput_) {
        OVImagePruneGuardSetOutputActive(videoOutput_, false);
        if (videoOutputQueue_)
            onQueueAndWait(*videoOutputQueue_, [this] {
                std::lock_guard lock(itemMutex_);
                if (currentItem_ && currentItem_->playerItem()) currentItem_->playerItem()->removeOutput(videoOutput_);
                currentItem_.reset();
            });
    }
    // The link is invalidated on its own thread, and the view waits for that.
    std::shared_ptr<ui::DisplayLink> link;
    {
        std::lock_guard lock(linkMutex_);
        link = std::move(displayLink_);
    }
    if (link) onLinkThreadAndWait([&link] {
        link->invalidate();
        link.reset();
    });
    if (player_ && externalPlaybackActiveToken_) player_->removeObserver(externalPlaybackActiveToken_);
    if (player_ && presentationSizeToken_) player_->removeObserver(presentationSizeToken_);
    if (playerLayer_) playerLayer_->removeFromSuperlayer();
    OVEnqueueVideoOutput(std::move(videoOutput_));
}

std::shared_ptr<ui::DisplayLink> OVGLVideoOutputView::displayLink() const
{
    std::lock_guard lock(linkMutex_);
    return displayLink_;
}

bool OVGLVideoOutputView::displayLinkPaused() const
{
    auto link = displayLink();
    if (!link) return true;
    bool paused = true;
    onLinkThreadAndWait([&] { paused = link->isPaused(); });
    return paused;
}

void OVGLVideoOutputView::setLinkPaused(bool paused)
{
    {
        std::lock_guard lock(linkMutex_);
        linkPausedWanted_ = paused;
    }
    // The link lives on its own thread; its state changes there, to the last state asked for.
    displayLinkRunLoop().perform(
        [weak = weak_from_this()] {
            // Weak without shared_from_this: also asked while the view is torn down.
            auto self = std::static_pointer_cast<OVGLVideoOutputView>(weak.lock());
            if (!self) return;
            self->applyLinkPaused();
            releaseOnMain(std::move(self));
        },
        {fnd::kDefaultRunLoopMode});
}

void OVGLVideoOutputView::applyLinkPaused()
{
    std::shared_ptr<ui::DisplayLink> link;
    bool paused = true;
    {
        std::lock_guard lock(linkMutex_);
        link = displayLink_;
        paused = linkPausedWanted_;
    }
    if (link) link->setPaused(paused);
}

void OVGLVideoOutputView::didMoveToWindow()
{
    OVGLVideoOutputViewBase::didMoveToWindow();
    std::shared_ptr<ui::DisplayLink> link;
    if (window()) {
        auto trampoline = std::make_shared<OVVideoOutputViewDisplayLinkDelegate>();
        trampoline->setActualTarget(std::static_pointer_cast<OVVideoOutputView>(shared_from_this()));
        link = ui::Screen::main().displayLink([trampoline](ui::DisplayLink& l) { trampoline->displayLinkCallback(&l); });
    }
    // The new link is the view's before it runs: a state asked for from now on is applied to it. Moving
    // between windows passes through "no window" (removal, then insertion): the state asked for carries over.
    std::shared_ptr<ui::DisplayLink> old;
    {
        std::lock_guard lock(linkMutex_);
        old = std::exchange(displayLink_, link);
    }
    onLinkThreadAndWait([&] {
        if (link) {
            applyLinkPaused();
            link->addToRunLoop(displayLinkRunLoop(), fnd::kDefaultRunLoopMode);
        }
        if (old) old->invalidate();
    });
}

void OVGLVideoOutputView::displayLinkCallback(ui::DisplayLink* link)
{
    if (!link || paused()) return;
    const double nextRefresh = link->timestamp() + link->duration();
    const av::Time itemTime = videoOutput_ ? videoOutput_->itemTimeForHostTime(nextRefresh) : av::Time::zero();
    videoOutputQueue_->async([weak = weakSelf(), itemTime] {
        auto self = weak.lock();
        if (!self) return;
        self->pull(itemTime);
        releaseOnMain(std::move(self));
    });
}

void OVGLVideoOutputView::pull(av::Time itemTime)
{
    if (!currentItem() || paused() || externalPlaybackActive_.load()) return;
    if (!videoOutput_->hasNewPixelBufferForItemTime(itemTime)) return;
    flushed_ = false;
    if (pauseAtFirstFrame_.exchange(false)) {
        // The facade and its platform player belong to the main thread.
        fnd::DispatchQueue::main().async([weak = weakSelf()] {
            auto self = weak.lock();
            if (!self || !self->player_) return;
            self->player_->setPaused(true);
            if (auto p = self->player_->currentPlayer(); p && p->isMuted()) p->setMuted(false);
        });
    }
    av::Time shown;
    auto buffer = videoOutput_->copyPixelBufferForItemTime(itemTime, &shown);
    if (!buffer) return;
    lastPulledTime_ = shown.seconds();
    {
        std::lock_guard lock(lastPixelBufferMutex_);
        lastPixelBuffer_ = buffer;
        displayPixelBuffer(buffer);
    }
    ++framesPulled_;
    fnd::DispatchQueue::main().async([weak = weakSelf()] {
        auto self = weak.lock();
        if (self && self->currentItem() && !self->paused()) self->hidePlaceholder();
    });
}

std::shared_ptr<OVPlayerItem> OVGLVideoOutputView::currentItem() const
{
    std::lock_guard lock(itemMutex_);
    return currentItem_;
}

void OVGLVideoOutputView::releasePixelBuffer() { lastPixelBuffer_.reset(); }

av::PixelBufferPtr OVGLVideoOutputView::lastPixelBuffer()
{
    std::lock_guard lock(lastPixelBufferMutex_);
    return std::move(lastPixelBuffer_);
}

void OVGLVideoOutputView::setPlayerItem(const std::shared_ptr<OVPlayerItem>& item)
{
    OVVideoOutputView::setPlayerItem(item);
    cleanup();
    setLinkPaused(true);
    // The GL layer follows the item's natural size before anything of the item is drawn.
    setNeedsLayout();
    if (window()) layoutIfNeeded();
    itemDidChange();
    onQueueAndWait(*videoOutputQueue_, [this, &item] {
        {
            std::lock_guard lock(itemMutex_);
            currentItem_ = item;
        }
        if (item) addOutput();
    });
    if (!item || !item->asset()) return;
    auto asset = item->asset();
    // Known already (an asset's load reads its tracks, their turn with them): the turn holds from the first
    // picture on, which the processor would otherwise draw unturned before the answer below comes.
    const auto loaded = [&asset](const char* key) { return asset->statusOfValueForKey(key) == av::KeyValueStatus::Loaded; };
    if (loaded(av::kAssetKeyPreferredTransform) || loaded(av::kAssetKeyTracks) || loaded(av::kAssetKeyPlayable)) {
        const av::AffineTransform t = asset->preferredTransform();
        setPreferredTransform(gfx::AffineTransform{t.a, t.b, t.c, t.d, t.tx, t.ty});
    }
    asset->loadValuesAsynchronously({av::kAssetKeyPreferredTransform}, [weak = weakSelf(), asset] {
        auto self = weak.lock();
        if (!self || asset->statusOfValueForKey(av::kAssetKeyPreferredTransform) != av::KeyValueStatus::Loaded) return;
        const av::AffineTransform t = asset->preferredTransform();
        self->setPreferredTransform(gfx::AffineTransform{t.a, t.b, t.c, t.d, t.tx, t.ty});
        releaseOnMain(std::move(self));
    });
}

void OVGLVideoOutputView::cleanup()
{
    {
        std::lock_guard lock(lastPixelBufferMutex_);
        releasePixelBuffer();
    }
    OVImagePruneGuardSetOutputActive(videoOutput_, false);
    onQueueAndWait(*videoOutputQueue_, [this] {
        std::lock_guard lock(itemMutex_);
        if (currentItem_ && currentItem_->playerItem()) currentItem_->playerItem()->removeOutput(videoOutput_);
        currentItem_.reset();
    });
    setPreferredTransform(gfx::AffineTransform::identity());
    if (!paused()) displayPixelBuffer(nullptr);
}

void OVGLVideoOutputView::addOutput()
{
    auto item = currentItem();
    auto platformItem = item ? item->playerItem() : nullptr;
    if (!platformItem) return;
    const auto outputs = platformItem->outputs();
    if (std::find(outputs.begin(), outputs.end(), std::static_pointer_cast<av::PlayerItemOutput>(videoOutput_)) !=
        outputs.end())
        return;
    platformItem->addOutput(videoOutput_);
    OVImagePruneGuardSetOutputActive(videoOutput_, true);
    // Pulling starts only when pictures are coming: the announcement un-pauses the link.
    videoOutput_->requestNotificationOfMediaDataChangeWithAdvanceInterval(0.03);
}

void OVGLVideoOutputView::outputMediaDataWillChange(av::VideoOutput&) { setLinkPaused(false); }

void OVGLVideoOutputView::outputViewDidPause()
{
    OVGLVideoOutputViewBase::outputViewDidPause();
    setLinkPaused(true);
    OVImagePruneGuardSetOutputActive(videoOutput_, false);
    onQueueAndWait(*videoOutputQueue_, [this] {
        auto item = currentItem();
        if (item && item->playerItem()) item->playerItem()->removeOutput(videoOutput_);
    });
}

void OVGLVideoOutputView::outputViewDidResume()
{
    setLinkPaused(false);
    addOutput();
    if (!currentItem()) itemDidChange();
}

void OVGLVideoOutputView::ovAVPlayerSeekHasFinished(bool finished)
{
    if (!finished) return;
    flushed_ = true;
    fnd::DispatchQueue::main().after(kSeekFrameDelay, [weak = weakSelf()] {
        auto self = weak.lock();
        if (!self || !self->flushed_.load() || !self->player_ || !self->player_->paused()) return;
        self->pauseAtFirstFrame_ = true;
        if (auto p = self->player_->currentPlayer()) p->setMuted(true);
        if (auto shared = OVPlaybackManager::instance()->player()) shared->setPaused(false);
    });
}

void OVGLVideoOutputView::setPlayer(const std::shared_ptr<OVPlayer>& player)
{
    if (player_ && externalPlaybackActiveToken_) player_->removeObserver(externalPlaybackActiveToken_);
    if (player_ && presentationSizeToken_) player_->removeObserver(presentationSizeToken_);
    externalPlaybackActiveToken_ = 0;
    presentationSizeToken_ = 0;
    player_ = player;
    if (player_) {
        externalPlaybackActiveToken_ =
            player_->addObserver("externalPlaybackActive", [weak = weakSelf()](fnd::Object*, const fnd::Change&) {
                if (auto self = weak.lock()) self->checkExternalPlayback();
            });
        // Reported on any thread: the layout is the main thread's.
        presentationSizeToken_ = player_->addObserver("presentationSize", [weak = weakSelf()](fnd::Object*, const fnd::Change&) {
            fnd::DispatchQueue::main().async([weak] {
                if (auto self = weak.lock()) self->setNeedsLayout();
            });
        });
    }
    checkExternalPlayback();
}

void OVGLVideoOutputView::setAVPlayer(const std::shared_ptr<av::QueuePlayer>& player)
{
    (void)player;
    if (playerLayer_) {
        playerLayer_->removeFromSuperlayer();
        playerLayer_.reset();
    }
    checkExternalPlayback();
}

void OVGLVideoOutputView::checkExternalPlayback()
{
    const bool active = player_ && player_->externalPlaybackActive();
    externalPlaybackActive_ = active;
    auto platformPlayer = player_ ? player_->currentPlayer() : nullptr;
    if (active && player_->externalPlaybackThroughHDMI() && platformPlayer && !playerLayer_) {
        // The wired screen is driven through a player layer of its own.
        playerLayer_ = av::PlayerLayer::withPlayer(platformPlayer);
        playerLayer_->setFrame(bounds());
        layer()->addSublayer(playerLayer_);
    } else if (!active && playerLayer_) {
        playerLayer_->removeFromSuperlayer();
        playerLayer_.reset();
    }
}

gfx::Size OVGLVideoOutputView::naturalSize() const
{
    auto item = currentPlayerItem();
    // The decoded pictures' own size (pixel shape and turn applied) once the player knows it; the
    // server's description of the stream only until then.
    if (auto platformItem = item ? item->playerItem() : nullptr) {
        const gfx::Size decoded = platformItem->presentationSize();
        if (decoded.width > 0 && decoded.height > 0) return decoded;
    }
    auto media = item ? item->item() : nullptr;
    auto info = media ? media->mediaInfo() : nullptr;
    auto stream = info ? info->videoStream() : nullptr;
    if (stream) {
        const OVValue* w = stream->property("Width");
        const OVValue* h = stream->property("Height");
        const double width = w && w->isNumber() ? w->asDouble() : 0;
        const double height = h && h->isNumber() ? h->asDouble() : 0;
        if (width > 0 && height > 0) return {width, height};
    }
    return defaultNaturalSize();
}

void OVGLVideoOutputView::setBrightness(float v)
{
    OVGLVideoOutputViewBase::setBrightness(v);
    displayPixelBuffer(nullptr);
}

void OVGLVideoOutputView::setContrast(float v)
{
    OVGLVideoOutputViewBase::setContrast(v);
    displayPixelBuffer(nullptr);
}

void OVGLVideoOutputView::setExposure(float v)
{
    OVGLVideoOutputViewBase::setExposure(v);
    displayPixelBuffer(nullptr);
}
