/*
 * Shows the conversion rules in two groups, split by whether a rule applies to the entire file,
 * with a reset row as the third section. Section numbers here are model ones: the table wrapper
 * hides the files section, while the data source goes on answering for all three. Row counts,
 * cells and taps rest on the same two filtered lists, and ruleAt turns an index path into a rule
 * or null, which sends the caller on to the reset row. A tap on a rule makes its detail screen and
 * hands it to the host to push.
 */
#include "Source/browse/OVConversionRulesOverviewController.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVConversionRulesDetailContoller.h"
#include "Source/browse/OVConversionSettingsPanes.h"
#include "Source/media/OVConversionRule.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

void OVConversionRulesOverviewController::registerInterface()
{
    registerConversionPane("OVConversionRulesOverviewController");
}

// Every rule goes back, the hidden file rule too.
OVConversionRulesOverviewController::OVConversionRulesOverviewController()
    : OVConversionPaneController(ResetRow{kSectionReset, "Do you really want to reset conversion rules to default?",
                                          "Reset Conversion Rules",
                                          [] { OVConversionRuleManager::instance()->reset(); }})
{
    registerInterface();
    setTitle(kTitle);
}

OVConversionRulesOverviewController::~OVConversionRulesOverviewController() = default;

void OVConversionRulesOverviewController::setHideFilesSection(bool hide)
{
    hideFilesSection_ = hide;
    // Normally set before the first appearance, which applies it; a later change shows at once.
    if (!tableViewWrapper_) return;
    // The wrapper gets the new state before the reload, so the reload already works with the right
    // set of sections.
    tableViewWrapper_->setHidden(hide, kSectionFiles);
    tableView_->reloadData();
}

// The reset section has no header and so is not listed: with the files hidden, the result is
// "Individual Tracks" alone.
std::vector<std::string> OVConversionRulesOverviewController::sectionTitles() const
{
    std::vector<std::string> titles{kTracksHeader};
    if (!hideFilesSection_) titles.push_back(kFilesHeader);
    return titles;
}

// The filter keeps the manager's order. Row numbers depend on it, since ruleAt uses the row as an
// index into a list built afresh by this same call.
std::vector<std::shared_ptr<OVConversionRule>> OVConversionRulesOverviewController::conversionRulesForStreams() const
{
    std::vector<std::shared_ptr<OVConversionRule>> rules;
    for (const auto& rule : OVConversionRuleManager::instance()->allConversionRules())
        if (!rule->appliesToEntireFile()) rules.push_back(rule);
    return rules;
}

std::vector<std::shared_ptr<OVConversionRule>> OVConversionRulesOverviewController::conversionRulesForFiles() const
{
    std::vector<std::shared_ptr<OVConversionRule>> rules;
    for (const auto& rule : OVConversionRuleManager::instance()->allConversionRules())
        if (rule->appliesToEntireFile()) rules.push_back(rule);
    return rules;
}

std::shared_ptr<OVConversionRule> OVConversionRulesOverviewController::ruleAt(const ui::IndexPath& indexPath) const
{
    std::vector<std::shared_ptr<OVConversionRule>> rules;
    if (indexPath.section == kSectionTracks)
        rules = conversionRulesForStreams();
    else if (indexPath.section == kSectionFiles)
        rules = conversionRulesForFiles();
    // Null means "not a rule row". For the reset row the list stays empty, so row 0 fails the test
    // 0 >= 0 and the callers go on to their reset handling.
    if (indexPath.row < 0 || indexPath.row >= int64_t(rules.size())) return nullptr;
    return rules[size_t(indexPath.row)];
}

void OVConversionRulesOverviewController::willBeginAppearanceTransition(
    const std::shared_ptr<OVViewControllerTransition>& transition)
{
    (void)view();
    // The setter can only store the flag while there is no wrapper, so the hiding is applied here,
    // once the view has been loaded and before the base class handles the appearance.
    if (hideFilesSection_ && tableViewWrapper_) tableViewWrapper_->setHidden(true, kSectionFiles);
    // A value changed in the detail screen shows on return.
    OVConversionPaneController::willBeginAppearanceTransition(transition);
}

// --- data source ---------------------------------------------------------------------------------

int64_t OVConversionRulesOverviewController::numberOfSections(ui::TableView&) { return 3; }

int64_t OVConversionRulesOverviewController::numberOfRows(ui::TableView&, int64_t section)
{
    if (section == kSectionTracks) return int64_t(conversionRulesForStreams().size());
    if (section == kSectionFiles) return int64_t(conversionRulesForFiles().size());
    if (section == kSectionReset) return 1;
    return 0;
}

std::shared_ptr<ui::TableCell> OVConversionRulesOverviewController::cellForRow(ui::TableView&,
                                                                             const ui::IndexPath& indexPath)
{
    if (auto rule = ruleAt(indexPath)) {
        // A rule without a current value still gets its row, with an empty text on the right.
        auto value = OVConversionRuleManager::instance()->valueForRule(rule);
        auto cell = ovConversionPaneRow(rule->name(), value ? value->name() : std::string());
        cell->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);
        return cell;
    }
    if (indexPath.section == kSectionReset) return resetCell();
    return ovConversionPaneRow("", "");
}

std::optional<std::string> OVConversionRulesOverviewController::titleForHeader(ui::TableView&, int64_t section)
{
    if (section == kSectionTracks) return std::string(kTracksHeader);
    if (section == kSectionFiles) return std::string(kFilesHeader);
    return std::nullopt;
}

// --- delegate ------------------------------------------------------------------------------------

void OVConversionRulesOverviewController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (auto rule = ruleAt(indexPath)) {
        auto detail = OVViewController::controllerFromNib<OVConversionRulesDetailContoller>();
        // The host is passed on before the rule, because setting the rule already loads the detail
        // screen's view.
        detail->setDelegate(delegate());
        detail->setConversionRule(rule);
        if (auto host = delegate()) host->settingsControllerPushController(*this, detail);
    } else {
        resetRowTapped(indexPath);
    }
    deselectAfterTap();
}
