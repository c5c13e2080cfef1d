#pragma once
// One pending seek of the queue-player wrapper. Its tolerance depends on the length of the jump:
// within 240 s (or when accuracy is asked) the seek is exact, farther it may land on the nearest
// key frame. Its handler is called exactly once: with the platform's finished flag when the seek
// completes, or with NO when the seek object goes away without completing. Main thread.

#include "Platform/Foundation/Object.h"

#include <cstdint>
#include <functional>
#include <memory>

class OVAVPlayer;

class OVAVPlayerSeek : public fnd::Object {
public:
    using CompletionHandler = std::function<void(bool finished)>;
    // Beyond this distance (seconds) a seek that need not be accurate may land on a key frame.
    static constexpr float kExactSeekDistance = 240.0f;

    OVAVPlayerSeek(std::weak_ptr<OVAVPlayer> player, CompletionHandler completionHandler, float time, bool accurate);
    ~OVAVPlayerSeek() override;
    const char* className() const override { return "OVAVPlayerSeek"; }

    void perform();
    // The tracks of the current platform item changed to `count` tracks. For a converted stream a
    // count seen twice in a row means the track list settled: the seek is issued once more, 1 s later.
    void playerItemUpdateLoadedTrackCount(int32_t count);

    float time() const { return time_; }
    bool accurate() const { return accurate_; }
    bool cancelled() const { return cancelled_; }
    bool ignoreTrackCount() const { return ignoreTrackCount_; }

private:
    void completed(bool finished);
    void tellVideoOutputs(OVAVPlayer& player, bool finished);

    std::weak_ptr<OVAVPlayer> player_;
    CompletionHandler completionHandler_;
    float time_;
    bool accurate_;
    int32_t lastTrackCount_ = 0;
    bool cancelled_ = false;
    bool ignoreTrackCount_ = false;
};
