// The gathering hooks on the layer's add-animation and the transaction's completion block.
#include "Source/ui-framework/OVAnimationGathering.h"

#include "Platform/UI/Layer.h"
#include "Platform/UI/Transaction.h"
#include "Source/ui-framework/OVAnimationEntry.h"
#include "Source/ui-framework/OVCAAnimationDelayedDelegate.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"

#include <gtest/gtest.h>

namespace {

// Keeps the finished flag of each stop in order of arrival, so a test sees both how many stops
// came and with what outcome.
struct StopLog : ui::AnimationDelegate {
    std::vector<bool> stops;
    void animationDidStop(const std::shared_ptr<ui::Animation>&, bool finished) override { stops.push_back(finished); }
};

class GatheringTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // Must precede the first addAnimation or setCompletionBlock, as gathering happens inside
        // these hooks. It is called for each test, so it may run several times in one process.
        ovInstallAnimationGatheringHooks();
        root = std::make_shared<ui::Layer>();
        layer = std::make_shared<ui::Layer>();
        root->addSublayer(layer);
    }
    std::shared_ptr<ui::BasicAnimation> basic(const std::string& key, ui::AnimationValue from, ui::AnimationValue to)
    {
        auto a = std::make_shared<ui::BasicAnimation>(key);
        a->setFromValue(std::move(from));
        a->setToValue(std::move(to));
        a->setDuration(0.5);
        // All animations of a test share one log, so an early stop from any of them shows there.
        a->setDelegate(log);
        return a;
    }
    std::shared_ptr<ui::Layer> root, layer;
    std::shared_ptr<StopLog> log = std::make_shared<StopLog>();
};

TEST_F(GatheringTest, RecordsEntriesHoldsDelegatesAndDropsOriginMovesThatMoveNothing)
{
    // Delegates and entries are gathered separately; both must be open before the animations are
    // added, and each has its own end call.
    ovBeginGatheringDelayedDelegates();
    ovBeginGatheringAnimationEntries();
    layer->addAnimation(basic("opacity", 0.0, 1.0), "opacity");
    // From (5, 5) to (5, 5) nothing moves, so this one leaves neither an entry nor an animation on
    // the layer. Its delegate is gathered all the same, which makes two delegates but one entry.
    layer->addAnimation(basic("bounds.origin", gfx::Point{5, 5}, gfx::Point{5, 5}), "bounds.origin");
    auto entries = ovEndGatheringAnimationEntries();
    auto delegates = ovEndGatheringDelayedDelegates();

    ASSERT_TRUE(entries && delegates);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0]->key, "opacity");
    EXPECT_EQ((*entries)[0]->lastAnimationOnLayer, layer->animationForKey("opacity"));
    EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"opacity"}) << "the still origin move is not added";
    EXPECT_EQ(delegates->size(), 2u);
    EXPECT_TRUE(log->stops.empty()) << "the dropped move's stop is held like any other";

    // The held stops reach the real delegate only when fired, with the interaction's outcome.
    layer->removeAnimation("opacity");
    EXPECT_TRUE(log->stops.empty());
    // Firing passes on the caller's outcome, so both stops arrive as false, including that of the
    // move that was never added.
    for (auto& d : *delegates) d->fireDidStop(false);
    EXPECT_EQ(log->stops, (std::vector<bool>{false, false}));
    EXPECT_FALSE(ovEndGatheringAnimationEntries()) << "gathering is off once ended";
}

TEST_F(GatheringTest, CompletionBlocksAreKeptWhileGatheringAndPassedOnOtherwise)
{
    int ran = 0;
    ovBeginGatheringCompletionBlocks();
    ui::Transaction::setCompletionBlock([&] { ++ran; });
    // While gathering, the getter answers with the block set last, so code that reads it back and
    // chains to it keeps working.
    EXPECT_TRUE(ui::Transaction::completionBlock());
    ui::Transaction::setCompletionBlock(nullptr);
    EXPECT_FALSE(ui::Transaction::completionBlock()) << "a nil block last answers nil";
    EXPECT_FALSE(ui::Transaction::platformCompletionBlock()) << "the transaction itself got nothing";
    auto blocks = ovEndGatheringCompletionBlocks();
    // The nil set afterwards neither counts as a block nor removes the one already kept.
    ASSERT_EQ(blocks.size(), 1u);
    // Whoever ends the gathering owns the blocks and has to run them; the transaction never
    // received this one.
    blocks[0]();
    EXPECT_EQ(ran, 1);

    // Outside gathering the transaction behaves as its own.
    {
        // A transaction of its own, so the block belongs to this scope and has run by the end of
        // the pump below.
        ui::TransactionScope scope;
        ui::Transaction::setCompletionBlock([&] { ++ran; });
        EXPECT_TRUE(ui::Transaction::platformCompletionBlock());
    }
    pump(0.1);
    EXPECT_EQ(ran, 2);
}

}  // namespace
