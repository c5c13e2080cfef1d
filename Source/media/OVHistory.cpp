/*
 * Thin front to the shared data manager: it keeps no entries itself, so reads go to the manager's
 * store and writes are handed on to it. Additions announce the change from a completion block,
 * single removals announce it directly after the manager call, and clearing everything announces
 * nothing. Visits and plays share one notification, so an observer cannot tell from its name which
 * list changed.
 */
#include "Source/media/OVHistory.h"


#include "Platform/Foundation/NotificationCenter.h"
#include "Source/media/OVHistoryItem.h"
#include "Source/media/OVSharedDataHooks.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/OVVisitedItem.h"
#include "Source/core/OVSharedInstance.h"

namespace {
OVSharedInstance<OVHistory> gShared;
}  // namespace

std::shared_ptr<OVHistory> OVHistory::history()
{
    return gShared.get([] {
        // Plain new because the constructor is private, out of reach of std::make_shared.
        std::shared_ptr<OVHistory> made(new OVHistory());
        // The registration holds the history weakly; a strong capture would keep it alive and its
        // destructor, which unregisters, would not run.
        std::weak_ptr<OVHistory> weak = made;
        made->notificationToken_ = ovRegisterHistoryChangeNotification([weak] {
            if (auto self = weak.lock()) self->postChange();
        });
        return made;
    });
}

void OVHistory::resetInstanceForTesting()
{
    gShared.take();
}

OVHistory::~OVHistory()
{
    // Zero means that no registration was made.
    if (notificationToken_) ovUnregisterSharedDataNotification(notificationToken_);
}

OVHistory::DoneBlock OVHistory::postChangeWhenDone()
{
    // Needs an owning shared_ptr. A write that finishes after the history is gone then posts
    // nothing.
    std::weak_ptr<OVHistory> weak = std::static_pointer_cast<OVHistory>(shared_from_this());
    return [weak] {
        if (auto self = weak.lock()) self->postChange();
    };
}

void OVHistory::postChange()
{
    fnd::NotificationCenter::defaultCenter().post(OVHistoryPlayedItemsDidChangeNotification, shared_from_this());
}

std::vector<std::shared_ptr<OVHistoryItem>> OVHistory::lastPlayedItems(int64_t count)
{
    return OVSharedDataManager::instance()->lastHistoryEntries(int32_t(count)).value_or(
        std::vector<std::shared_ptr<OVHistoryItem>>{});
}

std::vector<std::shared_ptr<OVVisitedItem>> OVHistory::lastVisitedItems(int64_t count)
{
    return OVSharedDataManager::instance()->lastVisitedItemEntries(int32_t(count)).value_or(
        std::vector<std::shared_ptr<OVVisitedItem>>{});
}

std::shared_ptr<OVItemPath> OVHistory::lastVisitedItem()
{
    auto last = lastVisitedItems(1);
    // The result can also be null when the newest entry has a null path.
    return last.empty() ? nullptr : last.front()->path();
}

void OVHistory::didVisitItem(const std::shared_ptr<OVItemPath>& path)
{
    if (!path) return;
    OVSharedDataManager::instance()->addVisitedItemEntryForPath(path, postChangeWhenDone());
}

OVItemPath::Segment OVHistory::lastVisitedItemInFolder(const std::string& folderItemId)
{
    auto path = OVSharedDataManager::instance()->itemPathForVisitedItemEntryFolder(folderItemId);
    return path ? path->itemSegment() : nullptr;
}

std::shared_ptr<OVItemPath> OVHistory::itemPathWithLastVisitedItem(const std::shared_ptr<OVItemPath>& path)
{
    if (!path) return nullptr;
    auto folder = path->lastFolderSegment();
    // A missing folder segment or id gives a null item, so the path returned loses its item
    // segment rather than keeping the old one.
    auto item = folder && folder->itemId() ? lastVisitedItemInFolder(*folder->itemId()) : nullptr;
    return path->itemPathByReplacingItemSegment(item);
}

void OVHistory::removeLastVisitedItem(const std::shared_ptr<OVVisitedItem>& item)
{
    if (!item) return;
    // No completion block is passed here, hence the direct post below.
    OVSharedDataManager::instance()->removeVisitedItemEntryForItem(*item);
    postChange();
}

void OVHistory::didPlayItem(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVItemPath>& path)
{
    OVSharedDataManager::instance()->addHistoryEntryForItem(item, path, postChangeWhenDone());
}

void OVHistory::removeLastPlayedItem(const std::shared_ptr<OVHistoryItem>& item)
{
    if (!item) return;
    OVSharedDataManager::instance()->removeHistoryEntryForItem(*item);
    postChange();
}

void OVHistory::removeLastPlayedItems() { OVSharedDataManager::instance()->removeAllHistoryEntries(); }

void OVHistory::removeLastVisitedItems() { OVSharedDataManager::instance()->removeAllVisitedItemEntries(); }
