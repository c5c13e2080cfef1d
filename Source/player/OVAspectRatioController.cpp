/*
 * Shows one section of display shapes, ticks the one in force and writes a chosen one into the
 * item's settings. Row indexes are indexes into one process-wide entry table; the entries do the
 * ratio arithmetic, while this controller draws the rows and stores the result. refresh() fetches
 * the settings that ticks and selections both work on. A selection changes the override, redraws
 * the table, saves, and then asks the host to restart playback.
 */
#include "Source/player/OVAspectRatioController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVSettingsPaneStyling.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVAspectRatioControllerEntry.h"
#include "Source/player/OVSettingsPaneItemWatch.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/ui-framework/OVViewControllerTransition.h"

#include <mutex>

namespace {

// A row with height 0 gets a null fraction, and that null is what marks an entry as the one that
// clears the override.
std::vector<std::shared_ptr<OVAspectRatioControllerEntry>> makeEntries()
{
    struct Row {
        const char* name;
        int32_t width, height;  // 0 / 0: no ratio
    };
    // Decimal shapes are written over 100 because a fraction takes integer terms: 2.35:1 is 235 /
    // 100. The order here is the order on screen.
    static const Row kRows[] = {{"Default", 0, 0},   {"1:1", 1, 1},         {"4:3", 4, 3},
                                {"16:9", 16, 9},     {"16:10", 16, 10},     {"1.85:1", 185, 100},
                                {"2.21:1", 221, 100}, {"2.25:1", 225, 100}, {"2.35:1", 235, 100},
                                {"2.39:1", 239, 100}, {"5:4", 5, 4}};
    std::vector<std::shared_ptr<OVAspectRatioControllerEntry>> entries;
    for (const Row& row : kRows)
        entries.push_back(std::make_shared<OVAspectRatioControllerEntry>(
            row.name, row.height ? OVFraction::fractionWithNumerator(row.width, row.height) : nullptr));
    return entries;
}

// The table exists from program start: built while the program loads, before main runs.
const bool kEntriesLoaded = (OVAspectRatioController::load(), true);

}  // namespace

void OVAspectRatioController::load() { (void)entries(); }

const std::vector<std::shared_ptr<OVAspectRatioControllerEntry>>& OVAspectRatioController::entries()
{
    // Built on the first call, so the load-time initialiser above and later callers share one
    // table, and references to it stay valid.
    static const std::vector<std::shared_ptr<OVAspectRatioControllerEntry>> table = makeEntries();
    return table;
}

void OVAspectRatioController::registerInterface()
{
    // Every constructor comes through here; the flag keeps the registration to a single run.
    static std::once_flag once;
    std::call_once(once, [] {
        (void)kEntriesLoaded;
        ovRegisterStyleClasses();
        ui::style::registerClass("OVAspectRatioController", "OVVideoDetailSettingsController");
        registerPaneInterface("OVAspectRatioController", ui::TableView::Style::Plain, false);
    });
}

OVAspectRatioController::OVAspectRatioController()
{
    registerInterface();
    setTitle(kTitle);
}

OVAspectRatioController::~OVAspectRatioController() = default;

void OVAspectRatioController::refresh()
{
    // Must precede the reload, since cellForRow() reads these settings to place the tick.
    itemSettings_ = OVItemSettings::settingsForItem(item_);
    if (tableView_) tableView_->reloadData();
}

int64_t OVAspectRatioController::numberOfSections(ui::TableView&) { return 1; }

int64_t OVAspectRatioController::numberOfRows(ui::TableView&, int64_t section)
{
    return section == 0 ? int64_t(entries().size()) : 0;
}

std::shared_ptr<ui::TableCell> OVAspectRatioController::cellForRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    auto cell = std::make_shared<OVTableViewCell>(ui::TableCell::Style::Default, "");
    // A row outside the table gets a blank cell, not a null one.
    if (indexPath.row < 0 || indexPath.row >= int64_t(entries().size())) return cell;
    const auto& entry = entries()[size_t(indexPath.row)];
    cell->textLabel()->setText(entry->name());
    // Without settings no row is ticked. The shapes lie much further apart than the matching
    // tolerance, so at most one row can be ticked; an override of some other shape ticks none.
    const bool ticked = itemSettings_ && entry->matchesItemSettings(*itemSettings_);
    cell->setAccessoryType(ticked ? ui::TableCell::AccessoryType::Checkmark : ui::TableCell::AccessoryType::None);
    return cell;
}

void OVAspectRatioController::willDisplayCell(ui::TableView&, ui::TableCell& cell, const ui::IndexPath&)
{
    cell.setBackgroundColor(gfx::Color::clear());
    ovStyleSettingsPaneTree(cell);
}

void OVAspectRatioController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= int64_t(entries().size())) return;
    // A second attempt when refresh() has not run or found no settings; if this fails too, nothing
    // is changed.
    if (!itemSettings_) itemSettings_ = OVItemSettings::settingsForItem(item_);
    if (!itemSettings_) return;
    const auto& entry = entries()[size_t(indexPath.row)];
    const auto override = entry->overrideToStoreForSettings(*itemSettings_);
    // This tests the optional, not the pointer inside it. "Default" returns an optional holding
    // nullptr, passes this test and clears the override below.
    if (!override) {
        // The video's size makes this shape unreachable in 32-bit terms: the stored override stays.
        fnd::Console::logf("Aspect ratio %s cannot be represented for this video; the setting is left as it was",
                           entry->name().c_str());
        table.deselectRow(indexPath, true);
        return;
    }
    // The override is set before the reload so that the tick moves to the new row, and save()
    // precedes the restart request so that the choice is stored first.
    itemSettings_->setPixelAspectRatioOverride(*override);
    table.reloadData();
    itemSettings_->save();
    if (auto host = delegate()) host->settingsControllerRequestPlaybackRestart(*this);
}

