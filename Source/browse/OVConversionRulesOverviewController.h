#pragma once
// The conversion (passthrough) rules: the rules for individual tracks, the rules for whole files
// (hidden when the pusher asks, as the download policy screen does) each with its current value,
// and a reset of every rule behind a confirmation sheet. A rule's row opens its values through
// the host. The screen stores nothing: rows read the rule manager when they are made, and every
// appearance reloads the table. Its view comes from the interface registered under its class
// name. Main thread only.

#include "Source/browse/OVConversionPaneController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVConversionRule;

class OVConversionRulesOverviewController : public OVConversionPaneController {
public:
    static constexpr const char* kTitle = "Passthrough Settings";
    static constexpr const char* kTracksHeader = "Individual Tracks";
    static constexpr const char* kFilesHeader = "Files";
    static constexpr int64_t kSectionTracks = 0;
    static constexpr int64_t kSectionFiles = 1;
    static constexpr int64_t kSectionReset = 2;

    // Makes the interface, the style class and the style properties known (done by the constructor too).
    static void registerInterface();

    OVConversionRulesOverviewController();
    ~OVConversionRulesOverviewController() override;
    const char* className() const override { return "OVConversionRulesOverviewController"; }

    // Hides the "Files" section, so that only the per-track rules and the reset show. Set before
    // the screen is first shown.
    bool hideFilesSection() const { return hideFilesSection_; }
    void setHideFilesSection(bool hide);
    // The titles of the titled sections shown, in order.
    std::vector<std::string> sectionTitles() const;

    // The rule manager's rules for tracks and for whole files, in its order (new lists each call).
    std::vector<std::shared_ptr<OVConversionRule>> conversionRulesForStreams() const;
    std::vector<std::shared_ptr<OVConversionRule>> conversionRulesForFiles() const;

    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;

    // --- table data source (model sections: a hidden one counted in) ---
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(ui::TableView& table, int64_t section) override;

    // --- table delegate ---
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

private:
    std::shared_ptr<OVConversionRule> ruleAt(const ui::IndexPath& indexPath) const;

    bool hideFilesSection_ = false;
};
