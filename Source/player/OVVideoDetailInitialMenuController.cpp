#include "Source/player/OVVideoDetailInitialMenuController.h"

#include "Platform/Graphics/Font.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"
#include "Source/media/Orvane_OVItem.h"

namespace {
const char* const kButtonRows[] = {"Audio", "Subtitles", "Video", "Download"};
constexpr size_t kRows = 5;
}  // namespace

void OVVideoDetailInitialMenuController::loadView()
{
    auto root = std::make_shared<ui::View>(gfx::Rect{});
    root->setBackgroundColor(gfx::Color(0.08, 0.08, 0.08, 1));
    for (size_t i = 0; i < kRows; ++i) {
        auto label = std::make_shared<ui::Label>(gfx::Rect{});
        label->setTextColor(i == 0 ? gfx::Color(1, 1, 1, 1) : gfx::Color(0.75, 0.75, 0.75, 1));
        label->setFont(i == 0 ? gfx::Font::boldSystemFont(15) : gfx::Font::systemFont(15));
        // The item's name is shown as it is: a label never reads its text as markup.
        label->setText(i == 0 ? (item_ ? item_->displayName() : std::string()) : kButtonRows[i - 1]);
        root->addSubview(label);
        labels_.push_back(label);
    }
    setView(root);
    setDownloadRowHidden(downloadRowHidden_);
}

void OVVideoDetailInitialMenuController::layoutSubviews()
{
    const gfx::Rect b = view()->bounds();
    double y = 0;
    for (const auto& label : labels_) {
        if (label->isHidden()) continue;
        label->setFrame({15, y, std::max(0.0, b.size.width - 30), kRowHeight});
        y += kRowHeight;
    }
    OVViewController::layoutSubviews();
}

void OVVideoDetailInitialMenuController::setItem(std::shared_ptr<Orvane_OVItem> item)
{
    item_ = std::move(item);
    if (!labels_.empty()) labels_.front()->setText(item_ ? item_->displayName() : std::string());
}

double OVVideoDetailInitialMenuController::contentHeightForWidth(double width, bool selected) const
{
    (void)width, (void)selected;
    return double(downloadRowHidden_ ? kRows - 1 : kRows) * kRowHeight;
}

void OVVideoDetailInitialMenuController::setDownloadRowHidden(bool hidden)
{
    downloadRowHidden_ = hidden;
    if (labels_.size() == kRows) {
        labels_.back()->setHidden(hidden);
        view()->setNeedsLayout();
    }
}

std::vector<std::string> OVVideoDetailInitialMenuController::rowTitles() const
{
    std::vector<std::string> titles{item_ ? item_->displayName() : std::string()};
    for (size_t i = 0; i < kRows - 1; ++i)
        if (!(downloadRowHidden_ && i == kRows - 2)) titles.push_back(kButtonRows[i]);
    return titles;
}
