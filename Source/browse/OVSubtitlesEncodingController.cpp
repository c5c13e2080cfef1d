#include "Source/browse/OVSubtitlesEncodingController.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationItem.h"
#include "Source/media/OVEncoding.h"
#include "Source/media/OVGlobalSettings.h"

std::shared_ptr<OVSubtitlesEncodingController> OVSubtitlesEncodingController::create()
{
    return std::make_shared<OVSubtitlesEncodingController>();
}

OVSubtitlesEncodingController::OVSubtitlesEncodingController()
{
    setNavigationItem(std::make_shared<ui::NavigationItem>("Subtitles Encoding"));
}

void OVSubtitlesEncodingController::loadView()
{
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
    root->setBackgroundColor(gfx::Color::clear());
    tableView_ = std::make_shared<OVTableView>(root->bounds());
    tableView_->setBackgroundColor(gfx::Color::clear());
    root->addSubview(tableView_);
    auto self = sharedAs<OVSubtitlesEncodingController>();
    tableView_->setDataSource(std::shared_ptr<ui::TableViewDataSource>(self, static_cast<ui::TableViewDataSource*>(this)));
    tableView_->setDelegate(std::shared_ptr<ui::TableViewDelegate>(self, static_cast<OVTableViewDelegate*>(this)));
    setView(root);
}

void OVSubtitlesEncodingController::layoutSubviews()
{
    OVMiniPlayerAwareViewController::layoutSubviews();
    if (auto root = view()) tableView_->setFrame(root->bounds());
}

void OVSubtitlesEncodingController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVMiniPlayerAwareViewController::willBeginAppearanceTransition(transition);
    items_.clear();
    if (showDefaultValue_) items_.push_back(std::nullopt);
    for (const auto& code : OVEncoding::allEncodingCodes()) items_.push_back(code);
    if (tableView_) tableView_->reloadData();
}

int64_t OVSubtitlesEncodingController::numberOfRows(ui::TableView&, int64_t section)
{
    return section == 0 ? static_cast<int64_t>(items_.size()) : 0;
}

std::shared_ptr<ui::TableCell> OVSubtitlesEncodingController::cellForRow(ui::TableView&, const ui::IndexPath& p)
{
    auto cell = std::make_shared<ui::TableCell>(ui::TableCell::Style::Default, "");
    if (p.row < 0 || p.row >= static_cast<int64_t>(items_.size())) return cell;
    const auto& code = items_[static_cast<size_t>(p.row)];
    const std::string title = code ? OVEncoding::encodingNameForCode(*code)
                                   : "Default (" +
                                         OVEncoding::encodingNameForCode(OVGlobalSettings::settings()->externalSubtitlesEncoding()) +
                                         ")";
    cell->textLabel()->setText(title);
    const bool chosen = code ? selectedEncoding_ == code : !selectedEncoding_;
    cell->setAccessoryType(chosen ? ui::TableCell::AccessoryType::Checkmark : ui::TableCell::AccessoryType::None);
    return cell;
}

void OVSubtitlesEncodingController::didSelectRow(ui::TableView& table, const ui::IndexPath& p)
{
    if (p.row < 0 || p.row >= static_cast<int64_t>(items_.size())) return;
    selectedEncoding_ = items_[static_cast<size_t>(p.row)];
    if (selectionChanged_) selectionChanged_(selectedEncoding_);
    table.reloadData();
}
