#pragma once
// A clip played through the player facade as the footer suites need it: handed over as a player
// item of a file of the media folder (as a downloaded file or as a directly streamed item),
// started, and waited for in real time until it plays.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PlayerItem.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Tests/Platform/Media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace player_test {

inline std::shared_ptr<OVPlayerItem> playUntilPlaying(OVPlayer& facade, std::shared_ptr<Orvane_OVItem> item,
                                                      const std::string& file, bool local)
{
    auto r = std::make_shared<OVPlayerItem>();
    r->setItem(std::move(item));
    r->setUrl(media_test::mediaFile(file));
    r->setItemType(local ? OVPlayerItem::kItemTypeLocalFile : OVPlayerItem::kItemTypeDirectStream);
    facade.start();
    facade.addItem(r);
    EXPECT_TRUE(fnd::RunLoop::main().runUntil(
        [&] {
            return facade.currentItem() == r && r->playerItem() &&
                   r->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay && facade.duration() > 0;
        },
        20));
    facade.setPaused(false);
    return r;
}

}  // namespace player_test
