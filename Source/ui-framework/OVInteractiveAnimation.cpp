/*
 * Takes over the animations a block creates and drives them by a progress value instead of the
 * clock. addAnimationBlock gathers and freezes them, setPercentComplete moves the frozen time, and
 * finishWithSpeed lets them run on or back from there. Freezing is done by pausing a layer when
 * everything beneath it is ours, otherwise by giving the single animation speed 0. Times are
 * measured from initialTime_, set by the first block. As stops arrive, entries leave animations_;
 * when it is empty, the held delegates and finished blocks run.
 */
#include "Source/ui-framework/OVInteractiveAnimation.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Transaction.h"
#include "Platform/UI/View.h"
#include "Platform/UI/VideoLayer.h"
#include "Source/ui-framework/OVAnimationEntry.h"
#include "Source/ui-framework/OVAnimationGathering.h"
#include "Source/ui-framework/OVCAAnimationDelayedDelegate.h"
#include "Source/ui-framework/OVMediaTimingFunctionEvaluator.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kEntryKey = "_OVAnimationEntry";
constexpr const char* kInteractiveTimingKey = "ovInteractiveTimingFunction";
constexpr const char* kFinishTimingKey = "ovFinishTimingFunction";
// Keeps a scrubbed time just short of the end, where an animation would count as over.
constexpr float kEndMargin = 0.000001f;

// Held weakly, so being the current animation does not keep one alive.
std::weak_ptr<OVInteractiveAnimation>& currentAnimation()
{
    static std::weak_ptr<OVInteractiveAnimation> current;
    return current;
}

std::optional<ui::TimingFunction> timingValue(const ui::Animation& a, const char* key)
{
    std::any v = a.value(key);
    // A missing value and one of another type both come out as nullopt.
    if (auto* f = std::any_cast<ui::TimingFunction>(&v)) return *f;
    return std::nullopt;
}

void setTimingValue(ui::Animation& a, const char* key, std::optional<ui::TimingFunction> f)
{
    if (f) a.setValue(key, *f);
    else a.setValue(key, std::any{});
}

std::string describe(const fnd::Object* o)
{
    if (!o) return "(null)";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(o));
    return std::string("<") + o->className() + ": " + buf + ">";
}

bool isVideoPlayerLayer(const ui::Layer& layer)
{
    // The video layer draws frames of its own clock; pausing it would stop the picture.
    return dynamic_cast<const ui::VideoLayer*>(&layer) != nullptr;
}

}  // namespace

// --- the two timing functions of every animation -------------------------------------------------

std::optional<ui::TimingFunction> ovInteractiveTimingFunction(const ui::Animation& a)
{
    return timingValue(a, kInteractiveTimingKey);
}
void ovSetInteractiveTimingFunction(ui::Animation& a, std::optional<ui::TimingFunction> f)
{
    setTimingValue(a, kInteractiveTimingKey, std::move(f));
}
std::optional<ui::TimingFunction> ovFinishTimingFunction(const ui::Animation& a)
{
    return timingValue(a, kFinishTimingKey);
}
void ovSetFinishTimingFunction(ui::Animation& a, std::optional<ui::TimingFunction> f)
{
    setTimingValue(a, kFinishTimingKey, std::move(f));
}

// --- life ------------------------------------------------------------------------------------------

OVInteractiveAnimation::OVInteractiveAnimation() { ovInstallAnimationGatheringHooks(); }

OVInteractiveAnimation::~OVInteractiveAnimation() = default;

std::shared_ptr<OVInteractiveAnimation> OVInteractiveAnimation::create()
{
    auto a = std::make_shared<OVInteractiveAnimation>();
    // Replaces an earlier one even if it is still running; the add hook then no longer resumes
    // that one's layers for foreign animations.
    currentAnimation() = a;
    return a;
}

std::shared_ptr<OVInteractiveAnimation> OVInteractiveAnimation::current() { return currentAnimation().lock(); }

// --- taking over -------------------------------------------------------------------------------------

