#include "Source/media/OVLaunchListing.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Console.h"
#include "Source/connection/OVServerLaunch.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVItemDetailsLoadHandle.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVPropertyKeys.h"

namespace {

// Videos whose details have not come by then are listed without a duration.
constexpr float kDetailsWait = 5.0f;

struct ListingRun;

// One folder being listed: its holder, the detail loads of its videos, whether it is ready (its
// items and details are in, or waited for long enough) and whether it was written.
struct FolderListing {
    std::shared_ptr<OVItemHolder> holder;
    std::vector<std::shared_ptr<OVItemDetailsLoadHandle>> loads;
    size_t pending = 0;
    bool ready = false;
    bool written = false;
    std::shared_ptr<ListingRun> run;  // let go once the run is written
};

// The folders of one start, in the order a browse screen shows them: each is written when it and
// every folder before it are ready, so the console lists them in that order whichever loads first.
struct ListingRun {
    std::vector<std::shared_ptr<FolderListing>> folders;
};

void writeFolder(const std::shared_ptr<FolderListing>& listing);

void writeReadyFolders(const std::shared_ptr<ListingRun>& run)
{
    for (const auto& folder : run->folders) {
        if (!folder->ready) return;
        if (!folder->written) writeFolder(folder);
    }
    for (const auto& folder : run->folders) folder->run.reset();
    run->folders.clear();
}

// The folder is ready; it is written in its turn.
void writeListing(const std::shared_ptr<FolderListing>& listing)
{
    if (listing->ready) return;
    listing->ready = true;
    for (auto& load : listing->loads)
        if (load) load->cancel();
    if (auto run = listing->run) writeReadyFolders(run);
    else writeFolder(listing);
}

void writeFolder(const std::shared_ptr<FolderListing>& listing)
{
    listing->written = true;
    const auto& path = listing->holder->itemPath();
    const auto folder = path ? path->lastFolderSegment() : nullptr;
    fnd::Console::logf("folder: %s", folder && folder->displayName() ? folder->displayName()->c_str() : "");
    if (auto row = listing->holder->substituteItem()) {
        if (row->itemClass() == OVItemHolderErrorItemClass) {
            const OVValue* text = ovValueForKey(row->properties(), OVItemHolderErrorItemProperty);
            fnd::Console::logf("  (could not be listed: %s)", text ? text->asString().c_str() : "");
        } else {
            fnd::Console::log("  (empty)");
        }
        return;
    }
    for (const auto& item : listing->holder->items().value_or(OVItemHolder::Items{})) {
        if (item->itemClass() == kOVItemClassFolder) {
            fnd::Console::logf("  folder  %s", item->displayName().c_str());
            continue;
        }
        const OVValue* duration = item->mediaInfo() ? item->mediaInfo()->property(kOVPropertyDuration) : nullptr;
        fnd::Console::logf("  video   %s  %s", item->displayName().c_str(),
                           ovDurationText(duration && duration->isNumber() ? duration->asDouble() : -1).c_str());
    }
}

void addFolder(const std::shared_ptr<ListingRun>& run, const std::string& itemId, const std::string& name)
{
    auto listing = std::make_shared<FolderListing>();
    listing->run = run;
    run->folders.push_back(listing);
    listing->holder = std::make_shared<OVItemHolder>();
    listing->holder->setItemPath(OVItemPath::make({OVItemPathSegment::segmentWithItemId(itemId, name)}));
}

void loadFolder(const std::shared_ptr<FolderListing>& listing)
{
    auto finished = [listing](OVItemHolder& holder) {
        for (const auto& video : holder.allFiles()) {
            ++listing->pending;
            auto load = video->loadDetailsWithCallback([listing] {
                if (--listing->pending == 0) writeListing(listing);
            });
            if (load) listing->loads.push_back(load);
        }
        if (listing->pending == 0)
            writeListing(listing);
        else
            ovPerformBlockAfterDelay([listing] { writeListing(listing); }, kDetailsWait, true);
    };
    listing->holder->reloadItems(finished, [listing](OVItemHolder&, const fnd::ErrorPtr&) { writeListing(listing); },
                                 [listing](OVItemHolder&) { writeListing(listing); });
}

}  // namespace

std::string ovDurationText(double seconds)
{
    if (!(seconds >= 0) || !std::isfinite(seconds)) return "--:--";
    const long long total = llround(seconds);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

void ovListTopLevelFoldersThroughHolders(const fnd::Value& topLevelItems)
{
    // The top level sorted as a holder sorts a folder's children (the server's order is no order).
    auto top = std::make_shared<OVItemHolder>();
    top->setResponseItems(Orvane_OVItem::deJSONizeItems(topLevelItems));
    top->sortItems();
    // Each folder holds the run until every folder of it is written.
    auto run = std::make_shared<ListingRun>();
    for (const auto& item : top->items().value_or(OVItemHolder::Items{})) {
        if (item->itemClass() != kOVItemClassFolder || !item->itemId()) continue;
        addFolder(run, *item->itemId(), item->displayName());
    }
    // Every folder has its place before the first load can finish.
    const auto folders = run->folders;
    for (const auto& folder : folders) loadFolder(folder);
}

void ovInstallLaunchListing() { ovSetTopLevelListing(&ovListTopLevelFoldersThroughHolders); }
