/*
 * Runs a settings pane's appearance: two virtual choices set the order of refresh, observations
 * and base handling, and the old watch ends before a new one starts. Changes to the item then lead
 * back to refresh on the main thread until stopWatching. The remaining methods style rows and
 * section titles as they are about to show.
 */
#include "Source/player/OVSettingsPaneController.h"

#include "Platform/UI/Styler.h"
#include "Source/core/OVExecution.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVSettingsPaneRows.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/ui-framework/OVViewControllerTransition.h"

#include <string>

OVSettingsPaneController::~OVSettingsPaneController() = default;

// --- life cycle ------------------------------------------------------------------------------------------

void OVSettingsPaneController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    view();
    const bool baseFirst = baseAppearsFirst();
    if (baseFirst) OVTablePaneController::willBeginAppearanceTransition(transition);
    if (tableView_) tableView_->deselectCurrentlySelectedCellInTransition(transition);
    // A second appearance without an end in between could otherwise leave the pane's own
    // observations registered twice.
    stopWatching();
    const bool observeFirst = observesBeforeRefresh();
    if (observeFirst) startObserving();
    refresh();
    std::weak_ptr<OVSettingsPaneController> weakSelf = sharedAs<OVSettingsPaneController>();
    std::string what = std::string(className()) + ": a change of the item's settings arrived";
    itemChange_.start(
        [weakSelf, what = std::move(what)] {
            // The weak pointer is locked only inside the inner block, because the pane may go
            // before that block runs.
            ovRunObservationOnMainThread(what, [weakSelf] {
                if (auto self = weakSelf.lock()) self->refresh();
            });
        },
        item_);
    if (!observeFirst) startObserving();
    if (!baseFirst) OVTablePaneController::willBeginAppearanceTransition(transition);
}

void OVSettingsPaneController::stopWatching()
{
    // Also runs before the first startObserving, so an override of stopObserving has to accept
    // having nothing to stop.
    itemChange_.stop();
    stopObserving();
}

// --- table -------------------------------------------------------------------------------------------------

void OVSettingsPaneController::willDisplayCell(ui::TableView&, ui::TableCell& cell, const ui::IndexPath&)
{
    ovPrepareStreamPaneRow(cell, cellBackgroundColor_);
}

void OVSettingsPaneController::willDisplayHeaderView(ui::TableView&, ui::View& view, int64_t)
{
    ovPrepareStreamPaneSectionTitle(view);
}

std::optional<double> OVSettingsPaneController::heightForHeader(ui::TableView&, int64_t) { return headerHeight_; }
