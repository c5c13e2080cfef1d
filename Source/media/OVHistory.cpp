#include "Source/media/OVHistory.h"

#include <mutex>

#include "Platform/Foundation/NotificationCenter.h"

std::shared_ptr<OVHistory> OVHistory::history()
{
    static std::mutex mutex;
    static std::shared_ptr<OVHistory> instance;
    std::lock_guard<std::mutex> lock(mutex);
    if (!instance) instance.reset(new OVHistory());
    return instance;
}

OVHistory::~OVHistory() = default;

void OVHistory::didVisitItem(const std::shared_ptr<OVItemPath>&) {}

void OVHistory::postChange()
{
    fnd::NotificationCenter::defaultCenter().post(OVHistoryPlayedItemsDidChangeNotification, shared_from_this());
}

void OVHistory::resetInstanceForTesting() {}
