#include "Platform/Media/PictureInPicture.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PlayerLayer.h"
#include "Platform/Media/QueuePlayer.h"
#include "Platform/Graphics/BitmapContext.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Window.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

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

// The controls' glyphs, white on a dark disc: restore (a frame with an arrow into it) and close (a cross).
std::shared_ptr<const gfx::Image> controlImage(bool restore, bool highlighted)
{
    const double size = PictureInPictureView::kControlSize;
    gfx::BitmapContext context({size, size}, false);
    cairo_t* cr = context.cairo();
    if (!cr) return nullptr;
    cairo_arc(cr, size / 2, size / 2, size / 2 - 3, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, highlighted ? 0.8 : 0.55);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, highlighted ? 0.7 : 1);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    if (restore) {
        cairo_rectangle(cr, 10, 11, 16, 14);
        cairo_stroke(cr);
        cairo_move_to(cr, 23, 14);
        cairo_line_to(cr, 15, 22);
        cairo_move_to(cr, 15, 17);
        cairo_line_to(cr, 15, 22);
        cairo_line_to(cr, 20, 22);
        cairo_stroke(cr);
    } else {
        cairo_move_to(cr, 12, 12);
        cairo_line_to(cr, 24, 24);
        cairo_move_to(cr, 24, 12);
        cairo_line_to(cr, 12, 24);
        cairo_stroke(cr);
    }
    return context.makeImage();
}

// The window the floating picture shows in: the key window, else the first one.
std::shared_ptr<ui::Window> hostWindow()
{
    auto app = ui::Application::shared();
    if (!app) return nullptr;
    if (auto key = app->keyWindow()) return key;
    auto all = app->windows();
    return all.empty() ? nullptr : all.front();
}
}  // namespace

// --- the floating picture --------------------------------------------------------------------------------

PictureInPictureView::PictureInPictureView(std::shared_ptr<QueuePlayer> player)
    : ui::View(gfx::Rect{})
{
    // Its parts are made at its first layout: adding them needs the view's own shared pointer.
    playerLayer_ = PlayerLayer::withPlayer(std::move(player));
}

void PictureInPictureView::setPlayer(std::shared_ptr<QueuePlayer> player)
{
    playerLayer_->setPlayer(std::move(player));
}

void PictureInPictureView::setUp()
{
    setBackgroundColor(gfx::Color(0, 0, 0, 1));
    setClipsToBounds(true);
    layer()->setCornerRadius(6);
    layer()->addSublayer(playerLayer_);
    // The box takes the shape of what it shows: a picture whose size comes to be known after the
    // start (its first picture), or the next item's.
    std::weak_ptr<PictureInPictureView> weak = std::static_pointer_cast<PictureInPictureView>(shared_from_this());
    playerLayer_->setPresentationSizeHandler([weak](gfx::Size size) {
        if (auto self = weak.lock()) self->pictureSizeChanged(size);
    });
    auto makeButton = [this](bool restore) {
        auto button = std::make_shared<ui::Button>(gfx::Rect{0, 0, kControlSize, kControlSize});
        button->setImage(controlImage(restore, false), ui::Control::StateNormal);
        button->setImage(controlImage(restore, true), ui::Control::StateHighlighted);
        button->addAction(
            [this, restore](ui::Control&, const ui::Event*) {
                // The action may end this view: it keeps itself for the call.
                auto keep = shared_from_this();
                auto action = restore ? restore_ : close_;
                if (action) action();
            },
            ui::Control::TouchUpInside, restore ? "restore" : "close");
        button->setAccessibilityLabel(restore ? "Restore" : "Close");
        addSubview(button);
        return button;
    };
    restoreButton_ = makeButton(true);
    closeButton_ = makeButton(false);
    auto pan = std::make_shared<ui::PanGestureRecognizer>();
    pan->setMaximumNumberOfTouches(1);
    pan->addTarget([this](ui::GestureRecognizer& r) { dragged(r); }, this);
    addGestureRecognizer(pan);
    pan_ = pan;
}

void PictureInPictureView::setActions(std::function<void()> restore, std::function<void()> close)
{
    restore_ = std::move(restore);
    close_ = std::move(close);
}

