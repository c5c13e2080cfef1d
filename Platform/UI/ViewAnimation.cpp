/*
 * Turns property changes made inside a block into layer animations. Each public call puts a
 * context on a shared stack and runs its block; meanwhile recordViewAnimationChange files changes
 * under the innermost context, merged per layer and key path. Once the block has returned and the
 * context is popped, run builds one animation per remaining change and adds it to the layer. A
 * shared tracker counts the stops and runs the completion once. The stack and the enabled flag are
 * plain static state, so this belongs on the main thread.
 */
#include "Platform/UI/ViewAnimation.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/View.h"

#include <algorithm>
#include <limits>

namespace ui {

// View names this struct as a friend, which gives the tracker below access to the private blocker
// count.
struct ViewAnimationAccess {
    static void blockInteraction(View& v, int delta) { v.interactionBlockers_ += delta; }
};

namespace {

enum class Kind { Plain, Spring, Keyframe, Disabled };

// Start and duration are fractions of the whole animation, not seconds.
struct Frame {
    double start;
    double duration;
    AnimationValue value;
};

// One entry per layer and key path. The shared pointer keeps the layer alive until its animation
// has been added.
struct Change {
    std::shared_ptr<Layer> layer;
    std::string key;
    AnimationValue from, to;
    std::vector<Frame> frames;
};

// The default frame, 0 to 1, makes a change recorded outside addKeyframe span the whole duration.
struct Context {
    Kind kind = Kind::Plain;
    double duration = 0;
    double delay = 0;
    unsigned options = 0;
    double dampingRatio = 1;
    double velocity = 0;
    std::vector<Change> changes;
    double frameStart = 0;
    double frameDuration = 1;
};

// The pointers refer to contexts that are locals of running calls, so every push needs its pop
// before that call returns.
struct State {
    std::vector<Context*> stack;
    bool enabled = true;
};

State& state()
{
    static State s;
    return s;
}

// The completion of one view animation: it runs once, when every animation it made has stopped.
class CompletionTracker : public AnimationDelegate {
public:
    explicit CompletionTracker(View::Completion completion) : completion_(std::move(completion)) {}

    void expect() { ++pending_; }
    // Called after the last expect(). Until then a stop cannot complete the group, even if the
    // count has fallen back to zero.
    void arm()
    {
        armed_ = true;
        check();
    }
    void blockInteraction(View* view)
    {
        if (!view) return;
        auto w = std::static_pointer_cast<View>(view->weak_from_this().lock());
        if (!w) return;
        // One view may have several animated keys, but it is counted once per tracker, which
        // matches the single decrement in check().
        for (auto& b : blocked_)
            if (b.lock() == w) return;
        ViewAnimationAccess::blockInteraction(*w, 1);
        blocked_.push_back(w);
    }
    void animationDidStop(const std::shared_ptr<Animation>&, bool finished) override
    {
        if (!finished) allFinished_ = false;
        --pending_;
        check();
    }

private:
    void check()
    {
        if (!armed_ || pending_ > 0 || done_) return;
        // Set before the callback so that the completion can never run twice. Blockers are
        // released first, so the completion already finds the views interactive again, unless
        // another animation still blocks them.
        done_ = true;
        for (auto& b : blocked_)
            if (auto v = b.lock()) ViewAnimationAccess::blockInteraction(*v, -1);
        blocked_.clear();
        auto completion = std::move(completion_);
        completion_ = nullptr;
        if (completion) completion(allFinished_);
    }

