// The sequence a scrubbable transition drives through the platform: gather the adds of a view
// animation through the interceptor with holding delegates, take them over as paused copies,
// scrub by moving the layer's frozen time, then play back from where they stand.

#include "Platform/UI/Layer.h"
#include "Platform/UI/Transaction.h"
#include "Platform/UI/View.h"
#include "Tests/Platform/UI/UiTestFixture.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

struct Holding : AnimationDelegate {
    std::shared_ptr<AnimationDelegate> wrapped;
    std::shared_ptr<Animation> stopped;
    bool finished = false;
    void animationDidStop(const std::shared_ptr<Animation>& a, bool f) override
    {
        stopped = a;
        finished = f;
    }
    void fire(bool cancelled)
    {
        if (stopped && wrapped) wrapped->animationDidStop(stopped, !cancelled && finished);
        wrapped.reset();
    }
};

struct Controller : AnimationDelegate {
    int stops = 0;
    bool lastFinished = false;
    void animationDidStop(const std::shared_ptr<Animation>&, bool f) override
    {
        ++stops;
        lastFinished = f;
    }
};

class InteractiveFlowTest : public ui_test::UiTest {};

double shownOpacity(const View& v) { return std::get<double>(v.layer()->presentation()->valueForKeyPath("opacity")); }

}  // namespace

TEST_F(InteractiveFlowTest, GatherScrubAndCancel)
{
    auto root = std::make_shared<View>(gfx::Rect{0, 0, 400, 400});
    auto view = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
    root->addSubview(view);
    endTurn();

    struct Entry {
        std::shared_ptr<Layer> layer;
        std::string key;
        std::shared_ptr<Animation> animation;
    };
    std::vector<Entry> entries;
    std::vector<std::shared_ptr<Holding>> holders;
    bool gathering = false;
    Layer::setAddAnimationInterceptor([&](const std::shared_ptr<Layer>& layer, const std::shared_ptr<Animation>& a,
                                          const std::string& key, const std::function<void()>& proceed) {
        if (gathering) {
            if (a->delegate()) {
                auto h = std::make_shared<Holding>();
                h->wrapped = a->delegate();
                a->setDelegate(h);
                holders.push_back(h);
            }
            entries.push_back({layer, key, a});
        }
        proceed();
    });

    std::vector<bool> completions;
    const double initial = now();
    gathering = true;
    View::animate(1, 0, View::AnimationCurveLinear, [&] { view->setAlpha(0); },
                  [&](bool finished) { completions.push_back(finished); });
    gathering = false;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key, "opacity");

    // Take over: a copy with an absolute begin time, held on a paused layer.
    auto controller = std::make_shared<Controller>();
    auto copy = entries[0].animation->copy();
    copy->setBeginTime(copy->beginTime() + initial);
    copy->setValue("beginTimeMode", std::string("absolute"));
    copy->setFillMode(FillMode::Both);
    copy->setRemovedOnCompletion(false);
    copy->setDelegate(controller);
    auto layer = entries[0].layer;
    layer->setSpeed(0);
    layer->setTimeOffset(initial);
    layer->platformAddAnimation(copy, "opacity");
    ASSERT_TRUE(holders[0]->stopped);  // the gathered one was replaced: its stop is held
    EXPECT_TRUE(completions.empty());

    pump(3);  // time passes, nothing moves
    EXPECT_NEAR(shownOpacity(*view), 1, 1e-9);
    layer->setTimeOffset(initial + 0.5 - 1e-6);  // scrub to the middle
    EXPECT_NEAR(shownOpacity(*view), 0.5, 1e-5);
    EXPECT_EQ(view->alpha(), 0);  // the model holds the end value throughout
    EXPECT_EQ(controller->stops, 0);

    // Cancel: resume the layer and play the animation backwards from where it stands.
    layer->setSpeed(1);
    layer->setTimeOffset(0);
    auto back = layer->animationForKey("opacity")->copy();
    back->setSpeed(-1);
    back->setTimeOffset(0);
    back->setFillMode(FillMode::Forwards);
    back->setBeginTime(layer->convertTime(now() - 0.5, nullptr));
    layer->platformAddAnimation(back, "opacity");
    EXPECT_EQ(controller->stops, 1);  // the held copy, replaced
    EXPECT_FALSE(controller->lastFinished);
    EXPECT_NEAR(shownOpacity(*view), 0.5, 1e-9);
    pump(0.3);
    EXPECT_NEAR(shownOpacity(*view), 0.8, 0.02);
    pump(0.25);
    EXPECT_EQ(controller->stops, 2);
    EXPECT_TRUE(controller->lastFinished);
    EXPECT_NEAR(shownOpacity(*view), 1, 1e-9);  // held at its start by the fill

    // The end: the model takes the value shown, the animation goes, the held completion runs.
    view->layer()->setValueForKeyPath("opacity", view->layer()->presentation()->valueForKeyPath("opacity"));
    view->layer()->removeAnimation("opacity");
    EXPECT_EQ(controller->stops, 2);  // already stopped: no second stop
    for (auto& h : holders) h->fire(true);
    EXPECT_EQ(completions, (std::vector<bool>{false}));
    EXPECT_EQ(view->alpha(), 1);
    pump(1);
    EXPECT_EQ(completions.size(), 1u);
    Layer::setAddAnimationInterceptor(nullptr);
}
