/*
 * Works out an item's played state on request from two stored facts, the played mark and the last
 * position, and keeps no copy of either. Changes reach it from two shared-data registrations and
 * from the completions of the two mark methods, and all of them end in notifyChange. The
 * notification carries no state, so an observer has to ask for it again.
 */
#include "Source/media/OVItemPlaybackStateManager.h"


#include "Platform/Foundation/NotificationCenter.h"
#include "Source/media/OVHistoryItem.h"
#include "Source/media/OVSharedDataHooks.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/core/OVSharedInstance.h"

namespace {

constexpr double kPlayedFraction = 0.85;
constexpr float kPartiallyPlayedFrom = 10.0f;  // seconds

OVSharedInstance<OVItemPlaybackStateManager> gShared;

}  // namespace

std::shared_ptr<OVItemPlaybackStateManager> OVItemPlaybackStateManager::instance()
{
    return gShared.get([] {
        // The constructor is private, so make_shared cannot be used here. Registration is a
        // separate step because shared_from_this needs a shared_ptr that already owns the object.
        std::shared_ptr<OVItemPlaybackStateManager> made(new OVItemPlaybackStateManager());
        made->registerForChanges();
        return made;
    });
}

void OVItemPlaybackStateManager::resetInstanceForTesting()
{
    gShared.take();
}

OVItemPlaybackStateManager::~OVItemPlaybackStateManager()
{
    // A token of 0 means that registration never took place.
    if (playbackToken_) ovUnregisterSharedDataNotification(playbackToken_);
    if (positionToken_) ovUnregisterSharedDataNotification(positionToken_);
}

void OVItemPlaybackStateManager::registerForChanges()
{
    // The callbacks hold the manager weakly: a strong pointer in them would keep it alive, and the
    // destructor that unregisters them would not run.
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
    // With a duration of 100 s, position 80 is partially played and 90 is played. This test comes
    // before the 10 s one, so 9 s of a 10 s clip is played, while 8 s of it is still new. A
    // duration of 0 leaves the 10 s test to decide.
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
