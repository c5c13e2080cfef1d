#pragma once
// The list of text encodings in which external subtitle files are read: one row per known
// encoding (its name, and its description under it), with a "Default (<global encoding>)" row
// first when asked for. The chosen row carries the checkmark; each tap (the chosen row too) calls
// the selection block with the row's code, or with none for the Default row. The list only
// reports: storing the choice and any restart are the caller's, and the list stays on screen.
// Two callers use it: the item's subtitle settings (with the Default row) and the application's
// settings screen (without it, for the global setting). Its view comes from the interface
// registered under its class name. Main thread only.

#include "Source/browse/OVTablePaneController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVSubtitlesEncodingController : public OVTablePaneController {
public:
    using SelectionChangedBlock = std::function<void(const std::optional<std::string>& code)>;

    static constexpr const char* kTitle = "Subtitles Encoding";
    static constexpr const char* kCellIdentifier = "cell";
    static constexpr const char* kDefaultValueNote = "Default value can be configured in Application Settings";
    static constexpr double kDefaultRowHeight = 54;
    // Rows below this get the default height as their estimate.
    static constexpr int64_t kMeasuredEstimateRows = 3;

    // A list made from its interface (the same as controllerFromNib).
    static std::shared_ptr<OVSubtitlesEncodingController> create();
    OVSubtitlesEncodingController();
    const char* className() const override { return "OVSubtitlesEncodingController"; }

    // Makes the interface and the list's style class known (done by the constructor too).
    static void registerInterface();

    bool showDefaultValue() const { return showDefaultValue_; }
    void setShowDefaultValue(bool show) { showDefaultValue_ = show; }
    // The code with the checkmark; none selects the Default row.
    const std::optional<std::string>& selectedEncoding() const { return selectedEncoding_; }
    void setSelectedEncoding(std::optional<std::string> code) { selectedEncoding_ = std::move(code); }
    const SelectionChangedBlock& selectionChangedBlock() const { return selectionChanged_; }
    void setSelectionChangedBlock(SelectionChangedBlock block) { selectionChanged_ = std::move(block); }

    // The rows' codes, rebuilt on every appearance; none stands for the Default row.
    const std::vector<std::optional<std::string>>& items() const { return items_; }
    // The Default row's title, naming the global encoding as it is now.
    static std::string defaultRowTitle();

    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;

    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void willDisplayCell(ui::TableView& table, ui::TableCell& cell, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> estimatedHeightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

private:
    bool showDefaultValue_ = false;
    std::optional<std::string> selectedEncoding_;
    SelectionChangedBlock selectionChanged_;
    std::vector<std::optional<std::string>> items_;
};
