// Layers holding animations on the manual clock: stored copies, keys, events, presentation,
// implicit animations, transactions and the two interception points.

#include "Platform/UI/Layer.h"
#include "Platform/UI/Transaction.h"
#include "Platform/UI/View.h"
#include "Tests/Platform/UI/UiTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ui;

namespace {

// Drives layers on a clock the tests move by hand: pump lets time and frames pass, while endTurn
// closes the current turn. Recorder turns delegate calls into text lines, found through the "name"
// value that move puts on its animations, so one comparison checks which events came and in what
// order. Where a position is sampled, it is read from the presentation copy while the model stays
// as set. The interceptors and the removal hook are static and hold references to test locals, so
// the tests that install them also clear them before returning.
struct Recorder : AnimationDelegate {
    std::vector<std::string> log;
    void animationDidStart(const std::shared_ptr<Animation>& a) override { log.push_back("start " + a->stringValue("name")); }
    void animationDidStop(const std::shared_ptr<Animation>& a, bool finished) override
    {
        log.push_back("stop " + a->stringValue("name") + (finished ? " yes" : " no"));
    }
};

// The 100-point run makes x read as a percentage: 0.25 s into a 1 s move shows x = 25. The name is
// stored as a value on the animation because it has to survive the copy a layer makes; comparing
// pointers with the original would fail. Without a recorder the animation has no delegate.
std::shared_ptr<BasicAnimation> move(const std::string& name, double duration, std::shared_ptr<Recorder> r = nullptr)
{
    auto a = std::make_shared<BasicAnimation>("position");
    a->setFromValue(gfx::Point{0, 0});
    a->setToValue(gfx::Point{100, 0});
    a->setDuration(duration);
    a->setValue("name", name);
    a->setDelegate(r);
    return a;
}

class LayerAnimationTest : public ui_test::UiTest {};

}  // namespace

TEST_F(LayerAnimationTest, StoresACopyAndReplacesOrRemovesByKeyWithStopsAtOnce)
{
    auto rec = std::make_shared<Recorder>();
    auto layer = std::make_shared<Layer>();
    auto a = move("a", 1, rec);
    layer->addAnimation(a, "slide");
    auto stored = layer->animationForKey("slide");
    ASSERT_TRUE(stored);
    EXPECT_NE(stored, a);
    EXPECT_EQ(layer->animationForKey("slide"), stored);  // the same object every time
    EXPECT_NEAR(stored->beginTime(), now(), 1e-9);      // 0 became "now"
    // Only the stored copy gets a real begin time. The caller's object keeps 0, so it could be
    // added again and start at that later moment.
    EXPECT_EQ(a->beginTime(), 0);
    a->setDuration(5);
    EXPECT_EQ(stored->duration(), 1);

    // Replacing: the old one stops with NO right away; the new one is in place by then.
    std::shared_ptr<Animation> seenDuringStop;
    // Runs a callback from inside the stop, which lets the test look at the layer at that exact
    // moment instead of after addAnimation has returned.
    struct Probe : AnimationDelegate {
        std::function<void()> onStop;
        void animationDidStop(const std::shared_ptr<Animation>&, bool) override { onStop(); }
    };
    auto probe = std::make_shared<Probe>();
    probe->onStop = [&] { seenDuringStop = layer->animationForKey("slide"); };
    // This takes the place of rec on the stored copy, which is why no "stop a" line shows up in
    // the log below.
    stored->setDelegate(probe);
    layer->addAnimation(move("b", 1, rec), "slide");
    // No time was pumped since the add, so a filled pointer proves the stop came during
    // addAnimation itself.
    ASSERT_TRUE(seenDuringStop);
    EXPECT_EQ(seenDuringStop->stringValue("name"), "b");

    layer->addAnimation(move("c", 1, rec), "other");
    layer->addAnimation(move("d", 1, rec), "slide");  // a replaced key moves to the end
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"other", "slide"}));
    // There are no "start" lines because starts come with frames, and the clock has not moved in
    // this test.
    EXPECT_EQ(rec->log, (std::vector<std::string>{"stop b no"}));

    layer->removeAnimation("other");
    EXPECT_EQ(rec->log.back(), "stop c no");
    layer->addAnimation(move("e", 1, rec), "third");
    layer->removeAllAnimations();
    // removeAllAnimations stops what is left in key order: "slide" (d) first, then "third" (e).
    EXPECT_EQ(rec->log, (std::vector<std::string>{"stop b no", "stop c no", "stop d no", "stop e no"}));
    EXPECT_TRUE(layer->animationKeys().empty());
    EXPECT_FALSE(layer->hasAnimations());
}

