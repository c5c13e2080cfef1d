#pragma once
// One row of the download queue: the file's name (two lines at most) in front of a progress band
// that fills the row from the left while the item downloads. Without an item it serves as the
// "No files are being downloaded." row. The screen hangs its swipe buttons on it; the progress
// band carries the decoration tag, so a swipe measures the name and not the band. Main thread only.

#include "Source/browse/OVQueueProgressCell.h"

#include <memory>

class OVLayout;
class OVDownloadManager;
class OVDownloadManagerQueueItem;

class OVDownloadQueueCell : public OVQueueProgressCell {
public:
    explicit OVDownloadQueueCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVDownloadQueueCell"; }

    // Shows the item's name and, while it is active with a known size, its share written.
    void update();

    std::shared_ptr<OVDownloadManagerQueueItem> item() const { return item_.lock(); }
    void setItem(const std::shared_ptr<OVDownloadManagerQueueItem>& item) { item_ = item; }
    std::shared_ptr<OVDownloadManager> downloadManager() const { return downloadManager_.lock(); }
    void setDownloadManager(const std::shared_ptr<OVDownloadManager>& manager) { downloadManager_ = manager; }

    // The share of the item written: 0 unless the item is among the manager's active items with
    // an expected size above 0.
    static float progressOf(OVDownloadManager& manager, const std::shared_ptr<OVDownloadManagerQueueItem>& item);

    void prepareForReuse() override;
    void layoutSubviews() override;

protected:
    void sideMarginChanged() override { layout_.reset(); }

private:
    // Built on the first layout after the cell was made, reused or given a new side margin.
    std::shared_ptr<OVLayout> layout_;
    std::weak_ptr<OVDownloadManagerQueueItem> item_;
    std::weak_ptr<OVDownloadManager> downloadManager_;
};
