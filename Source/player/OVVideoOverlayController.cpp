#include "Source/player/OVVideoOverlayController.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/View.h"
#include "Source/widgets/OVStyleKit.h"

namespace {
constexpr double kPlayButtonSide = 70;
}

void OVVideoOverlayController::loadView()
{
    auto root = std::make_shared<ui::View>(gfx::Rect{});
    root->setBackgroundColor(std::nullopt);
    playButton_ = std::make_shared<ui::Button>(gfx::Rect{0, 0, kPlayButtonSide, kPlayButtonSide});
    playButton_->setImage(OVStyleKit::imageOfInitialPlayButtonWithHighlighted(false));
    playButton_->setImage(OVStyleKit::imageOfInitialPlayButtonWithHighlighted(true), ui::Control::StateHighlighted);
    playButton_->setAccessibilityLabel("Play");
    std::weak_ptr<OVVideoOverlayController> weakSelf = sharedAs<OVVideoOverlayController>();
    playButton_->addAction([weakSelf](ui::Control&, const ui::Event*) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->playbackDidStart();
        if (auto delegate = self->delegate_.lock()) delegate->videoOverlayControllerStartPlayback(*self);
    }, ui::Control::TouchUpInside);
    root->addSubview(playButton_);
    setView(root);
    refreshButton();
}

void OVVideoOverlayController::layoutSubviews()
{
    if (playButton_) {
        const gfx::Rect b = view()->bounds();
        playButton_->setFrame({b.origin.x + (b.size.width - kPlayButtonSide) / 2,
                               b.origin.y + (b.size.height - kPlayButtonSide) / 2, kPlayButtonSide, kPlayButtonSide});
    }
    OVViewController::layoutSubviews();
}

void OVVideoOverlayController::setRequireTapToPlay(bool v)
{
    requireTapToPlay_ = v;
    refreshButton();
}

bool OVVideoOverlayController::playButtonVisible() const
{
    return playButton_ && !playButton_->isHidden();
}

void OVVideoOverlayController::playbackDidStart()
{
    started_ = true;
    refreshButton();
}

void OVVideoOverlayController::reset(bool showPlayButton)
{
    started_ = false;
    contentAvailable_ = false;
    if (showPlayButton) requireTapToPlay_ = true;
    refreshButton();
}

void OVVideoOverlayController::refreshButton()
{
    if (playButton_) playButton_->setHidden(!requireTapToPlay_ || started_);
}