void OVInteractiveAnimation::addAnimationBlock(const std::function<void()>& block, const PostprocessBlock& postprocess)
{
    // Zero means not set. Later blocks keep the first block's origin, so all of them share one
    // timeline.
    if (initialTime_ == 0) initialTime_ = ui::currentMediaTime();

    ovBeginGatheringDelayedDelegates();
    ovBeginGatheringAnimationEntries();
    ovBeginGatheringCompletionBlocks();
    struct End {
        std::optional<std::vector<std::shared_ptr<OVCAAnimationDelayedDelegate>>> delegates;
        std::optional<std::vector<Entry>> entries;
        std::vector<std::function<void()>> blocks;
        bool ended = false;
        void end()
        {
            if (ended) return;
            ended = true;
            delegates = ovEndGatheringDelayedDelegates();
            entries = ovEndGatheringAnimationEntries();
            blocks = ovEndGatheringCompletionBlocks();
        }
        // Turns gathering off even when the block throws; after a normal end this does nothing.
        ~End() { end(); }
    } gathered;
    if (block) block();
    // Must come before the adds below, which the hook would otherwise gather too.
    gathered.end();

    if (gathered.delegates)
        delayedDelegates_.insert(delayedDelegates_.end(), gathered.delegates->begin(), gathered.delegates->end());
    // These now wait for the whole interaction to end, not for their own transaction.
    for (auto& b : gathered.blocks)
        addFinishedBlock([b](OVInteractiveAnimation&) { b(); });

    const std::vector<Entry> entries = gathered.entries ? *gathered.entries : std::vector<Entry>{};
    auto self = sharedAs<OVInteractiveAnimation>();
    // The post-process decides first: the animations it declines run as ordinary ones, and are
    // on their layers before the others are held, so that a layer carrying one is never paused
    // as a whole (which would stop the declined animation with the held ones).
    std::vector<Entry> taken;
    for (const auto& entry : entries) {
        auto copy = entry->animation->copy();
        entry->animation = copy;
        // The animation's own curve is kept for the finish, while scrubbing is linear so that the
        // picture follows the progress directly. Both are set before the post-process runs, which
        // can therefore replace either.
        ovSetFinishTimingFunction(*copy, copy->timingFunction().value_or(ui::TimingFunction::linear()));
        ovSetInteractiveTimingFunction(*copy, ui::TimingFunction::linear());

        if (postprocess && !postprocess(copy, entry->layer, entry->key)) {
            // Not taken over: it runs as an ordinary animation and tells its own delegate.
            for (auto it = delayedDelegates_.begin(); it != delayedDelegates_.end(); ++it) {
                // The gathering hook put a holder in front of the delegate. Unwrapping it lets the
                // original hear its stop when the animation really ends, and erasing it prevents a
                // second report at the finish.
                if (copy->delegate() != *it) continue;
                copy->setDelegate((*it)->originalDelegate());
                delayedDelegates_.erase(it);
                break;
            }
            // A layer this animation holds paused already would stop it too.
            if (entry->layer->speed() == 0 && !entriesOn(entry->layer.get()).empty()) resumeLayer(entry->layer);
            ovAddAnimation(entry->layer, copy, entry->key);
            continue;
        }
        taken.push_back(entry);
    }

    // The cached keys stay valid through the loop: an entry moved into animations_ was already
    // counted through taken.
    layerToAnimationKeysCache_.emplace();
    for (const auto& entry : taken) {
        auto copy = entry->animation;
        // A begin time starts as a delay and becomes a time on the media clock: 0.2 with an origin
        // of 100 gives 100.2. The mark keeps the origin from being added twice.
        if (copy->stringValue("beginTimeMode") != "absolute") {
            copy->setBeginTime(copy->beginTime() + initialTime_);
            copy->setValue("beginTimeMode", std::string("absolute"));
        }
        if (canPauseLayer(*entry->layer, taken)) {
            entry->layer->setSpeed(0);
            // At speed 0 a layer's local time is its offset, so it shows the moment the
            // interaction began.
            entry->layer->setTimeOffset(initialTime_);
        } else {
            // A pause on this layer or an ancestor would also freeze what is not ours, so it is
            // lifted and the animation is frozen on its own.
            resumeLayer(entry->layer);
            copy->setSpeed(0);
        }
        copy->setTimingFunction(ovInteractiveTimingFunction(*copy));
        // Lets animationDidStop find the entry from the animation. It is weak because the entry
        // owns the animation, and a strong link would form a cycle.
        copy->setValue(kEntryKey, entry->weakReference());
        copy->setDelegate(self);
        copy->setFillMode(ui::FillMode::Both);
        copy->setRemovedOnCompletion(false);
        readd(*entry);
        animations_.push_back(entry);
    }
    layerToAnimationKeysCache_.reset();
    // Forces the duration to be computed again with the new entries.
    cachedAnimationDuration_ = 0;
}

void OVInteractiveAnimation::addFinishedBlock(FinishedBlock block)
{
    if (block) finishedBlocks_.push_back(std::move(block));
}

