#pragma once
// What the player facade asks of the screens above it, answered as quietly as possible: no next item, no
// segment preparation, errors passed on. For tests of the outputs, which only need the facade to play.

#include "Source/playback/OVPlayer.h"

#include <functional>
#include <memory>
#include <string>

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

}  // namespace playback_test
