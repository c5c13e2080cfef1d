#pragma once
// The picker of one network mode: the mode's conversion profiles (the chosen one ticked, and any
// forced profile ticked always and deaf to taps) above a footnote, and the track-keeping policy
// "Whenever possible" (0) or "Only when within bitrate limit" (1); a stored "never keep" (2) ticks
// neither. Each choice is stored at once and the host is asked to restart playback if the playing
// item's conversion changed. The screen stores nothing itself. Its view comes from the interface
// registered under its class name. Main thread only.

#include "Source/browse/OVConversionPaneController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class OVConversionProfile;

class OVConversionProfilesSelectController : public OVConversionPaneController {
public:
    static constexpr const char* kProfilesHeader = "Conversion Quality";
    static constexpr const char* kProfilesFooter = "Selected bitrate represents upper limit.";
    static constexpr const char* kPolicyHeader = "Preserve Original Tracks";
    static constexpr const char* kPolicyTitles[2] = {"Whenever possible", "Only when within bitrate limit"};
    static constexpr int64_t kSectionProfiles = 0;
    static constexpr int64_t kSectionPolicy = 1;

    // Makes the interface, the style class and the style properties known (done by the constructor too).
    static void registerInterface();

    OVConversionProfilesSelectController();
    ~OVConversionProfilesSelectController() override;
    const char* className() const override { return "OVConversionProfilesSelectController"; }

    // The network mode, 0 to 3 (0 until set). Another value is ignored: the picker keeps the mode
    // it has, as the profile manager keeps its tables only for these four.
    int64_t mode() const { return mode_; }
    void setMode(int64_t mode);

    // Style property ("footer-height"): the profiles section's footer.
    float footerHeight() const { return footerHeight_; }
    void setFooterHeight(float height);

    // --- table data source ---
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(ui::TableView& table, int64_t section) override;
    std::optional<std::string> titleForFooter(ui::TableView& table, int64_t section) override;

    // --- table delegate ---
    std::shared_ptr<ui::View> viewForFooter(ui::TableView& table, int64_t section) override;
    void willDisplayFooterView(ui::TableView& table, ui::View& view, int64_t section) override;
    std::optional<double> heightForFooter(ui::TableView& table, int64_t section) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

private:
    void requestRestartIfNeeded();

    int64_t mode_ = 0;
    float footerHeight_ = 0;
};
