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
class OVLayout;

class OVDownloadSpeedCell : public ui::TableCell {
public:
    explicit OVDownloadSpeedCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVDownloadSpeedCell"; }

    // "Download Speed: <speed>" of the manager now (nothing changes once the manager is gone).
    void update();

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    std::shared_ptr<OVDownloadManager> downloadManager() const { return downloadManager_.lock(); }
    void setDownloadManager(const std::shared_ptr<OVDownloadManager>& manager) { downloadManager_ = manager; }
    float sideMargin() const { return sideMargin_; }
    // Only stored: a row whose layout is built keeps the margin it was built with.
    void setSideMargin(float margin) { sideMargin_ = margin; }

    // "TBD" while no speed can be given (every bit set), "<n> bytes/s" below 1024, "<n> KB/s"
    // (truncated) below 2^20, else "<x.xx> MB/s".
    static std::string speedText(uint64_t bytesPerSecond);

    // The label spans the row's height, from the side margin inside the table's left margin to the
    // side margin short of its right one.
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> label_;
    // Built on the first layout, with the side margin of that moment.
    std::shared_ptr<OVLayout> layout_;
    std::weak_ptr<OVDownloadManager> downloadManager_;
    float sideMargin_ = 15;
};