    View::Completion completion_;
    std::vector<std::weak_ptr<View>> blocked_;
    int pending_ = 0;
    bool armed_ = false;
    bool done_ = false;
    bool allFinished_ = true;
};

TimingFunction curveFor(unsigned options)
{
    // The curve sits in bits 16 to 19: AnimationCurveEaseOut is 2 << 16, which shifts down to 2.
    // Zero and unlisted values give ease-in-ease-out.
    switch ((options >> 16) & 0xF) {
    case 1: return TimingFunction::easeIn();
    case 2: return TimingFunction::easeOut();
    case 3: return TimingFunction::linear();
    default: return TimingFunction::easeInEaseOut();
    }
}

KeyframeAnimation::CalculationMode modeFor(unsigned options)
{
    // The mode sits in bits 10 to 12, clear of the curve bits: KeyframeCalculationModeCubic is 3
    // << 10 and gives 3 here.
    switch ((options >> 10) & 0x7) {
    case 1: return KeyframeAnimation::CalculationMode::Discrete;
    case 2: return KeyframeAnimation::CalculationMode::Paced;
    case 3: return KeyframeAnimation::CalculationMode::Cubic;
    case 4: return KeyframeAnimation::CalculationMode::CubicPaced;
    default: return KeyframeAnimation::CalculationMode::Linear;
    }
}

void record(Context& ctx, Layer& layer, const std::string& key, const AnimationValue& oldValue,
            const AnimationValue& newValue)
{
    auto shared = std::static_pointer_cast<Layer>(layer.weak_from_this().lock());
    if (!shared) return;
    for (auto& c : ctx.changes) {
        if (c.layer != shared || c.key != key) continue;
        // A repeated change keeps the first start value and moves only the target: alpha set from
        // 1 to 0.5 and then 0.2 animates from 1 to 0.2. The frames list still keeps each step for
        // key-frame animations.
        c.to = newValue;
        c.frames.push_back({ctx.frameStart, ctx.frameDuration, newValue});
        return;
    }
    Change c;
    c.layer = shared;
    c.key = key;
    c.from = oldValue;
    if (ctx.options & View::AnimationBeginFromCurrentState) {
        // What is on screen, when an animation shows something other than the new model value.
        AnimationValue shown = layer.presentation()->valueForKeyPath(key);
        // Taking a shown value equal to the new one would make both ends the same, and isNoChange
        // would drop the change; the old model value stays instead.
        if (shown != newValue) c.from = shown;
    }
    c.to = newValue;
    c.frames.push_back({ctx.frameStart, ctx.frameDuration, newValue});
    ctx.changes.push_back(std::move(c));
}

std::shared_ptr<Animation> buildAnimation(const Context& ctx, const Change& c)
{
    std::shared_ptr<Animation> anim;
    switch (ctx.kind) {
    case Kind::Plain: {
        auto a = std::make_shared<BasicAnimation>(c.key);
        a->setFromValue(c.from);
        a->setToValue(c.to);
        a->setDuration(ctx.duration);
        a->setTimingFunction(curveFor(ctx.options));
        anim = a;
        break;
    }
    case Kind::Spring: {
        auto a = std::make_shared<SpringAnimation>(c.key);
        a->setFromValue(c.from);
        a->setToValue(c.to);
        double stiffness = 0, damping = 0;
        SpringAnimation::parametersForDuration(ctx.duration, ctx.dampingRatio, ctx.velocity, stiffness, damping);
        a->setMass(1);
        a->setStiffness(stiffness);
        a->setDamping(damping);
        a->setInitialVelocity(ctx.velocity);
        // The spring runs for its own settling time, computed from the parameters just set, rather
        // than for ctx.duration directly.
        a->setDuration(a->settlingDuration());
        anim = a;
        break;
    }
    case Kind::Keyframe: {
        // Builds matching lists of times and values. Frames 0 to 0.25 reaching A and 0.5 to 0.75
        // reaching B give times 0, 0.25, 0.5, 0.75, 1 and values from, A, A, B, B: the repeated
        // values hold the picture through the gaps.
        std::vector<double> times{0};
        std::vector<AnimationValue> values{c.from};
        AnimationValue current = c.from;
        double last = 0;
        auto frames = c.frames;
        // Stable, so frames with equal starts stay in the order they were recorded.
        std::stable_sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.start < b.start; });
        for (auto& f : frames) {
            // A frame that overlaps the one before starts where that one ended: 0 to 0.5 followed
            // by 0.25 to 0.75 runs the second from 0.5 to 0.75. Clamping also keeps the times
            // ascending and within 0 to 1.
            double s = std::clamp(f.start, last, 1.0);
            if (s - last < 1e-9) s = last;  // frames that follow each other (up to rounding)
            double e = std::clamp(f.start + f.duration, s, 1.0);
            if (s > last) {
                times.push_back(s);
                values.push_back(current);
            }
            times.push_back(e);
            values.push_back(f.value);
            current = f.value;
            last = e;
        }
        // Holds the last value to the end, so the key times always finish at 1.
        if (last < 1) {
            times.push_back(1);
            values.push_back(current);
        }
        auto a = std::make_shared<KeyframeAnimation>(c.key);
        a->setValues(std::move(values));
        a->setKeyTimes(std::move(times));
        a->setCalculationMode(modeFor(ctx.options));
        a->setDuration(ctx.duration);
        anim = a;
        break;
    }
    case Kind::Disabled: return nullptr;
    }
    if (ctx.delay > 0) {
        anim->setBeginTime(c.layer->convertTime(currentMediaTime(), nullptr) + ctx.delay);
        anim->setValue("beginTimeMode", std::string("absolute"));
        // The model already has the new value, so without the backwards fill the layer would show
        // the end state during the delay.
        anim->setFillMode(FillMode::Backwards);
    }
    if (ctx.options & View::AnimationRepeat) anim->setRepeatCount(std::numeric_limits<double>::infinity());
    if (ctx.options & View::AnimationAutoreverse) anim->setAutoreverses(true);
    return anim;
}

