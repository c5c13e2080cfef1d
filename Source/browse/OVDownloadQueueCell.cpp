/*
 * Fills a download queue row from an item and a manager, both held weakly. update reads the name
 * and the share written and hands them to the base cell's label and band; layoutSubviews places
 * the two by rules kept until reuse or a new side margin.
 */
#include "Source/browse/OVDownloadQueueCell.h"

#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"

#include "Platform/UI/Styler.h"
#include "Source/downloads/OVDownloadManager.h"

#include <algorithm>

OVDownloadQueueCell::OVDownloadQueueCell(Style style, std::string reuseIdentifier)
    : OVQueueProgressCell(style, std::move(reuseIdentifier))
{
    ovRegisterBrowseCellStyles();
}

float OVDownloadQueueCell::progressOf(OVDownloadManager& manager, const std::shared_ptr<OVDownloadManagerQueueItem>& item)
{
    if (!item) return 0;
    const auto& active = manager.activeItems();
    if (std::find(active.begin(), active.end(), item) == active.end()) return 0;
    if (item->bytesExpected() <= 0) return 0;
    // Divided as doubles: 30 of 120 bytes gives 0.25, where whole numbers would give 0.
    return float(double(item->bytesWritten()) / double(item->bytesExpected()));
}

void OVDownloadQueueCell::update()
{
    auto manager = downloadManager_.lock();
    // Without a manager the label stays as it is, so the no-download row keeps the text its
    // controller set.
    if (!manager) return;
    auto item = item_.lock();
    nameLabel()->setText(item ? item->fileName().value_or("") : std::string());
    setProgress(progressOf(*manager, item));
}

void OVDownloadQueueCell::prepareForReuse()
{
    layout_.reset();
    OVQueueProgressCell::prepareForReuse();
}

void OVDownloadQueueCell::layoutSubviews()
{
    OVSwipeableTableViewCell::layoutSubviews();
    if (!layout_) {
        layout_ = std::make_shared<OVLayout>();
        OVLayoutBuilder b(layout_->layoutActions());
        // The name is as tall as the row.
        b.view(nameLabel())->stretchToContainerVertically();
        layOutNameAndBand(b);
    }
    layout_->performLayoutInContainerView(contentView());
}
