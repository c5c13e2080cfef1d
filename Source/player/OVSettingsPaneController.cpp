#include "Source/player/OVSettingsPaneController.h"

#include "Platform/UI/Alert.h"
#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Source/player/OVSettingsPanePushes.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/ui-framework/OVViewControllerTransition.h"

#include <string>

namespace {

std::vector<std::shared_ptr<ui::View>> buildPane(fnd::Object& owner, ui::TableView::Style style,
                                                 void (*extras)(OVSettingsPaneController&, ui::View&))
{
    auto* pane = dynamic_cast<OVSettingsPaneController*>(&owner);
    if (!pane) return {};
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
    auto table = std::make_shared<OVTableView>(root->bounds(), style);
    table->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    // The host's background shows between the rows and behind the section titles.
    root->setBackgroundColor(gfx::Color::clear());
    table->setBackgroundColor(gfx::Color::clear());
    root->addSubview(table);
    auto self = pane->sharedAs<OVSettingsPaneController>();
    table->setDataSource(std::shared_ptr<ui::TableViewDataSource>(self, static_cast<ui::TableViewDataSource*>(pane)));
    table->setDelegate(std::shared_ptr<ui::TableViewDelegate>(self, static_cast<OVTableViewDelegate*>(pane)));
    pane->setTableView(table);
    if (extras) extras(*pane, *root);
    pane->setView(root);
    return {root};
}

void registerStyleProperties(const char* className)
{
    using Pane = OVSettingsPaneController;
    ui::style::registerTypedProperty<Pane>(
        className, "headerHeight", [](Pane& pane, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
            if (auto n = v.number(); n && *n >= 0) pane.setHeaderHeight(float(*n));
        });
    ui::style::registerTypedProperty<Pane>(
        className, "cellBackgroundColor",
        [](Pane& pane, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
            if (auto c = v.color()) pane.setCellBackgroundColor(*c);
        });
}

}  // namespace

OVSettingsPaneController::~OVSettingsPaneController() = default;

void OVSettingsPaneController::registerPaneInterface(const char* className, ui::TableView::Style style,
                                                     bool styleProperties, InterfaceExtras extras)
{
    if (styleProperties) registerStyleProperties(className);
    ui::InterfaceRegistry::registerInterface(
        className, [style, extras](fnd::Object& owner) { return buildPane(owner, style, extras); });
}

// --- life cycle ------------------------------------------------------------------------------------------

void OVSettingsPaneController::loadView()
{
    if (nibName().empty())
        ui::InterfaceRegistry::load(className(), *this);
    else
        OVVideoDetailSettingsController::loadView();
}

void OVSettingsPaneController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    view();
    if (tableView_) tableView_->deselectCurrentlySelectedCellInTransition(transition);
    stopWatching();
    startObserving();
    refresh();
    std::weak_ptr<OVSettingsPaneController> weakSelf = sharedAs<OVSettingsPaneController>();
    std::string what = std::string(className()) + ": a change of the item's settings";
    itemChange_.start(
        [weakSelf, what = std::move(what)] {
            ovRunObservationOnMainThread(what.c_str(), [weakSelf] {
                if (auto self = weakSelf.lock()) self->refresh();
            });
        },
        item_);
    OVVideoDetailSettingsController::willBeginAppearanceTransition(transition);
}

void OVSettingsPaneController::didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    if (transition && transition->transitionCancelled()) stopWatching();
    OVVideoDetailSettingsController::didEndAppearanceTransition(transition);
}

void OVSettingsPaneController::didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    if (!transition || !transition->transitionCancelled()) stopWatching();
    OVVideoDetailSettingsController::didEndDisappearanceTransition(transition);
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

std::optional<double> OVSettingsPaneController::heightForFooter(ui::TableView&, int64_t section)
{
    if (!tableViewWrapper_) return std::nullopt;
    return ovStreamPaneFooterHeight(tableViewWrapper_.get(), section);
}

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

void OVSettingsPaneController::showInfo(const char* text)
{
    std::make_shared<ui::Alert>(std::string("Info"), text, std::string("Ok"), std::vector<std::string>{})->show();
}
