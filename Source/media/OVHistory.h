#pragma once
// The user's history: the items played (with the folder path they were played from) and the
// folders visited (with the item last opened in each). Changes are told by
// "OVHistoryPlayedItemsDidChangeNotification" (object: the history). Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/Orvane_OVItem.h"

class OVHistoryItem;
class OVVisitedItem;

constexpr const char* OVHistoryPlayedItemsDidChangeNotification = "OVHistoryPlayedItemsDidChangeNotification";

class OVHistory : public fnd::Object {
public:
    // The singleton; on creation it registers for history entries that arrive from the server.
    static std::shared_ptr<OVHistory> history();
    // Forgets the singleton (tests).
    static void resetInstanceForTesting();
    ~OVHistory() override;
    const char* className() const override { return "OVHistory"; }

    // Newest first, at most count.
    std::vector<std::shared_ptr<OVHistoryItem>> lastPlayedItems(int64_t count);
    std::vector<std::shared_ptr<OVVisitedItem>> lastVisitedItems(int64_t count);
    // The path of the most recently visited folder; nullptr when there is none.
    std::shared_ptr<OVItemPath> lastVisitedItem();
    // Records a visit; the notification follows once it is written.
    void didVisitItem(const std::shared_ptr<OVItemPath>& path);
    // The item segment of the folder's stored visit, or nullptr.
    OVItemPath::Segment lastVisitedItemInFolder(const std::string& folderItemId);
    // The path with its item segment replaced by the folder's last visited item (removed when none).
    std::shared_ptr<OVItemPath> itemPathWithLastVisitedItem(const std::shared_ptr<OVItemPath>& path);
    void removeLastVisitedItem(const std::shared_ptr<OVVisitedItem>& item);
    // Records a played item; the notification follows once it is written.
    void didPlayItem(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVItemPath>& path);
    void removeLastPlayedItem(const std::shared_ptr<OVHistoryItem>& item);
    // Clear everything; no notification (the calling screen reloads itself).
    void removeLastPlayedItems();
    void removeLastVisitedItems();

    void postChange();

private:
    using DoneBlock = std::function<void()>;
    OVHistory() = default;
    DoneBlock postChangeWhenDone();
    int64_t notificationToken_ = 0;
};
