#include "Source/media/OVItemPlaybackStateManager.h"

#include <mutex>

#include "Platform/Foundation/NotificationCenter.h"
#include "Source/media/OVHistoryItem.h"
#include "Source/media/OVSharedDataHooks.h"
#include "Source/media/OVSharedDataManager.h"

namespace {

constexpr double kPlayedFraction = 0.85;
constexpr float kPartiallyPlayedFrom = 10.0f;  // seconds

std::mutex gInstanceMutex;
std::shared_ptr<OVItemPlaybackStateManager> gInstance;

}  // namespace

std::shared_ptr<OVItemPlaybackStateManager> OVItemPlaybackStateManager::instance()
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    if (!gInstance) {
        gInstance.reset(new OVItemPlaybackStateManager());
        gInstance->registerForChanges();
    }
    return gInstance;
}

void OVItemPlaybackStateManager::resetInstanceForTesting()
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    gInstance.reset();
}

OVItemPlaybackStateManager::~OVItemPlaybackStateManager()
{
    if (playbackToken_) ovUnregisterSharedDataNotification(playbackToken_);
    if (positionToken_) ovUnregisterSharedDataNotification(positionToken_);
}

void OVItemPlaybackStateManager::registerForChanges()
{
    std::weak_ptr<OVItemPlaybackStateManager> weak =
        std::static_pointer_cast<OVItemPlaybackStateManager>(shared_from_this());
    auto notify = [weak] {
        if (auto self = weak.lock()) self->notifyChange();
    };
    playbackToken_ = ovRegisterPlaybackEntryChangeNotification(notify);
    positionToken_ = ovRegisterLastPosititonChangeNotification(notify);
}

int32_t OVItemPlaybackStateManager::stateFor(bool hasPlayedMark, float position, float duration)
{
    if (!hasPlayedMark) return kStateNew;
    if (duration > 0 && double(position) > kPlayedFraction * double(duration)) return kStatePlayed;
    if (position >= kPartiallyPlayedFrom) return kStatePartiallyPlayed;
    return kStateNew;
}

int32_t OVItemPlaybackStateManager::stateForItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    if (!item) return kStateNew;
    auto manager = OVSharedDataManager::instance();
    if (!manager->hasPlaybackEntryForItem(item)) return kStateNew;
    float duration = 0;
    const float position = manager->lastPositionForItem(item, &duration);
    return stateFor(true, position, duration);
}

int32_t OVItemPlaybackStateManager::stateForHistoryItem(const OVHistoryItem& historyItem)
{
    if (!historyItem.itemId()) return kStatePlayed;
    // A stand-in whose playback-state identifier is the history item's id.
    auto item = std::make_shared<Orvane_OVItem>();
    item->setOriginalResourceHash(historyItem.itemId());
    return stateForItem(item);
}

void OVItemPlaybackStateManager::markItemAsNew(const std::shared_ptr<Orvane_OVItem>& item)
{
    std::weak_ptr<OVItemPlaybackStateManager> weak =
        std::static_pointer_cast<OVItemPlaybackStateManager>(shared_from_this());
    OVSharedDataManager::instance()->removePlaybackEntryForItem(item, [weak] {
        if (auto self = weak.lock()) self->notifyChange();
    });
}

void OVItemPlaybackStateManager::markItemAsPlayed(const std::shared_ptr<Orvane_OVItem>& item)
{
    std::weak_ptr<OVItemPlaybackStateManager> weak =
        std::static_pointer_cast<OVItemPlaybackStateManager>(shared_from_this());
    OVSharedDataManager::instance()->addPlaybackEntryForItem(item, [weak] {
        if (auto self = weak.lock()) self->notifyChange();
    });
}

void OVItemPlaybackStateManager::notifyChange()
{
    fnd::NotificationCenter::defaultCenter().post(OVItemPlaybackStateDidChangeNotification, shared_from_this());
}
