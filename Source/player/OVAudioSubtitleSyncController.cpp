/*
 * Runs a pane with two gauges, for the audio and the subtitle delay, and the buttons Reset and
 * Apply. loadView() goes through the interface registry to buildInterface(), which creates the
 * views and stores them in the controller; viewDidLoad() then gives the gauges their ranges.
 * refresh() copies the stored delays into the gauges on each appearance and whenever the item
 * watch reports a change. Moving a gauge stores nothing: onApply() writes both values, saves and
 * requests a restart, and onReset() sets both to zero and takes the same path.
 */
#include "Source/player/OVAudioSubtitleSyncController.h"

#include "Source/core/OVExecution.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVSettingsPaneStyling.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/core/OVStyleProperties.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVSettingsPaneItemWatch.h"
#include "Source/ui-framework/OVViewControllerTransition.h"
#include "Source/widgets/OVButton.h"
#include "Source/widgets/OVGauge.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// The interface's geometry: the gauges across the top, the two buttons side by side at the bottom.
constexpr float kWidth = 320;
constexpr float kHeight = 300;
constexpr float kMargin = 10;
constexpr float kButtonHeight = 44;

// The range is symmetric, which puts a delay of zero in the middle of the ruler.
void configure(OVGauge& gauge, double range, const char* unit)
{
    gauge.setMinValue(-range);
    gauge.setMaxValue(range);
    gauge.setNumVisibleGaugeItems(OVAudioSubtitleSyncController::kNumberedItemsAcross);
    gauge.setNumGaugeSubItems(OVAudioSubtitleSyncController::kSubItems);
    gauge.setGaugeValue(OVAudioSubtitleSyncController::kNumberedItemValue);
    gauge.setGaugeUnitName(unit);
}

// A delay as the gauge shows it: the shared data is synchronised from the server and other devices, and may
// hold any number; the gauge stops at its range, and what Apply saves back stays within it.
double withinGauge(double delay, double range)
{
    // NaN needs its own test because std::clamp would pass it through: its comparisons with both
    // limits are false. Infinities are clamped to the nearer limit.
    return std::isnan(delay) ? 0.0 : std::clamp(delay, -range, range);
}

}  // namespace

void OVAudioSubtitleSyncController::registerInterface()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ovRegisterStyleClasses();
        ui::style::registerClass("OVAudioSubtitleSyncController", "OVVideoDetailSettingsController");
        // Ties the stylesheet's number to the setter, which is how a style changes the spacing
        // used in layoutSubviews().
        ovRegisterNumberStyle("OVAudioSubtitleSyncController", "topBottomPadding",
                              &OVAudioSubtitleSyncController::setTopBottomPadding, true);
        ui::InterfaceRegistry::registerInterface("OVAudioSubtitleSyncController",
                                                 &OVAudioSubtitleSyncController::buildInterface);
    });
}

