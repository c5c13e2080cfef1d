#pragma once
// The footer mini player (tablets): a strip of transport controls that the root controller shows in
// its bottom footer slot while the video plays elsewhere (picture in picture, or minimised on an
// external route). It offers done (stops playback), restore (asks its delegate to bring the player
// back), the cast button, the audio route button, the item's and the route's names, play/pause and a
// scrubber with server-rendered previews. Narrower than 512 pt it stands 96 pt high in two rows of
// 48 pt (done, cast, route, names, restore above; play/pause and the scrubber below), else one row of
// 48 pt. It always drives the shared player facade (OVPlaybackManager::instance()->player()).
//
// After a seek the platform player may play on without a new picture; the footer then nudges it with
// a short pause, at most four times. Its pauses (the nudge and the one at the start of a scrub) are
// hidden from every reader of a platform player's rate: while they run, a process-wide forced rate of
// 1.0 is reported instead of the real one (installFakeRate puts that in front of every rate read).
//
// Main thread only, except the forced rate, which rate readers read from any thread.

#include "Source/player/OVScrubSession.h"
#include "Source/player/OVScrubber.h"
#include "Source/player/OVScrubbingOwner.h"
#include "Source/playback/OVPlayer.h"
#include "Source/ui-framework/OVViewController.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/View.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace av {
class QueuePlayer;
}
namespace ui {
class Button;
class Label;
}  // namespace ui
class OVFooterPlayerContoller;
class OVGoogleCastButton;
class OVVideoOverlayButton;
class OVVideoOverlayVolumeView;

// What the footer asks of the player screen.
class OVFooterPlayerControllerDelegate {
public:
    virtual ~OVFooterPlayerControllerDelegate() = default;
    // The user tapped restore: the screen leaves minimised external playback, or stops picture in picture.
    virtual void footerPlayerControllerRequestedRestore(OVFooterPlayerContoller& footer) = 0;
};

// The footer's root view: the root's footer slot learns the footer's height from its sizeThatFits.
class OVFooterPlayerContollerView : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "OVFooterPlayerContollerView"; }

    std::shared_ptr<OVFooterPlayerContoller> controller() const { return controller_.lock(); }
    void setController(std::weak_ptr<OVFooterPlayerContoller> controller) { controller_ = std::move(controller); }
    // The controller's answer for the size; zero without a controller.
    gfx::Size sizeThatFits(gfx::Size size) const override;

private:
    std::weak_ptr<OVFooterPlayerContoller> controller_;
};

class OVFooterPlayerContoller : public OVViewController, public OVGoogleCastDelegate, public OVScrubbingOwner {
public:
    static constexpr double kRowHeight = 48;
    // Below this width the strip has two rows.
    static constexpr double kSingleRowMinimumWidth = 512;
    // The widest the names get in the single row.
    static constexpr double kCompactLabelMaximumWidth = 200;
    static constexpr double kLabelTopMargin = 7;
    static constexpr double kRouteLabelGap = 3;
    static constexpr double kTallScrubberRightMargin = 16;
    static constexpr double kCompactScrubberRightMargin = 8;
    // A release this close (seconds) to the last preview's time seeks exactly to that time.
    static constexpr double kPreviewSnapDistance = OVScrubSession::kPreviewSnapDistance;
    // The stall nudge: first 0.1 s after the release's seek, then n × 0.5 s after nudge n, at most 4.
    static constexpr double kStuckWorkaroundDelay = 0.1;
    static constexpr double kStuckWorkaroundStep = 0.5;
    static constexpr int64_t kStuckWorkaroundMaxAttempts = 4;
    // The forced rate while it is off.
    static constexpr float kForcedRateOff = -1.0f;
    static constexpr const char* kRouteFormat = "On %@";
    static constexpr const char* kStuckWorkaroundLine = "Applying workaround!";

    // initWithNib: (the footer builds its view in code; the name is kept for the base).
    static std::shared_ptr<OVFooterPlayerContoller> make(std::string nibName = {});
    ~OVFooterPlayerContoller() override;
    const char* className() const override { return "OVFooterPlayerContoller"; }

