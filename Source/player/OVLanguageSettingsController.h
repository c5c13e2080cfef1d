#pragma once
// The preferred languages screen: the ordered languages by which an item's audio and subtitle
// streams are chosen when it has no stored choice, numbered and reordered by dragging, and the
// option to choose subtitles automatically only when the audio is not in a preferred language.
// "Select" switches to a selection mode listing every known language, where a tap adds a language
// at the end of the order or removes it. The settings are global and every change is saved at
// once; nothing asks for a playback restart. Every appearance reads the settings again and starts
// in the normal mode. Its view comes from the interface registered under its class name (the
// table, and the bar with the done button above it). Main thread only.

#include "Source/browse/OVTablePaneController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class Button;
class Switch;
class View;
}  // namespace ui
class OVLanguageSettings;
class OVSettingsTableViewCellWithSwitch;
class OVTableViewWrapper;

class OVLanguageSettingsController : public OVTablePaneController {
public:
    static constexpr const char* kTitle = "Preferred Languages";
    static constexpr const char* kLanguagesHeader = "Preferred Languages";
    static constexpr const char* kOptionsHeader = "Options";
    static constexpr const char* kSelectTitle = "Select";
    static constexpr const char* kDoneTitle = "Done";
    static constexpr const char* kAutoSelectTitle =
        "Only auto-select subtitles if movie audio language is not amongst preferred languages";
    static constexpr int64_t kSectionLanguages = 0;
    static constexpr int64_t kSectionOptions = 1;
    // The mode switch's fade, and the wait before the numbers are renewed after a drop.
    static constexpr double kSelectionAnimationDuration = 0.3;
    static constexpr double kRenumberDelay = 0.2;
    static constexpr double kDefaultRowHeight = 44;
    static constexpr float kSelectButtonExtraWidth = 20;
    static constexpr float kDoneContainerHeight = 44;

    OVLanguageSettingsController();
    ~OVLanguageSettingsController() override;
    const char* className() const override { return "OVLanguageSettingsController"; }

    // Makes the interface, the screen's style class and its style properties known (done by the
    // constructor too).
    static void registerInterface();

    const std::shared_ptr<ui::Button>& doneButton() const { return doneButton_; }
    const std::shared_ptr<ui::View>& doneContainer() const { return doneContainer_; }
    const std::shared_ptr<OVLanguageSettings>& languageSettings() const { return languageSettings_; }
    const std::shared_ptr<OVSettingsTableViewCellWithSwitch>& autoSelectCell() const { return autoSelectCell_; }
    bool selectingLanguages() const { return selectingLanguages_; }

    // The title of a row of the normal mode: "<position from 1>. <language name>", the name kept
    // as plain text.
    static std::string preferredLanguageTitle(int64_t row, const std::string& code);

    void viewDidLoad() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    // The table fills the root below the done bar while the bar shows.
    void layoutSubviews() override;
    // Stores the switch's state and saves the language settings.
    void autoSelectSubtitlesValueChanged(ui::Switch& sender);
    // Enters or leaves the selection mode.
    void selectLanguages();

    // --- table data source ---
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(ui::TableView& table, int64_t section) override;
    bool canEditRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    bool canMoveRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void moveRow(ui::TableView& table, const ui::IndexPath& from, const ui::IndexPath& to) override;

    // --- table delegate ---
    std::shared_ptr<ui::View> viewForHeader(ui::TableView& table, int64_t section) override;
    void willDisplayHeaderView(ui::TableView& table, ui::View& view, int64_t section) override;
    std::optional<double> heightForHeader(ui::TableView& table, int64_t section) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> estimatedHeightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void willDisplayCell(ui::TableView& table, ui::TableCell& cell, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    ui::TableCell::EditingStyle editingStyleForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    bool shouldIndentWhileEditing(ui::TableView& table, const ui::IndexPath& indexPath) override;
    ui::IndexPath targetIndexPathForMove(ui::TableView& table, const ui::IndexPath& from,
                                         const ui::IndexPath& proposed) override;

protected:
    // The rows of the selection mode stand on the clear background.
    std::optional<gfx::Color> rowBackgroundColor() const override;

private:
    static void addDoneBar(OVTablePaneController& pane, ui::View& root);
    // The codes section 0 lists in the current mode.
    std::vector<std::string> rowCodes() const;
    void reloadTable();

    std::shared_ptr<ui::Button> doneButton_;
    std::shared_ptr<ui::View> doneContainer_;
    std::shared_ptr<OVLanguageSettings> languageSettings_;
    std::shared_ptr<OVSettingsTableViewCellWithSwitch> autoSelectCell_;
    bool selectingLanguages_ = false;
};
