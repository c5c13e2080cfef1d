#pragma once
// The media server's "/itemDownload": the next ready item of the asking client's download queue,
// or, for a resumed transfer ("Range: bytes=K-" with an "If-Range" equal to an item's ETag), the
// rest of that item (206). Items are virtual: a seeded pseudo-random stream of a declared size,
// the seed taken from the id, so that large downloads need no file. The queue comes from the
// JSON method "updateDownloadQueue" ({"queuedItemIds": [...]}) or from the test.
//
// Failure modes on request, one-shot (in order) or until changed: the connection dropped after N
// body bytes, a status with an error body (404 "File Not Found", else "HTTP error <code>") that
// names the item it refuses in "X-DTR-ItemId" (or, refused before an item is chosen, none), a
// stall after N bytes (held on the gate "itemDownload.stall" until released or stop()), a rate
// limit, and duplicate bytes: the body is N filler bytes (0xEE), the item from byte N on, then
// the item's first N bytes, with "X-DTR-Duplicate-Bytes: N" (or any other header text), so that
// only a client that moves the last N bytes to the front gets the item. Every answer first passes
// the gate "itemDownload".
//
// "loadItems" answers the virtual items (a video with one H.264 stream unless their metadata is
// set otherwise) and "finishDownload" ({"itemId", "cancelled"}) is recorded.

#include "Tests/Peers/MediaServer/MediaServer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace peers {

struct DownloadMode {
    enum class Kind { Normal, DropAt, Status, Refused, NoItemHeader, StallAt, RateLimit, DuplicateBytes };
    Kind kind = Kind::Normal;
    int64_t value = 0;  // bytes, status or bytes per second
    std::string header;  // duplicate bytes: the header text when not the count
    bool namesItem = true;  // a sent item is named in "X-DTR-ItemId"

    static DownloadMode normal() { return {}; }
    static DownloadMode dropAt(int64_t bytes) { return {Kind::DropAt, bytes, {}}; }
    // The item is chosen as for a normal answer, then refused with the code; the answer names it
    // in "X-DTR-ItemId".
    static DownloadMode status(int code) { return {Kind::Status, code, {}}; }
    // Refused before any item is chosen (a busy server): the answer names no item.
    static DownloadMode refused(int code) { return {Kind::Refused, code, {}}; }
    // The item is sent whole, but the answer does not name it.
    static DownloadMode noItemHeader() { return {Kind::NoItemHeader, 0, {}}; }
    static DownloadMode stallAt(int64_t bytes) { return {Kind::StallAt, bytes, {}}; }
    // Any of these, but the answer does not name the item it sends.
    DownloadMode unnamed() const
    {
        DownloadMode m = *this;
        m.namesItem = false;
        return m;
    }
    static DownloadMode rateLimit(int64_t bytesPerSecond) { return {Kind::RateLimit, bytesPerSecond, {}}; }
    // n is clamped to [0, size] for the body; the header says `header` when given, else n.
    static DownloadMode duplicateBytes(int64_t n, std::string header = {})
    {
        return {Kind::DuplicateBytes, n, std::move(header)};
    }
};

// What "loadItems" says of a virtual item.
enum class ItemMetadata {
    Video,                 // media info with a video stream
    NoMediaInfo,           // "mediaInfo": null
    ParseErrorsNoVideo,    // parsing errors, no streams
    ParseErrorsWithVideo,  // parsing errors, but a video stream
    ItemNull,              // "item": null
    Error,                 // the call fails (-4)
};

struct FinishDownloadCall {
    std::string itemId;
    bool cancelled = false;
};

class ItemDownloads {
public:
    // Registers "/itemDownload", "updateDownloadQueue", "loadItems" and "finishDownload" on the
    // server (a library installed later takes "loadItems" over).
    explicit ItemDownloads(MediaServer& server);

    void addVirtualItem(const std::string& itemId, uint64_t size);
    void setMetadata(const std::string& itemId, ItemMetadata metadata);
    // The "finishDownload" calls so far, in order.
    std::vector<FinishDownloadCall> finishCalls() const
    {
        std::lock_guard lock(mutex_);
        return finishCalls_;
    }
    // The client's queue (its "clientId"), as "updateDownloadQueue" sets it.
    void setQueue(const std::string& clientId, std::vector<std::string> itemIds);
    std::vector<std::string> queue(const std::string& clientId) const
    {
        std::lock_guard lock(mutex_);
        auto it = queues_.find(clientId);
        return it == queues_.end() ? std::vector<std::string>{} : it->second;
    }
    // An item that is still converting is queued but not served.
    void setReady(const std::string& itemId, bool ready);

    // The item's bytes [offset, offset + length) and the SHA-256 of the whole item (lower hex,
    // computed with OpenSSL over the generated stream).
    static std::string virtualBytes(const std::string& itemId, uint64_t offset, size_t length);
    std::string sha256Hex(const std::string& itemId) const;
    // The quoted entity tag the item is served with.
    std::string etag(const std::string& itemId) const;

    // A stall closes the gate "itemDownload.stall".
    void setMode(DownloadMode mode);
    void queueMode(DownloadMode mode);

    // Body bytes written so far (every transfer) and the transfers answered.
    uint64_t bodyBytesSent() const { return sent_.load(); }
    int transfersStarted() const { return started_.load(); }
    // The most transfers that were ever sent at the same time.
    int maxConcurrentTransfers() const
    {
        std::lock_guard lock(mutex_);
        return maxConcurrent_;
    }

private:
    struct Item {
        uint64_t size = 0;
        bool ready = true;
        ItemMetadata metadata = ItemMetadata::Video;
    };
    void serve(Exchange& e);
    JsonAnswer loadItems(const Json::Value& params);
    DownloadMode takeMode();

    MediaServer& server_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Item> items_;
    std::map<std::string, std::vector<std::string>> queues_;
    std::set<std::string> sending_;
    DownloadMode mode_;
    std::deque<DownloadMode> modes_;
    std::vector<FinishDownloadCall> finishCalls_;
    std::atomic<uint64_t> sent_{0};
    std::atomic<int> started_{0};
    int maxConcurrent_ = 0;
};

}  // namespace peers
