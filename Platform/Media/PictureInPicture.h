#pragma once
// Picture in picture as a model: no floating window exists here, but the controller plays out the
// sequence a system window would (on the main thread, paced by fnd::Clock) so that the player screens
// can be driven and tested. Whether the device supports it comes from the device profile; an
// unsupported device has no controller at all.
//
// Start: will-start at once, then after the transition did-start, or failed-to-start with an error
// (a scripted failure, or nothing to show). Stop: will-stop at once, then did-stop after the
// transition. The user asking for the player back calls restore-user-interface first, whose
// completion lets the stop proceed. While active, the player layer shows its picture indicator.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"

#include <functional>
#include <memory>

namespace av {

class PictureInPictureController;
class PlayerLayer;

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
    ~PictureInPictureController() override;
    const char* className() const override { return "AVPictureInPictureController"; }

    const std::shared_ptr<PlayerLayer>& playerLayer() const { return playerLayer_; }
    void setDelegate(std::weak_ptr<PictureInPictureControllerDelegate> d) { delegate_ = std::move(d); }

    // Possible while the layer's player has a current item.
    bool isPictureInPicturePossible() const;
    bool isPictureInPictureActive() const { return active_; }
    bool isPictureInPictureSuspended() const { return suspended_; }
    // Main thread. Starting while starting or active, or stopping while not, does nothing.
    void startPictureInPicture();
    void stopPictureInPicture();
    // The user taps the floating picture's button to return to the application.
    void userRequestsRestore();
    // Another use of the screen holds the picture back (or lets it go again).
    void setSuspended(bool suspended);

    // Test seam: the next start fails with this error after will-start.
    static void scriptNextStartFailure(fnd::ErrorPtr error);

private:
    explicit PictureInPictureController(std::shared_ptr<PlayerLayer> layer);
    std::shared_ptr<PictureInPictureControllerDelegate> delegate() const { return delegate_.lock(); }
    void finishStop();

    std::shared_ptr<PlayerLayer> playerLayer_;
    std::weak_ptr<PictureInPictureControllerDelegate> delegate_;
    bool active_ = false, suspended_ = false, starting_ = false, stopping_ = false;
};

}  // namespace av
