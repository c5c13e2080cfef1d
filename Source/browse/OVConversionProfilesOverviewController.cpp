#include "Source/browse/OVConversionProfilesOverviewController.h"

#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVConversionProfilesSelectController.h"
#include "Source/browse/OVConversionSettingsPanes.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/media/OVConversionProfile.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include <mutex>

std::optional<std::string> OVConversionProfilesOverviewController::modeName(int64_t mode)
{
    static constexpr const char* kNames[OVConversionProfileManager::kModeCount] = {"Local WiFi", "Remote WiFi",
                                                                                  "Cellular", "Download"};
    if (mode < 0 || mode >= OVConversionProfileManager::kModeCount) return std::nullopt;
    return std::string(kNames[mode]);
}

void OVConversionProfilesOverviewController::registerInterface()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ovRegisterStyleClasses();
        ovRegisterConversionPaneStyle<OVConversionProfilesOverviewController>("OVConversionProfilesOverviewController");
        ui::InterfaceRegistry::registerInterface("OVConversionProfilesOverviewController",
                                                 &OVConversionProfilesOverviewController::buildInterface);
    });
}

std::vector<std::shared_ptr<ui::View>> OVConversionProfilesOverviewController::buildInterface(fnd::Object& owner)
{
    auto* screen = dynamic_cast<OVConversionProfilesOverviewController*>(&owner);
    if (!screen) return {};
    screen->tableView_ = ovBuildConversionPaneTable(*screen, *screen, *screen);
    return {screen->view()};
}

OVConversionProfilesOverviewController::OVConversionProfilesOverviewController()
{
    registerInterface();
    setTitle(kTitle);
}

OVConversionProfilesOverviewController::~OVConversionProfilesOverviewController() = default;

void OVConversionProfilesOverviewController::loadView()
{
    if (nibName().empty())
        ui::InterfaceRegistry::load(className(), *this);
    else
        OVVideoDetailSettingsController::loadView();
}

void OVConversionProfilesOverviewController::viewDidLoad()
{
    OVVideoDetailSettingsController::viewDidLoad();
    if (tableView_) tableViewWrapper_ = std::make_shared<OVTableViewWrapper>(tableView_);
}

void OVConversionProfilesOverviewController::layoutSubviews()
{
    OVVideoDetailSettingsController::layoutSubviews();
    if (auto root = view(); root && tableView_) tableView_->setFrame(root->bounds());
}

void OVConversionProfilesOverviewController::setHeaderHeight(float height)
{
    if (height == headerHeight_) return;
    headerHeight_ = height;
    if (tableView_) tableView_->reloadData();
}

void OVConversionProfilesOverviewController::setCellBackgroundColor(std::optional<gfx::Color> color)
{
    if (color == cellBackgroundColor_) return;
    cellBackgroundColor_ = color;
    if (!tableView_) return;
    for (const auto& cell : tableView_->visibleCells())
        ui::View::performWithoutAnimation([&cell, &color] { cell->setBackgroundColor(color); });
}

void OVConversionProfilesOverviewController::willBeginAppearanceTransition(
    const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVVideoDetailSettingsController::willBeginAppearanceTransition(transition);
    (void)view();
    if (!tableView_) return;
    tableView_->deselectCurrentlySelectedCellInTransition(transition);
    // A profile chosen in the picker shows on return.
    tableView_->reloadData();
}

void OVConversionProfilesOverviewController::selectProfileForMode(int64_t mode)
{
    auto picker = OVViewController::controllerFromNib<OVConversionProfilesSelectController>();
    picker->setMode(mode);
    picker->setDelegate(delegate());
    if (auto host = delegate()) host->settingsControllerPushController(*this, picker);
}

void OVConversionProfilesOverviewController::confirmReset(const ui::IndexPath& indexPath)
{
    // Every mode's profile and track-keeping policy go back; nothing restarts.
    ovConfirmReset(tableViewWrapper_, view(), indexPath.section, kResetQuestion, kResetButton,
                   [] { OVConversionProfileManager::instance()->reset(); });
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
        auto cell = ovConversionPaneRow(modeName(indexPath.row).value_or(""),
                                        profile ? profile->displayNameAndResolutionLimit() : std::string());
        cell->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);
        const bool current = OVConversionRuleManager::instance()->currentNetworkMode() == indexPath.row;
        ovSetTitleStyleClass(*cell, "selected", current);
        return cell;
    }
    auto cell = ovConversionPaneRow(kResetTitle, "");
    ovSetTitleStyleClass(*cell, "reset", true);
    return cell;
}

std::optional<std::string> OVConversionProfilesOverviewController::titleForHeader(ui::TableView&, int64_t section)
{
    if (section == kSectionModes) return std::string(kModesHeader);
    return std::nullopt;
}

// --- delegate ------------------------------------------------------------------------------------

void OVConversionProfilesOverviewController::willDisplayCell(ui::TableView&, ui::TableCell& cell, const ui::IndexPath&)
{
    ovPrepareConversionPaneRow(cell, cellBackgroundColor_);
}

void OVConversionProfilesOverviewController::willDisplayHeaderView(ui::TableView&, ui::View& view, int64_t)
{
    ovPrepareConversionPaneSectionTitle(view);
}

std::optional<double> OVConversionProfilesOverviewController::heightForRow(ui::TableView& table,
                                                                         const ui::IndexPath& indexPath)
{
    return ovConversionPaneRowHeight(table, cellForRow(table, indexPath));
}

std::optional<double> OVConversionProfilesOverviewController::estimatedHeightForRow(ui::TableView&, const ui::IndexPath&)
{
    return 44.0;
}

std::optional<double> OVConversionProfilesOverviewController::heightForHeader(ui::TableView&, int64_t)
{
    return double(headerHeight_);
}

std::optional<double> OVConversionProfilesOverviewController::heightForFooter(ui::TableView&, int64_t section)
{
    return ovConversionPaneFooterHeight(tableViewWrapper_.get(), section, 2);
}

void OVConversionProfilesOverviewController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (indexPath.section == kSectionModes && indexPath.row >= 0 && indexPath.row < kListedModes)
        selectProfileForMode(indexPath.row);
    else if (indexPath.section == kSectionReset && indexPath.row == 0)
        confirmReset(indexPath);
    ovDeselectAfterTap(tableView_.get());
}