void OVInteractiveAnimation::readd(OVAnimationEntry& entry)
{
    // The stop of the object being replaced must not count as the entry's stop.
    entry.lastAnimationOnLayer.reset();
    ovAddAnimation(entry.layer, entry.animation, entry.key);
    entry.lastAnimationOnLayer = entry.layer->animationForKey(entry.key);
}

std::vector<OVInteractiveAnimation::Entry> OVInteractiveAnimation::entriesOn(const ui::Layer* layer) const
{
    std::vector<Entry> out;
    for (auto& e : animations_)
        if (e->layer.get() == layer) out.push_back(e);
    return out;
}

std::vector<std::shared_ptr<ui::Layer>> OVInteractiveAnimation::layers() const
{
    std::vector<std::shared_ptr<ui::Layer>> out;
    for (auto& e : animations_)
        if (std::find(out.begin(), out.end(), e->layer) == out.end()) out.push_back(e->layer);
    return out;
}

// --- pausing and resuming ----------------------------------------------------------------------------

std::set<std::string> OVInteractiveAnimation::knownKeys(const ui::Layer& layer, const std::vector<Entry>& extra)
{
    // The cache is keyed by layer alone, so callers must pass the same extra entries for as long
    // as it exists.
    if (layerToAnimationKeysCache_) {
        auto it = layerToAnimationKeysCache_->find(&layer);
        if (it != layerToAnimationKeysCache_->end()) return it->second;
    }
    std::set<std::string> keys;
    for (const std::vector<Entry>* list : {static_cast<const std::vector<Entry>*>(&animations_), &extra})
        for (auto& e : *list)
            if (e->layer.get() == &layer) keys.insert(e->key);
    if (layerToAnimationKeysCache_) (*layerToAnimationKeysCache_)[&layer] = keys;
    return keys;
}

bool OVInteractiveAnimation::canPauseLayer(const ui::Layer& layer, const std::vector<Entry>& extraEntries)
{
    if (isVideoPlayerLayer(layer)) return false;
    const std::set<std::string> keys = knownKeys(layer, extraEntries);
    for (auto& k : layer.animationKeys())
        if (!keys.count(k)) return false;  // a foreign animation would freeze
    // Pausing a layer stops its whole subtree, so one foreign animation or video layer further
    // down rules it out.
    for (auto& sub : layer.sublayers())
        if (!canPauseLayer(*sub, extraEntries)) return false;
    return true;
}

void OVInteractiveAnimation::resumeLayer(const std::shared_ptr<ui::Layer>& layer)
{
    // Ancestors are visited too, because a paused one holds this layer still.
    for (ui::Layer* l = layer.get(); l; l = l->superlayer()) {
        if (l->speed() != 0) continue;
        // The freeze passes from the layer to its animations before the layer runs again. Their
        // stored offsets, kept up to date by setPercentComplete on paused layers as well, hold the
        // same frame, so nothing jumps.
        for (auto& e : entriesOn(l)) {
            e->animation->setSpeed(0);
            readd(*e);
        }
        l->setSpeed(1);
        l->setTimeOffset(0);
    }
}

// --- scrubbing -----------------------------------------------------------------------------------------

double OVInteractiveAnimation::scheduledAnimationsDuration()
{
    if (cachedAnimationDuration_ == 0) {
        if (animations_.empty()) return 0;
        double end = 0;
        // The latest end counts: delays of 0 and 0.2 with durations of 0.3 and 0.4 make 0.6 in
        // all.
        for (auto& e : animations_)
            end = std::max(end, e->animation->beginTime() + e->animation->effectiveDuration());
        cachedAnimationDuration_ = end - initialTime_;
    }
    return cachedAnimationDuration_;
}