TEST_F(LayerAnimationTest, FramesDeliverStartsAndOneFinishedStopInEndTimeOrder)
{
    auto rec = std::make_shared<Recorder>();
    auto first = std::make_shared<Layer>();
    auto second = std::make_shared<Layer>();
    // The longer move is added first and on the first layer, so neither order of adding nor order
    // of layers could give the expected "short" before "long".
    first->addAnimation(move("long", 0.110, rec), "k");
    second->addAnimation(move("short", 0.105, rec), "k");
    auto kept = move("kept", 0.05, rec);
    // Both settings are needed to hold the end value: the first keeps the animation on the layer
    // after its stop, the second keeps it applying x = 100 past its end.
    kept->setRemovedOnCompletion(false);
    kept->setFillMode(FillMode::Forwards);
    second->addAnimation(kept, "kept");

    pump(0.02);
    EXPECT_EQ(rec->log, (std::vector<std::string>{"start long", "start short", "start kept"}));
    pump(0.05);  // past the frame that crosses the 0.05 s end, wherever the frame grid falls
    EXPECT_EQ(rec->log.back(), "stop kept yes");
    EXPECT_TRUE(second->animationForKey("kept"));  // stays, holding its end value
    EXPECT_EQ(std::get<gfx::Point>(second->presentation()->valueForKeyPath("position")).x, 100);
    pump(0.07);  // both end inside the same frame: the earlier end comes first
    EXPECT_EQ(rec->log, (std::vector<std::string>{"start long", "start short", "start kept", "stop kept yes",
                                                  "stop short yes", "stop long yes"}));
    EXPECT_FALSE(first->animationForKey("k"));
    EXPECT_FALSE(second->animationForKey("k"));
    // A stopped animation does not stop again when removed later.
    second->removeAnimation("kept");
    // Still the six lines compared above, so the removal added none.
    EXPECT_EQ(rec->log.size(), 6u);
    pump(1);
    // The count covers all layers, so it reaches 0 only once "kept" has been removed by hand; it
    // would not have left by itself.
    EXPECT_EQ(Layer::animatedLayerCount(), 0u);
}

TEST_F(LayerAnimationTest, PausedLayerHoldsItsAnimationsUntilResumed)
{
    auto rec = std::make_shared<Recorder>();
    auto root = std::make_shared<Layer>();
    auto layer = std::make_shared<Layer>();
    root->addSublayer(layer);
    auto a = move("a", 1, rec);
    // Begin times are in layer time, not host time. The child has default timing, so its time
    // equals the root's and the root can do the conversion.
    a->setBeginTime(root->localTime(now()));
    layer->addAnimation(a, "k");
    pump(0.25);
    // Pause the parent at its current time: children freeze with it.
    double t = root->localTime(now());
    // With speed 0 the local time is just the time offset, whatever the clock does. Setting the
    // offset to t therefore freezes the move at 0.25 s, x = 25, and ten more seconds bring no
    // stop.
    root->setSpeed(0);
    root->setTimeOffset(t);
    pump(10);
    EXPECT_NEAR(std::get<gfx::Point>(layer->presentation()->valueForKeyPath("position")).x, 25, 0.5);
    EXPECT_EQ(rec->log, (std::vector<std::string>{"start a"}));
    // Scrub: move the frozen time.
    root->setTimeOffset(t + 0.5);
    EXPECT_NEAR(std::get<gfx::Point>(layer->presentation()->valueForKeyPath("position")).x, 75, 0.5);
    // Resume so that it goes on from where it shows.
    root->setSpeed(1);
    root->setTimeOffset(0);
    // Local time is now the host time minus this begin time, which gives t + 0.5, the value that
    // was frozen. Without it the ten paused seconds would count and the move would jump past its
    // end.
    root->setBeginTime(now() - (t + 0.5));
    EXPECT_NEAR(std::get<gfx::Point>(layer->presentation()->valueForKeyPath("position")).x, 75, 1e-6);
    // 0.75 + 0.3 = 1.05 s, just past the 1 s duration, so the stop arrives as finished.
    pump(0.3);
    EXPECT_EQ(rec->log.back(), "stop a yes");
}

