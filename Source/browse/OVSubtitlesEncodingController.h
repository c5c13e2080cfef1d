#pragma once
// The list of subtitle text encodings to pick from: one row per known encoding (by its display
// name), with a "Default" row first when asked for; the chosen row carries the checkmark and the
// selection block hears its code (nullopt for the Default row). The list stays on screen after a
// choice. A small pane: the item-settings panes add their own look around it. Main thread only.

#include "Source/ui-framework/OVMiniPlayerAwareViewController.h"
#include "Source/ui-framework/OVTableView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVSubtitlesEncodingController : public OVMiniPlayerAwareViewController,
                                      public ui::TableViewDataSource,
                                      public OVTableViewDelegate {
public:
    using SelectionChangedBlock = std::function<void(const std::optional<std::string>& code)>;

    static std::shared_ptr<OVSubtitlesEncodingController> create();
    OVSubtitlesEncodingController();
    const char* className() const override { return "OVSubtitlesEncodingController"; }

    bool showDefaultValue() const { return showDefaultValue_; }
    void setShowDefaultValue(bool show) { showDefaultValue_ = show; }
    const std::optional<std::string>& selectedEncoding() const { return selectedEncoding_; }
    void setSelectedEncoding(std::optional<std::string> code) { selectedEncoding_ = std::move(code); }
    void setSelectionChangedBlock(SelectionChangedBlock block) { selectionChanged_ = std::move(block); }

    // The rows' codes; nullopt stands for the Default row.
    const std::vector<std::optional<std::string>>& items() const { return items_; }
    const std::shared_ptr<OVTableView>& tableView() const { return tableView_; }

    void loadView() override;
    void layoutSubviews() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;

    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

private:
    std::shared_ptr<OVTableView> tableView_;
    bool showDefaultValue_ = false;
    std::optional<std::string> selectedEncoding_;
    SelectionChangedBlock selectionChanged_;
    std::vector<std::optional<std::string>> items_;
};