void OVInteractiveAnimation::setPercentComplete(float p)
{
    percentComplete_ = p;
    const double D = scheduledAnimationsDuration();
    float t = float(D) * p - kEndMargin;
    if (t < 0) t = 0;

    layerToAnimationKeysCache_.emplace();
    for (auto& layer : layers()) {
        // A layer resumed for a foreign animation can be paused again once that animation is gone.
        // Its own animations then return to speed 1, as the layer's time drives them.
        if (layer->speed() == 0 || !canPauseLayer(*layer, std::vector<Entry>{})) continue;
        layer->setSpeed(0);
        for (auto& e : entriesOn(layer.get())) {
            e->animation->setSpeed(1);
            e->animation->setTimeOffset(0);
            readd(*e);
        }
    }
    layerToAnimationKeysCache_.reset();

    for (auto& layer : layers())
        if (layer->speed() == 0) layer->setTimeOffset(initialTime_ + t);

    for (auto& e : animations_) {
        auto& a = *e->animation;
        // Progress in this animation's own time: with a total of 0.6, p = 0.5 and a delay of 0.2,
        // it is 0.1 in. Before its start it stays at 0, after its end just short of the end.
        double v = D * p + initialTime_ - a.beginTime();
        v = std::max(0.0, std::min(v, a.effectiveDuration()) - kEndMargin);
        a.setTimeOffset(v);
        // On a running layer the new offset shows only after a re-add; on a paused one it is kept
        // for resumeLayer and finishWithSpeed.
        if (e->layer->speed() != 0) readd(*e);
    }
}

// --- finishing -------------------------------------------------------------------------------------------

void OVInteractiveAnimation::finishWithSpeed(float speed, bool cancel)
{
    // The floor keeps the divisions below away from zero and the run at no more than ten times its
    // normal length.
    const double a = speed < 0.1f ? 0.1 : double(speed);
    const double D = scheduledAnimationsDuration();
    auto self = sharedAs<OVInteractiveAnimation>();
    if (safetyNet_) safetyNet_->cancel();
    // Fires half a second after the longest run possible: a total of 0.6 at speed 2 gives 0.8. The
    // tracking mode lets it fire during a scroll, and its closure holds this object meanwhile.
    safetyNet_ = fnd::RunLoop::main().performAfter(
        D / a + 0.5, [self] { self->checkAllAnimationsFinished(); },
        {fnd::kCommonRunLoopModes, fnd::kTrackingRunLoopMode});

    for (auto& layer : layers()) {
        if (layer->speed() != 0) continue;
        layer->setSpeed(1);
        layer->setTimeOffset(0);
    }
    cancelled_ = cancel;

    auto app = ui::Application::shared();
    if (app) {
        app->beginIgnoringInteractionEvents();
        std::weak_ptr<ui::Application> weakApp = app;
        // Balances the call above on whichever path completes the interaction.
        addFinishedBlock([weakApp](OVInteractiveAnimation&) {
            if (auto a = weakApp.lock()) a->endIgnoringInteractionEvents();
        });
    }

    // With nothing running no stop will ever arrive, so completion happens here, before this call
    // returns.
    if (animations_.empty()) {
        fnd::Console::log("OVInteractiveAnimation - finish called with no animations");
        if (safetyNet_) safetyNet_->cancel();
        safetyNet_.reset();
        runFinishedBlocksAndDelegates();
        return;
    }

    const double now = ui::currentMediaTime();
    const double P = percentComplete_;
    // A copy, because a stop arriving during a re-add would erase from animations_.
    auto entries = animations_;
    for (auto& e : entries) {
        auto& anim = *e->animation;
        ui::TimingFunction F = ovFinishTimingFunction(anim).value_or(ui::TimingFunction::linear());
        // Played backwards, an ease-in looks like an ease-out; swapping the two keeps the
        // requested feel on the way back. Other curves stay as they are.
        if (cancel && reverseTimingFunctionOnCancel_) {
            if (F == ui::TimingFunction::easeIn()) F = ui::TimingFunction::easeOut();
            else if (F == ui::TimingFunction::easeOut()) F = ui::TimingFunction::easeIn();
        }
        anim.setSpeed(cancel ? -1 : 1);
        const double duration = anim.effectiveDuration();
        double w = anim.timeOffset() / duration;
        if (!(anim.timingFunction().value_or(ui::TimingFunction::linear()) == F)) {
            anim.setTimingFunction(F);
            // Changing the curve at the same time would make the value jump. Taking w as the
            // progress shown, which holds for linear scrubbing, this finds the time at which the
            // new curve reaches it.
            w = OVMediaTimingFunctionEvaluator(F).evaluateXAtY(float(w));
        }
        // Speed is applied through the duration, leaving the sign of the animation's speed to give
        // the direction.
        anim.setDuration(duration / a);
        const double F0 = anim.beginTime() - initialTime_;
        double begin;
        if (cancel) {
            // Without a backwards fill, an animation still waiting for its turn to reverse has no
            // effect before its begin time.
            anim.setFillMode(ui::FillMode::Forwards);
            const double L = D - duration - F0;  // from this animation's end to the end of the whole
            const double M = D * (1 - P);
            // Waits until the reversed timeline reaches this animation's end, or starts in the
            // past if it is already inside. With D = 1, no delay, a duration of 0.5 and speed 1, P
            // = 0.8 begins 0.3 from now; P = 0.25 with w = 0.5 begins 0.25 ago.
            begin = now + (L - std::min(M, L) - (1 - w) * duration) / a;
        } else {
            double G = D * P;
            // Inside the animation, the position follows w, so that a changed curve continues from
            // the value shown. For a delay of 0.2, a duration of 0.6 and w = 0.5, G is 0.5 and the
            // begin lies 0.3 in the past at speed 1.
            if (F0 < G && G < F0 + duration) G = F0 + w * duration;
            begin = now + (F0 - G) / a;
        }
        anim.setBeginTime(e->layer->convertTime(begin, nullptr));
        // The begin time now carries the position; a leftover scrub offset would count it twice.
        anim.setTimeOffset(0);
        readd(*e);
    }
}

