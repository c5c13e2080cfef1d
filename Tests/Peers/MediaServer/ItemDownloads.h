#pragma once
// The media server's "/itemDownload": the next ready item of the asking client's download queue,
// or, for a resumed transfer ("Range: bytes=K-" with an "If-Range" that names the item's current
// version), the rest of that item: 206 "bytes K-(L-1)/L", or, when K is not below the item's
// length L, 416 "bytes */L" with the item's validators (the partial file is already whole).
// "If-Range" is compared as HTTP says: the strong entity tag, or the Last-Modified date; a weak
// tag never matches. A range whose "If-Range" does not match is a fresh generic request (200
// with the whole next item). Items are virtual: a seeded pseudo-random stream of a declared
// size, the seed taken from the id and the item's version, so that large downloads need no
// file; replacing an item gives it a new version of the same size (other bytes, entity tag and
// date). The queue comes from the JSON method "updateDownloadQueue" ({"queuedItemIds": [...]})
// or from the test. A resume names any file of the library by its validator, whether a queue has
// named it since the server started or not, so that a transfer continues after a restart.
//
// Validators on request: strong entity tags (the default), weak ones with or without a
// Last-Modified date. A server that ignores "If-Range" answers a range that names any version of
// an item, past ones included, with its current version.
//
// Failure modes on request, one-shot (in order) or until changed: the connection dropped after N
// body bytes, a status with an error body (404 "File Not Found", else "HTTP error <code>") that
// names the item it refuses in "X-DTR-ItemId" (or, refused before an item is chosen, none), a
// stall after N bytes (held on the gate "itemDownload.stall" until released or stop()), a rate
// limit (the body paced evenly, as over a link of that speed), a resumed transfer's 206 that carries only the next N bytes of the item (its
// Content-Range saying so: a well-formed answer that does not complete the file), and duplicate
// bytes: the body is N filler bytes (0xEE), the item from byte N on, then
// the item's first N bytes, with "X-DTR-Duplicate-Bytes: N" (or any other header text), so that
// only a client that moves the last N bytes to the front gets the item. Every answer first passes
// the gate "itemDownload".
//
// A fresh transfer's answer may also say no size at all (a chunked body of the item), with any of
// the modes above.
//
// Lying answers (fresh transfers): a Content-Length shorter than the item with only that many
// bytes sent before the connection closes (a well-formed answer of part of the file); a
// Content-Length far beyond the item (1 PiB, say) with the item and then more bytes; and a chunked
// body that never ends. A body that runs on stops when the client goes away, the server stops, or
// kRunOnCap bytes were sent.
//
// "loadItems" answers the virtual items (a video with one H.264 stream unless their metadata is
// set otherwise) and "finishDownload" ({"itemId", "cancelled"}) is recorded.

#include "Tests/Peers/MediaServer/MediaServer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace peers {

struct DownloadMode {
    enum class Kind {
        Normal,
        DropAt,
        Status,
        Refused,
        NoItemHeader,
        StallAt,
        RateLimit,
        DuplicateBytes,
        ShortPartial,
        ShortLength,
        AnnouncedLength,
        EndlessChunked
    };
    // The most a body that runs on sends.
    static constexpr uint64_t kRunOnCap = uint64_t(1) << 30;
    Kind kind = Kind::Normal;
    int64_t value = 0;  // bytes, status or bytes per second
    std::string header;  // duplicate bytes: the header text when not the count
    bool namesItem = true;  // a sent item is named in "X-DTR-ItemId"
    bool announcesSize = true;  // a fresh transfer's 200 carries a Content-Length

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
    // Any of these, but a fresh transfer's 200 says no size: its body is chunked (as a server
    // sends a file whose length it does not know up front). Resumed transfers keep their ranges.
    DownloadMode sizeless() const
    {
        DownloadMode m = *this;
        m.announcesSize = false;
        return m;
    }
    static DownloadMode rateLimit(int64_t bytesPerSecond) { return {Kind::RateLimit, bytesPerSecond, {}}; }
    // A resumed transfer gets a 206 of the next n bytes only (fresh transfers: normal).
    static DownloadMode shortPartial(int64_t n) { return {Kind::ShortPartial, n, {}}; }
    // A fresh transfer's 200 announces and sends the item's first n bytes only (n clamped to
    // [0, size]), then the connection closes.
    static DownloadMode shortLength(int64_t n) { return {Kind::ShortLength, n, {}}; }
    // A fresh transfer's 200 announces n bytes and sends the item, then other bytes until the body
    // stops (see kRunOnCap).
    static DownloadMode announcedLength(int64_t n) { return {Kind::AnnouncedLength, n, {}}; }
    // A fresh transfer's 200 is chunked: the item, then other bytes until the body stops.
    static DownloadMode endlessChunked() { return {Kind::EndlessChunked, 0, {}}; }
    // n is clamped to [0, size] for the body; the header says `header` when given, else n.
    static DownloadMode duplicateBytes(int64_t n, std::string header = {})
    {
        return {Kind::DuplicateBytes, n, std::move(header)};
    }
};

