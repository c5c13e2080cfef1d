/*
 * Ties a slider to the cast receiver's volume in both directions. Drags go through valueChanged to
 * the service, and the service's volume notices come back as slider values.
 */
#include "Source/player/OVGoogleCastVolumeView.h"

#include "Source/playback/OVGoogleCast.h"


std::shared_ptr<OVGoogleCastVolumeView> OVGoogleCastVolumeView::make(const gfx::Rect& frame)
{
    std::shared_ptr<OVGoogleCastVolumeView> view(new OVGoogleCastVolumeView(frame));
    view->build();
    return view;
}

OVGoogleCastVolumeView::OVGoogleCastVolumeView(const gfx::Rect& frame) : ui::Slider(frame) {}

// The cast service holds its delegates weakly: a slider that goes drops out of its list.
OVGoogleCastVolumeView::~OVGoogleCastVolumeView() = default;

void OVGoogleCastVolumeView::build()
{
    auto self = std::static_pointer_cast<OVGoogleCastVolumeView>(shared_from_this());
    auto cast = OVGoogleCast::instance();
    // The slider holds the service weakly, so a drag after the service has gone does nothing.
    cast_ = cast;
    cast->addDelegate(std::static_pointer_cast<OVGoogleCastDelegate>(self));
    setMinimumValue(0);
    setMaximumValue(1);
    // Starts from the present volume without waiting for a notice.
    setValue(cast->volume());
    std::weak_ptr<OVGoogleCastVolumeView> weak = self;
    addTarget(self, "valueChanged:", [weak](ui::Control&, const ui::Event*) {
        if (auto s = weak.lock()) s->valueChanged();
    }, ui::Control::ValueChanged);
}

void OVGoogleCastVolumeView::setSliderLeftMargin(double v)
{
    sliderLeftMargin_ = v;
    setNeedsDisplay();
}

void OVGoogleCastVolumeView::setSliderRightMargin(double v)
{
    sliderRightMargin_ = v;
    setNeedsDisplay();
}

void OVGoogleCastVolumeView::valueChanged()
{
    if (auto cast = cast_.lock()) cast->setVolume(value());
}

gfx::Rect OVGoogleCastVolumeView::trackRectForBounds(const gfx::Rect& bounds) const
{
    // For example, bounds of 200 by 30 with side margins of 8 give a track at x 8, y 10, 184 wide.
    double h = bounds.size.height;
    return gfx::Rect{sliderLeftMargin_, h / 2 - kTrackHeight / 2,
                     bounds.size.width - sliderLeftMargin_ - sliderRightMargin_, kTrackHeight}
        .integral();
}

void OVGoogleCastVolumeView::ovGoogleCastVolumeDidChange(OVGoogleCast* cast)
{
    if (cast) setValue(cast->volume());
}

// Only volume notices move the slider; a state change leaves it alone.
void OVGoogleCastVolumeView::ovGoogleCastStateDidChange(OVGoogleCast*) {}
