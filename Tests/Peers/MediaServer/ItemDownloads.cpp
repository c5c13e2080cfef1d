/*
 * Answers /itemDownload with the next ready item of the client's queue, or resumes one by Range
 * and If-Range, and misbehaves in the way the current mode asks. The constructor registers the
 * handlers: updateDownloadQueue fills the queue that serve() reads, loadItems describes items and
 * finishDownload records what clients report. Items, queues and settings share mutex_; changed_
 * wakes transfers held for lack of a ready item, and sending_ keeps the queue from giving one item
 * to two connections. Items without a file are virtual: their bytes are computed from id and
 * version, so they come out the same each time.
 */
#include "Tests/Peers/MediaServer/ItemDownloads.h"

#include "Tests/Peers/MediaServer/Locked.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/URI.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

namespace peers {

namespace {

uint64_t seedOf(const std::string& id)
{
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : id) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// One SplitMix64 step. Each part of it can be undone, so different inputs give different outputs,
// and neighbouring ones come out looking unrelated.
uint64_t splitmix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The seed of a version's stream: version 0 keeps the id's own.
uint64_t versionSeed(const std::string& id, unsigned version)
{
    return version == 0 ? seedOf(id) : splitmix(seedOf(id) + version);
}

}  // namespace

std::optional<std::string> ItemDownloads::idOfEntityTag(const std::string& tag)
{
    std::string text = tag;
    if (text.rfind("W/", 0) == 0) text.erase(0, 2);
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    text = text.substr(1, text.size() - 2);
    // The last dash separates id and hash: the hash is hex and has none, while an id may.
    // W/"a-b-0123" gives a-b; a tag without quotes, or with an empty id, gives nothing.
    const size_t dash = text.rfind('-');
    if (dash == std::string::npos || dash == 0) return std::nullopt;
    return text.substr(0, dash);
}

std::string ItemDownloads::etagOf(const std::string& itemId, const Item& item, unsigned version)
{
    char hash[17];
    // Sixteen hex digits and the terminating zero fill the 17 bytes. The size goes into the hash,
    // so an item whose file is added again with another length gets another tag without a new
    // version.
    snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(splitmix(versionSeed(itemId, version) ^ item.size)));
    return "\"" + itemId + "-" + hash + "\"";
}

// The id adds less than 1,000,000 s (under 12 days) and each version one day, so version 2 is
// dated exactly two days after version 0. Whole seconds are used, as an HTTP date holds nothing
// finer.
std::string ItemDownloads::lastModifiedOf(const std::string& itemId, unsigned version)
{
    // Distinct per item and version, so that a date names one.
    const std::time_t at = 1796637600 + std::time_t(seedOf(itemId) % 1000000) + std::time_t(version) * 86400;
    return Poco::DateTimeFormatter::format(Poco::Timestamp::fromEpochTime(at), Poco::DateTimeFormat::HTTP_FORMAT);
}

ItemDownloads::ItemDownloads(MediaServer& server) : server_(server)
{
    // The handlers keep `this`, so the object must live for as long as the server may call them.
    server_.route("GET", "/itemDownload", [this](Exchange& e) { serve(e); });
    server_.handleMethod("updateDownloadQueue", [this](const JsonCall& call) {
        // The list replaces the client's whole queue, in its order; entries that are not strings
        // are skipped rather than refused. serve() finds the queue again by the clientId in the
        // download's query.
        std::vector<std::string> ids;
        for (const auto& id : call.params["queuedItemIds"])
            if (id.isString()) ids.push_back(id.asString());
        setQueue(call.clientInfo["clientId"].asString(), std::move(ids));
        return JsonAnswer::withResult(Json::Value());
    });
    server_.handleMethod("loadItems", [this](const JsonCall& call) { return loadItems(call.params); });
    server_.handleMethod("finishDownload", [this](const JsonCall& call) {
        if (!call.params.isObject() || !call.params["itemId"].isString() || !call.params["cancelled"].isBool())
            return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
        std::lock_guard lock(mutex_);
        finishCalls_.push_back({call.params["itemId"].asString(), call.params["cancelled"].asBool()});
        return JsonAnswer::withResult(Json::Value());
    });
}

