#pragma once
// The conversion quality per network mode: "Local WiFi", "Remote WiFi" and "Cellular" with the
// profile each one converts to (the current mode's title marked "selected"), and a reset of every
// mode's profile and track-keeping policy behind a confirmation sheet. A mode's row opens the
// picker of that mode through the host. The screen stores nothing: every row reads the profile
// manager when it is made, and every appearance reloads the table. Its view comes from the
// interface registered under its class name. Main thread only.

#include "Source/browse/OVConversionPaneController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class OVConversionProfilesOverviewController : public OVConversionPaneController {
public:
    static constexpr const char* kTitle = "Conversion Quality";
    static constexpr const char* kModesHeader = "Playback On";
    static constexpr int64_t kSectionModes = 0;
    static constexpr int64_t kSectionReset = 1;
    // The modes the overview lists (download has its own screen).
    static constexpr int64_t kListedModes = 3;

    // A network mode's name: "Local WiFi", "Remote WiFi", "Cellular", "Download"; none outside 0 to 3.
    static std::optional<std::string> modeName(int64_t mode);
    // Makes the interface, the style class and the style properties known (done by the constructor too).
    static void registerInterface();

    OVConversionProfilesOverviewController();
    ~OVConversionProfilesOverviewController() override;
    const char* className() const override { return "OVConversionProfilesOverviewController"; }

    // Makes the picker of the mode and asks the host to push it.
    void selectProfileForMode(int64_t mode);

    // --- table data source ---
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(ui::TableView& table, int64_t section) override;

    // --- table delegate ---
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
};
