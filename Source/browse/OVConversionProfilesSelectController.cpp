/*
 * Lets the user choose one network mode's conversion profile and track-keeping policy. The caller
 * sets the mode first; the rows are then built from the profile manager for that mode. A tap
 * writes the choice to the manager, reloads the table so that the ticks move, and last asks the
 * delegate about restarting playback. That order matters, since the host judges the restart by the
 * settings already stored. A style property sets the height of the footnote under the profiles.
 */
#include "Source/browse/OVConversionProfilesSelectController.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/TableHeaderFooterView.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVConversionProfilesOverviewController.h"
#include "Source/browse/OVConversionSettingsPanes.h"
#include "Source/browse/OVSettingsPaneStyling.h"
#include "Source/core/OVStyleProperties.h"
#include "Source/media/OVConversionProfile.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

namespace {

// The list is fetched anew for each count, row and tap and is not kept between them. It may
// therefore have changed since the table last counted its rows, which is why callers check the row
// against the list they have just fetched.
std::vector<std::shared_ptr<OVConversionProfile>> profilesOf(int64_t mode)
{
    return OVConversionProfileManager::instance()->profilesForMode(mode);
}

}  // namespace

void OVConversionProfilesSelectController::registerInterface()
{
    registerConversionPane("OVConversionProfilesSelectController", [] {
        // Runs inside the once-per-class registration, so the property is registered a single time
        // however many pickers are made.
        ovRegisterNumberStyle("OVConversionProfilesSelectController", "footerHeight",
                              &OVConversionProfilesSelectController::setFooterHeight, true);
    });
}

OVConversionProfilesSelectController::OVConversionProfilesSelectController() { registerInterface(); }

OVConversionProfilesSelectController::~OVConversionProfilesSelectController() = default;

void OVConversionProfilesSelectController::setMode(int64_t mode)
{
    // Only the four network modes have profiles and policies; any other number is a caller's slip
    // and leaves the picker as it was.
    auto name = OVConversionProfilesOverviewController::modeName(mode);
    if (!name) return;
    mode_ = mode;
    (void)view();
    setTitle(*name);
    // The profiles and all ticks depend on mode_, so a change of mode needs the whole table built
    // again.
    if (tableView_) tableView_->reloadData();
}

void OVConversionProfilesSelectController::setFooterHeight(float height)
{
    // An unchanged height stops here, so applying the same style again costs no reload.
    if (height == footerHeight_) return;
    footerHeight_ = height;
    if (tableView_) tableView_->reloadData();
}

void OVConversionProfilesSelectController::requestRestartIfNeeded()
{
    if (auto host = delegate()) host->settingsControllerRequestPlaybackRestartIfConversionSettingsChanged(*this);
}

// --- data source ---------------------------------------------------------------------------------

int64_t OVConversionProfilesSelectController::numberOfSections(ui::TableView&) { return 2; }

int64_t OVConversionProfilesSelectController::numberOfRows(ui::TableView&, int64_t section)
{
    if (section == kSectionProfiles) return int64_t(profilesOf(mode_).size());
    if (section == kSectionPolicy) return 2;
    return 0;
}

std::shared_ptr<ui::TableCell> OVConversionProfilesSelectController::cellForRow(ui::TableView&,
                                                                              const ui::IndexPath& indexPath)
{
    auto manager = OVConversionProfileManager::instance();
    if (indexPath.section == kSectionProfiles) {
        const auto profiles = profilesOf(mode_);
        // A row beyond the freshly fetched list gets an empty cell, since the table needs some
        // cell for every row it asks about.
        if (indexPath.row < 0 || indexPath.row >= int64_t(profiles.size())) return ovConversionPaneRow("", "");
        const auto& profile = profiles[size_t(indexPath.row)];
        // The value text is the profile's description, else its resolution limit, else empty: a
        // profile with no description but a limit shows the limit.
        const std::string value =
            profile->displayDescription().value_or(profile->displayResolutionLimit().value_or(std::string()));
        auto cell = ovConversionPaneRow(profile->displayName(), value);
        // The manager decides the tick, not a comparison with the selected profile, so more than
        // one row can be ticked when a forced profile is present.
        const bool ticked = manager->isProfileSelected(profile, mode_);
        cell->setAccessoryType(ticked ? ui::TableCell::AccessoryType::Checkmark : ui::TableCell::AccessoryType::None);
        ovSetTitleStyleClass(*cell, "selected", ticked);
        // A forced profile is always in use: its row does not react to a touch.
        if (profile->forced()) cell->setSelectionStyle(ui::TableCell::SelectionStyle::None);
        return cell;
    }
    // Guards the index into kPolicyTitles, which has two entries. The row number is also the
    // stored policy value: row 1 is ticked when the policy is 1.
    const bool policyRow = indexPath.section == kSectionPolicy && indexPath.row >= 0 && indexPath.row < 2;
    auto cell = ovConversionPaneRow(policyRow ? kPolicyTitles[indexPath.row] : "", "");
    // A stored "never keep" (2) is none of the two offered here: no row is ticked for it.
    const bool ticked = policyRow && manager->trackKeepingPolicyForMode(mode_) == uint64_t(indexPath.row);
    cell->setAccessoryType(ticked ? ui::TableCell::AccessoryType::Checkmark : ui::TableCell::AccessoryType::None);
    ovSetTitleStyleClass(*cell, "selected", ticked);
    return cell;
}