gfx::Size PictureInPictureView::sizeFor(gfx::Size window, gfx::Size picture)
{
    const double aspect = picture.width > 0 && picture.height > 0 ? picture.width / picture.height : 16.0 / 9.0;
    // At most kWidth wide (a third of a narrower window) and half the window high; a tall picture
    // is as high as that allows and narrower, so that the box always has the picture's own shape.
    const double widest = std::floor(std::min(kWidth, window.width / 3));
    const double highest = std::max(kControlSize, std::floor(window.height / 2));
    double width = widest, height = width / aspect;
    if (height > highest) {
        height = highest;
        width = height * aspect;
    }
    // Room for its two controls side by side.
    width = std::max(width, 2 * kControlSize + 16);
    return {std::floor(width), std::floor(std::max(height, kControlSize))};
}

gfx::Rect PictureInPictureView::initialFrame(gfx::Size window, gfx::Size picture)
{
    const gfx::Size size = sizeFor(window, picture);
    return {window.width - size.width - kMargin, kMargin + 20, size.width, size.height};
}

void PictureInPictureView::pictureSizeChanged(gfx::Size picture)
{
    auto host = superview();
    if (!host || !(picture.width > 0 && picture.height > 0)) return;
    const gfx::Rect area = host->bounds();
    const gfx::Size size = sizeFor(area.size, picture);
    gfx::Rect f = frame();
    if (size == f.size) return;
    // The corner nearest the window's own stays where it is: on the right half its top right corner.
    const bool right = f.midX() > area.midX();
    gfx::Rect next{right ? f.maxX() - size.width : f.origin.x, f.origin.y, size.width, size.height};
    next.origin.x = std::clamp(next.origin.x, 0.0, std::max(0.0, area.size.width - size.width));
    next.origin.y = std::clamp(next.origin.y, 0.0, std::max(0.0, area.size.height - size.height));
    setFrame(next);
}

gfx::Rect PictureInPictureView::initialFrame(gfx::Size window, gfx::Size picture, const std::vector<gfx::Rect>& keepClear)
{
    const gfx::Rect first = initialFrame(window, picture);
    auto clear = [&](const gfx::Rect& place) {
        for (const auto& area : keepClear)
            if (!place.intersection(area).isEmpty()) return false;
        return true;
    };
    const double step = 4;
    const double lowest = window.height - first.size.height - kMargin;
    for (const double x : {first.origin.x, kMargin})
        for (double y = first.origin.y; y <= lowest; y += step) {
            const gfx::Rect place{x, y, first.size.width, first.size.height};
            if (clear(place)) return place;
        }
    return first;
}

std::vector<gfx::Rect> PictureInPictureView::controlFramesIn(const ui::View& window)
{
    std::vector<gfx::Rect> frames;
    // Depth-first over what shows; a hidden or see-through view hides its whole subtree.
    std::vector<std::shared_ptr<ui::View>> pending(window.subviews().rbegin(), window.subviews().rend());
    while (!pending.empty()) {
        auto view = std::move(pending.back());
        pending.pop_back();
        if (!view || view->isHidden() || view->alpha() < 0.01 || !view->isUserInteractionEnabled()) continue;
        if (std::dynamic_pointer_cast<PictureInPictureView>(view)) continue;
        // What scrolls (a list's rows and their swipe buttons) can be moved out from under it.
        if (std::dynamic_pointer_cast<ui::ScrollView>(view)) continue;
        if (auto control = std::dynamic_pointer_cast<ui::Control>(view)) {
            if (control->isEnabled()) {
                const gfx::Rect f = view->convertRectToView(view->bounds(), nullptr);
                if (f.size.width > 0 && f.size.height > 0) frames.push_back(f);
            }
            continue;
        }
        const auto& children = view->subviews();
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return frames;
}

void PictureInPictureView::layoutSubviews()
{
    if (!restoreButton_) setUp();
    ui::View::layoutSubviews();
    const gfx::Rect b = bounds();
    playerLayer_->setFrame(b);
    restoreButton_->setFrame({4, 4, kControlSize, kControlSize});
    closeButton_->setFrame({b.size.width - kControlSize - 4, 4, kControlSize, kControlSize});
    bringSubviewToFront(restoreButton_.get());
    bringSubviewToFront(closeButton_.get());
}

void PictureInPictureView::dragged(ui::GestureRecognizer& recognizer)
{
    auto* pan = static_cast<ui::PanGestureRecognizer*>(&recognizer);
    auto host = superview();
    if (!host) return;
    switch (recognizer.state()) {
    case ui::GestureState::Began:
        dragStart_ = frame().origin;
        [[fallthrough]];
    case ui::GestureState::Changed:
    case ui::GestureState::Ended: {
        const gfx::Point t = pan->translationInView(host.get());
        const gfx::Rect area = host->bounds();
        gfx::Rect f = frame();
        // Always wholly inside the window, so that its controls stay within reach.
        f.origin.x = std::clamp(dragStart_.x + t.x, 0.0, std::max(0.0, area.size.width - f.size.width));
        f.origin.y = std::clamp(dragStart_.y + t.y, 0.0, std::max(0.0, area.size.height - f.size.height));
        setFrame(f);
        break;
    }
    default:
        break;
    }
}

// --- the controller --------------------------------------------------------------------------------------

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
    auto controller = std::shared_ptr<PictureInPictureController>(new PictureInPictureController(std::move(layer)));
    controller->watchLayer();
    return controller;
}

