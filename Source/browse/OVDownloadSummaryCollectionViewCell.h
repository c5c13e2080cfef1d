#pragma once
// The grid's full-width tile with the storage summary of the downloaded files, stretched to the
// tile on all four sides. Main thread only.

#include "Platform/UI/CollectionCell.h"

#include <memory>

class OVDownloadSummaryView;
class OVLayout;

class OVDownloadSummaryCollectionViewCell : public ui::CollectionCell {
public:
    explicit OVDownloadSummaryCollectionViewCell(const gfx::Rect& frame = {});
    const char* className() const override { return "OVDownloadSummaryCollectionViewCell"; }

    const std::shared_ptr<OVDownloadSummaryView>& downloadSummaryView() const { return downloadSummaryView_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<OVDownloadSummaryView> downloadSummaryView_;
    std::shared_ptr<OVLayout> layout_;
};
