/*
 * Keeps playback positions in memory and hands them to the shared data in batches. A position
 * moves from positionCache_ to positionCacheBeingWritten_ and then to the store, and lookups
 * search in that same order, so the newest value is found at each stage. There is no timer:
 * batches start from a later setLastPosition or an application notification.
 */
#include "Source/media/OVLastPositionManager.h"

#include <algorithm>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Source/media/OVItemPlaybackStateManager.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/OVSharedDataStore.h"
#include "Source/core/OVSharedInstance.h"

namespace {

constexpr double kBatchInterval = 10.0;   // seconds from the first unsaved position to the write
constexpr float kFinishedMargin = 20.0f;  // a position this close to the end counts as finished

OVSharedInstance<OVLastPositionManager> gShared;

}  // namespace

std::shared_ptr<OVLastPositionManager> OVLastPositionManager::instance()
{
    return gShared.get([] {
        std::shared_ptr<OVLastPositionManager> made(new OVLastPositionManager());
        // Observing needs shared_from_this, which works only once a shared_ptr owns the object, so
        // it can't be done in the constructor.
        made->observeApplication();
        return made;
    });
}

void OVLastPositionManager::resetInstanceForTesting()
{
    gShared.take();
}

OVLastPositionManager::~OVLastPositionManager()
{
    for (auto token : observers_) fnd::NotificationCenter::defaultCenter().remove(token);
}

void OVLastPositionManager::observeApplication()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    // The handlers hold a weak pointer, so being registered doesn't keep the manager alive.
    std::weak_ptr<OVLastPositionManager> weak =
        std::static_pointer_cast<OVLastPositionManager>(shared_from_this());
    for (const char* name : {fnd::kApplicationWillResignActiveNotification, fnd::kApplicationDidEnterBackgroundNotification})
        observers_.push_back(center.observe(name, nullptr, [weak](const fnd::Notification&) {
            if (auto self = weak.lock()) self->sync();
        }));
    // The process ends right after this notice: the batch must be in the store before it does.
    observers_.push_back(center.observe(fnd::kApplicationWillTerminateNotification, nullptr,
                                        [weak](const fnd::Notification&) {
                                            if (auto self = weak.lock()) self->syncAndWait();
                                        }));
}

void OVLastPositionManager::setLastPosition(float seconds, const std::shared_ptr<Orvane_OVItem>& item)
{
    if (!item || !item->itemId()) return;
    positionCache_[*item->itemId()] = Entry{std::max(0.0f, seconds), item};
    const double now = fnd::Clock::now();
    // Only the first unsaved position starts the interval. With positions set at 0, 4 and 11 s,
    // the last call finds 11 > 10 and writes the batch, its own position included.
    if (!lastSetPositionDate_)
        lastSetPositionDate_ = now;
    else if (now - *lastSetPositionDate_ > kBatchInterval)
        sync();
}

float OVLastPositionManager::lastPositionForItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    if (!item) return 0;
    float position = 0;
    bool found = false;
    if (item->itemId()) {
        if (auto it = positionCache_.find(*item->itemId()); it != positionCache_.end()) {
            position = it->second.first;
            found = true;
        } else if (positionCacheBeingWritten_) {
            if (auto w = positionCacheBeingWritten_->find(*item->itemId()); w != positionCacheBeingWritten_->end()) {
                position = w->second.first;
                found = true;
            }
        }
    }
    if (!found) position = OVSharedDataManager::instance()->lastPositionForItem(item, nullptr);
    const OVValue* duration = item->mediaInfo() ? item->mediaInfo()->property(kOVPropertyDuration) : nullptr;
    // With a duration of 100 s, 80 is returned as it is and 81 gives 0. Items shorter than 20 s
    // give 0 for every position.
    if (duration && duration->isNumber() && position > float(duration->asDouble()) - kFinishedMargin) return 0;
    return position;
}

bool OVLastPositionManager::lastPosititonAvailableForItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    return lastPositionForItem(item) > 0;
}

void OVLastPositionManager::sync()
{
    if (positionCache_.empty()) return;
    auto batch = std::make_shared<const Cache>(std::move(positionCache_));
    // A moved-from map has unspecified content, so it is cleared explicitly.
    positionCache_.clear();
    // Set before the writes begin, so lookups still find these positions until the store has them.
    positionCacheBeingWritten_ = batch;
    lastSetPositionDate_.reset();
    // The callbacks share this counter, and the last one to finish notifies once for the whole
    // batch. It isn't atomic, so they must not run concurrently.
    auto remaining = std::make_shared<size_t>(batch->size());
    std::weak_ptr<OVLastPositionManager> weak = std::static_pointer_cast<OVLastPositionManager>(shared_from_this());
    auto manager = OVSharedDataManager::instance();
    for (const auto& [id, entry] : *batch) {
        manager->setLastPosition(entry.first, entry.second, [weak, batch, remaining] {
            if (--*remaining > 0) return;
            OVItemPlaybackStateManager::instance()->notifyChange();
            // A newer batch's copy stays.
            if (auto self = weak.lock(); self && self->positionCacheBeingWritten_ == batch)
                self->positionCacheBeingWritten_.reset();
        });
    }
}

void OVLastPositionManager::syncAndWait()
{
    // Even when nothing is cached and sync returns at once, the wait below still covers a batch
    // started earlier.
    sync();
    if (auto store = OVSharedDataManager::instance()->store()) store->waitForAsyncTransactions();
}
