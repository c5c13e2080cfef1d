#pragma once
// The media server's conversion queue as far as downloads see it: entries move from the queue to
// the current conversion and on to the finished list, and every change is published on the
// manager state ("ConversionState.state", ".queue", ".finished", or one combined
// "ConversionState" value as older servers send it). Progress moves only when the test says so.
// A conversion's target is an item of "/itemDownload" that is not ready until its conversion
// finished; then it is served at its actual size.
//
// "getFileSizes" ({"itemIds": [...]}) answers, for each id it knows, {"fileSizeEstimated"} while
// the file is queued or converting and {"fileSizeActual"} once it is complete; unknown ids are
// left out.

#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include <json/value.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace peers {

class Conversions {
public:
    // Registers "getFileSizes" on the server.
    Conversions(MediaServer& server, ManagerStateControl& managerState, ItemDownloads& downloads);

    // Queues a conversion making `targetItemId`; the server expects `estimatedSize` bytes, the
    // file ends up with `actualSize`. With nothing converting it starts at once.
    void enqueue(const std::string& targetItemId, uint64_t estimatedSize, uint64_t actualSize);
    // Queues the conversion an "initConversion" call asked for (its params kept as the entry's
    // "initRequest"); answers the manager-state version that published it.
    int64_t enqueueRequest(const Json::Value& initRequest, const std::string& targetItemId,
                           const std::string& targetFileName, uint64_t estimatedSize, uint64_t actualSize);
    // "stopConversion": the entry leaves (a current one makes way for the next); false when unknown.
    bool remove(const std::string& targetItemId);
    // "reorderConversionQueue": the waiting entries take this order (unknown ids ignored); the
    // entries left out keep their place after the named ones.
    void reorder(const std::vector<std::string>& targetItemIds);
    // Target ids of the conversions not finished: the current one first, then the waiting ones.
    std::vector<std::string> unfinished() const;
    // The current conversion writes `bytes` more; progress = written / estimated (at most 1).
    void advance(uint64_t bytes);
    // Progress and bytes written of the current conversion exactly as given (any values).
    void setProgress(double progress, int64_t bytesWritten);
    // The current conversion is done: its file is ready, the next entry starts.
    void finishCurrent();
    // Publishes one combined "ConversionState" from now on (false: the three keys).
    void setCombinedForm(bool combined);

    // The "itemIds" of every "getFileSizes" call, in arrival order.
    std::vector<std::vector<std::string>> fileSizeRequests() const;

private:
    struct Entry {
        std::string targetItemId;
        uint64_t estimatedSize = 0;
        uint64_t actualSize = 0;
        std::string targetFileName;  // empty: "<target id>.mp4"
        Json::Value initRequest;     // null unless queued by "initConversion"
    };
    enum Key { kState = 1, kQueue = 2, kFinished = 4 };

    JsonAnswer getFileSizes(const JsonCall& call);
    int64_t enqueueEntry(Entry entry);
    void startNextLocked();
    // Publishes the keys (a mask of Key) as they stand at a new version (answered); the caller
    // holds the mutex.
    int64_t publishLocked(int keys);
    static Json::Value entryJson(const Entry& entry, bool finished);

    ManagerStateControl& managerState_;
    ItemDownloads& downloads_;
    mutable std::mutex mutex_;
    std::optional<Entry> current_;
    std::deque<Entry> queue_;
    std::vector<Entry> finished_;
    double progress_ = 0;
    int64_t bytesWritten_ = 0;
    bool combined_ = false;
    std::vector<std::vector<std::string>> requests_;
};

}  // namespace peers