// The validators the items are served with.
enum class DownloadValidators {
    StrongTag,          // ETag "\"<id>-<hash>\"" and Last-Modified
    WeakTag,            // ETag W/"<id>-<hash>" and Last-Modified
    WeakTagWithoutDate  // ETag W/"<id>-<hash>" only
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
    // An item served with the bytes of a real file (its size read now); false when the path
    // names no regular file. Not ready: queued but held until a conversion marks it done.
    bool addFileItem(const std::string& itemId, const std::string& path, bool ready = true);
    // Where the ids of a client's queue that are no item yet are looked up: a path to a regular
    // file makes the id a file item (a library's files, so that a program serves what it lists).
    // The source is asked with the downloads' lock held: it must not call back.
    using FileSource = std::function<std::optional<std::string>(const std::string& itemId)>;
    void setFileSource(FileSource source);
    // A conversion made the item: a file item becomes ready as it is, any other id a virtual
    // item of that size.
    void conversionDone(const std::string& itemId, uint64_t size);
    void setMetadata(const std::string& itemId, ItemMetadata metadata);
    // What "loadItems" says of the item's "Size": the item's size unless set; nullopt leaves it out.
    void setListedSize(const std::string& itemId, std::optional<uint64_t> size);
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
    // The item is gone (its conversion was stopped and its file deleted): no longer served.
    void forgetItem(const std::string& itemId);
    // On (as a real server does): an id of the client's queue that names nothing the server has
    // or makes (no item, no file of the library, no conversion: one stopped on the server, or
    // forgotten) is answered 404 "File Not Found" with the id in "X-DTR-ItemId", instead of a
    // transfer held until it appears. Off (the default): held, so that a test may add it later.
    void setRefusesUnknownItems(bool refuses);

    // A new version of the item: the same size, other bytes, entity tag and date.
    void replaceItem(const std::string& itemId);
    unsigned version(const std::string& itemId) const;

    // The bytes [offset, offset + length) of a version of the item, and the SHA-256 of the whole
    // item's current version (lower hex, computed with OpenSSL over the generated stream).
    static std::string virtualBytes(const std::string& itemId, uint64_t offset, size_t length, unsigned version = 0);
    std::string sha256Hex(const std::string& itemId) const;
    // The quoted strong entity tag and the Last-Modified date of the item's current version.
    std::string etag(const std::string& itemId) const;
    std::string lastModified(const std::string& itemId) const;

    // Told of every transfer as it starts to send: "<id> 206 from <offset> (Range: ...)" or
    // "<id> 200 whole"; called on the transfer's thread, without the downloads' lock.
    using Observer = std::function<void(const std::string& line)>;
    void setObserver(Observer observer);

    void setValidators(DownloadValidators validators);
    // False: a range is answered from the current version whenever its "If-Range" names any
    // version of an item.
    void setHonoursIfRange(bool honours);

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
        unsigned version = 0;
        std::string path;  // empty: virtual bytes
        bool listsSize = true;
        std::optional<uint64_t> listedSize;  // unset: the size
    };
    // The bytes [offset, offset + length) of an item as served: its file's, or virtual ones.
    static std::string itemBytes(const std::string& itemId, const std::string& path, uint64_t offset, size_t length,
                                 unsigned version);
    // The caller holds the mutex.
    bool addFileItemLocked(const std::string& itemId, const std::string& path, bool ready);
    static std::string etagOf(const std::string& itemId, const Item& item, unsigned version);
    // The item id an entity tag of ours names ("<id>-<hash>", quoted, weak or strong), if any.
    static std::optional<std::string> idOfEntityTag(const std::string& tag);
    static std::string lastModifiedOf(const std::string& itemId, unsigned version);
    void serve(Exchange& e);
    JsonAnswer loadItems(const Json::Value& params);
    DownloadMode takeMode();

    MediaServer& server_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Item> items_;
    FileSource fileSource_;
    Observer observer_;
    std::map<std::string, std::vector<std::string>> queues_;
    std::set<std::string> sending_;
    DownloadMode mode_;
    std::deque<DownloadMode> modes_;
    DownloadValidators validators_ = DownloadValidators::StrongTag;
    bool honoursIfRange_ = true;
    bool refusesUnknown_ = false;
    std::vector<FinishDownloadCall> finishCalls_;
    std::atomic<uint64_t> sent_{0};
    std::atomic<int> started_{0};
    int maxConcurrent_ = 0;
};

}  // namespace peers
