#pragma once
// What the conversion profile and rule screens share as table panes: a grouped table (the screen's
// style class under the settings panes) whose label rows are made afresh for each ask, styled as
// they show on the cell background and measured in the stylesheet's fonts; section titles in the
// stylesheet's header look; and a reload on every appearance, so that a choice made in a pushed
// screen shows on return. Each tap's row is deselected the way the host shows it. Main thread only.

#include "Source/browse/OVTablePaneController.h"

#include <cstdint>
#include <functional>
#include <string>

class OVConversionPaneController : public OVTablePaneController {
public:
    ~OVConversionPaneController() override;

    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;

    // --- table delegate ---
    void willDisplayCell(ui::TableView& table, ui::TableCell& cell, const ui::IndexPath& indexPath) override;
    void willDisplayHeaderView(ui::TableView& table, ui::View& view, int64_t section) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> estimatedHeightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForHeader(ui::TableView& table, int64_t section) override;

protected:
    // Makes the screen's style class (under the settings panes), its interface and its style
    // properties known.
    static void registerConversionPane(const char* className);
    // The tapped row, deselected the way the screen's host shows it.
    void deselectAfterTap();
    // The confirmation of the reset row in `section` (see ovConfirmReset).
    void confirmReset(int64_t section, const std::string& question, const std::string& resetButton,
                      std::function<void()> reset);
};
