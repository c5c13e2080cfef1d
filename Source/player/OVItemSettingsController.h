#pragma once
// The item pane of the player: how the playing item reaches the device. A switch that forces the
// server to convert this one item (saved at once; the host restarts playback when that changes
// what the server does), the conversion decision for the current network mode (one line, or per
// track with its reasons after the info button), the conversion quality of that mode and the
// passthrough rules (both open further panes through the host), and the properties of the item's
// video and audio tracks. On a tablet the track details wait behind "Show Track Details..."; a
// downloaded item shows only them. Its settings are read afresh on every appearance and whenever
// synchronisation brings a change of the item. Main thread only.

#include "Source/player/OVSettingsPaneController.h"

#include "Platform/Foundation/Object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class OVFraction;
class OVItemSettings;
class OVItemStreamSettings;
class OVMediaInfoStream;
class OVSelectableSettingsTableViewCellWithLabel;
class OVSettingsTableViewCell;
class OVSettingsTableViewCellWithSwitch;
class OVTableViewWrapper;
class Orvane_OVItem;
namespace ui {
class Label;
class Switch;
class View;
}  // namespace ui

// One row of the track details: a property's title and its formatted value.
class OVItemSettingsPropertyRecord : public fnd::Object {
public:
    OVItemSettingsPropertyRecord(std::string title, std::string value) : title_(std::move(title)), value_(std::move(value)) {}
    const char* className() const override { return "OVItemSettingsPropertyRecord"; }
    static std::shared_ptr<OVItemSettingsPropertyRecord> recordWithTitle(std::string title, std::string value)
    {
        return std::make_shared<OVItemSettingsPropertyRecord>(std::move(title), std::move(value));
    }
    const std::string& title() const { return title_; }
    const std::string& value() const { return value_; }

private:
    std::string title_;
    std::string value_;
};

class OVItemSettingsController : public OVSettingsPaneController {
public:
    // Model sections (hidden ones counted in).
    enum Section : int64_t {
        kForceConversionSection = 0,
        kConversionSection = 1,
        kShowTrackDetailsSection = 2,
        kFirstTrackSection = 3,
    };
    enum ConversionRow : int64_t { kConversionStatusRow = 0, kConversionQualityRow = 1, kConversionRulesRow = 2 };
    static constexpr const char* kForceConversionFooter = "Enable if encountering playback issues.";

    // Makes the pane's interface known under its class name (also done by the constructor).
    static void registerInterface();

    // --- formatting of the track details ---
    // The rows of a stream, in order (video: codec, H.264 level and profile, resolution, aspect
    // ratio, frame rate, reference frames; audio: codec, channels, sample rate; any: bitrate).
    // The server's texts are shown as they are, never read as formats.
    static std::vector<std::shared_ptr<OVItemSettingsPropertyRecord>> propertiesForStream(const OVMediaInfoStream& stream);
    // "16:9", "1.85:1", "12:5": a fraction within 0.01 of a common ratio takes that ratio's form.
    // Any terms (a width times a pixel-aspect numerator) are taken; nothing overflows.
    static std::string formatAspect(int64_t numerator, int64_t denominator);
    static std::string formatAspect(const OVFraction& fraction);
    // Trailing zeros after a decimal point dropped, then a trailing point ("25.00" -> "25").
    static std::string shortenDecimal(std::string text);

    OVItemSettingsController();
    ~OVItemSettingsController() override;
    const char* className() const override { return "OVItemSettingsController"; }

    // --- outlets and kept cells ---
    const std::shared_ptr<ui::Label>& videoInfoLabel() const { return videoInfoLabel_; }
    void setVideoInfoLabel(std::shared_ptr<ui::Label> label) { videoInfoLabel_ = std::move(label); }
    const std::shared_ptr<ui::View>& videoInfoContainer() const { return videoInfoContainer_; }
    void setVideoInfoContainer(std::shared_ptr<ui::View> view) { videoInfoContainer_ = std::move(view); }
    // The switch's control carries the accessibility label "Force Conversion".
    const std::shared_ptr<OVSettingsTableViewCellWithSwitch>& forceConversionCell() const { return forceConversionCell_; }
    const std::shared_ptr<OVSettingsTableViewCell>& conversionStatusCell() const { return conversionStatusCell_; }
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& conversionQualityCell() const
    {
        return conversionQualityCell_;
    }
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& conversionRulesCell() const { return conversionRulesCell_; }
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& showTrackDetailsCell() const
    {
        return showTrackDetailsCell_;
    }
    const std::shared_ptr<OVItemSettings>& itemSettings() const { return itemSettings_; }
    const std::shared_ptr<OVItemStreamSettings>& itemStreamSettings() const { return itemStreamSettings_; }

    // --- state ---
    // The track sections show (the "Show Track Details..." section is hidden).
    bool trackDetailsVisible() const;
    // The status row shows the long, per-track status (its info button was tapped).
    bool statusExpanded() const { return statusExpanded_; }
    // The stream a track section shows; nullptr for sections 0 to 2 and past the last.
    std::shared_ptr<OVMediaInfoStream> streamForSection(int64_t section) const;

    // --- life cycle ---
    void viewDidLoad() override;
    // The switch, the status row, the video information and the quality row from the current settings.
    void updateUI();

    // --- control actions ---
    void forceConversionValueChanged(ui::Switch& control);

    // --- table (model positions: hidden sections counted in) ---
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::optional<std::string> titleForHeader(ui::TableView& table, int64_t section) override;
    std::optional<std::string> titleForFooter(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> estimatedHeightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForHeader(ui::TableView& table, int64_t section) override;
    std::optional<double> heightForFooter(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::View> viewForFooter(ui::TableView& table, int64_t section) override;
    // Its section views are its own, placed as they are made: no stream-pane title look.
    void willDisplayHeaderView(ui::TableView&, ui::View&, int64_t) override {}
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void accessoryButtonTapped(ui::TableView& table, const ui::IndexPath& indexPath) override;

private:
    // The base takes the appearance first; the pane then deselects and reads the item's settings.
    bool baseAppearsFirst() const override { return true; }
    void refresh() override;
    void showTrackDetails();
    void expandStatus();
    void pushPane(const std::shared_ptr<OVVideoDetailSettingsController>& pane);
    void layoutVideoInfo();
    void placeNewSectionView(ui::TableView& table, ui::View& view, int64_t section, bool header);
    const std::vector<std::shared_ptr<OVItemSettingsPropertyRecord>>& recordsForSection(int64_t section);

    std::shared_ptr<ui::Label> videoInfoLabel_;
    std::shared_ptr<ui::View> videoInfoContainer_;
    std::shared_ptr<OVSettingsTableViewCellWithSwitch> forceConversionCell_;
    std::shared_ptr<OVSettingsTableViewCell> conversionStatusCell_;
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> conversionQualityCell_;
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> conversionRulesCell_;
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> showTrackDetailsCell_;
    std::shared_ptr<OVItemSettings> itemSettings_;
    std::shared_ptr<OVItemStreamSettings> itemStreamSettings_;
    bool statusExpanded_ = false;
    // The note under Force Conversion measured for a table width: (width, height).
    std::optional<std::pair<double, double>> footerHeight_;
    // The rows of the track sections, made on a reload (the streams do not change while shown).
    std::vector<std::shared_ptr<OVItemSettingsPropertyRecord>> trackRecords_[2];
    std::shared_ptr<OVMediaInfoStream> trackStreams_[2];
};
