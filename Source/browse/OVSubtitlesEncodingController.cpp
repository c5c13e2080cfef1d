/*
 * Fills a table with encoding codes and reports the one tapped. The rows are read from items_,
 * rebuilt at each appearance, where an entry without a code is the Default row. The selected
 * encoding has the same form, so a single comparison places the checkmark. Row heights are
 * measured on real cells, which is why a cell is filled and styled in full before it is returned.
 */
#include "Source/browse/OVSubtitlesEncodingController.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVSettingsPaneStyling.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/media/OVEncoding.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include <mutex>

void OVSubtitlesEncodingController::registerInterface()
{
    // Each new list comes through here by way of its constructor; the flag keeps the registration
    // to the first.
    static std::once_flag once;
    std::call_once(once, [] {
        ovRegisterStyleClasses();
        ui::style::registerClass("OVSubtitlesEncodingController", "OVVideoDetailSettingsController");
        registerPaneInterface("OVSubtitlesEncodingController", ui::TableView::Style::Plain, false);
    });
}

std::shared_ptr<OVSubtitlesEncodingController> OVSubtitlesEncodingController::create()
{
    return OVViewController::controllerFromNib<OVSubtitlesEncodingController>();
}

OVSubtitlesEncodingController::OVSubtitlesEncodingController()
{
    // The view's interface is looked up by class name, so it has to be known before the view is
    // first asked for.
    registerInterface();
    setTitle(kTitle);
}

std::string OVSubtitlesEncodingController::defaultRowTitle()
{
    // The setting is read at each call, so a reload picks up a changed global encoding: one named
    // "X" gives "Default (X)".
    return "Default (" + OVEncoding::encodingNameForCode(OVGlobalSettings::settings()->externalSubtitlesEncoding()) + ")";
}

void OVSubtitlesEncodingController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVTablePaneController::willBeginAppearanceTransition(transition);
    std::vector<std::optional<std::string>> items;
    // With the Default row on and three codes there are four rows: row 0 is Default and row 1 the
    // first code. A change of showDefaultValue_ shows only at the next appearance, when this runs
    // again.
    if (showDefaultValue_) items.push_back(std::nullopt);
    for (const auto& code : OVEncoding::allEncodingCodes()) items.push_back(code);
    items_ = std::move(items);
    if (tableView_) tableView_->reloadData();
}

int64_t OVSubtitlesEncodingController::numberOfSections(ui::TableView&) { return 1; }

int64_t OVSubtitlesEncodingController::numberOfRows(ui::TableView&, int64_t section)
{
    return section == 0 ? int64_t(items_.size()) : 0;
}

std::shared_ptr<ui::TableCell> OVSubtitlesEncodingController::cellForRow(ui::TableView& table, const ui::IndexPath& p)
{
    auto cell = std::dynamic_pointer_cast<OVSelectableSettingsTableViewCellWithLabel>(table.dequeueReusableCell(kCellIdentifier));
    if (!cell) cell = std::make_shared<OVSelectableSettingsTableViewCellWithLabel>(kCellIdentifier, true);
    // A row outside items_ gets an unfilled cell rather than a read past the end.
    if (p.row < 0 || p.row >= int64_t(items_.size())) return cell;
    const auto& code = items_[size_t(p.row)];
    cell->titleLabel()->setText(code ? OVEncoding::encodingNameForCode(*code) : defaultRowTitle());
    auto value = cell->label();
    value->setNumberOfLines(0);
    value->setText(code ? OVEncoding::encodingDescriptionForCode(*code) : std::string(kDefaultValueNote));
    // Two empty optionals compare equal, so the Default row is checked when no code is selected.
    // If that row is not shown, or the selected code is not in the list, no row is checked.
    const bool chosen = code == selectedEncoding_;
    cell->setAccessoryType(chosen ? ui::TableCell::AccessoryType::Checkmark : ui::TableCell::AccessoryType::None);
    // Styled before it is measured: the row's height depends on the stylesheet's fonts.
    ovStyleSettingsPaneTree(*cell);
    return cell;
}

void OVSubtitlesEncodingController::willDisplayCell(ui::TableView&, ui::TableCell& cell, const ui::IndexPath&)
{
    ui::View::performWithoutAnimation([&cell] { cell.setBackgroundColor(gfx::Color::clear()); });
    ovStyleSettingsPaneTree(cell);
}

std::optional<double> OVSubtitlesEncodingController::heightForRow(ui::TableView& table, const ui::IndexPath& p)
{
    auto cell = cellForRow(table, p);
    // Stands only if the cell is not one that can measure itself.
    double height = kDefaultRowHeight;
    if (auto settings = std::dynamic_pointer_cast<OVSettingsTableViewCell>(cell)) height = settings->heightForTableView(table);
    // The cell was made only to be measured: the table may hand it out again.
    if (auto ov = dynamic_cast<OVTableView*>(&table)) ov->returnDequeuedCell(cell);
    return height;
}

std::optional<double> OVSubtitlesEncodingController::estimatedHeightForRow(ui::TableView& table, const ui::IndexPath& p)
{
    // Rows 0 to 2 are measured; row 3 and later answer 54 without a cell being built.
    if (p.row < kMeasuredEstimateRows) return heightForRow(table, p);
    return kDefaultRowHeight;
}

void OVSubtitlesEncodingController::didSelectRow(ui::TableView& table, const ui::IndexPath& p)
{
    if (p.section != 0 || p.row < 0 || p.row >= int64_t(items_.size())) return;
    // A copy, so the value stays good even if items_ is rebuilt while the block runs.
    const std::optional<std::string> code = items_[size_t(p.row)];
    setSelectedEncoding(code);
    table.reloadData();
    // The reload has moved the checkmark; selecting the row again without animation gives the
    // animated deselection a highlight to fade out.
    table.selectRow(p, false, ui::TableView::ScrollPosition::None);
    table.deselectRow(p, true);
    // Called last, when the list already shows the new choice.
    if (selectionChanged_) selectionChanged_(code);
}