namespace {
// A kind with a custom animatable value that redraws its presentation copy every frame.
class PercentLayer : public LayerOf<PercentLayer> {
public:
    bool needsDisplayForKey(const std::string& key) const override { return key == "percent"; }
    // Draws happen on the presentation copy, so customValue gives the animated number here. A draw
    // on the model would log -1.
    void drawInContext(gfx::Context*) override
    {
        if (auto* log = drawn()) log->push_back(std::get<double>(customValue("percent")));
    }
    // The log hangs on the class because the copies that draw are made by the layer, leaving the
    // test no chance to hand them a pointer. Null switches logging off.
    static std::vector<double>*& drawn()
    {
        static std::vector<double>* log = nullptr;
        return log;
    }
};
}  // namespace

TEST_F(LayerAnimationTest, PresentationCopiesEvaluateNowAndRedrawForCustomKeys)
{
    auto layer = std::make_shared<Layer>();
    layer->setPosition({100, 0});
    layer->setBounds({0, 0, 10, 10});
    layer->addAnimation(move("a", 1), "position");
    // The key path names a single component of the transform, while the key "spin" it is added
    // under is only a slot name; the two need not match.
    auto spin = std::make_shared<BasicAnimation>("transform.rotation.z");
    spin->setFromValue(0.0);
    spin->setToValue(M_PI);
    spin->setDuration(1);
    layer->addAnimation(spin, "spin");
    pump(0.5);
    auto p = layer->presentation();
    EXPECT_TRUE(p->isPresentation());
    EXPECT_EQ(p->modelLayer(), layer);
    // Host time counts from boot: after hours of uptime the frame times summed on the way to 0.5 s keep only
    // about 1e-11 s each, which a 100-point move turns into about 1e-8 points.
    EXPECT_NEAR(std::get<gfx::Point>(p->valueForKeyPath("position")).x, 50, 1e-6);
    EXPECT_EQ(p->bounds(), (gfx::Rect{0, 0, 10, 10}));
    EXPECT_NEAR(std::get<double>(p->valueForKeyPath("transform.rotation.z")), M_PI / 2, 1e-6);
    EXPECT_EQ(layer->position(), (gfx::Point{100, 0}));  // the model is untouched
    EXPECT_TRUE(layer->transform().isIdentity());

    std::vector<double> drawn;
    PercentLayer::drawn() = &drawn;
    auto percent = std::make_shared<PercentLayer>();
    // The model value lies outside the animated range 0 to 1, so a mix-up of model and
    // presentation would be plain to see.
    percent->setValueForKeyPath("percent", -1.0);
    auto a = std::make_shared<BasicAnimation>("percent");
    a->setFromValue(0.0);
    a->setToValue(1.0);
    a->setDuration(0.5);
    percent->addAnimation(a, "percent");
    // The copy must have the subclass type, or the drawInContext override would not run on it.
    EXPECT_TRUE(dynamic_cast<PercentLayer*>(percent->presentation().get()));
    pump(0.25);
    ASSERT_GE(drawn.size(), 10u);  // one draw per frame, on the presentation copy
    EXPECT_GT(drawn.back(), drawn.front());
    // 0.25 s of a 0.5 s run from 0 to 1 gives 0.5; the tolerance allows for the last frame falling
    // a little before the end of the pump.
    EXPECT_NEAR(drawn.back(), 0.5, 0.05);
    EXPECT_EQ(std::get<double>(percent->customValue("percent")), -1);
    // The static pointer outlives the local vector, so it has to be cleared before this scope
    // ends.
    PercentLayer::drawn() = nullptr;
}

