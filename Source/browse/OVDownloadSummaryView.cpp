/*
 * Builds a line of used and free storage and keeps it current. Item store notices and a repeating
 * delayed block both end in updateSummary(), which measures everything afresh. Both hold the view
 * weakly.
 */
#include "Source/browse/OVDownloadSummaryView.h"

#include "Platform/Foundation/FileSystemSpace.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/UI/Label.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVItemStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

std::shared_ptr<OVDownloadSummaryView> OVDownloadSummaryView::make(const gfx::Rect& frame)
{
    // Subviews, the timer and the observer wait until the shared pointer exists, because
    // scheduleUpdateSummary() takes a shared reference to the view, which a constructor cannot
    // give.
    auto view = std::make_shared<OVDownloadSummaryView>(Key{}, frame);
    view->addSubview(view->summaryLabel_);
    view->updateSummary();
    view->scheduleUpdateSummary();
    std::weak_ptr<OVDownloadSummaryView> weak = view;
    // The store posts on the main thread; the text follows every change at once.
    view->storeObserver_ = fnd::NotificationCenter::defaultCenter().observe(
        OVItemStoreDidChangeNotification, nullptr, [weak](const fnd::Notification&) {
            // A strong capture would keep the view alive through its own observer, and the
            // destructor that removes the observer would never run.
            if (auto self = weak.lock()) self->updateSummary();
        });
    return view;
}

OVDownloadSummaryView::OVDownloadSummaryView(Key, const gfx::Rect& frame) : ui::View(frame)
{
    summaryLabel_ = std::make_shared<ui::Label>(bounds());
    summaryLabel_->setTextAlignment(ui::TextAlignment::Center);
}

OVDownloadSummaryView::~OVDownloadSummaryView()
{
    // Zero means that no observer was registered.
    if (storeObserver_) fnd::NotificationCenter::defaultCenter().remove(storeObserver_);
}

void OVDownloadSummaryView::layoutSubviews()
{
    ui::View::layoutSubviews();
    summaryLabel_->setFrame(bounds());
}

void OVDownloadSummaryView::updateSummary() { summaryLabel_->setText(summaryText()); }

void OVDownloadSummaryView::scheduledUpdateSummary()
{
    updateSummary();
    // Each run queues the next one. Nothing cancels a queued block, so an extra call to
    // scheduleUpdateSummary() from elsewhere would start a second cycle beside this one.
    scheduleUpdateSummary();
}

void OVDownloadSummaryView::scheduleUpdateSummary()
{
    std::weak_ptr<OVDownloadSummaryView> weak = sharedAs<OVDownloadSummaryView>();
    ovPerformBlockAfterDelay(
        [weak] {
            if (auto self = weak.lock()) self->scheduledUpdateSummary();
        },
        float(kRefreshInterval));
}

std::string OVDownloadSummaryView::summaryText()
{
    const auto paths = OVItemStore::instance()->pathsForItemsWithType(0);
    return memoryFormatter(usedSpace(paths)) + " used, " + freeDiskSpace() + " free";
}

int64_t OVDownloadSummaryView::usedSpace(const std::vector<std::string>& paths)
{
    // The stat buffer is shared by all passes, but its size is added only after a successful call,
    // so a missing file never counts its predecessor's size again. No paths give 0.
    int64_t sum = 0;
    struct stat st {};
    for (const auto& path : paths)
        if (::stat(path.c_str(), &st) == 0) sum += int64_t(st.st_size);
    return sum;
}

std::string OVDownloadSummaryView::freeDiskSpace()
{
    // A negative result is shown as "0.00 bytes".
    return memoryFormatter(std::max<int64_t>(0, fnd::FileSystemSpace::available(fnd::Paths::home())));
}

std::string OVDownloadSummaryView::memoryFormatter(int64_t bytes)
{
    const double value = double(bytes);
    char text[64];
    // There is no KB step: 524288 gives "524288.00 bytes", and 1610612736 gives "1.50 GB".
    if (value / 1073741824.0 >= 1) std::snprintf(text, sizeof text, "%.2f GB", value / 1073741824.0);
    else if (value / 1048576.0 >= 1) std::snprintf(text, sizeof text, "%.2f MB", value / 1048576.0);
    else std::snprintf(text, sizeof text, "%.2f bytes", value);
    return text;
}
