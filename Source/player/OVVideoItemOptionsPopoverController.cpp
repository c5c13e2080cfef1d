/*
 * Builds the popover's views in code and swaps settings panes as tabs are chosen. The constructor
 * registers the builder under the class name; the builder wires the controls to the popover and
 * hands them over through its setters. When the view has loaded, viewDidLoad styles it and shows
 * the remembered tab. That start and a tap on a tab both go through selectTab, which empties the
 * stack and the bar before pushing a new pane, but only a tap changes the remembered tab.
 */
#include "Source/player/OVVideoItemOptionsPopoverController.h"

#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/View.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/player/OVItemSettingsPaneFactory.h"
#include "Source/player/OVVideoSettingsController.h"
#include "Source/ui-framework/OVNavigationBar.h"

#include <algorithm>
#include <mutex>

namespace {

// Process-wide and never stored: a new popover opens where the last one was left.
int64_t gLastTabIndex = 0;

// In points; the frames below are worked out from these, and the autoresizing masks adapt them if
// the popover gets another size.
constexpr double kWidth = 320, kHeight = 480;
constexpr double kControlMargin = 8, kControlHeight = 29;

// The popover's interface: the tabs at the top, the bar under them, a one-pixel line, the stack.
std::vector<std::shared_ptr<ui::View>> buildInterface(fnd::Object& owner)
{
    // The builder receives a general object; for an owner of another class it builds nothing.
    auto* popover = dynamic_cast<OVVideoItemOptionsPopoverController*>(&owner);
    if (!popover) return {};
    auto self = popover->sharedAs<OVVideoItemOptionsPopoverController>();
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, kWidth, kHeight});
    ui::style::setStyleClass(*root, "optionsPopover");
    // The titles stand in the order of the Tab values and of the pane names in makePane; a change
    // to one order must be made in all three.
    auto control = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Item", "Audio", "Subtitles", "Video"});
    control->setFrame({kControlMargin, kControlMargin, kWidth - 2 * kControlMargin, kControlHeight});
    control->setAutoresizingMask(ui::View::FlexibleWidth);
    // Weak, because the popover owns the control that holds this action.
    std::weak_ptr<OVVideoItemOptionsPopoverController> weak = self;
    control->addAction([weak](ui::Control& sender, const ui::Event*) {
        if (auto s = weak.lock()) s->segmentedControlValueChanged(static_cast<ui::SegmentedControl&>(sender));
    }, ui::Control::ValueChanged, "segmentedControlValueChanged:");
    // 29 plus a margin of 8 above and below puts the bar at 45.
    const double barTop = kControlHeight + 2 * kControlMargin;
    auto bar = std::make_shared<OVNavigationBar>(gfx::Rect{0, barTop, kWidth, ui::NavigationBar::kHeight});
    bar->setAutoresizingMask(ui::View::FlexibleWidth);
    bar->setBarStyle(ui::NavigationBar::BarStyle::Black);
    bar->setOvBackgroundColor(gfx::Color::clear());
    bar->setDelegate(std::static_pointer_cast<ui::NavigationBarDelegate>(self));
    const double separatorTop = barTop + ui::NavigationBar::kHeight;
    auto separator = std::make_shared<ui::View>(gfx::Rect{0, separatorTop, kWidth, 1});
    separator->setAutoresizingMask(ui::View::FlexibleWidth);
    ui::style::setStyleClass(*separator, "separator");
    // The stack takes what is left under the line, hence the 1 both added to its top and taken
    // from its height.
    auto stack = OVViewStack::create({0, separatorTop + 1, kWidth, kHeight - separatorTop - 1});
    stack->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    stack->setParentController(self);
    stack->setDelegate(std::static_pointer_cast<OVViewStackDelegate>(self));
    // The stack is added first and so lies lowest; panes sliding in it pass beneath the line, the
    // bar and the tabs.
    root->addSubview(stack);
    root->addSubview(separator);
    root->addSubview(bar);
    root->addSubview(control);
    popover->setSegmentedControl(control);
    popover->setNavigationBar(bar);
    popover->setViewStack(stack);
    popover->setSeparatorView(separator);
    popover->setView(root);
    return {root};
}

}  // namespace

