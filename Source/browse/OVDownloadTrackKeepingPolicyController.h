#pragma once
// Whether the server keeps a file's original audio and video tracks when it converts the file for
// download: "Whenever possible", "If within bitrate / file size limit" or "Never" (the download
// mode's track-keeping policy, the row number), and the way to the per-track pass-through rules.
// Main thread only.

#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Source/ui-framework/OVTableView.h"

#include "Platform/Graphics/Color.h"

#include <memory>

class OVTableViewWrapper;

class OVDownloadTrackKeepingPolicyController : public OVVideoDetailSettingsController,
                                               public ui::TableViewDataSource,
                                               public OVTableViewDelegate {
public:
    static constexpr const char* kKeepOriginalTracksTitle = "Keep Original Tracks";
    static constexpr const char* kPolicyTitles[3] = {"Whenever possible", "If within bitrate / file size limit", "Never"};
    static constexpr const char* kPassthroughSettingsTitle = "Passthrough Settings";
    // The style class of the chosen policy's text.
    static constexpr const char* kSelectedStyleClass = "selected";

    OVDownloadTrackKeepingPolicyController();
    const char* className() const override { return "OVDownloadTrackKeepingPolicyController"; }

    const std::shared_ptr<OVTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<OVTableViewWrapper>& tableViewWrapper() const { return tableViewWrapper_; }
    float headerHeight() const { return headerHeight_; }
    void setHeaderHeight(float h) { headerHeight_ = h; }
    const gfx::Color& cellBackgroundColor() const { return cellBackgroundColor_; }
    void setCellBackgroundColor(const gfx::Color& c) { cellBackgroundColor_ = c; }

    void loadView() override;
    void viewDidLoad() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;

    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(ui::TableView& table, int64_t section) override;
    void willDisplayCell(ui::TableView& table, ui::TableCell& cell, const ui::IndexPath& indexPath) override;
    void willDisplayHeaderView(ui::TableView& table, ui::View& view, int64_t section) override;
    std::optional<double> heightForHeader(ui::TableView& table, int64_t section) override;
    std::optional<double> heightForFooter(ui::TableView& table, int64_t section) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

private:
    std::shared_ptr<OVTableView> tableView_;
    std::shared_ptr<OVTableViewWrapper> tableViewWrapper_;
    float headerHeight_ = 36;
    gfx::Color cellBackgroundColor_{1, 1, 1, 1};
};
