#pragma once
// The application's own settings and a few maintenance actions, in one fixed table of six
// sections whose cells are built once: the current server's user (log out, forget all
// passwords), synchronisation of per-user data, the connection speed test, the thumbnail cache
// and download options, the global playback defaults, and the version with a link to rate the
// application. Values are read again each time the screen appears and written through at once.
// Without a current connection the user rows and the synchronisation section are hidden. Main
// thread only, except the clearing of the thumbnail cache.

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Graphics/Color.h"
#include "Source/ui-framework/OVMiniPlayerAwareViewController.h"
#include "Source/ui-framework/OVTableView.h"

#include <memory>
#include <optional>
#include <string>

class OVBenchmark;
class OVTableViewWrapper;
class OVVeil;
class OVSettingsTableViewCellWithLabel;
class OVSelectableSettingsTableViewCellWithLabel;
class OVSettingsTableViewCellWithSwitch;
class OVSettingsTableViewCellWithSlider;

class OVSettingsController : public OVMiniPlayerAwareViewController,
                             public ui::TableViewDataSource,
                             public OVTableViewDelegate {
public:
    enum Section : int64_t {
        SectionAuthentication = 0,
        SectionSynchronization = 1,
        SectionNetwork = 2,
        SectionStorage = 3,
        SectionPlayback = 4,
        SectionAbout = 5,
    };
    static constexpr double kOtherCellHeight = 44;
    static constexpr double kBenchmarkTimeout = 5;
    // Servers older than this have no speed-test endpoint.
    static constexpr double kMinimumBenchmarkServerVersion = 100.0993;

    static std::shared_ptr<OVSettingsController> create();
    OVSettingsController();
    ~OVSettingsController() override;
    const char* className() const override { return "OVSettingsController"; }

    // --- cells ---
    const std::shared_ptr<OVSettingsTableViewCellWithLabel>& userNameCell() const { return userNameCell_; }
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& logOutCell() const { return logOutCell_; }
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& forgetAllPasswordsCell() const
    {
        return forgetAllPasswordsCell_;
    }
    const std::shared_ptr<OVSettingsTableViewCellWithSwitch>& enableSynchronizationCell() const
    {
        return enableSynchronizationCell_;
    }
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& benchmarkConnectionCell() const
    {
        return benchmarkConnectionCell_;
    }
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& thumbnailCacheCell() const
    {
        return thumbnailCacheCell_;
    }
    const std::shared_ptr<OVSettingsTableViewCellWithSwitch>& cellularDownloadsCell() const { return cellularDownloadsCell_; }
    const std::shared_ptr<OVSettingsTableViewCellWithSwitch>& autoDeleteConvertedFilesCell() const
    {
        return autoDeleteConvertedFilesCell_;
    }
    const std::shared_ptr<OVSettingsTableViewCellWithSwitch>& autoPlayNextVideoCell() const { return autoPlayNextVideoCell_; }
    const std::shared_ptr<OVSettingsTableViewCellWithSwitch>& alwaysBurnInSubtitlesCell() const
    {
        return alwaysBurnInSubtitlesCell_;
    }
    const std::shared_ptr<OVSettingsTableViewCellWithLabel>& defaultSubtitlesEncodingCell() const
    {
        return defaultSubtitlesEncodingCell_;
    }
    const std::shared_ptr<OVSettingsTableViewCellWithSlider>& defaultAudioGainCell() const { return defaultAudioGainCell_; }
    const std::shared_ptr<OVSettingsTableViewCellWithSwitch>& lockLandscapeDuringPlaybackCell() const
    {
        return lockLandscapeDuringPlaybackCell_;
    }
    const std::shared_ptr<OVSettingsTableViewCellWithLabel>& versionCell() const { return versionCell_; }
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& rateCell() const { return rateCell_; }
    // The cell of a model row (none outside the table).
    std::shared_ptr<ui::TableCell> cellAt(const ui::IndexPath& indexPath) const;

    const std::shared_ptr<OVTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<OVTableViewWrapper>& tableViewWrapper() const { return wrapper_; }
    const std::optional<gfx::Color>& cellBackgroundColor() const { return cellBackgroundColor_; }
    void setCellBackgroundColor(std::optional<gfx::Color> color) { cellBackgroundColor_ = std::move(color); }

    // --- texts ---
    static std::string headerTitle(int64_t section);
    static std::optional<std::string> footerTitle(int64_t section);
    // "%i MB" of a byte count, rounded to the nearest whole mebibyte.
    static std::string thumbnailCacheText(uint64_t bytes);
    // The bundle version as "%f" with "0" trimmed from both ends when it holds a "."; a "." left
    // at the end goes too (200.0 gives "200").
    static std::string versionNumberText(double version);

    // --- operations ---
    void updateThumbnailCacheLabel();
    void logOut();
    void forgetAllPasswords();
    void networkSpeedTestSelected();
    void startBenchmark(bool cellular);
    void clearThumbnailCache();
    void openEncodingList();
    // The test under way (one for the whole process) and its veil; none when idle.
    static std::shared_ptr<OVBenchmark> runningBenchmark();
    const std::shared_ptr<OVVeil>& benchmarkVeil() const { return benchmarkVeil_; }

    // --- view and appearance ---
    void loadView() override;
    void viewDidLoad() override;
    void layoutSubviews() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;

    // --- table ---
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> estimatedHeightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForHeader(ui::TableView& table, int64_t section) override;
    std::optional<double> heightForFooter(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::View> viewForFooter(ui::TableView& table, int64_t section) override;
    void willDisplayCell(ui::TableView& table, ui::TableCell& cell, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

private:
    void refreshValues();
    void synchronizationValueChanged();
    double footerHeight(int64_t section, double width) const;

    std::shared_ptr<OVTableView> tableView_;
    std::shared_ptr<OVTableViewWrapper> wrapper_;
    std::optional<gfx::Color> cellBackgroundColor_;
    std::shared_ptr<OVSettingsTableViewCellWithLabel> userNameCell_;
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> logOutCell_;
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> forgetAllPasswordsCell_;
    std::shared_ptr<OVSettingsTableViewCellWithSwitch> enableSynchronizationCell_;
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> benchmarkConnectionCell_;
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> thumbnailCacheCell_;
    std::shared_ptr<OVSettingsTableViewCellWithSwitch> cellularDownloadsCell_;
    std::shared_ptr<OVSettingsTableViewCellWithSwitch> autoDeleteConvertedFilesCell_;
    std::shared_ptr<OVSettingsTableViewCellWithSwitch> autoPlayNextVideoCell_;
    std::shared_ptr<OVSettingsTableViewCellWithSwitch> alwaysBurnInSubtitlesCell_;
    std::shared_ptr<OVSettingsTableViewCellWithLabel> defaultSubtitlesEncodingCell_;
    std::shared_ptr<OVSettingsTableViewCellWithSlider> defaultAudioGainCell_;
    std::shared_ptr<OVSettingsTableViewCellWithSwitch> lockLandscapeDuringPlaybackCell_;
    std::shared_ptr<OVSettingsTableViewCellWithLabel> versionCell_;
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> rateCell_;
    std::optional<fnd::NotificationCenter::Token> cacheObserver_;
    std::shared_ptr<OVVeil> benchmarkVeil_;
};
