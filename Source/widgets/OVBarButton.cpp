/*
 * Corrects every frame the button is given to the height of the bar it sits in. Changed heights,
 * images and superview frames all lead to superviewFrameChanged, which picks the metrics again,
 * refits the current frame and applies the images of those metrics. Without a superview it does
 * nothing, so images stay stored until the button is put into a view.
 */
#include "Source/widgets/OVBarButton.h"

#include "Source/core/OVBlockObservation.h"
#include "Source/core/OVViewAdditions.h"

OVBarButton::OVBarButton(const gfx::Rect& frame) : ui::Button(frame)
{
    setHeight(30, 0);
    setHeight(24, 1);
    // The platform set the frame before the heights existed.
    setFrame(this->frame());
}

OVBarButton::~OVBarButton()
{
    if (auto old = observed_.lock()) ovRemoveObserverWithToken(old, frameToken_);
}

void OVBarButton::setHeight(double height, int metrics)
{
    height_[clampMetrics(metrics)] = height;
    superviewFrameChanged();
}

double OVBarButton::heightForBarMetrics(int metrics) const { return height_[clampMetrics(metrics)]; }

void OVBarButton::setBackgroundImage(std::shared_ptr<const gfx::Image> image, unsigned state, int metrics)
{
    stateToBackgroundImage_[clampMetrics(metrics)][state] = std::move(image);
    superviewFrameChanged();
}

std::shared_ptr<const gfx::Image> OVBarButton::backgroundImageForState(unsigned state, int metrics) const
{
    const auto& images = stateToBackgroundImage_[clampMetrics(metrics)];
    auto it = images.find(state);
    return it == images.end() ? nullptr : it->second;
}

// Only a height of exactly 32 counts as compact; no view gives the default metrics.
int OVBarButton::metricsForSuperview(const ui::View* view) { return view && ovHeight(*view) == 32 ? 1 : 0; }

gfx::Rect OVBarButton::fixFrame(const gfx::Rect& frame, int metrics) const
{
    gfx::Rect r = frame;
    const double h = heightForBarMetrics(metrics);
    // Half the height difference moves the top edge, so the centre stays: y 7 and height 30 in a
    // compact bar become y 10 and height 24.
    r.origin.y = frame.origin.y + (frame.size.height - h) * 0.5;
    r.size.height = h;
    return r;
}

void OVBarButton::setFrame(const gfx::Rect& frame)
{
    ui::Button::setFrame(fixFrame(frame, metricsForSuperview(superview().get())));
}

void OVBarButton::superviewFrameChanged() { superviewFrameChanged(superview().get()); }

void OVBarButton::superviewFrameChanged(ui::View* view)
{
    if (!view) return;
    const int m = metricsForSuperview(view);
    // Straight to the platform: the metrics are those of `view`, which may not be the superview yet.
    ui::Button::setFrame(fixFrame(frame(), m));
    for (const auto& [state, image] : stateToBackgroundImage_[m]) ui::Button::setBackgroundImage(image, state);
}

void OVBarButton::willMoveToSuperview(ui::View* newSuperview)
{
    ui::Button::willMoveToSuperview(newSuperview);
    // The observation belongs to the old superview, so it ends before the new one is watched.
    // Token and target are reset together, which leaves nothing to remove when the button only
    // leaves its superview.
    if (auto old = observed_.lock()) ovRemoveObserverWithToken(old, frameToken_);
    observed_.reset();
    frameToken_ = 0;
    if (newSuperview) {
        auto target = newSuperview->shared_from_this();
        // Held weakly, so the observation doesn't keep the button alive.
        std::weak_ptr<fnd::Object> weakSelf = weak_from_this();
        frameToken_ = ovAddObserverForKeyPath(target, "frame", [weakSelf](fnd::Object*, const fnd::Change&) {
            if (auto self = std::dynamic_pointer_cast<OVBarButton>(weakSelf.lock())) self->superviewFrameChanged();
        });
        observed_ = target;
    }
    superviewFrameChanged(newSuperview);
}
