#include "Source/player/OVSettingsPaneController.h"

#include "Platform/UI/Alert.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Source/player/OVSettingsPaneRows.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/ui-framework/OVViewControllerTransition.h"

#include <cstdio>
#include <string>

OVSettingsPaneController::~OVSettingsPaneController() = default;

// --- life cycle ------------------------------------------------------------------------------------------

void OVSettingsPaneController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    view();
    if (tableView_) tableView_->deselectCurrentlySelectedCellInTransition(transition);
    stopWatching();
    startObserving();
    refresh();
    std::weak_ptr<OVSettingsPaneController> weakSelf = sharedAs<OVSettingsPaneController>();
    std::string what = std::string(className()) + ": a change of the item's settings arrived";
    itemChange_.start(
        [weakSelf, what = std::move(what)] {
            ovRunObservationOnMainThread(what, [weakSelf] {
                if (auto self = weakSelf.lock()) self->refresh();
            });
        },
        item_);
    OVTablePaneController::willBeginAppearanceTransition(transition);
}

void OVSettingsPaneController::stopWatching()
{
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

// --- a list of the item's streams ------------------------------------------------------------------------

std::shared_ptr<OVMediaInfoStream> OVSettingsPaneController::StreamRows::stream(int64_t row) const
{
    return row >= 0 && row < int64_t(streams.size()) ? streams[size_t(row)] : nullptr;
}

const OVSettingsPaneController::StreamRows& OVSettingsPaneController::streamRows(int32_t type, StreamTitle title,
                                                                                   bool reread)
{
    auto info = item_ ? item_->mediaInfo() : nullptr;
    if (!reread && info == streamRows_.info) return streamRows_;
    streamRows_.info = info;
    streamRows_.streams = info ? info->streamsOfType(type) : std::vector<std::shared_ptr<OVMediaInfoStream>>{};
    streamRows_.titles.clear();
    for (const auto& stream : streamRows_.streams) streamRows_.titles.push_back(title(*stream));
    return streamRows_;
}

std::shared_ptr<ui::TableCell> OVSettingsPaneController::streamRowCell(ui::TableView& table,
                                                                       const ui::IndexPath& indexPath,
                                                                       const StreamRows& rows,
                                                                       const std::string& noneTitle,
                                                                       const std::shared_ptr<OVMediaInfoStream>& chosen)
{
    auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCellWithLabel>(
        table.dequeueReusableCell(ovSettingsLabelRowIdentifier(), indexPath));
    if (!cell) return nullptr;
    const auto stream = rows.stream(indexPath.row);
    ovSetTextIfChanged(*cell->titleLabel(), stream ? rows.titles[size_t(indexPath.row)] : noneTitle);
    ovMarkChosenRow(*cell, chosen == stream);
    if (!cell->label()->text().empty()) cell->label()->setText("");
    return cell;
}

double OVSettingsPaneController::rowHeight(ui::TableView& table, const ui::IndexPath& indexPath,
                                           const StreamRows* rows, const std::string& noneTitle, double estimated)
{
    std::optional<std::string> title;
    if (rows) title = rows->stream(indexPath.row) ? rows->titles[size_t(indexPath.row)] : noneTitle;
    return ovStreamPaneRowHeight(table, title, streamRowHeights_, [&] { return cellForRow(table, indexPath); },
                                 estimated);
}

std::string OVSettingsPaneController::offsetText(double seconds)
{
    if (seconds == 0) return {};
    char text[64];
    std::snprintf(text, sizeof text, seconds < 0 ? "%0.2fs" : "+%0.2fs", seconds);
    return text;
}

void OVSettingsPaneController::showInfo(const char* text)
{
    std::make_shared<ui::Alert>(std::string("Info"), text, std::string("Ok"), std::vector<std::string>{})->show();
}
