#include "Source/player/OVSettingsPaneRows.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/TableView.h"
#include "Source/browse/OVSettingsPaneStyling.h"
#include "Source/core/OVObjectAdditions.h"
#include "Source/ui-framework/OVTableView.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

const std::string& ovSettingsLabelRowIdentifier()
{
    static const std::string identifier = ovClassName(OVSettingsTableViewCellWithLabel());
    return identifier;
}

void ovMarkChosenRow(OVSettingsTableViewCellWithLabel& cell, bool chosen)
{
    auto& title = *cell.titleLabel();
    const auto accessory = chosen ? ui::TableCell::AccessoryType::Checkmark : ui::TableCell::AccessoryType::None;
    // A row shown again with its mark in place is not laid out again for it.
    if (cell.accessoryType() != accessory) cell.setAccessoryType(accessory);
    // Stream titles carry "selected" or no class at all (a fresh cell's "title" goes too, so
    // that every stream row looks alike).
    const std::string wanted = chosen ? "selected" : "";
    if (ui::style::styleClass(title) == wanted) return;
    ui::style::setStyleClass(title, wanted);
    // Styled before with its old class: the title takes the stylesheet again before it shows.
    ui::style::Styler::defaultStyler().setNeedsUpdateStyling(title);
}

void ovStyleRowForDisplay(ui::TableCell& cell)
{
    auto& styler = ui::style::Styler::defaultStyler();
    // A row styles itself whole the first time it shows; later only the parts marked since.
    if (!styler.isStyled(cell)) styler.markTreeForRestyling(cell);
    styler.restyleTreeNow(cell);
}

void ovPrepareStreamPaneRow(ui::TableCell& cell, const std::optional<gfx::Color>& background)
{
    auto& styler = ui::style::Styler::defaultStyler();
    // A row shown again as it was (styled, nothing marked since) is left alone: one walk over its
    // parts instead of two.
    const bool restyled = !styler.isStyled(cell) || styler.isStylingPending(cell);
    if (restyled) {
        ovStyleRowForDisplay(cell);
        // A row placed before it took the stylesheet's fonts is placed again with them.
        cell.setNeedsLayout();
    }
    // A row of this table shown again already stands on the pane's background.
    if (auto* own = dynamic_cast<OVTableViewCell*>(&cell);
        own && own->backgroundColor() == background && cell.ui::View::backgroundColor() == gfx::Color::clear())
        return;
    ui::View::performWithoutAnimation([&] { cell.setBackgroundColor(background); });
}

void ovPrepareStreamPaneSectionTitle(ui::View& view)
{
    // The titles join the table after the pane was styled; a reused one keeps its look.
    view.setBackgroundColor(gfx::Color::clear());
    if (ui::style::styleClass(view) == "header" && ui::style::Styler::defaultStyler().isStyled(view)) {
        ovStyleNewPartsOfSettingsPaneTree(view);
        return;
    }
    ui::style::setStyleClass(view, "header");
    ovStyleSettingsPaneTree(view);
}

double ovStreamPaneRowHeight(ui::TableView& table, const std::optional<std::string>& streamTitle,
                             std::map<std::string, double>& measured,
                             const std::function<std::shared_ptr<ui::TableCell>()>& cell, double estimated)
{
    std::string key;
    if (streamTitle) {
        // The title, then the width's own bytes: a reload looks every visible row up here.
        const double width = table.bounds().size.width;
        key.reserve(streamTitle->size() + 1 + sizeof width);
        key.append(*streamTitle).push_back('\n');
        key.append(reinterpret_cast<const char*>(&width), sizeof width);
        if (auto known = measured.find(key); known != measured.end()) return known->second;
    }
    auto row = cell();
    auto settings = std::dynamic_pointer_cast<OVSettingsTableViewCell>(row);
    if (!settings) return estimated;
    // Measured in the fonts it will show: a pane is often measured before its rows took the stylesheet.
    if (!ui::style::Styler::defaultStyler().isStyled(*settings)) ovStyleSettingsPaneTree(*settings);
    const double height = settings->heightForTableView(table);
    if (streamTitle) {
        // Dequeued only to be measured: the next dequeue takes it again.
        if (auto own = dynamic_cast<OVTableView*>(&table)) own->returnDequeuedCell(row);
        measured[key] = height;
    }
    return height;
}

void ovSetTextIfChanged(ui::Label& label, const std::string& text)
{
    if (label.text() != text) label.setText(text);
}
