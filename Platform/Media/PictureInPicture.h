#pragma once
// Picture in picture on a desktop: while it is active the video floats in a small view of its own
// over everything else in the key window (a player layer of its own on the same player), which the
// user can drag anywhere in the window. It carries two controls: restore (the application gets its
// player back) and close (picture in picture ends without a restore, which stops playback). The
// sequence of callbacks is the one a system window plays out (on the main thread, paced by
// fnd::Clock). Whether the device supports it comes from the device profile; an unsupported device
// has no controller at all.
//
// Start: will-start at once, then after the transition did-start (the floating view shows), or
// failed-to-start with an error (a scripted failure, or nothing to show). Stop, asked by the
// application or by the restore control: restore-user-interface first, whose completion lets the
// stop go on; then will-stop (the floating view goes) and did-stop after the transition. The close
// control: will-stop and did-stop, no restore. While active, the player layer it was made on shows
// its picture indicator. Once that layer has nothing to show (it follows no player any more: the
// application has let its playback go), picture in picture ends the same way, without a restore: the
// floating picture never stays behind frozen on the last picture of a playback that is over. (A
// player between two items has no current item for a while, and the next one may come to another
// player: that alone ends nothing.)

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/UI/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace av {

class PictureInPictureController;
class PlayerLayer;
class QueuePlayer;
}  // namespace av
namespace ui {
class Button;
class GestureRecognizer;
}  // namespace ui
namespace av {

// The floating picture: the video in a player layer of its own, a restore control at the top left
// and a close control at the top right, moved by dragging anywhere else on it. It stays inside
// its window.
class PictureInPictureView : public ui::View {
public:
    static constexpr double kWidth = 320;
    static constexpr double kMargin = 16;
    static constexpr double kControlSize = 36;

    explicit PictureInPictureView(std::shared_ptr<QueuePlayer> player);
    const char* className() const override { return "PictureInPictureView"; }

    const std::shared_ptr<PlayerLayer>& playerLayer() const { return playerLayer_; }
    const std::shared_ptr<ui::Button>& restoreButton() const { return restoreButton_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
    void setActions(std::function<void()> restore, std::function<void()> close);
    // Its place in a window of the size: the top right corner, at sizeFor (16:9 before the size
    // is known).
    static gfx::Rect initialFrame(gfx::Size window, gfx::Size picture);
    // Its size in a window of the size for a picture of the size: kWidth wide and as high as the
    // picture's shape gives, narrower where that would be more than half the window's height.
    static gfx::Size sizeFor(gfx::Size window, gfx::Size picture);
    // It shows the pictures of another player (the one that now plays).
    void setPlayer(std::shared_ptr<QueuePlayer> player);
    // The same size in the first place that covers none of the given areas (the window's controls):
    // down the right side from the top corner, then down the left side; the top right corner when
    // every place covers one.
    static gfx::Rect initialFrame(gfx::Size window, gfx::Size picture, const std::vector<gfx::Rect>& keepClear);
    // The frames, in the window, of the controls a person can use there now: shown, enabled for
    // touches, not see-through, and fixed in the window (what lies in a scroll view can be scrolled
    // out from under the picture).
    static std::vector<gfx::Rect> controlFramesIn(const ui::View& window);
    void layoutSubviews() override;

private:
    void setUp();
    void dragged(ui::GestureRecognizer& recognizer);
    // Takes the picture's shape, keeping its corner nearest the window's own in place.
    void pictureSizeChanged(gfx::Size picture);

    std::shared_ptr<PlayerLayer> playerLayer_;
    std::shared_ptr<ui::Button> restoreButton_, closeButton_;
    std::shared_ptr<ui::GestureRecognizer> pan_;
    std::function<void()> restore_, close_;
    gfx::Point dragStart_;
};

class PictureInPictureControllerDelegate {
public:
    virtual ~PictureInPictureControllerDelegate() = default;
    virtual void pictureInPictureControllerWillStart(PictureInPictureController&) {}
    virtual void pictureInPictureControllerDidStart(PictureInPictureController&) {}
    virtual void pictureInPictureControllerFailedToStart(PictureInPictureController&, const fnd::ErrorPtr&) {}
    virtual void pictureInPictureControllerWillStop(PictureInPictureController&) {}
    virtual void pictureInPictureControllerDidStop(PictureInPictureController&) {}
    // The user wants the player back: restore it, then call `completion` (true when restored).
    virtual void pictureInPictureControllerRestoreUserInterface(PictureInPictureController&,
                                                                std::function<void(bool restored)> completion)
    {
        completion(true);
    }
};

class PictureInPictureController : public fnd::Object {
public:
    static constexpr const char* kErrorDomain = "PictureInPicture";
    static constexpr int kErrorNotPossible = -1001;
    static constexpr double kTransitionDuration = 0.3;