std::optional<std::string> OVConversionProfilesSelectController::titleForHeader(ui::TableView&, int64_t section)
{
    if (section == kSectionProfiles) return std::string(kProfilesHeader);
    if (section == kSectionPolicy) return std::string(kPolicyHeader);
    return std::nullopt;
}

std::optional<std::string> OVConversionProfilesSelectController::titleForFooter(ui::TableView&, int64_t section)
{
    if (section == kSectionProfiles) return std::string(kProfilesFooter);
    return std::nullopt;
}

// --- delegate ------------------------------------------------------------------------------------

std::shared_ptr<ui::View> OVConversionProfilesSelectController::viewForFooter(ui::TableView& table, int64_t section)
{
    auto footer = std::make_shared<ui::TableHeaderFooterView>();
    ui::style::addStyleClass(*footer, "footer");
    // The policy section has no footer title, so its footer view is returned with the label left
    // untouched.
    if (auto title = titleForFooter(table, section)) footer->textLabel()->setText(*title);
    return footer;
}

void OVConversionProfilesSelectController::willDisplayFooterView(ui::TableView&, ui::View& view, int64_t)
{
    view.setBackgroundColor(gfx::Color::clear());
    ovStyleSettingsPaneTree(view);
}

std::optional<double> OVConversionProfilesSelectController::heightForFooter(ui::TableView& table, int64_t section)
{
    // Only the profiles section has a footnote to make room for; the policy section keeps the base
    // class's height.
    if (section == kSectionProfiles) return double(footerHeight_);
    return OVConversionPaneController::heightForFooter(table, section);
}

void OVConversionProfilesSelectController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    auto manager = OVConversionProfileManager::instance();
    if (indexPath.section == kSectionProfiles) {
        const auto profiles = profilesOf(mode_);
        // The tapped row is checked against the current list before it is used as an index; a row
        // that is gone is ignored.
        if (indexPath.row < 0 || indexPath.row >= int64_t(profiles.size())) return;
        const auto& profile = profiles[size_t(indexPath.row)];
        if (profile->forced()) return;
        // This compares pointers, so it relies on the manager giving the same object here as in
        // the list. A tap on the profile already chosen only clears the highlight: nothing is
        // stored, and no restart is asked for.
        if (manager->selectedProfileForMode(mode_) == profile) {
            if (tableViewWrapper_) tableViewWrapper_->deselectRowAtIndexPath(indexPath, false);
            return;
        }
        // Store first, then redraw, then ask the host. Asked before the store, the host would
        // still find the old settings and see no change.
        manager->changeProfileSelection(profile, mode_);
        if (tableView_) tableView_->reloadData();
        requestRestartIfNeeded();
    } else if (indexPath.section == kSectionPolicy && indexPath.row >= 0 && indexPath.row < 2) {
        // Stored also when it is the stored one: the host restarts nothing when nothing changed.
        manager->setTrackKeepingPolicy(uint64_t(indexPath.row), mode_);
        // The reload moves the tick. If the stored policy was 2, this is also where a tick first
        // appears in the section.
        if (tableView_) tableView_->reloadData();
        requestRestartIfNeeded();
    }
}
