#pragma once
// What the conversion profile and rule screens share as table panes: a grouped table (the screen's
// style class under the settings panes) whose label rows are made afresh for each ask, styled as
// they show on the cell background and measured in the stylesheet's fonts; section titles in the
// stylesheet's header look; and a reload on every appearance, so that a choice made in a pushed
// screen shows on return. Each tap's row is deselected the way the host shows it. A screen whose
// list ends in a reset row (the profile and rule overviews) names its reset once, and the row, its
// look and its confirmation come from here. Main thread only.

#include "Source/browse/OVTablePaneController.h"

#include <cstdint>
#include <memory>
#include <optional>

class OVSelectableSettingsTableViewCellWithLabel;

class OVConversionPaneController : public OVTablePaneController {
public:
    // The reset row's title, and the confirmation's other answer.
    static constexpr const char* kResetTitle = "Reset to Default";
    static constexpr const char* kCancelButton = "Cancel";

    ~OVConversionPaneController() override;

    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;

    // --- table delegate ---
    void willDisplayCell(ui::TableView& table, ui::TableCell& cell, const ui::IndexPath& indexPath) override;
    void willDisplayHeaderView(ui::TableView& table, ui::View& view, int64_t section) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> estimatedHeightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForHeader(ui::TableView& table, int64_t section) override;

protected:
    // A reset row alone in its section (its first row): the confirmation's question, its
    // destructive button, and what that button resets.
    struct ResetRow {
        int64_t section;
        const char* question;
        const char* button;
        void (*reset)();
    };

    explicit OVConversionPaneController(std::optional<ResetRow> resetRow = std::nullopt);

    // Makes the screen's style class (under the settings panes), its interface and its style
    // properties known, with what `more` adds of the screen's own; once per class, however often
    // and from whichever thread it is asked.
    static void registerConversionPane(const char* className, void (*more)() = nullptr);
    // The tapped row, deselected the way the screen's host shows it.
    void deselectAfterTap();
    // The reset row: kResetTitle in the title's "reset" style.
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> resetCell() const;
    // A tap on the reset row asks before resetting (see ovConfirmReset); whether the tap was there.
    bool resetRowTapped(const ui::IndexPath& indexPath);

private:
    std::optional<ResetRow> resetRow_;
};