void ItemDownloads::setMetadata(const std::string& itemId, ItemMetadata metadata)
{
    std::lock_guard lock(mutex_);
    // An unknown id gets an entry here, as in setListedSize(), setReady() and replaceItem(), and
    // so counts as known from then on.
    items_[itemId].metadata = metadata;
}

void ItemDownloads::setListedSize(const std::string& itemId, std::optional<uint64_t> size)
{
    std::lock_guard lock(mutex_);
    Item& item = items_[itemId];
    // No value leaves Size out of loadItems; a value is listed as it is, even when it differs from
    // the size sent.
    item.listsSize = size.has_value();
    item.listedSize = size;
}

JsonAnswer ItemDownloads::loadItems(const Json::Value& params)
{
    if (!params.isArray()) return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    Json::Value result(Json::arrayValue);
    for (const auto& request : params) {
        if (!request.isObject() || !request["itemId"].isString())
            return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
        const std::string id = request["itemId"].asString();
        Item item;
        {
            std::lock_guard lock(mutex_);
            auto it = items_.find(id);
            if (it == items_.end()) return JsonAnswer::error(kServerErrorItemNotFound, "Item not found");
            // A copy, so the rest of the round runs unlocked; etag() below takes mutex_ itself.
            item = it->second;
        }
        if (item.metadata == ItemMetadata::Error) return JsonAnswer::error(kServerErrorItemNotFound, "Item not found");
        Json::Value entry(Json::objectValue);
        entry["properties"] = Json::Value(Json::objectValue);
        if (item.metadata == ItemMetadata::ItemNull) {
            entry["item"] = Json::Value();
            result.append(entry);
            continue;
        }
        Json::Value json(Json::objectValue);
        json["itemId"] = id;
        json["itemClass"] = "FileSystemLoader:VideoFile";
        json["originalItemId"] = Json::Value();
        json["originalResourceHash"] = Json::Value();
        json["properties"]["Name"] = id + ".mp4";
        json["properties"]["NameSort"] = id + ".mp4";
        if (item.listsSize) json["properties"]["Size"] = Json::UInt64(item.listedSize.value_or(item.size));
        Json::Value info(Json::objectValue);
        info["mediaInfoType"] = 0;  // a video
        // The entity tag without its quotes, so that the listed hash and the download name the
        // same version.
        info["resourceHash"] = etag(id).substr(1, etag(id).size() - 2);
        info["properties"]["Duration"] = 10.0;
        info["properties"]["MimeType"] = "video/quicktime";
        info["streams"] = Json::Value(Json::arrayValue);
        info["errors"] = Json::Value();
        const bool errors =
            item.metadata == ItemMetadata::ParseErrorsNoVideo || item.metadata == ItemMetadata::ParseErrorsWithVideo;
        if (errors) info["errors"].append("Could not parse file");
        // Both parse-error kinds carry an error text, but only ParseErrorsNoVideo leaves the
        // stream list empty.
        if (item.metadata != ItemMetadata::ParseErrorsNoVideo) {
            Json::Value stream(Json::objectValue);
            stream["name"] = "0";
            stream["type"] = 1;
            stream["properties"]["MimeType"] = "video/x-h264";
            stream["properties"]["Width"] = 320;
            stream["properties"]["Height"] = 180;
            info["streams"].append(stream);
        }
        json["mediaInfo"] = item.metadata == ItemMetadata::NoMediaInfo ? Json::Value() : info;
        entry["item"] = json;
        result.append(entry);
    }
    return JsonAnswer::withResult(result);
}

void ItemDownloads::addVirtualItem(const std::string& itemId, uint64_t size)
{
    std::lock_guard lock(mutex_);
    // The whole entry is replaced, so an earlier item of this id loses its version, path and
    // listed size.
    items_[itemId] = Item{size, true, ItemMetadata::Video, 0, {}, true, std::nullopt};
    changed_.notify_all();
}

bool ItemDownloads::addFileItem(const std::string& itemId, const std::string& path, bool ready)
{
    std::lock_guard lock(mutex_);
    const bool added = addFileItemLocked(itemId, path, ready);
    changed_.notify_all();
    return added;
}