std::shared_ptr<PictureInPictureController> PictureInPictureController::withPlayer(std::shared_ptr<QueuePlayer> player)
{
    if (!isPictureInPictureSupported() || !player) return nullptr;
    auto layer = std::make_shared<PlayerLayer>();
    // It follows the player's item (size, picture indicator) but leaves every picture to the
    // application's own output and to the floating picture.
    layer->setPicturesShownElsewhere(true);
    layer->setPlayer(std::move(player));
    auto controller = std::shared_ptr<PictureInPictureController>(new PictureInPictureController(std::move(layer)));
    controller->layerOfItsOwn_ = true;
    controller->watchLayer();
    return controller;
}

PictureInPictureController::PictureInPictureController(std::shared_ptr<PlayerLayer> layer)
    : playerLayer_(std::move(layer))
{
}

PictureInPictureController::~PictureInPictureController()
{
    unwatchLayer();
    hideFloatingView();
    if (active_ && playerLayer_) playerLayer_->pictureIndicatorLayer()->setHidden(true);
    // A layer of its own stops following the player (and its refreshes) with it.
    if (layerOfItsOwn_ && playerLayer_) playerLayer_->setPlayer(nullptr);
}

void PictureInPictureController::setPlayerLayer(std::shared_ptr<PlayerLayer> layer)
{
    if (!layer || layer == playerLayer_) return;
    unwatchLayer();
    auto old = std::exchange(playerLayer_, std::move(layer));
    watchLayer();
    if (layerOfItsOwn_) {
        old->setPlayer(nullptr);
        layerOfItsOwn_ = false;
    } else if (floatingView_) {
        old->setPicturesShownElsewhere(false);
    }
    if (active_) {
        old->pictureIndicatorLayer()->setHidden(true);
        playerLayer_->pictureIndicatorLayer()->setHidden(false);
    }
    if (floatingView_) {
        playerLayer_->setPicturesShownElsewhere(true);
        floatingView_->setPlayer(playerLayer_->player());
    }
}

void PictureInPictureController::setPlayer(std::shared_ptr<QueuePlayer> player)
{
    if (!layerOfItsOwn_ || player == playerLayer_->player()) return;
    playerLayer_->setPlayer(player);
    if (floatingView_ && player) floatingView_->setPlayer(std::move(player));
}

void PictureInPictureController::watchLayer()
{
    if (!playerLayer_ || layerPlayerToken_) return;
    std::weak_ptr<PictureInPictureController> weak =
        std::static_pointer_cast<PictureInPictureController>(shared_from_this());
    layerPlayerToken_ = playerLayer_->addObserver(kPlayerLayerPlayerKey, [weak](fnd::Object*, const fnd::Change&) {
        // On a later turn: the layer may be in the middle of a change, and the application may be
        // inside the call that let the player go.
        fnd::RunLoop::main().perform([weak] {
            if (auto self = weak.lock()) self->layerLostItsPlayer();
        }, {fnd::kCommonRunLoopModes});
    });
}

