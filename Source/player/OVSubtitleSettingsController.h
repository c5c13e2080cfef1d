#pragma once
// The per-item subtitles pane: the item's selectable subtitle streams ("Language (external)",
// "Language (embedded, dvd)") and "No Subtitles" to pick from, then the subtitle delay (opening
// the sync pane), size and colour (device-wide), a note shown instead of them while external
// playback cannot adjust soft subtitles, the encoding of external subtitle files (opening the
// encodings list), burning subtitles in, and the preferred languages. Which options show follows
// the chosen stream, the burn-in state and external playback.
//
// Burnt-in subtitles are drawn by the server, so their changes need a restart: a stream, burn-in
// or encoding change restarts at once; size and colour restart 1.0 s after the last tap, and only
// while subtitles are burnt in. An immediate restart swallows a pending delayed one. Main thread only.

#include "Source/player/OVSettingsPaneObservation.h"
#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Source/core/OVExecution.h"
#include "Source/ui-framework/OVTableView.h"

#include "Platform/Graphics/Color.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class OVItemSettings;
class OVItemStreamSettings;
class OVMediaInfoStream;
class OVPlayer;
class OVSelectableSettingsTableViewCellWithLabel;
class OVSettingsTableViewCellWithLabel;
class OVSettingsTableViewCellWithSegmentedControl;
class OVSettingsTableViewCellWithStepper;
class OVSettingsTableViewCellWithSwitch;
class OVTableViewWrapper;
class Orvane_OVItem;
namespace ui {
class SegmentedControl;
class Stepper;
class Switch;
}  // namespace ui