TEST_F(LayerAnimationTest, ImplicitAnimationsOnlyForFreeLayersInATree)
{
    auto root = std::make_shared<Layer>();
    auto layer = std::make_shared<Layer>();
    layer->setOpacity(0.5);  // not in a tree yet: no animation
    EXPECT_FALSE(layer->hasAnimations());
    root->addSublayer(layer);
    layer->setOpacity(0);
    EXPECT_EQ(layer->opacity(), 0);
    auto a = std::dynamic_pointer_cast<BasicAnimation>(layer->animationForKey("opacity"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->duration(), 0.25);
    // The start is the value from before the change, although the model already reads 0 at this
    // point.
    EXPECT_EQ(std::get<double>(a->fromValue()), 0.5);
    EXPECT_EQ(std::get<double>(a->toValue()), 0.0);
    EXPECT_EQ(a->timingFunction(), TimingFunction::systemDefault());

    {
        TransactionScope tx;
        Transaction::setAnimationDuration(0.6);
        Transaction::setAnimationTimingFunction(TimingFunction::linear());
        {
            TransactionScope inner;  // values of the outer transaction are read inside
            EXPECT_EQ(Transaction::animationDuration(), 0.6);
            layer->setBounds({0, 0, 20, 20});
        }
        // Applies to changes made from here on. The bounds change above has already created its
        // animation and keeps it; the position change below gets none.
        Transaction::setDisableActions(true);
        layer->setPosition({5, 5});
    }
    auto b = layer->animationForKey("bounds");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->duration(), 0.6);
    EXPECT_EQ(b->timingFunction(), TimingFunction::linear());
    EXPECT_FALSE(layer->animationForKey("position"));

    // A layer a view owns animates only inside view animations.
    auto view = std::make_shared<View>(gfx::Rect{0, 0, 10, 10});
    // The view's layer joins the same root as the free layer, so being outside a tree cannot be
    // the reason it stays still.
    root->addSublayer(view->layer());
    view->setAlpha(0.2);
    view->layer()->setCornerRadius(4);
    EXPECT_FALSE(view->layer()->hasAnimations());
}

TEST_F(LayerAnimationTest, TransactionCompletionWaitsForItsAnimations)
{
    auto layer = std::make_shared<Layer>();
    int done = 0;
    Transaction::begin();
    layer->addAnimation(move("before", 0.5), "before");  // added before the block: not waited for
    Transaction::setCompletionBlock([&] { ++done; });
    EXPECT_TRUE(Transaction::completionBlock());
    // Adds made in a nested transaction count for the outer block too. "nested" is the longer of
    // the two awaited animations, so it sets the moment of completion.
    Transaction::begin();
    layer->addAnimation(move("nested", 0.2), "nested");
    Transaction::commit();
    layer->addAnimation(move("outer", 0.1), "outer");
    Transaction::commit();
    EXPECT_EQ(done, 0);
    // At 0.15 s "outer" (0.1 s) is over but "nested" (0.2 s) still runs, so the block has to wait.
    // At 0.25 s both are done, while "before" (0.5 s) is still on the layer.
    pump(0.15);
    EXPECT_EQ(done, 0);
    pump(0.1);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(layer->animationForKey("before"));
    pump(1);
    EXPECT_EQ(done, 1);

    // Nothing added: at commit. Removal counts as a stop.
    Transaction::begin();
    Transaction::setCompletionBlock([&] { ++done; });
    Transaction::commit();
    EXPECT_EQ(done, 2);
    Transaction::begin();
    Transaction::setCompletionBlock([&] { ++done; });
    layer->addAnimation(move("x", 10), "x");
    Transaction::commit();
    // Ten seconds are left to run and no time is pumped, so only the removal can have released the
    // block.
    layer->removeAnimation("x");
    EXPECT_EQ(done, 3);

    // Outside an explicit transaction the block belongs to the turn's implicit one.
    Transaction::setCompletionBlock([&] { ++done; });
    EXPECT_EQ(done, 3);
    endTurn();
    EXPECT_EQ(done, 4);
}

