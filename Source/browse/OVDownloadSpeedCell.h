#pragma once
// The first row of a connection's active downloads: "Download Speed: <speed>" of its manager.
// Main thread only.

#include "Platform/UI/TableCell.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ui {
class Label;
}
class OVDownloadManager;

class OVDownloadSpeedCell : public ui::TableCell {
public:
    explicit OVDownloadSpeedCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVDownloadSpeedCell"; }

    // The label reads the manager's current speed (nothing changes once the manager is gone).
    void update();

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    std::shared_ptr<OVDownloadManager> downloadManager() const { return downloadManager_.lock(); }
    void setDownloadManager(const std::shared_ptr<OVDownloadManager>& manager) { downloadManager_ = manager; }
    float sideMargin() const { return sideMargin_; }
    // Only stored: a row already laid out keeps its margin until it is laid out again.
    void setSideMargin(float margin) { sideMargin_ = margin; }

    // "TBD" while no speed can be given (every bit set), "<n> bytes/s" below 1024, "<n> KB/s"
    // (truncated) below 2^20, else "<x.xx> MB/s".
    static std::string speedText(uint64_t bytesPerSecond);

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> label_;
    std::weak_ptr<OVDownloadManager> downloadManager_;
    float sideMargin_ = 15;
    // The margin the laid-out frame was made with; the first layout takes the current one.
    float builtMargin_ = -1;
};
