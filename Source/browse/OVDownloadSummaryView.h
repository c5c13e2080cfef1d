#pragma once
// The storage summary of the downloaded files, one centred line: "<used> used, <free> free",
// where used is the size of every stored video file and free what the file system of the home
// has left. It refreshes at once when the item store changes and every 30 s while it exists
// (the cycle holds the view weakly, so freeing the view ends it). Main thread only.

#include "Platform/UI/View.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class Label;
}

class OVDownloadSummaryView : public ui::View {
public:
    static constexpr double kRefreshInterval = 30;

    static std::shared_ptr<OVDownloadSummaryView> make(const gfx::Rect& frame = {});
    struct Key {};
    OVDownloadSummaryView(Key, const gfx::Rect& frame);
    ~OVDownloadSummaryView() override;
    const char* className() const override { return "OVDownloadSummaryView"; }

    const std::shared_ptr<ui::Label>& summaryLabel() const { return summaryLabel_; }
    // The same label under the name the list and grid cells know.
    const std::shared_ptr<ui::Label>& label() const { return summaryLabel_; }
    void layoutSubviews() override;

    void updateSummary();
    void scheduledUpdateSummary();
    void scheduleUpdateSummary();

    // The text updateSummary shows: the stored video files' sizes added up, and the free space.
    static std::string summaryText();
    // The sizes of the files at these paths added up; a file that cannot be read counts 0.
    static int64_t usedSpace(const std::vector<std::string>& paths);
    // The free size of the file system that holds the home, formatted.
    static std::string freeDiskSpace();
    // "%.2f GB" from 2^30 bytes on, "%.2f MB" from 2^20 bytes on, else "%.2f bytes".
    static std::string memoryFormatter(int64_t bytes);

private:
    std::shared_ptr<ui::Label> summaryLabel_;
    uint64_t storeObserver_ = 0;
};