    // --- the forced rate ---------------------------------------------------------------------------
    // Puts ovRate in front of every rate read of every platform player (the start-up wiring runs it).
    static void installFakeRate();
    // -1 (off) or the rate every rate reader sees. Safe from any thread.
    static float forcedRate();
    static void setForcedRate(float rate);
    // The forced rate while it is set, else the player's real rate.
    static float ovRate(const av::QueuePlayer& player, float realRate);

    // --- view --------------------------------------------------------------------------------------
    void loadView() override;
    // Refreshes the new view from the player (update and the route name).
    void viewDidLoad() override;
    void layoutSubviews() override;
    // The width, and 96 pt below 512 pt, else 48 pt.
    gfx::Size sizeThatFits(gfx::Size size) const;

    // --- refreshing --------------------------------------------------------------------------------
    // The play/pause state, the scrubber and the item's name from the player (nothing before the
    // view is built).
    void update();
    // "On <name>" shown, or (none) the route label cleared and hidden (nothing before the view is built).
    void setRouteName(const std::optional<std::string>& name);
    void updateRouteName();
    void audioRouteDidChange();
    void routesAvailableDidChange();
    void ovGoogleCastStateDidChange(OVGoogleCast* cast) override;

    // --- actions -----------------------------------------------------------------------------------
    void playPauseButtonTapped();
    void doneButtonTapped();
    void restoreButtonTapped();

    // --- scrubbing ---------------------------------------------------------------------------------
    // The preview stands above the footer (nothing without a player or a view).
    void updateScrubbingForPosition(float position) override;
    // The stall nudge, attempt n (from 1).
    void doStuckWorkaround(int64_t attempt);

    // The shared player facade, read anew on every use.
    std::shared_ptr<OVPlayer> player() const;

    std::shared_ptr<OVFooterPlayerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OVFooterPlayerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- the parts and the state (for the player screen and tests) --------------------------------
    const std::shared_ptr<ui::View>& background() const { return background_; }
    const std::shared_ptr<ui::View>& border() const { return border_; }
    const std::shared_ptr<OVGoogleCastButton>& googleCastButton() const { return googleCastButton_; }
    const std::shared_ptr<OVVideoOverlayVolumeView>& volumeView() const { return volumeView_; }
    const std::shared_ptr<ui::Label>& fileNameLabel() const { return fileNameLabel_; }
    const std::shared_ptr<ui::Label>& routeLabel() const { return routeLabel_; }
    const std::shared_ptr<OVVideoOverlayButton>& playPauseButton() const { return playPauseButton_; }
    const std::shared_ptr<OVVideoOverlayButton>& doneButton() const { return doneButton_; }
    const std::shared_ptr<OVVideoOverlayButton>& restoreButton() const { return restoreButton_; }
    const std::shared_ptr<OVScrubber>& scrubber() const { return scrubber_; }

    OVFooterPlayerContoller(std::string nibName = {});  // use make()

private:
    void start();
    std::shared_ptr<OVFooterPlayerContoller> self() { return sharedAs<OVFooterPlayerContoller>(); }
    // Pauses the player with the forced rate 1.0 around the call.
    void pauseHidingRate(OVPlayer& player);
    // The scrub's steps with the player (shared with the overlay); the footer pauses hiding the
    // rate and nudges the player after a release settled. Begins and releases need a player; a
    // cancel shows the player's state again.
    std::shared_ptr<OVScrubSession> makeScrubSession() override;
    bool acceptsScrubbing() const override { return player() != nullptr; }
    void scrubbingWasCancelled() override { update(); }

    std::shared_ptr<ui::View> background_;
    std::shared_ptr<ui::View> border_;
    std::shared_ptr<OVGoogleCastButton> googleCastButton_;
    std::shared_ptr<OVVideoOverlayVolumeView> volumeView_;
    std::shared_ptr<ui::Label> fileNameLabel_;
    std::shared_ptr<ui::Label> routeLabel_;
    std::shared_ptr<OVVideoOverlayButton> playPauseButton_;
    std::shared_ptr<OVVideoOverlayButton> doneButton_;
    std::shared_ptr<OVVideoOverlayButton> restoreButton_;
    std::shared_ptr<OVScrubber> scrubber_;
    std::weak_ptr<OVFooterPlayerControllerDelegate> delegate_;
    std::vector<fnd::NotificationCenter::Token> notificationTokens_;
    std::weak_ptr<OVGoogleCast> cast_;
};