class OVSubtitleSettingsController : public OVVideoDetailSettingsController,
                                     public ui::TableViewDataSource,
                                     public OVTableViewDelegate {
public:
    static constexpr const char* kHardSubtitlesInfo =
        "Burn-in subtitles are burned in the video during transcoding. DVD subtitles are always burned in. Turning "
        "this on for SSA subtitles may result in better formatting.";
    static constexpr const char* kExternalPlaybackNote =
        "To change subtitle settings on Apple TV go to Apple TV Settings \xE2\x9E\x94 General \xE2\x9E\x94 "
        "Accessibility \xE2\x9E\x94 Style";
    // Seconds from the last size or colour tap to the restart.
    static constexpr float kDelayedRestart = 1.0f;
    enum OptionRow : int64_t {
        kSubtitleSyncRow = 0,
        kSubtitleSizeRow = 1,
        kSubtitleColorRow = 2,
        kExternalPlaybackNoteRow = 3,
        kEncodingRow = 4,
        kHardSubtitlesRow = 5,
        kPreferredLanguagesRow = 6,
    };

    // "Language (external)" or "Language (embedded)", with ", dvd" inside the brackets for a
    // picture stream; "Unknown Language" without one. The stream's texts are taken as they are.
    static std::string streamTitle(const OVMediaInfoStream& stream);
    // Makes the pane's interface known under its class name (also done by the constructor).
    static void registerInterface();

    OVSubtitleSettingsController();
    ~OVSubtitleSettingsController() override;
    const char* className() const override { return "OVSubtitleSettingsController"; }

    const std::shared_ptr<Orvane_OVItem>& item() const { return item_; }
    void setItem(std::shared_ptr<Orvane_OVItem> item) { item_ = std::move(item); }
    // The shared player facade.
    static std::shared_ptr<OVPlayer> player();
    // The item's or the device-wide burn-in setting.
    bool hardSubtitles() const;

    // --- outlets and kept cells ---
    const std::shared_ptr<OVTableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<OVTableView> table) { tableView_ = std::move(table); }
    const std::shared_ptr<OVTableViewWrapper>& tableViewWrapper() const { return tableViewWrapper_; }
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& subtitleSyncCell() const { return subtitleSyncCell_; }
    const std::shared_ptr<OVSettingsTableViewCellWithStepper>& subtitleSizeCell() const { return subtitleSizeCell_; }
    const std::shared_ptr<OVSettingsTableViewCellWithSegmentedControl>& subtitleColorCell() const
    {
        return subtitleColorCell_;
    }
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& subtitleEncodingCell() const
    {
        return subtitleEncodingCell_;
    }
    const std::shared_ptr<OVSettingsTableViewCellWithSwitch>& hardSubtitlesCell() const { return hardSubtitlesCell_; }
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& preferredLanguagesCell() const
    {
        return preferredLanguagesCell_;
    }
    const std::shared_ptr<OVSettingsTableViewCellWithLabel>& appleTVSettingsCell() const { return appleTVSettingsCell_; }
    const std::shared_ptr<OVItemSettings>& itemSettings() const { return itemSettings_; }
    const std::shared_ptr<OVItemStreamSettings>& streamSettings() const { return streamSettings_; }
    // The shared-data registration while the pane is on screen (none when off screen; 0 is a token).
    const std::optional<int32_t>& itemChangeToken() const { return itemChange_.token(); }
    OVToken externalPlaybackChangeToken() const { return externalPlaybackChangeToken_; }

    // --- style properties ---
    float headerHeight() const { return headerHeight_; }
    void setHeaderHeight(float h) { headerHeight_ = h; }
    const std::optional<gfx::Color>& cellBackgroundColor() const { return cellBackgroundColor_; }
    void setCellBackgroundColor(std::optional<gfx::Color> c) { cellBackgroundColor_ = std::move(c); }

    // --- life cycle ---
    void viewDidLoad() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    // Row visibility, control states and value texts (the next reload shows hidden rows).
    void updateUI();

    // --- restarts ---
    void subtitleSettingsDidChange();
    void subtitleSettingsDidChangeDelayed();

    // --- control actions ---
    void subtitleSizeValueChanged(ui::Stepper& stepper);
    void subtitleColorValueChanged(ui::SegmentedControl& control);
    void forceHardSubtitlesValueChanged(ui::Switch& control);

    // --- table (model positions: hidden rows counted in) ---
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::optional<std::string> titleForHeader(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void willDisplayCell(ui::TableView& table, ui::TableCell& cell, const ui::IndexPath& indexPath) override;
    void willDisplayHeaderView(ui::TableView& table, ui::View& view, int64_t section) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> estimatedHeightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForHeader(ui::TableView& table, int64_t section) override;
    std::optional<double> heightForFooter(ui::TableView& table, int64_t section) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void accessoryButtonTapped(ui::TableView& table, const ui::IndexPath& indexPath) override;

private:
    void refresh();
    void stopObserving();
    void externalPlaybackChanged();
    void pushEncodingsPane();

    std::shared_ptr<Orvane_OVItem> item_;
    std::shared_ptr<OVTableView> tableView_;
    std::shared_ptr<OVTableViewWrapper> tableViewWrapper_;
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> subtitleSyncCell_;
    std::shared_ptr<OVSettingsTableViewCellWithStepper> subtitleSizeCell_;
    std::shared_ptr<OVSettingsTableViewCellWithSegmentedControl> subtitleColorCell_;
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> subtitleEncodingCell_;
    std::shared_ptr<OVSettingsTableViewCellWithSwitch> hardSubtitlesCell_;
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> preferredLanguagesCell_;
    std::shared_ptr<OVSettingsTableViewCellWithLabel> appleTVSettingsCell_;
    std::shared_ptr<OVItemSettings> itemSettings_;
    std::shared_ptr<OVItemStreamSettings> streamSettings_;
    OVSettingsPaneItemWatch itemChange_;
    OVToken externalPlaybackChangeToken_ = 0;
    // The facade observed while the pane is on screen (the token belongs to it).
    std::shared_ptr<OVPlayer> observedPlayer_;
    bool softSubtitlesSupported_ = true;
    float headerHeight_ = 0;
    std::optional<gfx::Color> cellBackgroundColor_;
    // Measured stream rows by title and table width.
    std::map<std::string, double> streamRowHeights_;
};