// A key-frame change may end where it began and still move, such as alpha 1 to 0 to 1, so every
// frame is compared. For the other kinds only the two ends count.
bool isNoChange(const Context& ctx, const Change& c)
{
    if (ctx.kind != Kind::Keyframe) return c.from == c.to;
    for (auto& f : c.frames)
        if (f.value != c.from) return false;
    return true;
}

Context timedContext(Kind kind, double duration, double delay, unsigned options)
{
    Context ctx;
    ctx.kind = kind;
    ctx.duration = duration;
    ctx.delay = delay;
    ctx.options = options;
    return ctx;
}

void run(Context& ctx, const std::function<void()>& animations, View::Completion completion)
{
    // With no duration the block still runs and its changes apply, but none is recorded.
    if (ctx.duration <= 0) ctx.kind = Kind::Disabled;
    state().stack.push_back(&ctx);
    {
        // Pops even if the block throws. The scope closes before the completion can run, so
        // changes made there do not land in this context. The stack may already be empty if
        // resetViewAnimationState ran inside the block.
        struct Pop {
            ~Pop()
            {
                auto& s = state().stack;
                if (!s.empty()) s.pop_back();
            }
        } pop;
        if (animations) animations();
        if (ctx.kind != Kind::Disabled && (ctx.options & View::AnimationLayoutSubviews)) {
            // The views are collected first because layout can record more changes, and growing
            // ctx.changes would invalidate a loop over it. The context is still on the stack, so
            // those layout changes animate too.
            std::vector<View*> views;
            for (auto& c : ctx.changes)
                if (View* v = c.layer->owningView())
                    if (std::find(views.begin(), views.end(), v) == views.end()) views.push_back(v);
            for (View* v : views) v->layoutIfNeeded();
        }
    }

    if (ctx.kind == Kind::Disabled) {
        if (completion) completion(true);
        return;
    }
    auto tracker = std::make_shared<CompletionTracker>(std::move(completion));
    bool any = false;
    for (auto& c : ctx.changes) {
        if (isNoChange(ctx, c)) continue;
        auto anim = buildAnimation(ctx, c);
        if (!anim) continue;
        anim->setDelegate(tracker);
        if (!(ctx.options & View::AnimationAllowUserInteraction)) tracker->blockInteraction(c.layer->owningView());
        // Counted before the animation is added, so its stop always has a matching expect().
        tracker->expect();
        any = true;
        c.layer->addAnimation(anim, c.key);
    }
    if (any) {
        tracker->arm();
        return;
    }
    // Nothing to animate: the completion still comes, on the next turn, finished.
    fnd::RunLoop::main().perform([tracker] { tracker->arm(); }, {fnd::kCommonRunLoopModes});
}

}  // namespace

