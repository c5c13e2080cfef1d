#include "Source/browse/OVDownloadQueueCell.h"

#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutState.h"

#include "Platform/UI/Styler.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/widgets/OVCellProgressGradientView.h"

#include <algorithm>
#include <mutex>

namespace {

void registerStyleProperties()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ui::style::registerTypedProperty<OVDownloadQueueCell>(
            "OVDownloadQueueCell", "sideMargin", [](OVDownloadQueueCell& cell, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
                if (auto n = v.number(); n && *n >= 0) cell.setSideMargin(float(*n));
            });
    });
}

}  // namespace

OVDownloadQueueCell::OVDownloadQueueCell(Style style, std::string reuseIdentifier)
    : OVSwipeableTableViewCell(style, std::move(reuseIdentifier))
{
    registerStyleProperties();
    progressView_ = OVCellProgressGradientView::make();
    progressView_->setClipsToBounds(true);
    // Until the stylesheet names them: a band of translucent blue fading in from the left.
    progressView_->setProgressStartColor(gfx::Color(0.3, 0.6, 1.0, 0.0));
    progressView_->setProgressEndColor(gfx::Color(0.3, 0.6, 1.0, 0.5));
    nameLabel_ = std::make_shared<ui::Label>();
    nameLabel_->setNumberOfLines(2);
    nameLabel_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    nameLabel_->setFont(gfx::Font::systemFont(16));
    nameLabel_->setTextColor(gfx::Color::white(1, 1));
    ui::style::setStyleClass(*nameLabel_, "name");
    const auto& content = contentView();
    content->addSubview(progressView_);
    content->addSubview(nameLabel_);
    setSelectionStyle(SelectionStyle::None);
}

float OVDownloadQueueCell::progressOf(OVDownloadManager& manager, const std::shared_ptr<OVDownloadManagerQueueItem>& item)
{
    if (!item) return 0;
    const auto& active = manager.activeItems();
    if (std::find(active.begin(), active.end(), item) == active.end()) return 0;
    if (item->bytesExpected() <= 0) return 0;
    return float(double(item->bytesWritten()) / double(item->bytesExpected()));
}

void OVDownloadQueueCell::update()
{
    auto manager = downloadManager_.lock();
    if (!manager) return;
    auto item = item_.lock();
    nameLabel_->setText(item ? item->fileName().value_or("") : std::string());
    const float progress = progressOf(*manager, item);
    if (progress != progressView_->progress()) {
        progressView_->setProgress(progress);
        layoutHasChanged();
    }
}

void OVDownloadQueueCell::setSideMargin(float margin)
{
    sideMargin_ = margin;
    layout_.reset();
    setNeedsLayout();
}

void OVDownloadQueueCell::prepareForReuse()
{
    progressView_->setProgress(0);
    layout_.reset();
    OVSwipeableTableViewCell::prepareForReuse();
}

void OVDownloadQueueCell::layoutSubviews()
{
    OVSwipeableTableViewCell::layoutSubviews();
    if (!layout_) {
        layout_ = std::make_shared<OVLayout>();
        OVLayoutBuilder b(layout_->layoutActions());
        const float margin = sideMargin_;
        // The name is as tall as the row and wraps short of the table's right margin.
        b.view(nameLabel_)->stretchToContainerVertically();
        b.view(nameLabel_)->left()->equals()->container()->left()->plus(margin);
        b.addBlock(
            [margin](OVLayoutState& state, OVLayoutRect* name) {
                if (!name) return;
                name->setPreferredMaxLayoutWidth(
                    std::max(0.f, state.containerWidth() - float(state.containerMargins().right) - margin - name->left()));
            },
            nameLabel_);
        // The band runs from the side margin to the row's right edge, the full height.
        b.view(progressView_)->stretchToContainerVertically();
        b.view(progressView_)->left()->equals()->container()->left()->plus(margin);
        b.view(progressView_)->right()->equals()->container()->right();
    }
    layout_->performLayoutInContainerView(contentView());
}
