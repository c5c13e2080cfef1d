#pragma once
// The pane that forces the displayed shape of an item's picture: "Default" and ten display ratios,
// the one matching the item's pixel-aspect-ratio override ticked. Choosing a row stores the
// entry's override in the item's settings (nullptr clears it), saves them and asks the host for a
// playback restart; the pane stays. While on screen it follows changes of the item's settings that
// synchronisation brings in. Its view comes from the interface registered under its class name
// (a table filling the root view). Main thread only.

#include "Source/player/OVSettingsPaneController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class OVAspectRatioControllerEntry;
class OVItemSettings;
class OVSynchronizedSharedDataManager;
class Orvane_OVItem;

class OVAspectRatioController : public OVSettingsPaneController {
public:
    static constexpr const char* kTitle = "Aspect Ratio";

    OVAspectRatioController();
    ~OVAspectRatioController() override;
    const char* className() const override { return "OVAspectRatioController"; }

    // The fixed entry table, built once for the life of the process ("Default", "1:1", "4:3",
    // "16:9", "16:10", "1.85:1", "2.21:1", "2.25:1", "2.35:1", "2.39:1", "5:4").
    static void load();
    static const std::vector<std::shared_ptr<OVAspectRatioControllerEntry>>& entries();
    // Makes the interface and the pane's style class known (done by the constructor too).
    static void registerInterface();

    const std::shared_ptr<OVItemSettings>& itemSettings() const { return itemSettings_; }

    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void willDisplayCell(ui::TableView& table, ui::TableCell& cell, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

private:
    // Reads the item's settings again and reloads the table.
    void refresh() override;

    std::shared_ptr<OVItemSettings> itemSettings_;
};