    // From the device profile.
    static bool isPictureInPictureSupported();
    // None on a device without support.
    static std::shared_ptr<PictureInPictureController> withPlayerLayer(std::shared_ptr<PlayerLayer> layer);
    // For a player whose pictures the application draws itself (no player layer in the window):
    // the controller keeps a layer of its own on the player that takes no pictures, so that only
    // the floating picture shows them. None on a device without support.
    static std::shared_ptr<PictureInPictureController> withPlayer(std::shared_ptr<QueuePlayer> player);
    ~PictureInPictureController() override;
    const char* className() const override { return "AVPictureInPictureController"; }

    const std::shared_ptr<PlayerLayer>& playerLayer() const { return playerLayer_; }
    void setDelegate(std::weak_ptr<PictureInPictureControllerDelegate> d) { delegate_ = std::move(d); }

    // Possible while the layer's player has a current item.
    bool isPictureInPicturePossible() const;
    bool isPictureInPictureActive() const { return active_; }
    // Starting, active, stopping or suspended: a controller in use, which a new source is handed to
    // (setPlayerLayer, setPlayer) rather than replaced with another controller.
    bool isPictureInPictureInUse() const { return starting_ || active_ || stopping_ || suspended_; }
    // Picture in picture goes on with another layer as its source (the application made a new one
    // for a new player): from now on the floating picture shows that layer's player, the new layer
    // takes none of the pictures and shows the indicator, and the old one has its pictures back.
    void setPlayerLayer(std::shared_ptr<PlayerLayer> layer);
    // For a controller made with withPlayer: its layer of its own, and the floating picture, follow
    // another player; none: the layer has nothing to show any more.
    void setPlayer(std::shared_ptr<QueuePlayer> player);
    bool isPictureInPictureSuspended() const { return suspended_; }
    // Main thread. Starting while starting or active, or stopping while not, does nothing. A stop
    // asks the delegate to restore the user interface first.
    void startPictureInPicture();
    void stopPictureInPicture();
    // The floating picture's restore control: the same as a stop.
    void userRequestsRestore();
    // The floating picture's close control: a stop without a restore.
    void userClosesPictureInPicture();
    // The floating picture while it shows, else none.
    const std::shared_ptr<PictureInPictureView>& floatingView() const { return floatingView_; }
    // Another use of the screen holds the picture back (or lets it go again).
    void setSuspended(bool suspended);

    // Test seam: the next start fails with this error after will-start.
    static void scriptNextStartFailure(fnd::ErrorPtr error);

private:
    explicit PictureInPictureController(std::shared_ptr<PlayerLayer> layer);
    std::shared_ptr<PictureInPictureControllerDelegate> delegate() const { return delegate_.lock(); }
    void finishStop();
    void beginStop();
    void showFloatingView();
    void hideFloatingView();
    // Follows whether the source layer has a player; a layer that has none ends picture in picture.
    void watchLayer();
    void unwatchLayer();
    void layerLostItsPlayer();

    std::shared_ptr<PlayerLayer> playerLayer_;
    // The layer was made by withPlayer: it never takes pictures and goes with the controller.
    bool layerOfItsOwn_ = false;
    std::weak_ptr<PictureInPictureControllerDelegate> delegate_;
    std::shared_ptr<PictureInPictureView> floatingView_;
    fnd::Object::ObservationToken layerPlayerToken_ = 0;
    bool active_ = false, suspended_ = false, starting_ = false, stopping_ = false;
};

}  // namespace av
