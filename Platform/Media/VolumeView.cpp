/*
 * Keeps a volume slider and a route button in step with the shared audio session. The factory
 * constructs the view and then runs build(), which creates the parts, attaches their actions and
 * registers the two observations that the destructor removes. A drag travels from the slider to
 * the session, and a change in the session comes back through volumeDidChange(), with a flag that
 * stops the echo. Route availability decides both whether the button shows and how wide the slider
 * is. The route picker hands its choice back as an index, which pickRoute() applies.
 */
#include "Platform/Media/VolumeView.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/Route.h"
#include "Platform/UI/ActionSheet.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/ViewController.h"

#include <algorithm>
#include <cmath>

namespace av {

namespace {

// The content's height is this times the number of routes: three routes make it 320 by 132.
constexpr double kPickerRowHeight = 44;
constexpr double kPickerWidth = 320;

// The tablet picker's content: one row per route, the picked one selected.
class RoutePickerController : public ui::ViewController {
public:
    RoutePickerController(std::vector<Route> routes, std::string picked, std::function<void(size_t)> onPick)
        : routes_(std::move(routes)), picked_(std::move(picked)), onPick_(std::move(onPick))
    {
        // Counts the member, not the parameter, which has been moved from by now.
        setPreferredContentSize({kPickerWidth, kPickerRowHeight * static_cast<double>(routes_.size())});
    }
    const char* className() const override { return "RoutePickerController"; }