// --- stops -------------------------------------------------------------------------------------------------

void OVInteractiveAnimation::animationDidStop(const std::shared_ptr<ui::Animation>& animation, bool finished)
{
    (void)finished;
    if (!animation) return;
    std::any v = animation->value(kEntryKey);
    auto* ref = std::any_cast<std::shared_ptr<OVAnimationEntryWeakReference>>(&v);
    auto entry = ref && *ref ? (*ref)->animationEntry() : nullptr;
    if (!entry || animation != entry->lastAnimationOnLayer) return;  // an earlier copy, replaced by re-adding
    auto it = std::find(animations_.begin(), animations_.end(), entry);
    if (it == animations_.end()) return;
    animations_.erase(it);
    // Still on its layer, holding its last value, until the others have stopped too.
    finishedAnimations_.push_back(entry);
    completeIfDone();
}

void OVInteractiveAnimation::completeIfDone()
{
    if (!animations_.empty()) return;
    auto keep = sharedAs<OVInteractiveAnimation>();
    if (safetyNet_) safetyNet_->cancel();
    safetyNet_.reset();
    // Taken out first, so that a callback during the loop cannot change the list being walked.
    auto finished = std::move(finishedAnimations_);
    finishedAnimations_.clear();
    for (auto& e : finished) {
        auto onLayer = e->layer->animationForKey(e->key);
        // Other code may have put a newer animation under this key; that one is left in place.
        if (!onLayer || onLayer != e->lastAnimationOnLayer) continue;
        auto* property = dynamic_cast<const ui::PropertyAnimation*>(onLayer.get());
        if (cancelled_ && property) {
            // The model takes the value shown, which is where the interaction started.
            ui::AnimationValue shown = e->layer->presentation()->valueForKeyPath(property->keyPath());
            ui::TransactionScope scope;
            ui::Transaction::setDisableActions(true);
            // Done before the removal below, which would otherwise uncover the target value for a
            // moment.
            ui::View::performWithoutAnimation([&] { e->layer->setValueForKeyPath(property->keyPath(), shown); });
        }
        e->layer->removeAnimation(e->key);
    }
    runFinishedBlocksAndDelegates();
}

void OVInteractiveAnimation::runFinishedBlocksAndDelegates()
{
    auto keep = sharedAs<OVInteractiveAnimation>();
    // Both lists are emptied before anything is called, so a callback can add to them without
    // disturbing these loops or running twice. Delegates hear their stops before the finished
    // blocks run.
    auto delegates = std::move(delayedDelegates_);
    auto blocks = std::move(finishedBlocks_);
    delayedDelegates_.clear();
    finishedBlocks_.clear();
    for (auto& d : delegates) d->fireDidStop(cancelled_);
    for (auto& b : blocks) b(*this);
}

void OVInteractiveAnimation::checkAllAnimationsFinished()
{
    safetyNet_.reset();
    if (animations_.empty()) return;
    fnd::Console::log("Invalid State! Interactive animation finished but the following animations failed to complete!");
    auto pending = animations_;
    for (auto& e : pending) {
        const fnd::Object* owner = e->layer->owningView();
        if (!owner) owner = e->layer.get();
        fnd::Console::log("Animation " + e->key + " (" + describe(e->lastAnimationOnLayer.get()) + ") on " +
                          describe(owner));
    }
    // Removal brings the missing stops, and animationDidStop then completes the interaction in the
    // usual way. The copy is walked because those stops shrink animations_.
    for (auto& e : pending) e->layer->removeAnimation(e->key);
}
