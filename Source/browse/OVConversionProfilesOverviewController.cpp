/*
 * Shows which conversion profile each listed network mode uses and leads on to the picker for one
 * mode. Rows are built straight from the profile manager and the rule manager, so a reload is all
 * it takes to show a changed choice. A tap either pushes a picker through the delegate or falls to
 * the base class's reset handling, and the row is deselected in both cases.
 */
#include "Source/browse/OVConversionProfilesOverviewController.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVConversionProfilesSelectController.h"
#include "Source/browse/OVConversionSettingsPanes.h"
#include "Source/media/OVConversionProfile.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

std::optional<std::string> OVConversionProfilesOverviewController::modeName(int64_t mode)
{
    // The index is the mode number, so modeName(2) is "Cellular", while -1 and 4 give nullopt. The
    // array takes its size from kModeCount: if that grew without a new name here, the extra slot
    // would be a null pointer, which std::string cannot be built from.
    static constexpr const char* kNames[OVConversionProfileManager::kModeCount] = {"Local WiFi", "Remote WiFi",
                                                                                  "Cellular", "Download"};
    if (mode < 0 || mode >= OVConversionProfileManager::kModeCount) return std::nullopt;
    return std::string(kNames[mode]);
}

void OVConversionProfilesOverviewController::registerInterface()
{
    registerConversionPane("OVConversionProfilesOverviewController");
}

// Every mode's profile and track-keeping policy go back; nothing restarts.
OVConversionProfilesOverviewController::OVConversionProfilesOverviewController()
    : OVConversionPaneController(ResetRow{kSectionReset, "Do you really want to reset conversion profiles to default?",
                                          "Reset Conversion Profiles",
                                          [] { OVConversionProfileManager::instance()->reset(); }})
{
    registerInterface();
    setTitle(kTitle);
}

OVConversionProfilesOverviewController::~OVConversionProfilesOverviewController() = default;

void OVConversionProfilesOverviewController::selectProfileForMode(int64_t mode)
{
    auto picker = OVViewController::controllerFromNib<OVConversionProfilesSelectController>();
    // setMode loads the picker's view and sets its title, so both are ready before the push. A
    // mode outside the range leaves the picker on its initial mode 0.
    picker->setMode(mode);
    picker->setDelegate(delegate());
    // Without a host nothing is pushed, and the picker is released when this method returns.
    if (auto host = delegate()) host->settingsControllerPushController(*this, picker);
}

// --- data source ---------------------------------------------------------------------------------

int64_t OVConversionProfilesOverviewController::numberOfSections(ui::TableView&) { return 2; }

int64_t OVConversionProfilesOverviewController::numberOfRows(ui::TableView&, int64_t section)
{
    if (section == kSectionModes) return kListedModes;
    if (section == kSectionReset) return 1;
    return 0;
}

std::shared_ptr<ui::TableCell> OVConversionProfilesOverviewController::cellForRow(ui::TableView&,
                                                                                const ui::IndexPath& indexPath)
{
    if (indexPath.section == kSectionModes && indexPath.row >= 0 && indexPath.row < kListedModes) {
        auto profile = OVConversionProfileManager::instance()->selectedProfileForMode(indexPath.row);
        // A mode with no selected profile still gets its row, with an empty value beside the name.
        auto cell = ovConversionPaneRow(modeName(indexPath.row).value_or(""),
                                        profile ? profile->displayNameAndResolutionLimit() : std::string());
        cell->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);
        // Asked anew for each row, so the mark follows a change of network at the next reload, not
        // at the moment of the change.
        const bool current = OVConversionRuleManager::instance()->currentNetworkMode() == indexPath.row;
        ovSetTitleStyleClass(*cell, "selected", current);
        return cell;
    }
    // Any index path that is not a listed mode ends here, a mode row out of range included, so the
    // table never gets a null cell.
    return resetCell();
}

std::optional<std::string> OVConversionProfilesOverviewController::titleForHeader(ui::TableView&, int64_t section)
{
    if (section == kSectionModes) return std::string(kModesHeader);
    return std::nullopt;
}

// --- delegate ------------------------------------------------------------------------------------

void OVConversionProfilesOverviewController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    // Rows 0 to 2 open a picker. Anything else goes to resetRowTapped, which checks the section
    // and row itself and does nothing for a stray path.
    if (indexPath.section == kSectionModes && indexPath.row >= 0 && indexPath.row < kListedModes)
        selectProfileForMode(indexPath.row);
    else
        resetRowTapped(indexPath);
    deselectAfterTap();
}