std::vector<std::shared_ptr<ui::View>> OVAudioSubtitleSyncController::buildInterface(fnd::Object& owner)
{
    auto* pane = dynamic_cast<OVAudioSubtitleSyncController*>(&owner);
    // An owner of another class gets no views, since there would be no members to store them in.
    if (!pane) return {};
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, kWidth, kHeight});
    root->setBackgroundColor(gfx::Color::clear());

    const float gaugeWidth = kWidth - 2 * kMargin;
    auto audio = OVGauge::make({kMargin, kMargin, gaugeWidth, OVAudioSubtitleSyncController::kMaxGaugeHeight});
    // One margin below the first gauge. These frames are only a start; layoutSubviews() places the
    // visible gauges anew.
    auto subtitles =
        OVGauge::make({kMargin, 2 * kMargin + OVAudioSubtitleSyncController::kMaxGaugeHeight, gaugeWidth,
                       OVAudioSubtitleSyncController::kMaxGaugeHeight});
    for (const auto& gauge : {audio, subtitles}) {
        gauge->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleLeftMargin | ui::View::FlexibleRightMargin);
        root->addSubview(gauge);
    }

    // Three margins: left, between and right. That gives (320 - 30) / 2 = 145, so Apply starts at
    // 165 and ends at 310, one margin from the edge.
    const float buttonWidth = (kWidth - 3 * kMargin) / 2;
    const float buttonTop = kHeight - kMargin - kButtonHeight;
    auto reset = OVButton::make({kMargin, buttonTop, buttonWidth, kButtonHeight});
    reset->setTitle(std::string(kResetTitle));
    // The flexible top margin keeps the buttons at the bottom. Reset's right and Apply's left
    // margin are flexible, so the two share any extra width.
    reset->setAutoresizingMask(ui::View::FlexibleTopMargin | ui::View::FlexibleWidth | ui::View::FlexibleRightMargin);
    auto apply = OVButton::make({2 * kMargin + buttonWidth, buttonTop, buttonWidth, kButtonHeight});
    apply->setTitle(std::string(kApplyTitle));
    apply->setAutoresizingMask(ui::View::FlexibleTopMargin | ui::View::FlexibleWidth | ui::View::FlexibleLeftMargin);
    ui::style::addStyleClass(*reset, "reset");
    ui::style::addStyleClass(*apply, "apply");
    root->addSubview(reset);
    root->addSubview(apply);

    // The controller owns the buttons and they own their handlers, so the handlers hold it weakly
    // to avoid a cycle.
    std::weak_ptr<OVAudioSubtitleSyncController> weak = pane->sharedAs<OVAudioSubtitleSyncController>();
    auto target = pane->shared_from_this();
    reset->addTarget(target, "onReset:",
                     [weak](ui::Control& sender, const ui::Event*) {
                         if (auto self = weak.lock()) self->onReset(&sender);
                     },
                     ui::Control::TouchUpInside);
    apply->addTarget(target, "onApply:",
                     [weak](ui::Control& sender, const ui::Event*) {
                         if (auto self = weak.lock()) self->onApply(&sender);
                     },
                     ui::Control::TouchUpInside);

    // Filled before the view is installed, so that viewDidLoad() finds the gauges to configure.
    pane->audioSync_ = audio;
    pane->subtitleSync_ = subtitles;
    pane->resetButton_ = reset;
    pane->applyButton_ = apply;
    pane->setView(root);
    return {root};
}

OVAudioSubtitleSyncController::OVAudioSubtitleSyncController()
{
    registerInterface();
    setTitle(kTitle);
}

OVAudioSubtitleSyncController::~OVAudioSubtitleSyncController() = default;

void OVAudioSubtitleSyncController::setItem(std::shared_ptr<Orvane_OVItem> item)
{
    // Asking for the view loads it if needed, so the gauges exist from here on. The item's delays
    // are not read until refresh() runs.
    item_ = std::move(item);
    (void)view();
}

void OVAudioSubtitleSyncController::setTopBottomPadding(float padding)
{
    // An unchanged value causes no new layout pass.
    if (padding == topBottomPadding_) return;
    topBottomPadding_ = padding;
    // view() would load the view, so the check keeps a mere style change from doing that.
    if (isViewLoaded()) view()->setNeedsLayout();
}

void OVAudioSubtitleSyncController::viewDidLoad()
{
    OVVideoDetailSettingsController::viewDidLoad();
    if (audioSync_) configure(*audioSync_, kAudioRange, "Audio");
    if (subtitleSync_) configure(*subtitleSync_, kSubtitleRange, "Subtitles");
}

void OVAudioSubtitleSyncController::refresh()
{
    itemSettings_ = OVItemSettings::settingsForItem(item_);
    streamSettings_ = OVItemStreamSettings::streamSettingsForItem(item_);
    // Without settings the gauges keep their last values. With settings, positions that were moved
    // but not applied are overwritten.
    if (itemSettings_) {
        if (audioSync_) audioSync_->setCurrentValue(float(withinGauge(itemSettings_->audioOffset(), kAudioRange)));
        if (subtitleSync_)
            subtitleSync_->setCurrentValue(float(withinGauge(itemSettings_->subtitleOffset(), kSubtitleRange)));
    }
    // Each gauge shows only while its kind of stream is chosen. The layout request below lets the
    // other one take the freed place.
    if (audioSync_) audioSync_->setHidden(!(streamSettings_ && streamSettings_->audioStream()));
    if (subtitleSync_) subtitleSync_->setHidden(!(streamSettings_ && streamSettings_->subtitleStream()));
    restyleGauges();
    if (isViewLoaded()) view()->setNeedsLayout();
}

