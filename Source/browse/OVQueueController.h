#pragma once
// What the queue screens (conversions, downloads) share: a clear 320x480 root holding a table
// without separators or selection under home headers, and a bottom toolbar with one button at the
// right that opens the folder of finished files. The toolbar sits on the container's bottom band
// (the controller's bottom guide) or on the bottom edge and shows the home background through an
// overlay of its own; the screen's own bottom guide reaches above it so that the list's inset
// clears it. Rows show on a clear background. Main thread only.

#include "Source/ui-framework/OVMiniPlayerAwareViewController.h"
#include "Source/ui-framework/OVTableView.h"

#include "Platform/UI/Button.h"

#include <memory>
#include <optional>
#include <string>

class OVLayoutGuide;
class OVTableViewWrapper;

class OVQueueController : public OVMiniPlayerAwareViewController,
                          public ui::TableViewDataSource,
                          public OVTableViewDelegate {
public:
    // The reuse identifier of the screens' section headers (OVHomeTableViewHeaderView).
    static constexpr const char* kHeaderIdentifier = "OVHomeTableViewHeaderView";
    // Without a home background behind it, the toolbar darkens what lies behind the screen.
    static constexpr double kToolbarTintAlpha = 0.35;

    // --- views -----------------------------------------------------------------------------------
    const std::shared_ptr<OVTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::View>& toolbar() const { return toolbar_; }
    const std::shared_ptr<OVTableViewWrapper>& tableViewWrapper() const { return tableViewWrapper_; }

    // --- style properties ------------------------------------------------------------------------
    // Set by the stylesheet; 0 until it has.
    float toolbarHeight = 0;
    float toolbarRightMargin = 0;
    float sectionHeaderHeight = 0;
    float itemCellHeight = 0;

    // --- operations ------------------------------------------------------------------------------
    void loadView() override;
    void viewDidLoad() override;
    void layoutSubviews() override;
    std::shared_ptr<OVLayoutGuide> alternativeBottomLayoutGuide() override;

    // --- table -----------------------------------------------------------------------------------
    void willDisplayCell(ui::TableView& table, ui::TableCell& cell, const ui::IndexPath& indexPath) override;
    std::optional<ui::IndexPath> willSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    bool shouldIndentWhileEditing(ui::TableView& table, const ui::IndexPath& indexPath) override;

protected:
    // The toolbar button's title and the name its action is known by; a tap calls
    // toolbarButtonTapped while the screen lives.
    OVQueueController(std::string toolbarButtonTitle, std::string toolbarButtonActionName);
    virtual void toolbarButtonTapped() = 0;
    // Registers the screen's cells (called in viewDidLoad, once the table's wrapper is made).
    virtual void prepareTable() = 0;
    // The table fills the screen; the toolbar covers the parent's bottom band and toolbarHeight
    // above it, its button centred in that height and toolbarRightMargin short of its right
    // edge; the screen's bottom guide runs from the toolbar's top to the band's bottom.
    void buildScreenLayout(OVLayoutBuilder& builder, const std::shared_ptr<OVViewController>& parent) override;

    std::shared_ptr<OVTableView> tableView_;
    std::shared_ptr<ui::View> toolbar_;
    std::shared_ptr<OVLayoutGuide> ownBottomLayoutGuide_;
    std::shared_ptr<ui::Button> toolbarButton_;
    std::shared_ptr<OVTableViewWrapper> tableViewWrapper_;

private:
    std::string toolbarButtonTitle_;
    std::string toolbarButtonActionName_;
};
