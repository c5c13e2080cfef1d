#pragma once
// The download options pane: how large the downloaded file will be, the quality of the download
// conversion (a slider over the download profiles), what the server will do with the item's
// tracks (short, or long once the row's button was tapped; selecting the row opens the
// track-keeping policy), and the Download and Convert buttons. The player screen pushes it among
// its settings panes; on the tablet it is the first pane of the download popover. Main thread only.

#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Source/ui-framework/OVTableView.h"

#include "Platform/Graphics/Color.h"

#include <cstdint>
#include <memory>
#include <string>

class OVConversionProfile;
class OVConversionRuleManagerItemStatusInfo;
class OVSettingsTableViewCell;
class OVSettingsTableViewCellWithLabel;
class OVTableViewWrapper;
class Orvane_OVItem;
namespace ui {
class Button;
class Label;
class Slider;
class TableCell;
}  // namespace ui

class OVDownloadController : public OVVideoDetailSettingsController,
                             public ui::TableViewDataSource,
                             public OVTableViewDelegate {
public:
    static constexpr const char* kEstimatedSizeTitle = "Estimated Size";
    static constexpr const char* kConversionStatusTitle = "Conversion Status";
    // Inset of the quality row's slider and label from the table's margins.
    static constexpr float kQualityInset = 14;

    // The size the downloaded file will have: the file's own size when it is downloaded as it is,
    // else the profile's (converted tracks) and the file's (kept tracks) bit rates over its
    // duration. "Less Than " when the video is converted (its bit rate is a maximum), else "About ".
    struct SizeEstimate {
        std::string prefix;
        int64_t bytes = 0;
    };
    static SizeEstimate sizeEstimate(const std::shared_ptr<Orvane_OVItem>& item,
                                     const OVConversionRuleManagerItemStatusInfo& status,
                                     const std::shared_ptr<OVConversionProfile>& profile);
    // "<prefix><whole MiB> MB".
    static std::string sizeText(const SizeEstimate& estimate);

    OVDownloadController();
    ~OVDownloadController() override;
    const char* className() const override { return "OVDownloadController"; }

    const std::shared_ptr<Orvane_OVItem>& item() const { return item_; }
    void setItem(std::shared_ptr<Orvane_OVItem> item) { item_ = std::move(item); }

    const std::shared_ptr<OVTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<OVTableViewWrapper>& tableViewWrapper() const { return tableViewWrapper_; }
    const std::shared_ptr<OVSettingsTableViewCellWithLabel>& outputSizeCell() const { return outputSizeCell_; }
    const std::shared_ptr<ui::TableCell>& conversionQualityCell() const { return conversionQualityCell_; }
    const std::shared_ptr<ui::Slider>& conversionQualitySlider() const { return conversionQualitySlider_; }
    const std::shared_ptr<ui::Label>& conversionQualityLabel() const { return conversionQualityLabel_; }
    const std::shared_ptr<OVSettingsTableViewCell>& conversionStatusCell() const { return conversionStatusCell_; }
    const std::shared_ptr<ui::TableCell>& buttonsCell() const { return buttonsCell_; }
    const std::shared_ptr<ui::Button>& downloadButton() const { return downloadButton_; }
    const std::shared_ptr<ui::Button>& convertButton() const { return convertButton_; }
    // The quality row's slider and label insets (the table's margins plus kQualityInset).
    float conversionQualityLeading() const { return conversionQualityLeading_; }
    float conversionQualityTrailing() const { return conversionQualityTrailing_; }
    // Whether the status row shows the long status (after its button was tapped).
    bool showsLongStatus() const { return showsLongStatus_; }

    float headerHeight() const { return headerHeight_; }
    void setHeaderHeight(float h) { headerHeight_ = h; }
    float footerHeight() const { return footerHeight_; }
    void setFooterHeight(float h) { footerHeight_ = h; }
    const gfx::Color& cellBackgroundColor() const { return cellBackgroundColor_; }
    void setCellBackgroundColor(const gfx::Color& c) { cellBackgroundColor_ = c; }
    const gfx::Color& downloadCellBackgroundColor() const { return downloadCellBackgroundColor_; }
    void setDownloadCellBackgroundColor(const gfx::Color& c) { downloadCellBackgroundColor_ = c; }

    void loadView() override;
    void viewDidLoad() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void layoutSubviews() override;
    void updateUI();

    // The slider's action: snaps to a whole profile and selects it.
    void conversionQualitySliderValueChanged();
    void downloadButtonTapped();
    void convertButtonTapped();

    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void willDisplayCell(ui::TableView& table, ui::TableCell& cell, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForHeader(ui::TableView& table, int64_t section) override;
    std::optional<double> heightForFooter(ui::TableView& table, int64_t section) override;
    void accessoryButtonTapped(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

private:
    std::shared_ptr<ui::TableCell> cellAt(const ui::IndexPath& indexPath) const;

    std::shared_ptr<OVTableView> tableView_;
    std::shared_ptr<OVTableViewWrapper> tableViewWrapper_;
    std::shared_ptr<OVSettingsTableViewCellWithLabel> outputSizeCell_;
    std::shared_ptr<ui::TableCell> conversionQualityCell_;
    std::shared_ptr<ui::Slider> conversionQualitySlider_;
    std::shared_ptr<ui::Label> conversionQualityLabel_;
    float conversionQualityLeading_ = kQualityInset;
    float conversionQualityTrailing_ = kQualityInset;
    std::shared_ptr<OVSettingsTableViewCell> conversionStatusCell_;
    std::shared_ptr<ui::TableCell> buttonsCell_;
    std::shared_ptr<ui::Button> downloadButton_;
    std::shared_ptr<ui::Button> convertButton_;
    std::shared_ptr<Orvane_OVItem> item_;
    bool showsLongStatus_ = false;
    float headerHeight_ = 18;
    float footerHeight_ = 18;
    gfx::Color cellBackgroundColor_{1, 1, 1, 1};
    gfx::Color downloadCellBackgroundColor_{0.94, 0.94, 0.96, 1};
};