bool ItemDownloads::addFileItemLocked(const std::string& itemId, const std::string& path, bool ready)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Only size, readiness and path are set, so a known item keeps its version and metadata.
    Item& item = items_[itemId];
    item.size = uint64_t(st.st_size);
    item.ready = ready;
    item.path = path;
    return true;
}

// serve() calls the source with mutex_ held, so it must not call back into this object.
void ItemDownloads::setFileSource(FileSource source) { setLocked(mutex_, fileSource_, std::move(source)); }

void ItemDownloads::conversionDone(const std::string& itemId, uint64_t size)
{
    std::lock_guard lock(mutex_);
    auto it = items_.find(itemId);
    // An item with a file only becomes ready and `size` is ignored; anything else becomes a
    // virtual item of that size.
    if (it != items_.end() && !it->second.path.empty()) it->second.ready = true;
    else items_[itemId] = Item{size, true, ItemMetadata::Video, 0, {}, true, std::nullopt};
    changed_.notify_all();
}

std::string ItemDownloads::itemBytes(const std::string& itemId, const std::string& path, uint64_t offset,
                                     size_t length, unsigned version)
{
    if (path.empty()) return virtualBytes(itemId, offset, length, version);
    // A file that shrank meanwhile reads as zeros past its end, so the answer keeps its length.
    std::string out(length, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    size_t done = 0;
    // pread() may give less than asked, so it is repeated at the next position; an end or an error
    // leaves the rest as zeros.
    while (done < length) {
        const ssize_t n = ::pread(fd, out.data() + done, length - done, off_t(offset + done));
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return out;
}

void ItemDownloads::setQueue(const std::string& clientId, std::vector<std::string> itemIds)
{
    std::lock_guard lock(mutex_);
    queues_[clientId] = std::move(itemIds);
    changed_.notify_all();
}

void ItemDownloads::setReady(const std::string& itemId, bool ready)
{
    std::lock_guard lock(mutex_);
    items_[itemId].ready = ready;
    changed_.notify_all();
}

void ItemDownloads::forgetItem(const std::string& itemId)
{
    std::lock_guard lock(mutex_);
    items_.erase(itemId);
    changed_.notify_all();
}

void ItemDownloads::setRefusesUnknownItems(bool refuses) { setLocked(mutex_, refusesUnknown_, refuses); }

void ItemDownloads::replaceItem(const std::string& itemId)
{
    std::lock_guard lock(mutex_);
    // Changes the generated bytes, the entity tag and the date but not the size. A transfer under
    // way keeps the version it began with.
    ++items_[itemId].version;
}

unsigned ItemDownloads::version(const std::string& itemId) const
{
    std::lock_guard lock(mutex_);
    auto it = items_.find(itemId);
    return it == items_.end() ? 0 : it->second.version;
}

void ItemDownloads::setObserver(Observer observer) { setLocked(mutex_, observer_, std::move(observer)); }

void ItemDownloads::setValidators(DownloadValidators validators) { setLocked(mutex_, validators_, validators); }

void ItemDownloads::setHonoursIfRange(bool honours) { setLocked(mutex_, honoursIfRange_, honours); }

std::string ItemDownloads::virtualBytes(const std::string& itemId, uint64_t offset, size_t length, unsigned version)
{
    const uint64_t seed = versionSeed(itemId, version);
    std::string out(length, '\0');
    // The stream is made of 8-byte words, each hashed from its own index, so a range equals the
    // same part of the whole. Offset 10 begins in word 1 (10 / 8) at byte 2 (10 % 8), lowest byte
    // first.
    for (size_t i = 0; i < length;) {
        const uint64_t at = offset + i;
        const uint64_t word = splitmix(seed ^ (at / 8));
        for (uint64_t b = at % 8; b < 8 && i < length; ++b, ++i) out[i] = char(uint8_t(word >> (8 * b)));
    }
    return out;
}

std::string ItemDownloads::sha256Hex(const std::string& itemId) const
{
    // Size and version are copied under the lock and the hashing is done without it, so a long
    // item delays no transfer. An unknown id gives an empty string.
    uint64_t size;
    unsigned version;
    {
        std::lock_guard lock(mutex_);
        auto it = items_.find(itemId);
        if (it == items_.end()) return {};
        size = it->second.size;
        version = it->second.version;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    // Pieces of 1 MiB bound the memory: 2.5 MiB are hashed as 1, 1 and 0.5, and a size of 0 gives
    // the digest of no bytes.
    for (uint64_t at = 0; at < size; at += 1 << 20) {
        std::string piece = virtualBytes(itemId, at, size_t(std::min<uint64_t>(1 << 20, size - at)), version);
        EVP_DigestUpdate(ctx, piece.data(), piece.size());
    }
    unsigned char digest[32];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, digest, &n);
    EVP_MD_CTX_free(ctx);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string ItemDownloads::etag(const std::string& itemId) const
{
    std::lock_guard lock(mutex_);
    auto it = items_.find(itemId);
    const Item item = it == items_.end() ? Item{} : it->second;
    return etagOf(itemId, item, item.version);
}

std::string ItemDownloads::lastModified(const std::string& itemId) const
{
    std::lock_guard lock(mutex_);
    auto it = items_.find(itemId);
    return lastModifiedOf(itemId, it == items_.end() ? 0 : it->second.version);
}

void ItemDownloads::setMode(DownloadMode mode)
{
    // The gate is closed before the mode can be taken; the other way round a transfer could reach
    // an open gate and not stall.
    if (mode.kind == DownloadMode::Kind::StallAt) server_.gate("itemDownload.stall").close();
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

void ItemDownloads::queueMode(DownloadMode mode)
{
    if (mode.kind == DownloadMode::Kind::StallAt) server_.gate("itemDownload.stall").close();
    std::lock_guard lock(mutex_);
    modes_.push_back(mode);
}

DownloadMode ItemDownloads::takeMode()
{
    std::lock_guard lock(mutex_);
    // Queued modes are used up one per request, in order; mode_ applies when none is left.
    if (modes_.empty()) return mode_;
    DownloadMode m = modes_.front();
    modes_.pop_front();
    return m;
}

void ItemDownloads::serve(Exchange& e)
{
    if (!server_.gate("itemDownload").pass()) {
        e.closeConnection();
        return;
    }
    Json::Value clientInfo;
    std::string clientId;
    for (const auto& [k, v] : Poco::URI(e.request.getURI()).getQueryParameters()) {
        if (k == "userName" || k == "password") clientInfo[k] = v;
        if (k == "clientId") clientId = v;
    }
    if (!clientInfo.isMember("password")) clientInfo["password"] = Json::Value();
    if (!server_.credentialsAccepted(clientInfo)) {
        e.send(401, "text/plain", "HTTP error 401");
        return;
    }
    // Taken after the credentials check, so a 401 uses up no queued mode. A request that is later
    // held for an item has already taken its own.
    const DownloadMode mode = takeMode();
    auto refuse = [&e](int code) {
        e.send(code, "text/plain", code == 404 ? "File Not Found" : "HTTP error " + std::to_string(code));
    };
    // Refused answers before an item is chosen and names none; Status further down answers for a
    // chosen item and names it.
    if (mode.kind == DownloadMode::Kind::Refused) {
        refuse(int(mode.value));
        return;
    }

    // A resumed transfer names its item by a validator of the version it holds.
    std::string itemId, path;
    uint64_t size = 0, first = 0;
    unsigned version = 0;
    bool partial = false;
    DownloadValidators validators;
    {
        std::lock_guard lock(mutex_);
        validators = validators_;
    }
    // StrongTag sends a strong tag with a date, WeakTagWithoutDate a weak tag alone, and any other
    // kind a weak tag with a date.
    const bool weakTags = validators != DownloadValidators::StrongTag;
    const bool dates = validators != DownloadValidators::WeakTagWithoutDate;
    // The validator headers of an item's current version.
    auto setValidators = [&](const std::string& id, const Item& item) {
        const std::string tag = etagOf(id, item, item.version);
        e.response.set("ETag", weakTags ? "W/" + tag : tag);
        if (dates) e.response.set("Last-Modified", lastModifiedOf(id, item.version));
    };
    if (e.request.has("Range") && e.request.has("If-Range")) {
        // Only an open range such as bytes=500- is understood. At most 18 digits keep std::stoull
        // below from overflowing.
        static const std::regex re(R"(^bytes=(\d{1,18})-$)");
        std::smatch m;
        const std::string range = e.request.get("Range");
        const std::string tag = e.request.get("If-Range");
        std::lock_guard lock(mutex_);
        // A library file resumed after a restart of the server, before any queue named it again:
        // its id stands in the entity tag ("<id>-<hash>"), and only an id the library lists is
        // looked up.
        if (auto id = idOfEntityTag(tag); id && !items_.count(*id) && fileSource_)
            if (auto file = fileSource_(*id)) addFileItemLocked(*id, *file, true);
        // "If-Range" holds when it is the current strong tag or date; a server that ignores it
        // takes any tag or date the item ever had.
        auto names = [&](const std::string& id, const Item& item, unsigned v) {
            // A weak tag cannot satisfy If-Range when it is honoured, so with weak tags only the
            // date resumes a transfer.
            const std::string strong = etagOf(id, item, v);
            if (!honoursIfRange_) return tag == strong || tag == "W/" + strong || tag == lastModifiedOf(id, v);
            return v == item.version && ((!weakTags && tag == strong) || (dates && tag == lastModifiedOf(id, v)));
        };
        // When If-Range is ignored, older versions match as well, but the current one is sent: the
        // client then gets a 206 whose bytes belong to another version than the one it holds.
        for (const auto& [id, item] : items_) {
            bool named = false;
            for (unsigned v = 0; v <= item.version && !named; ++v) named = names(id, item, v);
            if (!named) continue;
            // The match is tested first, so std::stoull sees digits only. For 100 bytes, bytes=99-
            // sends the last one and bytes=100- gets 416.
            if (!std::regex_match(range, m, re) || std::stoull(m[1]) >= item.size) {
                e.response.set("X-DTR-ItemId", id);
                e.response.set("Content-Range", "bytes */" + std::to_string(item.size));
                setValidators(id, item);
                e.send(416, "text/plain", "HTTP error 416");
                return;
            }
            itemId = id;
            size = item.size;
            version = item.version;
            path = item.path;
            first = std::stoull(m[1]);
            partial = true;
            break;
        }
    }
    bool claimed = false;  // counted among the items being sent by the queue's choice below
    std::string unknown;   // a queued id that names nothing here, when such ids are refused
    // Also reached when If-Range named no item: the range is then dropped and a whole item from
    // the queue is sent with 200.
    if (itemId.empty()) {
        // The first ready item of the client's queue that no other connection is sending; none:
        // held until there is one.
        std::unique_lock lock(mutex_);
        while (itemId.empty() && unknown.empty()) {
            for (const auto& id : queues_[clientId]) {
                auto it = items_.find(id);
                if (it == items_.end() && fileSource_)
                    if (auto path = fileSource_(id); path && addFileItemLocked(id, *path, true)) it = items_.find(id);
                if (it == items_.end() && refusesUnknown_ && !sending_.count(id)) {
                    unknown = id;
                    break;
                }
                if (it != items_.end() && it->second.ready && !sending_.count(id)) {
                    itemId = id;
                    size = it->second.size;
                    version = it->second.version;
                    path = it->second.path;
                    // Claimed while the queue is looked at: two connections asking at once
                    // never both take the same item.
                    sending_.insert(id);
                    maxConcurrent_ = std::max(maxConcurrent_, int(sending_.size()));
                    claimed = true;
                    break;
                }
            }
            // setQueue(), setReady() and the like wake the wait at once; the 50 ms limit is there
            // to notice a server that stops.
            if (itemId.empty() && unknown.empty()) {
                if (!server_.isRunning()) return;
                changed_.wait_for(lock, std::chrono::milliseconds(50));
            }
        }
    }
    if (!unknown.empty()) {
        // Named, so that the client fails that item rather than waiting for it.
        e.response.set("X-DTR-ItemId", unknown);
        refuse(404);
        return;
    }
    if (mode.kind == DownloadMode::Kind::Status) {
        // The claim is given back and announced, as another connection may send the item now. A
        // resumed transfer has claimed nothing yet.
        if (claimed) {
            std::lock_guard lock(mutex_);
            sending_.erase(itemId);
            changed_.notify_all();
        }
        e.response.set("X-DTR-ItemId", itemId);
        refuse(int(mode.value));
        return;
    }
    if (!claimed) {
        std::lock_guard lock(mutex_);
        sending_.insert(itemId);
        maxConcurrent_ = std::max(maxConcurrent_, int(sending_.size()));
    }
    ++started_;
    // Released before the connection closes, so that a client's next transfer never finds this
    // one still counted.
    struct Release {
        ItemDownloads& d;
        std::string id;
        bool done = false;
        void now()
        {
            // Done once only: the destructor covers the exits, exceptions included, that do not
            // call it by hand.
            if (done) return;
            done = true;
            std::lock_guard lock(d.mutex_);
            d.sending_.erase(id);
            d.changed_.notify_all();
        }
        ~Release() { now(); }
    } release{*this, itemId};

    if (mode.kind != DownloadMode::Kind::NoItemHeader && mode.namesItem) e.response.set("X-DTR-ItemId", itemId);
    {
        std::lock_guard lock(mutex_);
        // A copy with the chosen version, so that the headers name the version being sent even if
        // replaceItem() came in between.
        Item item = items_[itemId];
        item.version = version;
        setValidators(itemId, item);
    }
    e.response.set("Accept-Ranges", "bytes");
    e.response.setContentType("video/mp4");
    // The end of what is sent: the item's, unless a short 206 stops before it.
    uint64_t stop = size;
    if (partial) {
        // first < size holds here, so the upper bound is at least 1. From 40 of 100 with value 10,
        // stop is 50 and Content-Range says bytes 40-49/100.
        if (mode.kind == DownloadMode::Kind::ShortPartial)
            stop = first + uint64_t(std::clamp<int64_t>(mode.value, 1, int64_t(size - first)));
        e.response.setStatus(Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT);
        e.response.set("Content-Range",
                       "bytes " + std::to_string(first) + "-" + std::to_string(stop - 1) + "/" + std::to_string(size));
    } else {
        e.response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
    }
    // Duplicate bytes (fresh transfers only): N filler bytes stand for the first N, which follow
    // the rest of the item.
    uint64_t duplicates = 0;
    if (mode.kind == DownloadMode::Kind::DuplicateBytes && !partial) {
        duplicates = uint64_t(std::clamp<int64_t>(mode.value, 0, int64_t(size)));
        e.response.set("X-DTR-Duplicate-Bytes", mode.header.empty() ? std::to_string(mode.value) : mode.header);
    }
    auto bodyBytes = [&](uint64_t at, size_t n) {
        if (duplicates == 0) return itemBytes(itemId, path, at, n, version);
        std::string bytes;
        bytes.reserve(n);
        // Three parts make the body. For 100 bytes with 10 duplicates, positions 0-9 are filler,
        // 10-99 the item's own, and 100-109 its bytes 0-9; a piece may cross from one part into
        // the next.
        for (uint64_t p = at; p < at + n;) {
            if (p < duplicates) {
                const uint64_t k = std::min<uint64_t>(duplicates, at + n) - p;
                bytes.append(size_t(k), char(0xEE));
                p += k;
            } else if (p < size) {
                const uint64_t k = std::min<uint64_t>(size, at + n) - p;
                bytes += itemBytes(itemId, path, p, size_t(k), version);
                p += k;
            } else {
                const uint64_t k = at + n - p;
                bytes += itemBytes(itemId, path, p - size, size_t(k), version);
                p += k;
            }
        }
        return bytes;
    };
    uint64_t end = partial ? stop : size + duplicates;
    // The lying answers of fresh transfers: what they announce, and where the body stops.
    std::optional<uint64_t> announced;
    // ShortLength announces just what it sends, which may be less than the item has.
    // AnnouncedLength may promise more than the item has: the body then goes on past its end, up
    // to kRunOnCap bytes.
    if (!partial && mode.kind == DownloadMode::Kind::ShortLength) {
        end = uint64_t(std::clamp<int64_t>(mode.value, 0, int64_t(size)));
        announced = end;
    } else if (!partial && mode.kind == DownloadMode::Kind::AnnouncedLength) {
        announced = uint64_t(std::max<int64_t>(0, mode.value));
        end = std::min<uint64_t>(*announced, DownloadMode::kRunOnCap);
    } else if (!partial && mode.kind == DownloadMode::Kind::EndlessChunked) {
        end = DownloadMode::kRunOnCap;
    }
    {
        // Copied, then called without mutex_, so the observer may use this object and does not
        // hold up other transfers.
        Observer observer;
        {
            std::lock_guard lock(mutex_);
            observer = observer_;
        }
        if (observer) {
            const std::string range = e.request.get("Range", "");
            observer(itemId + (partial ? " 206 from " + std::to_string(first) : std::string(" 200 whole")) +
                     (range.empty() ? std::string() : " (Range: " + range + ")"));
        }
    }
    // Chunked answers carry no length at all. A 206 always states one, whatever the mode.
    if (!partial && (mode.kind == DownloadMode::Kind::EndlessChunked || !mode.announcesSize))
        e.response.setChunkedTransferEncoding(true);
    else
        e.response.setContentLength64(announced ? *announced : end - first);
    std::ostream& out = e.response.send();
    uint64_t written = 0;
    // A rate limit is a link of that rate: pieces of at most 64 KiB, each sent (not held in the
    // stream's buffer) when the bytes before it have taken their time at the rate, so that the
    // client sees the body arrive as evenly as over a network of that speed.
    const bool paced = mode.kind == DownloadMode::Kind::RateLimit;
    // At 1,000,000 bytes a second a piece is 50,000 bytes, 50 ms of sending; above 1,310,720 the
    // 64 KiB limit applies, and below 20 a piece is one byte.
    const uint64_t piece = paced ? uint64_t(std::clamp<int64_t>(mode.value / 20, 1, 64 * 1024)) : 64 * 1024;
    const auto paceStart = std::chrono::steady_clock::now();
    for (uint64_t at = first; at < end && out.good();) {
        uint64_t n = std::min<uint64_t>(piece, end - at);
        // The last piece is cut so that exactly mode.value bytes go out, counted from the start of
        // this answer, not of the item: 100,000 is sent as 65,536 and 34,464.
        if ((mode.kind == DownloadMode::Kind::DropAt || mode.kind == DownloadMode::Kind::StallAt) &&
            written + n > uint64_t(mode.value))
            n = uint64_t(mode.value) - written;
        if (n > 0) {
            std::string bytes = bodyBytes(at, size_t(n));
            out.write(bytes.data(), std::streamsize(n));
            if (!out.good()) break;
            written += n;
            at += n;
            sent_ += n;
        }
        if ((mode.kind == DownloadMode::Kind::DropAt || mode.kind == DownloadMode::Kind::StallAt) &&
            written >= uint64_t(mode.value)) {
            // Flushed first, so that these bytes are on their way before the stall or the drop.
            // The gate's result does not matter, as the connection closes either way.
            out.flush();
            if (mode.kind == DownloadMode::Kind::StallAt) server_.gate("itemDownload.stall").pass();
            release.now();
            e.closeConnection();
            return;
        }
        if (paced) {
            out.flush();
            // The pause is reckoned from the start and the total written, 100,000 bytes at
            // 1,000,000 a second being due at 100 ms, so late wake-ups do not add up over the
            // pieces.
            std::this_thread::sleep_until(paceStart + std::chrono::nanoseconds(int64_t(double(written) * 1.0e9 /
                                                                                         double(std::max<int64_t>(1, mode.value)))));
        }
        // Checked after each piece, so a long body does not keep a stopping server waiting to its
        // end.
        if (!server_.isRunning()) {
            release.now();
            e.closeConnection();
            return;
        }
    }
    out.flush();
    release.now();
    // A short answer, or one that stopped before what it announced, leaves nothing more to say on
    // its connection.
    if (!partial && (mode.kind == DownloadMode::Kind::ShortLength || mode.kind == DownloadMode::Kind::AnnouncedLength))
        e.closeConnection();
}

}  // namespace peers
