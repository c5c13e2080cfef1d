#include "Platform/Media/PictureInPicture.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PlayerLayer.h"
#include "Platform/Media/QueuePlayer.h"
#include "Platform/UI/DeviceProfile.h"

#include <mutex>
#include <utility>

namespace av {

namespace {
std::mutex gScriptMutex;
fnd::ErrorPtr gNextFailure;

fnd::ErrorPtr takeScriptedFailure()
{
    std::lock_guard lock(gScriptMutex);
    return std::exchange(gNextFailure, nullptr);
}
}  // namespace

void PictureInPictureController::scriptNextStartFailure(fnd::ErrorPtr error)
{
    std::lock_guard lock(gScriptMutex);
    gNextFailure = std::move(error);
}

bool PictureInPictureController::isPictureInPictureSupported()
{
    return ui::DeviceProfile::current().pictureInPictureSupported;
}

std::shared_ptr<PictureInPictureController> PictureInPictureController::withPlayerLayer(std::shared_ptr<PlayerLayer> layer)
{
    if (!isPictureInPictureSupported() || !layer) return nullptr;
    return std::shared_ptr<PictureInPictureController>(new PictureInPictureController(std::move(layer)));
}

PictureInPictureController::PictureInPictureController(std::shared_ptr<PlayerLayer> layer)
    : playerLayer_(std::move(layer))
{
}

PictureInPictureController::~PictureInPictureController()
{
    if (active_ && playerLayer_) playerLayer_->pictureIndicatorLayer()->setHidden(true);
}

bool PictureInPictureController::isPictureInPicturePossible() const
{
    return playerLayer_ && playerLayer_->player() && playerLayer_->player()->currentItem();
}

void PictureInPictureController::startPictureInPicture()
{
    if (starting_ || active_ || stopping_) return;
    starting_ = true;
    if (auto d = delegate()) d->pictureInPictureControllerWillStart(*this);
    fnd::ErrorPtr failure = takeScriptedFailure();
    if (!failure && !isPictureInPicturePossible())
        failure = fnd::Error::make(kErrorDomain, kErrorNotPossible, "Picture in picture is not possible now.");
    std::weak_ptr<PictureInPictureController> weak =
        std::static_pointer_cast<PictureInPictureController>(shared_from_this());
    fnd::RunLoop::main().performAfter(
        kTransitionDuration,
        [weak, failure] {
            auto self = weak.lock();
            if (!self) return;
            self->starting_ = false;
            if (failure) {
                if (auto d = self->delegate()) d->pictureInPictureControllerFailedToStart(*self, failure);
                return;
            }
            self->active_ = true;
            self->playerLayer_->pictureIndicatorLayer()->setHidden(false);
            if (auto d = self->delegate()) d->pictureInPictureControllerDidStart(*self);
        },
        {fnd::kCommonRunLoopModes});
}

void PictureInPictureController::stopPictureInPicture()
{
    if (!active_ || stopping_) return;
    stopping_ = true;
    if (auto d = delegate()) d->pictureInPictureControllerWillStop(*this);
    std::weak_ptr<PictureInPictureController> weak =
        std::static_pointer_cast<PictureInPictureController>(shared_from_this());
    fnd::RunLoop::main().performAfter(
        kTransitionDuration,
        [weak] {
            if (auto self = weak.lock()) self->finishStop();
        },
        {fnd::kCommonRunLoopModes});
}

void PictureInPictureController::finishStop()
{
    stopping_ = false;
    active_ = false;
    suspended_ = false;
    playerLayer_->pictureIndicatorLayer()->setHidden(true);
    if (auto d = delegate()) d->pictureInPictureControllerDidStop(*this);
}

void PictureInPictureController::userRequestsRestore()
{
    if (!active_ || stopping_) return;
    std::weak_ptr<PictureInPictureController> weak =
        std::static_pointer_cast<PictureInPictureController>(shared_from_this());
    auto proceed = [weak](bool) {
        // The stop follows the restore whatever its answer, on a later turn.
        fnd::RunLoop::main().perform([weak] {
            if (auto self = weak.lock()) self->stopPictureInPicture();
        }, {fnd::kCommonRunLoopModes});
    };
    if (auto d = delegate())
        d->pictureInPictureControllerRestoreUserInterface(*this, proceed);
    else
        proceed(false);
}

void PictureInPictureController::setSuspended(bool suspended)
{
    if (!active_) return;
    suspended_ = suspended;
}

}  // namespace av