void PictureInPictureController::unwatchLayer()
{
    if (playerLayer_ && layerPlayerToken_) playerLayer_->removeObserver(layerPlayerToken_);
    layerPlayerToken_ = 0;
}

void PictureInPictureController::layerLostItsPlayer()
{
    if (!playerLayer_ || playerLayer_->player()) return;
    // Nothing to show: the floating picture goes as its close control takes it (a start under way
    // fails when its transition ends).
    if (!active_ || stopping_) return;
    stopping_ = true;
    beginStop();
}

void PictureInPictureController::showFloatingView()
{
    auto window = hostWindow();
    auto player = playerLayer_ ? playerLayer_->player() : nullptr;
    if (!window || !player) return;
    auto item = player->currentItem();
    floatingView_ = std::make_shared<PictureInPictureView>(player);
    // It starts where it covers none of the window's controls (the bars' buttons, the footer's).
    floatingView_->setFrame(PictureInPictureView::initialFrame(window->bounds().size,
                                                               item ? item->presentationSize() : gfx::Size{},
                                                               PictureInPictureView::controlFramesIn(*window)));
    std::weak_ptr<PictureInPictureController> weak =
        std::static_pointer_cast<PictureInPictureController>(shared_from_this());
    floatingView_->setActions(
        [weak] {
            if (auto self = weak.lock()) self->userRequestsRestore();
        },
        [weak] {
            if (auto self = weak.lock()) self->userClosesPictureInPicture();
        });
    window->addSubview(floatingView_);
    floatingView_->layoutIfNeeded();
    playerLayer_->setPicturesShownElsewhere(true);
}

void PictureInPictureController::hideFloatingView()
{
    auto view = std::move(floatingView_);
    floatingView_ = nullptr;
    if (!view) return;
    if (playerLayer_ && !layerOfItsOwn_) playerLayer_->setPicturesShownElsewhere(false);
    view->setActions({}, {});
    view->playerLayer()->setPlayer(nullptr);
    view->removeFromSuperview();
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
        [weak, failure]() mutable {
            auto self = weak.lock();
            if (!self) return;
            self->starting_ = false;
            // The layer let its player go during the transition: nothing to show.
            if (!failure && !self->playerLayer_->player())
                failure = fnd::Error::make(kErrorDomain, kErrorNotPossible, "Picture in picture is not possible now.");
            if (failure) {
                if (auto d = self->delegate()) d->pictureInPictureControllerFailedToStart(*self, failure);
                return;
            }
            self->active_ = true;
            self->playerLayer_->pictureIndicatorLayer()->setHidden(false);
            self->showFloatingView();
            if (auto d = self->delegate()) d->pictureInPictureControllerDidStart(*self);
        },
        {fnd::kCommonRunLoopModes});
}

void PictureInPictureController::stopPictureInPicture()
{
    if (!active_ || stopping_) return;
    // As a system does when the application itself ends picture in picture: the application is
    // asked to put its player back first, and the stop goes on once it answers.
    stopping_ = true;
    std::weak_ptr<PictureInPictureController> weak =
        std::static_pointer_cast<PictureInPictureController>(shared_from_this());
    auto proceed = [weak](bool) {
        // On a later turn, whatever the answer: the delegate may still be inside its restore.
        fnd::RunLoop::main().perform([weak] {
            if (auto self = weak.lock()) self->beginStop();
        }, {fnd::kCommonRunLoopModes});
    };
    if (auto d = delegate())
        d->pictureInPictureControllerRestoreUserInterface(*this, proceed);
    else
        beginStop();  // no one to restore
}

void PictureInPictureController::userRequestsRestore() { stopPictureInPicture(); }

void PictureInPictureController::userClosesPictureInPicture()
{
    if (!active_ || stopping_) return;
    stopping_ = true;
    beginStop();
}

void PictureInPictureController::beginStop()
{
    if (!active_) return;
    hideFloatingView();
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

void PictureInPictureController::setSuspended(bool suspended)
{
    if (!active_) return;
    suspended_ = suspended;
}

}  // namespace av
