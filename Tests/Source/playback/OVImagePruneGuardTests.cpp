// The image-prune guard: the rule over sequences of output marks and ticks, the prune queue's
// label, and the guard in front of the media library's real prune timer (installed as the program
// does, before any output is in use): the labelled timer reaches the guard and is held back, an
// unlabelled source made through the same import table is not, and both forward to the
// foundation's functions.

#include "Source/playback/OVImagePruneGuard.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Interpose.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/MediaImports.h"
#include "Platform/Media/PlayerItem.h"
#include "Tests/Platform/Media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// The program installs the guard before the application runs; so does every process of this
// test program, before any test adds an output.
class GuardEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        av::registerImportTable();
        OVInstallImagePruneGuard();
    }
};
[[maybe_unused]] const auto* gGuardEnvironment = ::testing::AddGlobalTestEnvironment(new GuardEnvironment);

class ImagePruneGuard : public ::testing::Test {
protected:
    void SetUp() override { OVImagePruneGuardResetForTesting(); }
    void TearDown() override { OVImagePruneGuardResetForTesting(); }
};

// One step of a script: mark output `output` (0 or 1) active or inactive, drop output `output`,
// or tick and expect the answer.
struct Step {
    enum Kind { Active, Inactive, Drop, Tick } kind;
    int output = 0;
    bool prunes = false;
};
Step active(int o) { return {Step::Active, o}; }
Step inactive(int o) { return {Step::Inactive, o}; }
Step drop(int o) { return {Step::Drop, o}; }
std::vector<Step> ticks(int n, bool prunes) { return std::vector<Step>(size_t(n), Step{Step::Tick, 0, prunes}); }

TEST_F(ImagePruneGuard, TheRuleOverMarksAndTicks)
{
    struct Case {
        const char* name;
        std::vector<std::vector<Step>> script;
    };
    const Case cases[] = {
        {"no output: every tick prunes", {ticks(3, true)}},
        {"all outputs running: every tick prunes", {{active(0), active(1)}, ticks(3, true)}},
        {"one inactive: ticks 1-10 held, 11 on prune", {{active(0), inactive(1)}, ticks(10, false), ticks(3, true)}},
        {"a second mark after 5 held starts 10 again",
         {{inactive(0)}, ticks(5, false), {inactive(0)}, ticks(10, false), ticks(1, true)}},
        {"another output's mark restarts the count too",
         {{inactive(0)}, ticks(5, false), {inactive(1)}, ticks(10, false), ticks(1, true)}},
        {"active again during the hold-back: the next tick prunes",
         {{inactive(0)}, ticks(3, false), {active(0)}, ticks(2, true)}},
        {"marking active does not reset the count",
         {{inactive(0), inactive(1)}, ticks(4, false), {active(0)}, ticks(6, false), ticks(1, true)}},
        {"a destroyed inactive output drops out", {{active(0), inactive(1)}, ticks(2, false), {drop(1)}, ticks(2, true)}},
    };
    for (const auto& c : cases) {
        OVImagePruneGuardResetForTesting();
        std::shared_ptr<av::VideoOutput> outputs[2] = {std::make_shared<av::VideoOutput>(),
                                                       std::make_shared<av::VideoOutput>()};
        int tick = 0;
        for (const auto& part : c.script)
            for (const auto& s : part) switch (s.kind) {
                case Step::Active: OVImagePruneGuardSetOutputActive(outputs[s.output], true); break;
                case Step::Inactive: OVImagePruneGuardSetOutputActive(outputs[s.output], false); break;
                case Step::Drop: outputs[s.output].reset(); break;
                case Step::Tick:
                    ++tick;
                    EXPECT_EQ(OVImagePruneGuardMayPrune(), s.prunes) << c.name << ", tick " << tick;
                    break;
                }
    }
}

