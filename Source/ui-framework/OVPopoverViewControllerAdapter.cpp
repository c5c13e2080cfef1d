/*
 * Arranges the hosted view on each layout pass, either filling a real popover or as a bottom panel
 * with a veil over the space above it. Which of the two applies is found by searching the
 * superviews, so it can change between passes. Closing without a popover goes through one
 * slide-out animation, whose completion then dismisses the controller through its presenter.
 * Starting that slide sets dismissing_, which stops further layout from here.
 */
#include "Source/ui-framework/OVPopoverViewControllerAdapter.h"

#include "Platform/UI/BlurView.h"
#include "Platform/UI/Device.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace {

bool offersVisualEffects()
{
    // Only the leading number is read, so "10.2" compares as 10; comparing the strings would put
    // it below "8".
    return std::atoi(ui::Device::current()->systemVersion().c_str()) >= 8;
}

bool isPopoverClass(const ui::View& view)
{
    std::string name = view.className();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name.find("popover") != std::string::npos;
}

}  // namespace

// Walks from the adapter's own view up to the top. Before the view is loaded the answer is false.
bool OVPopoverViewControllerAdapter::inPopover() const
{
    if (!isViewLoaded()) return false;
    auto& self = const_cast<OVPopoverViewControllerAdapter&>(*this);
    for (auto v = self.view(); v; v = v->superview())
        if (isPopoverClass(*v)) return true;
    return false;
}

void OVPopoverViewControllerAdapter::viewWillLayoutSubviews()
{
    // A layout pass during the slide would put the panel back at its resting frame.
    if (dismissing_) return;
    bool popover = inPopover();
    auto root = view();
    auto hosted = controller()->view();
    if (!veil_) {
        veil_ = std::make_shared<ui::Control>();
        // Starts fully transparent; viewDidAppear fades it in.
        veil_->setBackgroundColor(gfx::Color::white(0, 0));
        // The adapter owns the veil and the veil owns this action, so a strong capture would keep
        // both alive forever.
        std::weak_ptr<OVPopoverViewControllerAdapter> weak =
            std::static_pointer_cast<OVPopoverViewControllerAdapter>(shared_from_this());
        veil_->addAction(
            [weak](ui::Control&, const ui::Event*) {
                if (auto self = weak.lock()) self->veilTapped();
            },
            ui::Control::TouchUpInside, "veilTapped");
        root->insertSubview(veil_, 0);
    }
    if (popover) {
        if (hosted) hosted->setFrame(root->bounds());
        // Left over from an earlier full-screen pass, if there was one.
        if (backgroundView_) backgroundView_->setHidden(true);
        veil_->setHidden(true);
        return;
    }
    if (!backgroundView_) {
        if (offersVisualEffects()) {
            backgroundView_ = std::make_shared<ui::BlurView>(ui::BlurView::EffectStyle::ExtraLight);
        } else {
            backgroundView_ = std::make_shared<ui::View>();
            backgroundView_->setBackgroundColor(gfx::Color::white(1.0, 0.95));
        }
        // Inserted at index 0 after the veil, so it lies beneath both the veil and the hosted
        // view.
        root->insertSubview(backgroundView_, 0);
    }
    double panelHeight = maxModalHeight_ == 0 ? kDefaultMaxModalHeight : maxModalHeight_;
    gfx::Rect panel = root->bounds();
    // With bounds 667 high and the default maximum, the panel starts at y 155 and the veil covers
    // the 155 points above. In bounds no taller than the maximum, the panel fills them and the
    // veil gets zero height.
    if (panel.size.height > panelHeight) {
        panel.origin.y += panel.size.height - panelHeight;
        panel.size.height = panelHeight;
    }
    backgroundView_->setHidden(false);
    backgroundView_->setFrame(panel);
    gfx::Rect above = root->bounds();
    above.size.height = panel.origin.y - above.origin.y;
    veil_->setHidden(false);
    veil_->setFrame(above);
    if (hosted) hosted->setFrame(panel);
}

void OVPopoverViewControllerAdapter::viewDidUnload()
{
    // Clearing both makes the next layout pass build them again inside the new view.
    veil_.reset();
    backgroundView_.reset();
    OVViewControllerAdapter::viewDidUnload();
}

void OVPopoverViewControllerAdapter::viewDidAppear(bool animated)
{
    OVViewControllerAdapter::viewDidAppear(animated);
    auto veil = veil_;
    // The veil is made during layout, so there is nothing to fade if no pass has run yet.
    if (!veil) return;
    ui::View::animate(0.3, 0, 2, [veil] { veil->setBackgroundColor(gfx::Color::white(0, 0.3)); });
}

void OVPopoverViewControllerAdapter::performDismissingAnimation(std::function<void()> block)
{
    dismissing_ = true;
    auto root = view();
    auto hosted = controller()->view();
    auto background = backgroundView_;
    auto veil = veil_;
    ui::View::animateWithSpring(
        0.4, 0, 1.0, 0, 0,
        [root, hosted, background, veil] {
            if (hosted) {
                gfx::Rect frame = hosted->frame();
                // Moving down by its own height takes the panel from y 155 to 667, just past the
                // bottom edge; the background follows with the same frame.
                frame.origin.y += frame.size.height;
                hosted->setFrame(frame);
                if (background) background->setFrame(frame);
            }
            if (veil) {
                // The veil grows over the area the panel leaves while it fades out.
                veil->setFrame(root->bounds());
                veil->setBackgroundColor(gfx::Color::clear());
            }
        },
        [block](bool) {
            // Runs whether or not the animation reports that it finished, so the dismissal still
            // follows.
            if (block) block();
        });
}

void OVPopoverViewControllerAdapter::veilTapped()
{
    auto popover = popoverController();
    // The delegate can refuse before anything moves. Without a popover or a delegate the closing
    // goes ahead.
    if (popover)
        if (auto delegate = popover->delegate(); delegate && !delegate->popoverShouldDismiss(*popover)) return;
    std::weak_ptr<OVPopoverViewControllerAdapter> weak =
        std::static_pointer_cast<OVPopoverViewControllerAdapter>(shared_from_this());
    std::weak_ptr<ui::Popover> weakPopover = popover;
    performDismissingAnimation([weak, weakPopover] {
        auto self = weak.lock();
        if (!self) return;
        auto presenting = self->presentingViewController();
        auto tell = [weakPopover] {
            auto popover = weakPopover.lock();
            if (!popover) return;
            if (auto delegate = popover->delegate()) delegate->popoverDidDismiss(*popover);
        };
        // Unanimated, since the slide has already been shown. The delegate hears of the closing
        // from the completion, or at once when there is no presenter.
        if (presenting) presenting->dismissViewController(false, tell);
        else tell();
    });
}

void OVPopoverViewControllerAdapter::dismissPopoverAnimated(bool animated)
{
    // A real popover closes itself. In the full-screen case the popover's delegate is neither
    // asked nor told, unlike after a tap on the veil.
    if (inPopover()) {
        if (auto popover = popoverController()) popover->dismiss(animated);
        return;
    }
    std::weak_ptr<OVPopoverViewControllerAdapter> weak =
        std::static_pointer_cast<OVPopoverViewControllerAdapter>(shared_from_this());
    auto dismiss = [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto presenting = self->presentingViewController()) presenting->dismissViewController(false);
    };
    if (animated) performDismissingAnimation(dismiss);
    else dismiss();
}
