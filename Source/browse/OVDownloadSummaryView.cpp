#include "Source/browse/OVDownloadSummaryView.h"

#include "Platform/UI/Label.h"

std::shared_ptr<OVDownloadSummaryView> OVDownloadSummaryView::make(const gfx::Rect& frame)
{
    auto view = std::make_shared<OVDownloadSummaryView>(Key{}, frame);
    view->addSubview(view->label_);
    return view;
}

OVDownloadSummaryView::OVDownloadSummaryView(Key, const gfx::Rect& frame) : ui::View(frame)
{
    label_ = std::make_shared<ui::Label>(gfx::Rect{});
    label_->setTextAlignment(ui::TextAlignment::Center);
}

void OVDownloadSummaryView::layoutSubviews()
{
    ui::View::layoutSubviews();
    label_->setFrame(bounds());
}