    // Stacks the rows from the top, row i at y = 44 × i, so the third starts at 88.
    void loadView() override
    {
        auto root = std::make_shared<ui::View>(
            gfx::Rect{0, 0, kPickerWidth, kPickerRowHeight * static_cast<double>(routes_.size())});
        for (size_t i = 0; i < routes_.size(); ++i) {
            auto row = ui::Button::withType(ui::Button::Type::System);
            row->setFrame({0, kPickerRowHeight * static_cast<double>(i), kPickerWidth, kPickerRowHeight});
            row->setTitle(routes_[i].name);
            row->setAccessibilityLabel(routes_[i].name);
            // Matched by routeID rather than by name, since the name is only what the row
            // displays.
            row->setSelected(routes_[i].routeID == picked_);
            row->setAutoresizingMask(ui::View::FlexibleWidth);
            // Each row's action captures its own copy of the callback and its index, so it needs
            // no pointer to the controller.
            auto pick = onPick_;
            row->addAction([pick, i](ui::Control&, const ui::Event*) { pick(i); }, ui::Control::TouchUpInside);
            root->addSubview(row);
        }
        setView(root);
    }

private:
    std::vector<Route> routes_;
    std::string picked_;
    std::function<void(size_t)> onPick_;
};

}  // namespace

// build() calls shared_from_this(), which needs a shared_ptr that already owns the view, so it
// cannot run in the constructor. The constructor is protected, which rules out make_shared.
std::shared_ptr<VolumeView> VolumeView::make(const gfx::Rect& frame)
{
    std::shared_ptr<VolumeView> view(new VolumeView(frame));
    view->build();
    return view;
}

VolumeView::VolumeView(const gfx::Rect& frame) : ui::View(frame) {}

// An observation id of 0 means that none was registered. The session is held weakly and may be
// gone first. The popover may be held elsewhere too, so its delegate is cleared before this view
// goes.
VolumeView::~VolumeView()
{
    if (volumeObservation_ != 0)
        if (auto session = session_.lock()) session->removeObserver(volumeObservation_);
    if (routesObservation_ != 0) fnd::NotificationCenter::defaultCenter().remove(routesObservation_);
    if (popover_) popover_->setDelegate({});
}

void VolumeView::build()
{
    auto session = AudioSession::shared();
    session_ = session;
    // The view owns the slider and the button, and they own these actions; a strong capture would
    // close a cycle and the view would never be destroyed.
    std::weak_ptr<VolumeView> weak = std::static_pointer_cast<VolumeView>(shared_from_this());

    slider_ = std::make_shared<ui::Slider>();
    slider_->setMinimumValue(0);
    slider_->setMaximumValue(1);
    // Set before the action is attached, so the starting value is not sent back to the session.
    slider_->setValue(session->outputVolume());
    slider_->setContinuous(true);
    slider_->addAction(
        [weak](ui::Control& sender, const ui::Event*) {
            auto self = weak.lock();
            if (!self || self->settingFromSession_) return;
            if (auto s = self->session_.lock()) s->setOutputVolume(static_cast<float>(static_cast<ui::Slider&>(sender).value()));
            self->refreshSliderImages();
        },
        ui::Control::ValueChanged, "volumeChanged:");
    addSubview(slider_);

    routeButton_ = ui::Button::withType(ui::Button::Type::Custom);
    routeButton_->setAccessibilityLabel("Route");
    routeButton_->addAction(
        [weak](ui::Control&, const ui::Event*) {
            if (auto self = weak.lock()) self->showRoutePicker();
        },
        ui::Control::TouchUpInside, "showRoutePicker:");
    addSubview(routeButton_);

    volumeObservation_ = session->addObserver(kAudioSessionOutputVolumeKey, [weak](fnd::Object*, const fnd::Change&) {
        if (auto self = weak.lock()) self->volumeDidChange();
    });
    routesObservation_ = fnd::NotificationCenter::defaultCenter().observe(
        kWirelessRoutesAvailableDidChangeNotification, session.get(), [weak](const fnd::Notification&) {
            if (auto self = weak.lock()) self->wirelessRoutesDidChange();
        });
    // Written straight to the member, so the initial state posts no availability notification;
    // only later changes do.
    wirelessRoutesAvailable_ = session->wirelessRoutesAvailable();
    refreshRouteButtonVisibility();
}

void VolumeView::volumeDidChange()
{
    auto session = session_.lock();
    if (!session || !slider_) return;
    // The flag makes the slider's action return early if setValue() triggers it, so a value that
    // came from the session is not written back to it.
    settingFromSession_ = true;
    slider_->setValue(session->outputVolume());
    settingFromSession_ = false;
    refreshSliderImages();
}

void VolumeView::wirelessRoutesDidChange()
{
    auto session = session_.lock();
    // A session that no longer exists counts as having no wireless routes.
    bool available = session && session->wirelessRoutesAvailable();
    if (available == wirelessRoutesAvailable_) return;
    // Stored before the post below, so that a receiver asking areWirelessRoutesAvailable() gets
    // the new answer.
    wirelessRoutesAvailable_ = available;
    refreshRouteButtonVisibility();
    setNeedsLayout();
    fnd::NotificationCenter::defaultCenter().post(kVolumeViewWirelessRoutesAvailableDidChangeNotification,
                                                  shared_from_this());
}

void VolumeView::setShowsVolumeSlider(bool shows)
{
    if (shows == showsVolumeSlider_) return;
    showsVolumeSlider_ = shows;
    // A hidden slider stays bound: it still follows the session's volume and is up to date when
    // shown again.
    if (slider_) slider_->setHidden(!shows);
    setNeedsLayout();
}

void VolumeView::setShowsRouteButton(bool shows)
{
    if (shows == showsRouteButton_) return;
    showsRouteButton_ = shows;
    refreshRouteButtonVisibility();
    setNeedsLayout();
}

void VolumeView::refreshRouteButtonVisibility()
{
    if (routeButton_) routeButton_->setHidden(!(showsRouteButton_ && wirelessRoutesAvailable_));
}

// --- images ---------------------------------------------------------------------------------------

void VolumeView::setMinimumVolumeSliderImage(ImagePtr image, unsigned state)
{
    // The map takes its copy first, because the next line moves the image away.
    minimumImages_[state] = image;
    slider_->setMinimumTrackImage(std::move(image), state);
}

VolumeView::ImagePtr VolumeView::minimumVolumeSliderImageForState(unsigned state) const
{
    auto it = minimumImages_.find(state);
    return it == minimumImages_.end() ? nullptr : it->second;
}

// The image is not handed to the slider directly, since the warning image may be standing in for
// state 0. The map keeps the owner's image, so the getter returns it even during a warning.
void VolumeView::setMaximumVolumeSliderImage(ImagePtr image, unsigned state)
{
    maximumImages_[state] = std::move(image);
    refreshSliderImages();
}

VolumeView::ImagePtr VolumeView::maximumVolumeSliderImageForState(unsigned state) const
{
    auto it = maximumImages_.find(state);
    return it == maximumImages_.end() ? nullptr : it->second;
}

void VolumeView::setVolumeThumbImage(ImagePtr image, unsigned state) { slider_->setThumbImage(std::move(image), state); }

VolumeView::ImagePtr VolumeView::volumeThumbImageForState(unsigned state) const { return slider_->thumbImageForState(state); }

// A null image turns the warning off, and the refresh puts the ordinary track back.
void VolumeView::setVolumeWarningSliderImage(ImagePtr image)
{
    warningImage_ = std::move(image);
    refreshSliderImages();
}

// The track beyond the thumb warns while the volume is above the warning level.
void VolumeView::refreshSliderImages()
{
    if (!slider_) return;
    // The comparison is strict: at exactly 0.875 the ordinary track stays, at 0.9 the warning
    // shows.
    bool warn = warningImage_ && slider_->value() > kVolumeWarningLevel;
    for (auto& [state, image] : maximumImages_) slider_->setMaximumTrackImage(warn && state == 0 ? warningImage_ : image, state);
    // Without an entry for state 0 the loop above never touches that state, so the warning is set
    // here and taken away again by the null image below.
    if (warn && !maximumImages_.count(0)) slider_->setMaximumTrackImage(warningImage_, 0);
    if (!warn && !maximumImages_.count(0)) slider_->setMaximumTrackImage(nullptr, 0);
}

void VolumeView::setRouteButtonImage(ImagePtr image, unsigned state) { routeButton_->setImage(std::move(image), state); }

VolumeView::ImagePtr VolumeView::routeButtonImageForState(unsigned state) const { return routeButton_->imageForState(state); }

// --- geometry ---------------------------------------------------------------------------------------

gfx::Rect VolumeView::routeButtonRectForBounds(const gfx::Rect& bounds) const
{
    return {bounds.size.width - kRouteButtonSize, 0, kRouteButtonSize, bounds.size.height};
}

// Uses the same condition as the button's visibility, so the slider takes the full width when the
// button is hidden. With bounds 320 wide and the button shown, the width is 320 − 52 = 268, which
// leaves the gap of 8 before the button at 276. Bounds narrower than 52 give a width of 0, not a
// negative one.
gfx::Rect VolumeView::volumeSliderRectForBounds(const gfx::Rect& bounds) const
{
    double width = bounds.size.width;
    if (showsRouteButton_ && wirelessRoutesAvailable_) width -= kRouteButtonSize + kRouteButtonGap;
    double height = ui::Slider::kThumbSize;
    return {0, std::round((bounds.size.height - height) / 2), std::max(0.0, width), height};
}

void VolumeView::layoutSubviews()
{
    ui::View::layoutSubviews();
    if (slider_) slider_->setFrame(volumeSliderRectForBounds(bounds()));
    if (routeButton_) routeButton_->setFrame(routeButtonRectForBounds(bounds()));
}

// --- the route picker ---------------------------------------------------------------------------------

void VolumeView::showRoutePicker()
{
    RouteController controller;
    auto routes = controller.routes();
    auto picked = controller.pickedRoute().routeID;
    auto self = std::static_pointer_cast<VolumeView>(shared_from_this());
    std::weak_ptr<VolumeView> weak = self;
    if (ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Tablet) {
        // A second tap while the popover is up leaves it as it is instead of stacking another.
        if (popover_ && popover_->isPopoverVisible()) return;
        auto content = std::make_shared<RoutePickerController>(routes, picked, [weak](size_t index) {
            if (auto s = weak.lock()) s->pickRoute(index);
        });
        popover_ = std::make_shared<ui::Popover>(content);
        popover_->setDelegate(std::static_pointer_cast<ui::PopoverDelegate>(self));
        popover_->presentFromRect(routeButton_->frame(), self, ui::PopoverArrowAny, true);
        return;
    }
    if (sheet_ && sheet_->isVisible()) return;
    std::vector<std::string> names;
    for (auto& r : routes) names.push_back(r.name);
    sheet_ = std::make_shared<ui::ActionSheet>(std::nullopt, std::string("Cancel"), std::nullopt, names);
    // Only indices from 0 to count − 1 are routes: with three routes, 0 to 2 pick and any other
    // index just closes the sheet. The capture is weak because the view owns the sheet that owns
    // this handler.
    sheet_->setClickHandler([weak, count = routes.size()](ui::ActionSheet&, int64_t index) {
        auto s = weak.lock();
        if (!s) return;
        s->sheet_.reset();
        if (index >= 0 && static_cast<size_t>(index) < count) s->pickRoute(static_cast<size_t>(index));
    });
    sheet_->showFromRect(routeButton_->frame(), self, true);
}

// An index past the end of the list picks nothing, but the popover still closes.
void VolumeView::pickRoute(size_t index)
{
    RouteController controller;
    auto routes = controller.routes();
    if (index < routes.size()) controller.pick(routes[index]);
    // A choice closes the tablet's popover; the delegate hears of it as of a tap outside.
    if (auto popover = popover_) {
        // The local pointer keeps the popover alive while popoverDidDismiss() empties the member.
        // If dismiss() has already reported to the delegate, the direct call finds no match and
        // does nothing.
        popover->dismiss(true);
        popoverDidDismiss(*popover);
    }
}

void VolumeView::popoverDidDismiss(ui::Popover& popover)
{
    // Compared by identity, so a report from an earlier popover does not drop a newer one.
    if (popover_.get() == &popover) popover_.reset();
}

}  // namespace av
