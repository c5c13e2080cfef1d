#pragma once
// Whether an item is new, partly played or played, from its played mark and its stored last position, and the
// notification "OVItemPlaybackStateDidChangeNotification" (object: the manager) when that may have changed.
// Main thread.

#include <cstdint>
#include <memory>

#include "Platform/Foundation/Object.h"
#include "Source/media/Orvane_OVItem.h"

class OVHistoryItem;

constexpr const char* OVItemPlaybackStateDidChangeNotification = "OVItemPlaybackStateDidChangeNotification";

class OVItemPlaybackStateManager : public fnd::Object {
public:
    static constexpr int32_t kStateNew = 0;
    static constexpr int32_t kStatePartiallyPlayed = 1;
    static constexpr int32_t kStatePlayed = 2;

    // The singleton; on creation it registers for played marks and positions that arrive from the server.
    static std::shared_ptr<OVItemPlaybackStateManager> instance();
    static void resetInstanceForTesting();
    ~OVItemPlaybackStateManager() override;
    const char* className() const override { return "OVItemPlaybackStateManager"; }

    // 0 without a played mark; with one: 2 past 85 % of a known duration, 1 from 10 s on, else 0. The stored
    // position counts as stored (positions still in the write-behind cache are not seen).
    int32_t stateForItem(const std::shared_ptr<Orvane_OVItem>& item);
    // 2 for a history item without an item id.
    int32_t stateForHistoryItem(const OVHistoryItem& item);
    // The notification follows once the mark is written.
    void markItemAsNew(const std::shared_ptr<Orvane_OVItem>& item);
    void markItemAsPlayed(const std::shared_ptr<Orvane_OVItem>& item);
    // Posts the notification now.
    void notifyChange();

    // The rule alone: a played mark, the stored position and duration (0 when unknown).
    static int32_t stateFor(bool hasPlayedMark, float position, float duration);

private:
    OVItemPlaybackStateManager() = default;
    void registerForChanges();
    int64_t playbackToken_ = 0;
    int64_t positionToken_ = 0;
};
