#pragma once
// The row and section-title handling of the conversion screens (OVConversionPaneController) and
// the download panes: the registration of a screen's style class and style properties, rows and
// section titles styled as they show, the label rows' heights, the tap's deselection and the
// reset confirmation. Main thread only.

#include "Platform/Graphics/Color.h"
#include "Platform/UI/Styler.h"
#include "Source/core/OVStyleProperties.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVSelectableSettingsTableViewCellWithLabel;
class OVTableView;
class OVTableViewWrapper;
namespace ui {
class TableCell;
class TableView;
class TableViewDataSource;
class View;
}  // namespace ui

// The screen's class under the settings panes, and its "headerHeight" and "cellBackgroundColor".
template <class Screen>
void ovRegisterConversionPaneStyle(const char* className)
{
    ui::style::registerClass(className, "OVVideoDetailSettingsController");
    ovRegisterNumberStyle(className, "headerHeight", &Screen::setHeaderHeight, true);
    ovRegisterColorStyle(className, "cellBackgroundColor", &Screen::setCellBackgroundColor);
}

// A new label row (no reuse) with the title and value as plain text.
std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> ovConversionPaneRow(const std::string& title,
                                                                                const std::string& value);
// The title's style class "selected" (or "reset") on or off.
void ovSetTitleStyleClass(OVSelectableSettingsTableViewCellWithLabel& cell, const char* styleClass, bool on);

// A row about to show: styled, on the cell background, set without animation.
void ovPrepareConversionPaneRow(ui::TableCell& cell, const std::optional<gfx::Color>& background);
// A section title about to show: over the host's background, in the stylesheet's header look.
void ovPrepareConversionPaneSectionTitle(ui::View& view);
// A label row's measured height in the table.
double ovConversionPaneRowHeight(ui::TableView& table, const std::shared_ptr<ui::TableCell>& cell);
// The table's selected row (in model terms), deselected the way the screen's host shows it.
void ovDeselectAfterTap(OVTableView* table);
// The confirmation of a reset row: a sheet with the question, the destructive button (which runs
// `reset` and reloads the table) and "Cancel", shown from the tapped row. Either answer takes the
// row's selection away, so that it does not stay lit once the sheet is gone.
void ovConfirmReset(const std::shared_ptr<OVTableViewWrapper>& wrapper, const std::shared_ptr<ui::View>& fallbackView,
                    int64_t section, const std::string& question, const std::string& resetButton,
                    std::function<void()> reset);