TEST_F(LayerAnimationTest, AddInterceptorSeesEveryAddAndMayDropOrWrap)
{
    auto layer = std::make_shared<Layer>();
    std::vector<std::string> seen;
    auto rec = std::make_shared<Recorder>();
    // The handler stands between addAnimation and the layer: nothing is stored until it calls
    // proceed, and returning without that call drops the animation.
    Layer::setAddAnimationInterceptor([&](const std::shared_ptr<Layer>& l, const std::shared_ptr<Animation>& a,
                                          const std::string& key, const std::function<void()>& proceed) {
        seen.push_back(key);
        if (key == "drop") {
            // A dropped animation is not stored, so no frame will report its end; whoever drops it
            // has to tell the delegate. Here move made it without a delegate, so the call is
            // skipped.
            if (auto d = a->delegate()) d->animationDidStop(a, false);
            return;
        }
        // Must come before proceed, which stores a copy: a delegate set on the original afterwards
        // would not reach the layer.
        a->setDelegate(rec);  // a holding delegate in front
        proceed();
        EXPECT_TRUE(l->animationForKey(key));
    });
    layer->addAnimation(move("kept", 0.1), "kept");
    layer->addAnimation(move("dropped", 0.1), "drop");
    layer->platformAddAnimation(move("direct", 0.1), "direct");  // bypasses the interceptor
    EXPECT_EQ(seen, (std::vector<std::string>{"kept", "drop"}));
    EXPECT_FALSE(layer->animationForKey("drop"));
    EXPECT_EQ(layer->animationForKey("kept")->delegate(), rec);

    // View animations pass it too.
    auto view = std::make_shared<View>(gfx::Rect{0, 0, 10, 10});
    View::animate(0.2, [&] { view->setAlpha(0.5); });
    EXPECT_EQ(seen.back(), "opacity");
    Layer::setAddAnimationInterceptor(nullptr);
}

TEST_F(LayerAnimationTest, CompletionInterceptorAndRemovalHook)
{
    std::vector<std::function<void()>> gathered;
    // The pair is a setter and a getter. Returning true means the call was handled, so the
    // platform's own transaction holds no block, and commit has nothing to run.
    Transaction::setCompletionBlockInterceptor(
        {[&](const std::function<void()>& b) {
             gathered.push_back(b);
             return true;
         },
         [&](std::function<void()>& out) {
             out = gathered.empty() ? nullptr : gathered.back();
             return true;
         }});
    int ran = 0;
    Transaction::begin();
    Transaction::setCompletionBlock([&] { ++ran; });
    EXPECT_TRUE(Transaction::completionBlock());
    EXPECT_FALSE(Transaction::platformCompletionBlock());
    // Clearing goes through the setter as well. It is gathered as a second, empty entry, which the
    // getter then reports as no block.
    Transaction::setCompletionBlock(nullptr);
    EXPECT_FALSE(Transaction::completionBlock());
    Transaction::commit();
    EXPECT_EQ(ran, 0);
    ASSERT_EQ(gathered.size(), 2u);
    // Whoever gathers the blocks must also run them; commit left ran at 0.
    gathered.front()();
    EXPECT_EQ(ran, 1);
    Transaction::setCompletionBlockInterceptor({});

    std::vector<std::string> order;
    auto parent = std::make_shared<Layer>();
    auto child = std::make_shared<Layer>();
    parent->addSublayer(child);
    // The hook wraps the removal, so the superlayer can still be read before proceed and is gone
    // after it.
    Layer::setRemovalHook([&](Layer& l, const std::function<void()>& proceed) {
        order.push_back(l.superlayer() ? "before, attached" : "before, detached");
        proceed();
        order.push_back(l.superlayer() ? "after, attached" : "after, detached");
    });
    child->removeFromSuperlayer();
    EXPECT_EQ(order, (std::vector<std::string>{"before, attached", "after, detached"}));
    Layer::setRemovalHook(nullptr);
}

TEST_F(LayerAnimationTest, ALayerDestroyedMidAnimationStillReportsTheStop)
{
    auto rec = std::make_shared<Recorder>();
    {
        auto layer = std::make_shared<Layer>();
        layer->addAnimation(move("gone", 1, rec), "k");
    }
    // The destructor does not call the delegate itself; the stop waits for the end of the turn.
    // With no frame in between there is no start line either.
    EXPECT_TRUE(rec->log.empty());
    endTurn();
    EXPECT_EQ(rec->log, (std::vector<std::string>{"stop gone no"}));
}
