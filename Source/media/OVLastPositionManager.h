#pragma once
// A write-behind cache of playback positions. Positions are kept in memory and written to the shared data in
// batches: at the latest with the next position set more than 10 s after the first unsaved one, and whenever
// the application resigns, goes to the background or terminates. On termination the batch is in the store
// before the process goes on to exit. Main thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Object.h"
#include "Source/media/Orvane_OVItem.h"

class OVLastPositionManager : public fnd::Object {
public:
    // The singleton, made on first use; it observes the application's will-resign-active,
    // did-enter-background and will-terminate notifications.
    static std::shared_ptr<OVLastPositionManager> instance();
    // Forgets the singleton (tests).
    static void resetInstanceForTesting();
    ~OVLastPositionManager() override;
    const char* className() const override { return "OVLastPositionManager"; }

    // Caches the position (at least 0) under the item's id; a batch is written when the first unsaved position
    // is more than 10 s old.
    void setLastPosition(float seconds, const std::shared_ptr<Orvane_OVItem>& item);
    // The cached position, else the one being written, else the stored one; 0 when it lies within the last
    // 20 s of the item's duration (the item counts as finished).
    float lastPositionForItem(const std::shared_ptr<Orvane_OVItem>& item);
    bool lastPosititonAvailableForItem(const std::shared_ptr<Orvane_OVItem>& item);
    // Writes every cached position (asynchronously); the played-state service is told when the batch is in.
    void sync();
    // sync, then waits until the store has written the batch (the process is about to end).
    void syncAndWait();

private:
    OVLastPositionManager() = default;
    void observeApplication();

    using Entry = std::pair<float, std::shared_ptr<Orvane_OVItem>>;
    using Cache = std::map<std::string, Entry>;
    Cache positionCache_;
    std::shared_ptr<const Cache> positionCacheBeingWritten_;
    std::optional<double> lastSetPositionDate_;
    std::vector<fnd::NotificationCenter::Token> observers_;
};
