// The media-data announcement of a video output: asked for while pictures already wait (a paused item
// whose queue is full, which pushes no new picture), it comes at once; asked for before any picture, it
// comes with the first one, once.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PlayerItem.h"
#include "Tests/Platform/Media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class Announcements : public av::VideoOutputDelegate {
public:
    void outputMediaDataWillChange(av::VideoOutput&) override { ++count; }
    std::atomic<int> count{0};
};

TEST(VideoOutputNotice, PicturesAlreadyWaitingAreAnnouncedAtOnce)
{
    fnd::Clock::installManual();
    auto item = av::PlayerItem::withURL(media_test::mediaFile("Movies/Clip A.mp4"));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() == av::PlayerItemStatus::ReadyToPlay; }, 20));
    // A first output fills the paused item's queue; the clock never moves, so no picture is taken.
    // Without its sound the engine stops at a full picture queue (sound behind its lead would have
    // it queue more pictures), so the count taken then stays unless a picture is needed.
    for (auto& t : item->tracks())
        if (t.assetTrack.mediaType == av::kMediaTypeAudio) item->setTrackEnabled(t.assetTrack.trackID, false);
    auto first = std::make_shared<av::VideoOutput>();
    item->addOutput(first);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->isPlaybackBufferFull(); }, 20));
    // The engine may have read on for the sound before it was switched off, a picture still on
    // its way: a seek starts the queue afresh, filled by the pictures alone.
    bool sought = false;
    item->seekToTime(av::Time::seekTarget(1), av::Time::zero(), av::Time::zero(), [&](bool f) { sought = f; });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return sought && item->isPlaybackBufferFull(); }, 20));
    const int64_t converted = item->picturesConverted();

    auto delegate = std::make_shared<Announcements>();
    auto queue = fnd::DispatchQueue::serial("notices");
    auto out = std::make_shared<av::VideoOutput>();
    out->setDelegate(delegate, queue);
    item->addOutput(out);
    out->requestNotificationOfMediaDataChangeWithAdvanceInterval(0.03);
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return delegate->count.load() == 1; }, 10));
    EXPECT_EQ(item->picturesConverted(), converted) << "no new picture was needed";
    item->removeOutput(out);
    item->removeOutput(first);
    fnd::Clock::installSystem();
}

TEST(VideoOutputNotice, AskedBeforeThePicturesItComesWithTheFirstOnce)
{
    fnd::Clock::installManual();
    auto delegate = std::make_shared<Announcements>();
    auto queue = fnd::DispatchQueue::serial("notices");
    auto out = std::make_shared<av::VideoOutput>();
    out->setDelegate(delegate, queue);
    auto item = av::PlayerItem::withURL(media_test::mediaFile("Movies/Clip A.mp4"));
    item->addOutput(out);
    out->requestNotificationOfMediaDataChangeWithAdvanceInterval(0.03);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->picturesConverted() >= 4; }, 20));
    queue->sync([] {});
    EXPECT_EQ(delegate->count.load(), 1);
    item->removeOutput(out);
    fnd::Clock::installSystem();
}

}  // namespace