namespace detail {

// Returns false only when no block is running. True means a block took charge of the change, even
// if it recorded nothing because animation is disabled.
bool recordViewAnimationChange(Layer& layer, const std::string& key, const AnimationValue& oldValue,
                               const AnimationValue& newValue)
{
    auto& st = state();
    if (st.stack.empty()) return false;
    Context* ctx = st.stack.back();
    if (!ctx || ctx->kind == Kind::Disabled || !st.enabled) return true;
    if (key == "bounds") {
        auto* o = std::get_if<gfx::Rect>(&oldValue);
        auto* n = std::get_if<gfx::Rect>(&newValue);
        if (!o || !n) return true;
        // Size and origin are recorded under separate keys, and only where they differ: moving the
        // origin from (0, 0) to (0, 10) at the same size records just "bounds.origin".
        if (o->size != n->size) record(*ctx, layer, "bounds.size", o->size, n->size);
        if (o->origin != n->origin) record(*ctx, layer, "bounds.origin", o->origin, n->origin);
        return true;
    }
    record(*ctx, layer, key, oldValue, newValue);
    return true;
}

void resetViewAnimationState()
{
    state().stack.clear();
    state().enabled = true;
}

}  // namespace detail

// --- the public calls ----------------------------------------------------------------------------

void View::animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                   Completion completion)
{
    Context ctx = timedContext(Kind::Plain, duration, delay, options);
    run(ctx, animations, std::move(completion));
}

void View::animate(double duration, const std::function<void()>& animations, Completion completion)
{
    // Options of 0 mean ease-in-ease-out, with interaction blocked while the animation runs.
    animate(duration, 0, 0, animations, std::move(completion));
}

void View::animateWithSpring(double duration, double delay, double dampingRatio, double initialVelocity,
                             unsigned options, const std::function<void()>& animations, Completion completion)
{
    Context ctx = timedContext(Kind::Spring, duration, delay, options);
    ctx.dampingRatio = dampingRatio;
    ctx.velocity = initialVelocity;
    run(ctx, animations, std::move(completion));
}

void View::animateKeyframes(double duration, double delay, unsigned options, const std::function<void()>& animations,
                            Completion completion)
{
    Context ctx = timedContext(Kind::Keyframe, duration, delay, options);
    run(ctx, animations, std::move(completion));
}

void View::addKeyframe(double relativeStartTime, double relativeDuration, const std::function<void()>& animations)
{
    auto& st = state();
    Context* ctx = st.stack.empty() ? nullptr : st.stack.back();
    // Outside a key-frame block the changes are made directly, and any enclosing context treats
    // them as its own.
    if (!ctx || ctx->kind != Kind::Keyframe) {
        if (animations) animations();
        return;
    }
    // Saved and put back so that changes after this call use the earlier frame again. A nested
    // call's times are relative to the whole animation, not to the outer frame.
    double start = ctx->frameStart, dur = ctx->frameDuration;
    ctx->frameStart = relativeStartTime;
    ctx->frameDuration = relativeDuration;
    if (animations) animations();
    ctx->frameStart = start;
    ctx->frameDuration = dur;
}

// Covers the enclosing context with a disabled one. An animate call inside pushes its own context
// on top and can animate again.
void View::performWithoutAnimation(const std::function<void()>& actions)
{
    Context ctx;
    ctx.kind = Kind::Disabled;
    auto& st = state();
    st.stack.push_back(&ctx);
    struct Pop {
        ~Pop()
        {
            auto& s = state().stack;
            if (!s.empty()) s.pop_back();
        }
    } pop;
    if (actions) actions();
}

bool View::areAnimationsEnabled() { return state().enabled; }
// Read when a change is recorded. While it is off, a block with a positive duration still gets its
// completion, on the next turn.
void View::setAnimationsEnabled(bool enabled) { state().enabled = enabled; }

// Gives the innermost block's requested duration; for a spring that is not the settling time.
// Inside performWithoutAnimation it is 0.
double View::inheritedAnimationDuration()
{
    auto& st = state();
    if (st.stack.empty() || !st.stack.back() || st.stack.back()->kind == Kind::Disabled) return 0;
    return st.stack.back()->duration;
}

}  // namespace ui
