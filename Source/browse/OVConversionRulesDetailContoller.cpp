/*
 * Shows the possible values of one conversion rule as a single table section, with a check mark on
 * the value the rule manager holds as current. Setting the rule fills the table; without a rule it
 * has no rows and no header. Tapping a row stores that value in the shared manager, redraws the
 * rows and tells the host, which decides about restarting playback. Each row also carries an
 * information button that shows the value's description and finds its value through the row number
 * kept in its tag.
 */
#include "Source/browse/OVConversionRulesDetailContoller.h"

#include "Platform/Graphics/Context.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVConversionSettingsPanes.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/media/OVConversionRule.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVInfoRing.h"

namespace {

// The information button of a value's row: the platform's info-light button, showing the ringed
// "i" in the tint colour, centred in its frame.
class InfoButton : public ui::Button {
public:
    static constexpr double kDiameter = 22;
    explicit InfoButton(const gfx::Rect& frame) : ui::Button(frame, ui::Button::Type::InfoLight) {}
    bool drawsContent() const override { return true; }
    void drawRect(const gfx::Rect&) override
    {
        gfx::Context* c = gfx::Context::current();
        if (!c) return;
        const gfx::Rect& b = bounds();
        gfx::Color tint = tintColor();
        // Dimmed while pressed: a tint of alpha 1 is drawn at 0.3.
        if (isHighlighted()) tint = tint.withAlpha(tint.alpha * 0.3);
        ovDrawInfoRing(*c, {b.midX(), b.midY()}, kDiameter, tint);
    }
    void stateDidChange() override
    {
        ui::Button::stateDidChange();
        // The drawing depends on the highlighted state, so a state change has to trigger a redraw.
        setNeedsDisplay();
    }
};

}  // namespace

std::string OVConversionRulesDetailContoller::headerTitle(const OVConversionRule& rule)
{
    // Joined, never formatted: a rule's name is shown exactly as it is.
    return "Policy for " + rule.name() + (rule.appliesToEntireFile() ? "" : " tracks");
}

void OVConversionRulesDetailContoller::registerInterface()
{
    // Runs in every construction of the pane, so registering the same name repeatedly has to be
    // harmless.
    registerConversionPane("OVConversionRulesDetailContoller");
}

OVConversionRulesDetailContoller::OVConversionRulesDetailContoller() { registerInterface(); }

OVConversionRulesDetailContoller::~OVConversionRulesDetailContoller() = default;

// Asks for the view before it uses the table, and still checks that there is one. A null rule
// empties the table on reload but leaves the previous title standing.
void OVConversionRulesDetailContoller::setConversionRule(std::shared_ptr<OVConversionRule> rule)
{
    conversionRule_ = std::move(rule);
    (void)view();
    if (conversionRule_) setTitle(conversionRule_->name());
    if (tableView_) tableView_->reloadData();
}

void OVConversionRulesDetailContoller::infoButtonTapped(ui::Button& sender)
{
    if (!conversionRule_) return;
    const auto& values = conversionRule_->possibleValues();
    const int64_t row = sender.tag();
    // The tag was set when the row was built, and the rule may have been replaced since. With
    // three values only tags 0 to 2 pass; others are ignored.
    if (row < 0 || row >= int64_t(values.size())) return;
    const auto& value = values[size_t(row)];
    ovAlertViewWithTitle(value->name(), value->description())->show();
}

// --- data source ---------------------------------------------------------------------------------

int64_t OVConversionRulesDetailContoller::numberOfSections(ui::TableView&) { return 1; }

int64_t OVConversionRulesDetailContoller::numberOfRows(ui::TableView&, int64_t section)
{
    if (section != 0 || !conversionRule_) return 0;
    return int64_t(conversionRule_->possibleValues().size());
}

std::shared_ptr<ui::TableCell> OVConversionRulesDetailContoller::cellForRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    // Made afresh for each request instead of being reused, so a cell never collects a second
    // information button. An index outside the values, or a missing rule, yields this blank cell.
    auto cell = std::make_shared<OVTableViewCell>(ui::TableCell::Style::Value1, "");
    if (!conversionRule_ || indexPath.row < 0 || indexPath.row >= int64_t(conversionRule_->possibleValues().size()))
        return cell;
    const auto& value = conversionRule_->possibleValues()[size_t(indexPath.row)];

    auto content = cell->contentView();
    auto info = std::make_shared<InfoButton>(gfx::Rect{kInfoButtonX, 0, kInfoButtonWidth, content->bounds().size.height});
    // The frame uses the content view's height at this moment; the mask lets the button follow
    // when the row gets its final height.
    info->setAutoresizingMask(ui::View::FlexibleHeight);
    info->setTag(indexPath.row);
    // The handler holds the controller weakly, so a button that outlives it neither keeps it alive
    // nor calls into it.
    std::weak_ptr<OVConversionRulesDetailContoller> weak = sharedAs<OVConversionRulesDetailContoller>();
    info->addTarget(shared_from_this(), "infoButtonTapped:",
                    [weak](ui::Control& sender, const ui::Event*) {
                        auto self = weak.lock();
                        auto button = dynamic_cast<ui::Button*>(&sender);
                        if (self && button) self->infoButtonTapped(*button);
                    },
                    ui::Control::TouchUpInside);
    content->addSubview(info);
    // The text starts right of the button.
    cell->setIndentationWidth(kIndentationWidth);
    cell->setIndentationLevel(1);

    cell->textLabel()->setText(value->name());
    // Read from the manager each time a row is built, which is why a reload is enough to move the
    // check mark after a selection.
    const bool current = OVConversionRuleManager::instance()->valueForRule(conversionRule_) == value;
    cell->setAccessoryType(current ? ui::TableCell::AccessoryType::Checkmark : ui::TableCell::AccessoryType::None);
    ui::style::addStyleClass(*cell->detailTextLabel(), "detail");
    return cell;
}

std::optional<std::string> OVConversionRulesDetailContoller::titleForHeader(ui::TableView&, int64_t section)
{
    if (section != 0 || !conversionRule_) return std::nullopt;
    return headerTitle(*conversionRule_);
}

// --- delegate ------------------------------------------------------------------------------------

std::optional<double> OVConversionRulesDetailContoller::heightForRow(ui::TableView&, const ui::IndexPath&)
{
    // No height of its own: the choice is left to the table.
    return std::nullopt;
}

std::optional<double> OVConversionRulesDetailContoller::estimatedHeightForRow(ui::TableView&, const ui::IndexPath&)
{
    return std::nullopt;
}

void OVConversionRulesDetailContoller::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    // The value is stored before the reload, since the rows read the manager for their check mark,
    // and before the host is told, since the host looks for changed settings. An index out of
    // range stores nothing and notifies nobody.
    if (conversionRule_ && indexPath.section == 0 && indexPath.row >= 0 &&
        indexPath.row < int64_t(conversionRule_->possibleValues().size())) {
        // Stored also when it is the current value: the host restarts nothing when nothing changed.
        OVConversionRuleManager::instance()->setValue(conversionRule_->possibleValues()[size_t(indexPath.row)],
                                                      conversionRule_);
        if (tableView_) tableView_->reloadData();
        if (auto host = delegate()) host->settingsControllerRequestPlaybackRestartIfConversionSettingsChanged(*this);
    }
    // Done for every tap, also one that stored nothing, so that no row stays highlighted.
    deselectAfterTap();
}
