#pragma once
// What every table pane of the settings stacks shares (the player's item panes, the preferred
// languages, the subtitle encodings, the conversion profiles and rules). Its view is the interface
// registered under the pane's class name: a clear 320 x 480 root with a table filling it, the pane
// as the table's data source and delegate. The pane holds the table, the wrapper that hides its
// rows and sections (made when the view loads), and the style properties "headerHeight" and
// "cellBackgroundColor": a new header height reloads the table, a new cell background shows on the
// rows on screen at once. Only the last shown section keeps a footer. Main thread only.

#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Source/ui-framework/OVTableView.h"

#include "Platform/Graphics/Color.h"

#include <cstdint>
#include <memory>
#include <optional>

class OVTableViewWrapper;

class OVTablePaneController : public OVVideoDetailSettingsController,
                              public ui::TableViewDataSource,
                              public OVTableViewDelegate {
public:
    ~OVTablePaneController() override;

    // --- outlets ---
    const std::shared_ptr<OVTableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<OVTableView> table) { tableView_ = std::move(table); }
    // Made by the pane when its view loads (none before).
    const std::shared_ptr<OVTableViewWrapper>& tableViewWrapper() const { return tableViewWrapper_; }

    // --- style properties ---
    float headerHeight() const { return headerHeight_; }
    void setHeaderHeight(float height);
    const std::optional<gfx::Color>& cellBackgroundColor() const { return cellBackgroundColor_; }
    void setCellBackgroundColor(std::optional<gfx::Color> color);

    // --- life cycle ---
    // The registered interface, also for a pane made without controllerFromNib.
    void loadView() override;
    // Makes the table's wrapper, then takes the stylesheet.
    void viewDidLoad() override;
    // The table fills the root view.
    void layoutSubviews() override;

    // --- table ---
    // The last shown section keeps its own footer, the others none; before the wrapper, the table's own.
    std::optional<double> heightForFooter(ui::TableView& table, int64_t section) override;

protected:
    // Makes the interface known under `className` (a table of `style`; `extras` adds the pane's
    // own views to the built tree before the view is set) and, with `styleProperties`, the
    // properties "headerHeight" and "cellBackgroundColor" of that class.
    using InterfaceExtras = void (*)(OVTablePaneController& pane, ui::View& root);
    static void registerPaneInterface(const char* className, ui::TableView::Style style = ui::TableView::Style::Grouped,
                                      bool styleProperties = true, InterfaceExtras extras = nullptr);

    // Makes the table's wrapper once (a pane that needs it before its own loading is done).
    void loadTableViewWrapper();

    // The background a row takes as it shows (the cell background unless the pane says otherwise).
    virtual std::optional<gfx::Color> rowBackgroundColor() const { return cellBackgroundColor_; }

    std::shared_ptr<OVTableView> tableView_;
    std::shared_ptr<OVTableViewWrapper> tableViewWrapper_;
    float headerHeight_ = 0;
    std::optional<gfx::Color> cellBackgroundColor_;
};