TEST_F(ImagePruneGuard, OnlyTheFullLabelMarksThePruneQueue)
{
    const struct {
        const char* label;
        bool prune;
    } cases[] = {
        {"FigVisualContext image auto prune queue", true},
        {"FigVisualContext-0x7f12 image auto prune queue", true},
        {"FigVisualContextimage auto prune queue", true},
        {"FigVisualContext", false},
        {"FigVisualContext image auto prune queue 2", false},
        {"image auto prune queue", false},
        {"figvisualcontext image auto prune queue", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OVImagePruneGuardIsPruneQueueLabel(c.label), c.prune) << (c.label ? c.label : "(none)");
    EXPECT_EQ(std::string(av::VideoOutput::kPruneQueueLabel).rfind("FigVisualContext", 0), 0u);
}

struct UnlabelledTicks {
    std::atomic<int> fires{0};
};
void countUnlabelled(void* context) { ++static_cast<UnlabelledTicks*>(context)->fires; }

TEST_F(ImagePruneGuard, ThePruneTimerReachesTheGuardAndOtherSourcesPass)
{
    auto& clock = fnd::Clock::installManual();
    // The slots of the media library now lead to the guard, which forwards to the foundation.
    EXPECT_EQ(OVOriginalImportedFunction("dispatch_source_create"),
              reinterpret_cast<void*>(&fnd_dispatch_source_create));
    EXPECT_EQ(OVOriginalImportedFunction("dispatch_source_set_event_handler_f"),
              reinterpret_cast<void*>(&fnd_dispatch_source_set_event_handler_f));

    // The first output added to an item makes the prune timer through the import table.
    auto item = av::PlayerItem::withURL(media_test::mediaFile("Movies/Clip A.mp4"));
    auto output = std::make_shared<av::VideoOutput>();
    item->addOutput(output);
    ASSERT_NE(OVImagePruneGuardPruneSource(), nullptr) << "the labelled source was recognised";

    // A source on an unlabelled queue, made through the same slots, is left alone.
    UnlabelledTicks other;
    auto plain = fnd::DispatchQueue::serial("");
    fnd_dispatch_source_t source =
        av::imports::dispatchSourceCreate(FND_DISPATCH_SOURCE_TYPE_TIMER, 0, 0, plain.get());
    ASSERT_NE(source, nullptr);
    EXPECT_NE(source, OVImagePruneGuardPruneSource());
    av::imports::dispatchSetContext(source, &other);
    av::imports::dispatchSourceSetEventHandler(source, &countUnlabelled);
    av::imports::dispatchSourceSetTimer(source, av::VideoOutput::kPruneInterval, av::VideoOutput::kPruneInterval);
    av::imports::dispatchResume(source);

    auto total = [] {
        auto t = OVImagePruneGuardTickCounts();
        return t.pruned + t.held;
    };
    // One prune interval at a time, each waited for.
    auto step = [&] {
        const uint64_t before = total();
        const int otherBefore = other.fires.load();
        clock.advance(av::VideoOutput::kPruneInterval);
        return fnd::RunLoop::main().runUntil([&] { return total() > before && other.fires.load() > otherBefore; }, 10);
    };
    ASSERT_TRUE(step());
    const uint64_t passes = av::VideoOutput::prunePasses();
    EXPECT_EQ(OVImagePruneGuardTickCounts().held, 0u);

    OVImagePruneGuardSetOutputActive(output, false);
    const int otherAtMark = other.fires.load();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(step()) << i;
    EXPECT_EQ(OVImagePruneGuardTickCounts().held, 10u);
    EXPECT_EQ(av::VideoOutput::prunePasses(), passes) << "held ticks never reach the timer's handler";
    EXPECT_GE(other.fires.load(), otherAtMark + 10) << "the unlabelled source fires on every tick";
    ASSERT_TRUE(step());
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return av::VideoOutput::prunePasses() > passes; }, 10));
    EXPECT_EQ(OVImagePruneGuardTickCounts().held, 10u);

    av::imports::dispatchRelease(source);
    item->removeOutput(output);
    fnd::Clock::installSystem();
}

}  // namespace
