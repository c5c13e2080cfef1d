#pragma once
// One conversion rule's values: a row per possible value (the current one ticked) under the header
// "Policy for <rule>" (a whole-file rule) or "Policy for <rule> tracks", each with an info button
// that explains the value in an alert. A tap stores the value at once and asks the host to restart
// playback if the playing item's conversion changed. Names are shown as plain text. Its view comes
// from the interface registered under its class name. Main thread only.

#include "Source/browse/OVConversionPaneController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class OVConversionRule;
namespace ui {
class Button;
}

class OVConversionRulesDetailContoller : public OVConversionPaneController {
public:
    // The info button's place in a row, and the indentation that keeps the text right of it.
    static constexpr float kInfoButtonX = 10;
    static constexpr float kInfoButtonWidth = 30;
    static constexpr double kIndentationWidth = 40;

    // "Policy for <name>" for a whole-file rule, "Policy for <name> tracks" for a track rule; the
    // name is joined in as it is, never read as a format.
    static std::string headerTitle(const OVConversionRule& rule);
    // Makes the interface, the style class and the style properties known (done by the constructor too).
    static void registerInterface();

    OVConversionRulesDetailContoller();
    ~OVConversionRulesDetailContoller() override;
    const char* className() const override { return "OVConversionRulesDetailContoller"; }

    // The rule shown; setting it loads the view and titles the screen with the rule's name.
    const std::shared_ptr<OVConversionRule>& conversionRule() const { return conversionRule_; }
    void setConversionRule(std::shared_ptr<OVConversionRule> rule);

    // The value at the button's tag (its row): an alert with the value's name and description.
    void infoButtonTapped(ui::Button& sender);

    // --- table data source ---
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(ui::TableView& table, int64_t section) override;

    // --- table delegate ---
    // The value rows take the table's own height (they are no label rows).
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> estimatedHeightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

private:
    std::shared_ptr<OVConversionRule> conversionRule_;
};