int64_t OVVideoItemOptionsPopoverController::lastTabIndex() { return gLastTabIndex; }
void OVVideoItemOptionsPopoverController::resetLastTabIndexForTesting() { gLastTabIndex = 0; }

void OVVideoItemOptionsPopoverController::registerInterface()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ovRegisterStyleClasses();
        ui::InterfaceRegistry::registerInterface("OVVideoItemOptionsPopoverController", &buildInterface);
    });
}

OVVideoItemOptionsPopoverController::OVVideoItemOptionsPopoverController() { registerInterface(); }

void OVVideoItemOptionsPopoverController::viewDidLoad()
{
    OVViewController::viewDidLoad();
    // An interface that leaves one of these unset gets no pane, and no styling from here.
    if (!segmentedControl_ || !navigationBar_ || !viewStack_) return;
    // The popover's own views take their look before the first pane comes (which styles itself).
    auto& styler = ui::style::Styler::defaultStyler();
    styler.markTreeForRestyling(*view());
    styler.restyleTreeNow(*view());
    // Keeps the index within 0 to 3, so a segment and a pane exist for it.
    const int64_t tab = std::clamp<int64_t>(gLastTabIndex, 0, kTabCount - 1);
    segmentedControl_->setSelectedSegmentIndex(tab);
    selectTab(tab);
    // The line was built 1 point high; one pixel is 0.5 points at scale 2.
    if (separatorView_) ovSetHeight(*separatorView_, float(1.0 / ui::Screen::main().scale()));
}

std::shared_ptr<OVVideoDetailSettingsController> OVVideoItemOptionsPopoverController::makePane(int64_t tab)
{
    // Indexed by tab number, so the order must match the Tab values.
    static constexpr const char* kTabPanes[kTabCount] = {"OVItemSettingsController", "OVAudioSettingsController",
                                                         "OVSubtitleSettingsController", "OVVideoSettingsController"};
    if (tab < 0 || tab >= kTabCount) return nullptr;
    auto pane = OVItemSettingsPaneFactory::make(kTabPanes[tab], item());
    // The picture pane adjusts the popover's video view.
    if (auto picture = std::dynamic_pointer_cast<OVVideoSettingsController>(pane)) picture->setVideoView(videoView());
    return pane;
}

void OVVideoItemOptionsPopoverController::selectTab(int64_t index)
{
    if (index < 0 || index >= kTabCount) return;
    // Asking for the view loads it if needed and so fills the outlets tested next. On such a first
    // load viewDidLoad has already shown the remembered tab, which the steps below replace with
    // the requested one.
    view();
    if (!viewStack_ || !navigationBar_) return;
    // The previous tab's panes go at once, sub-panes included.
    viewStack_->popToViewController(nullptr, false);
    navigationBar_->setItems({}, false);
    auto pane = makePane(index);
    // If the factory gives no pane, the stack and the bar stay empty.
    if (!pane) return;
    // Set before the push, so the pane can already reach the popover when it appears.
    pane->setDelegate(std::static_pointer_cast<OVVideoDetailSettingsControllerDelegate>(sharedAs<OVVideoItemOptionsPopoverController>()));
    pushController(pane, false);
}

void OVVideoItemOptionsPopoverController::segmentedControlValueChanged(ui::SegmentedControl& sender)
{
    const int64_t index = sender.selectedSegmentIndex();
    // An index outside the tabs, such as a control with no selection might report, leaves both the
    // shown pane and the remembered tab alone.
    if (index < 0 || index >= kTabCount) return;
    selectTab(index);
    gLastTabIndex = index;
}

void OVVideoItemOptionsPopoverController::popTopPane()
{
    // The delegate is kept in a local and put back straight after the pop, so later taps on the
    // bar's back button are still heard. Both the bar and the stack must be set before this is
    // called.
    auto barDelegate = navigationBar_->delegate();
    navigationBar_->setDelegate({});
    navigationBar_->popItem(true);
    navigationBar_->setDelegate(barDelegate);
    viewStack_->popViewControllerAnimated(true);
}
