#pragma once
// What the player facade asks of the screens above it, answered as quietly as possible: no next item, no
// segment preparation, errors passed on. For tests of the outputs, which only need the facade to play.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PlayerItem.h"
#include "Source/playback/OVAVPlayer.h"
#include "Source/playback/OVAVPlayerSeek.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/media/Orvane_OVItem.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace playback_test {

class QuietUpward : public OVPlayerDataSource, public OVPlayerDelegate, public OVPlayerErrorHandler {
public:
    void ovPlayerRequestsNextItem(OVPlayer&) override {}
    void ovPlayerRequestsSkipItem(OVPlayer&) override {}
    void ovPlayerDidStartPlaybackForItem(OVPlayer&, const std::shared_ptr<OVPlayerItem>&) override {}
    void ovPlayerDidEndPlaybackForItem(OVPlayer&, const std::shared_ptr<OVPlayerItem>&) override {}
    void ovPlayerUpdateLastPosition(OVPlayer&, float, const std::shared_ptr<OVPlayerItem>&) override {}
    bool ovPlayerItemNeedsSegmentPrepare(OVPlayer&, const std::shared_ptr<OVPlayerItem>&) override { return false; }
    void ovPlayerPrepareSegmentAtPosition(OVPlayer&, float, const std::shared_ptr<OVPlayerItem>&,
                                          std::function<void()> done) override
    {
        done();
    }
    void ovPlayerDidStop(OVPlayer&) override {}
    void ovPlayerUpdateUserInterface(OVPlayer&) override {}
    void ovPlayerShowControls(OVPlayer&) override {}
    void ovPlayerRequestsRestart(OVPlayer&) override {}
    void reportError(const std::string&, const std::shared_ptr<OVPlayerItem>&, std::function<void()> c) override
    {
        if (c) c();
    }
};

// Quiet too, but the seeks recorded as they were asked for: every seek of the player wrapper asks for
// its segment first, and its seek object exists once `done` has run.
class SeekRecorder : public QuietUpward {
public:
    struct Seek {
        float time;
        bool accurate;
    };
    std::vector<Seek> seeks;

    void ovPlayerPrepareSegmentAtPosition(OVPlayer& player, float position, const std::shared_ptr<OVPlayerItem>&,
                                          std::function<void()> done) override
    {
        done();
        auto seek = player.avPlayer()->currentSeek();
        if (seek && seek->time() == position) seeks.push_back({position, seek->accurate()});
    }
};

// Whether the item's platform item hands its pictures to `output`.
inline bool feeds(const OVPlayerItem& item, const std::shared_ptr<av::VideoOutput>& output)
{
    const auto outputs = item.playerItem()->outputs();
    return std::find(outputs.begin(), outputs.end(), output) != outputs.end();
}

}  // namespace playback_test