void OVAudioSubtitleSyncController::restyleGauges()
{
    // A new value rebuilds a ruler's marks, which then take the stylesheet.
    for (const auto& gauge : {audioSync_, subtitleSync_})
        if (gauge) ovStyleSettingsPaneTree(*gauge);
}

void OVAudioSubtitleSyncController::willBeginAppearanceTransition(
    const std::shared_ptr<OVViewControllerTransition>& transition)
{
    refresh();
    std::weak_ptr<OVAudioSubtitleSyncController> weakSelf = sharedAs<OVAudioSubtitleSyncController>();
    itemChange_.start(
        [weakSelf] {
            // The refresh touches views, so it is passed to the main thread, and the pane is
            // locked only there because it may be gone by then.
            ovRunObservationOnMainThread("Sync pane: a change of the item's settings arrived", [weakSelf] {
                if (auto self = weakSelf.lock()) self->refresh();
            });
        },
        item_);
    OVVideoDetailSettingsController::willBeginAppearanceTransition(transition);
}

void OVAudioSubtitleSyncController::didEndAppearanceTransition(
    const std::shared_ptr<OVViewControllerTransition>& transition)
{
    itemChange_.appearanceEnded(transition);
    OVVideoDetailSettingsController::didEndAppearanceTransition(transition);
}

void OVAudioSubtitleSyncController::didEndDisappearanceTransition(
    const std::shared_ptr<OVViewControllerTransition>& transition)
{
    itemChange_.disappearanceEnded(transition);
    OVVideoDetailSettingsController::didEndDisappearanceTransition(transition);
}

void OVAudioSubtitleSyncController::layoutSubviews()
{
    OVVideoDetailSettingsController::layoutSubviews();
    auto reset = resetButton();
    if (!reset) return;
    const float padding = topBottomPadding_;
    // The space above Reset holds two gauges and three paddings. With Reset at 246 and a padding
    // of 10, each gets (246 - 30) / 2 = 108, unless the maximum height is smaller.
    const float gaugeHeight = std::min(kMaxGaugeHeight, (ovTop(*reset) - 3 * padding) / 2);
    float top = padding;
    for (const auto& gauge : {audioSync_, subtitleSync_}) {
        // A hidden gauge takes no room, so the other moves to the top; its height is still
        // computed as if both were shown.
        if (!gauge || gauge->isHidden()) continue;
        // Clearing the lowest bit rounds down to an even width, 301 to 300, so centring in a
        // parent of even width gives a whole left edge. The cast below drops the half point that
        // an odd parent width leaves.
        const int width = int(ovWidth(*gauge)) & ~1;
        auto parent = gauge->superview();
        const float parentWidth = parent ? ovWidth(*parent) : float(width);
        const int left = int((parentWidth - float(width)) / 2);
        gauge->setFrame({float(left), top, float(width), gaugeHeight});
        top = ovBottom(*gauge) + padding;
    }
}

void OVAudioSubtitleSyncController::onReset(fnd::Object* sender)
{
    // Setting the gauges alone would store nothing; the call to onApply() at the end saves the
    // zeros and restarts playback at once.
    if (audioSync_) audioSync_->setCurrentValue(0);
    if (subtitleSync_) subtitleSync_->setCurrentValue(0);
    restyleGauges();
    onApply(sender);
}

void OVAudioSubtitleSyncController::onApply(fnd::Object*)
{
    if (!itemSettings_) itemSettings_ = OVItemSettings::settingsForItem(item_);
    // Without settings there is nowhere to store the delays, so no restart is requested either.
    if (!itemSettings_) return;
    // Hidden gauges are written too. refresh() filled them from the settings, so their delays come
    // back within range and at float precision, or as 0 after a reset.
    if (audioSync_) itemSettings_->setAudioOffset(double(float(audioSync_->currentValue())));
    if (subtitleSync_) itemSettings_->setSubtitleOffset(double(float(subtitleSync_->currentValue())));
    itemSettings_->save();
    // Requested after save(), so that the new delays are stored before playback starts again.
    if (auto host = delegate()) host->settingsControllerRequestPlaybackRestart(*this);
}

void OVAudioSubtitleSyncController::loadView()
{
    // Without a nib name the registry looks the interface up by className(), so
    // registerInterface() must have run; the constructor sees to that.
    if (nibName().empty())
        ui::InterfaceRegistry::load(className(), *this);
    else
        OVVideoDetailSettingsController::loadView();
}
