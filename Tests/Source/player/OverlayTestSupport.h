#pragma once
// What the overlay's tests share: a scripted cast back end for the player facade, and a screen
// fixture that starts and ends each test with fresh playback, cast, status-bar and last-position
// state.

#include "Platform/Media/AudioSession.h"
#include "Source/media/OVLastPositionManager.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/player/OVVideoOverlayController.h"
#include "Source/player/OVVideoView.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Tests/Source/core/AppScreenFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace overlay_test {

// The back end the facade forwards to while `active` is set: the clock, duration, paused flag,
// buffering flag and receiver name are what the test says; every seek and paused change is
// written down; a seek finishes at once, or (with `holdSeeks`) when the test completes it.
class ScriptedCastBackEnd : public OVCastBackEnd {
public:
    const char* className() const override { return "ScriptedCastBackEnd"; }
    bool active() const override { return activeFlag; }
    void setDataSource(std::weak_ptr<OVGCPlayerDataSource>) override {}
    void setDelegate(std::weak_ptr<OVGCPlayerDelegate>) override {}
    void setErrorHandler(std::weak_ptr<OVPlayerErrorHandler>) override {}
    std::shared_ptr<OVPlayerItem> currentItem() const override { return item; }
    std::vector<std::shared_ptr<OVPlayerItem>> queuedItems() const override { return {}; }
    bool buffering() const override { return bufferingFlag; }
    bool paused() const override { return pausedFlag; }
    void setPaused(bool p) override
    {
        pausedFlag = p;
        pauseCalls.push_back(p);
    }
    float duration() const override { return durationValue; }
    float currentTime() const override { return time; }
    bool postponePlaybackOfNextItem() const override { return false; }
    void setPostponePlaybackOfNextItem(bool) override {}
    void start() override {}
    void advanceToNextItem() override {}
    void addItem(const std::shared_ptr<OVPlayerItem>&) override {}
    void seekTo(float t, std::function<void(bool)> completion, bool accurate) override
    {
        seeks.push_back({t, accurate});
        if (holdSeeks)
            held.push_back(std::move(completion));
        else if (completion)
            completion(true);
    }
    std::optional<std::string> routeName() const override { return receiver; }
    void stop() override {}
    void stopAndNotifyDelegate() override {}

    // Completes the oldest held seek.
    void completeSeek(bool finished)
    {
        ASSERT_FALSE(held.empty());
        auto completion = std::move(held.front());
        held.erase(held.begin());
        if (completion) completion(finished);
    }

    std::shared_ptr<OVPlayerItem> item;
    bool activeFlag = false;
    bool bufferingFlag = false;
    bool pausedFlag = false;
    float durationValue = 0;
    float time = 0;
    std::optional<std::string> receiver;
    bool holdSeeks = false;
    struct Seek {
        float to;
        bool accurate;
        bool operator==(const Seek&) const = default;
    };
    std::vector<Seek> seeks;
    std::vector<std::function<void(bool)>> held;
    std::vector<bool> pauseCalls;
};

inline std::ostream& operator<<(std::ostream& os, const ScriptedCastBackEnd::Seek& s)
{
    return os << "{" << s.to << (s.accurate ? ", accurate}" : ", fast}");
}

// The app's style classes, and the shared playback state reset before and after each test. The
// overlay and video view a test makes go before the window closes.
class OverlayFixture : public testing_support::AppScreenFixture {
protected:
    void SetUp() override
    {
        AppScreenFixture::SetUp();
        OVPlaybackManager::resetInstanceForTesting();
        OVGoogleCast::resetInstanceForTesting();
        OVStatusBarManager::resetInstanceForTesting();
        OVLastPositionManager::resetInstanceForTesting();
        av::AudioSession::resetForTesting();
    }
    void TearDown() override
    {
        overlay.reset();
        video.reset();
        closeWindow();
        OVPlaybackManager::resetInstanceForTesting();
        OVPlaybackManager::setCastBackEndMaker(nullptr);
        OVGoogleCast::resetInstanceForTesting();
        OVLastPositionManager::resetInstanceForTesting();
        av::AudioSession::resetForTesting();
        AppScreenFixture::TearDown();
    }

    // A new overlay over a new video view, telling `screen`, visible in a window of the device's
    // size: at its own `size` when given (its bottom edge then above the window's, so that fingers
    // may go below its bars), else over the whole window.
    void showOverlayFor(const std::shared_ptr<OVVideoOverlayControllerDelegate>& screen,
                        std::optional<gfx::Size> size)
    {
        video = OVVideoView::create(gfx::Rect{});
        overlay = std::make_shared<OVVideoOverlayController>();
        overlay->setDelegate(screen);
        overlay->setVideoView(video);
        auto root = overlay->view();
        if (size) {
            root->setFrame({{0, 0}, *size});
            showView(root, false);
        } else {
            showView(root);
        }
        overlay->setCurrentState(OVViewController::StateVisible);
        pump();
    }

    std::shared_ptr<OVVideoView> video;
    std::shared_ptr<OVVideoOverlayController> overlay;
};

}  // namespace overlay_test
