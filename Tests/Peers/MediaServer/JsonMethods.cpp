/*
 * Turns a folder on disk into the JSON items of a media server and answers its library calls. A
 * walk of the folder builds an index from id to relative path; lookups by id go through it under
 * the mutex and walk again on a miss, while listings read the directory directly. Item JSON is
 * built from an index or directory entry, with media info from the probe added on request. The
 * install functions bind the library to a server and to its downloads, and the last functions
 * build replies whose server information or error is altered.
 */
#include "Tests/Peers/MediaServer/JsonMethods.h"

#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/Pictures.h"
#include "Tests/Peers/MediaServer/Snapshots.h"
#include "Tests/Peers/MediaServer/TlsIdentity.h"

#include <openssl/evp.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace peers {

namespace {

// The cast matters because std::tolower is undefined for negative values, which bytes of a UTF-8
// name become where char is signed.
std::string lower(std::string text)
{
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Cuts at the last dot and keeps it, so "Trip.Day1.MKV" gives ".mkv"; a name without a dot gives
// an empty string, which matches no format.
std::string extensionOf(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : lower(name.substr(dot));
}

struct Format {
    const char* extension;
    const char* mimeType;
    const char* shortDescription;
};

// Extensions must be written in lower case with their dot, because formatOf compares them exactly
// against the output of extensionOf. Adding a row also makes such files appear in the index and in
// listings.
const Format kFormats[] = {
    {".mp4", "video/quicktime", "MP4"},         {".m4v", "video/quicktime", "MP4"},
    {".mov", "video/quicktime", "MOV"},         {".m4a", "video/quicktime", "MP4"},
    {".mkv", "video/x-matroska", "MKV"},        {".avi", "video/x-msvideo", "AVI"},
    {".3gp", "application/x-3gp", "3GP"},       {".ts", "video/mp2t", "TS"},
    {".mpg", "video/mpeg", "MPEG"},             {".wmv", "video/x-ms-wmv", "WMV"},
    {".mpeg", "video/mpeg", "MPEG"},            {".webm", "video/webm", "WEBM"},
    {".m2ts", "video/mp2t", "TS"},              {".mts", "video/mp2t", "TS"},
    {".flv", "video/x-flv", "FLV"},
};

// The result points into the static table, so it stays valid and must not be freed; null means the
// name does not count as a video.
const Format* formatOf(const std::string& name)
{
    const std::string ext = extensionOf(name);
    for (const auto& f : kFormats)
        if (ext == f.extension) return &f;
    return nullptr;
}

// "Tue, 05 Mar 2013 17:04:09 GMT"
std::string httpDate(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buffer;
}

// A file that cannot be read by stat, for instance one deleted since it was indexed, gets time 0,
// which the item then shows as 1 January 1970.
std::time_t modificationTime(const fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mtime;
}

Json::Value timestamp(std::time_t t)
{
    Json::Value v(Json::objectValue);
    v["__type__"] = "timestamp";
    v["value"] = httpDate(t);
    return v;
}

Json::Value buffer(const std::string& bytes, const char* mimeType)
{
    Json::Value v(Json::objectValue);
    v["__type__"] = "buffer";
    v["value"] = base64Lines(bytes);
    v["mimeType"] = mimeType;
    return v;
}

// The number drawn on an item's pictures: from its id, so that pictures of different items differ.
int pictureNumber(const std::string& itemId)
{
    // Skips the two-character prefix and reads the next two hex digits: "v-3f..." gives 0x3f = 63,
    // and "v-ff..." gives 255 % 100 = 55. Those characters must be hex, since stoul throws
    // otherwise; the id "root" does not qualify, but mediaInfo is asked for videos alone.
    return itemId.size() >= 4 ? int(std::stoul(itemId.substr(2, 2), nullptr, 16) % 100) : 0;
}

std::string baseName(const std::string& relativePath)
{
    const auto slash = relativePath.rfind('/');
    return slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
}

}  // namespace

bool isVideoFileName(const std::string& name) { return formatOf(name) != nullptr; }

std::vector<ConvertedSubtitles> convertedSubtitles(const std::string& rootDir, const std::string& relativeFilePath)
{
    // At most three digits keeps std::stoi below from overflowing. "subtitles-3.eng.vtt" yields
    // index 3 and language "eng".
    static const std::regex pattern(R"(^subtitles-(\d{1,3})\.([a-z]{3})\.vtt$)");
    // Only the stem is used, so "shows/pilot.mp4" looks in "HLS/pilot", without its "shows" part.
    const std::string folder = "HLS/" + fs::path(relativeFilePath).stem().string();
    std::vector<ConvertedSubtitles> out;
    std::error_code ec;
    // With the error code overload a missing folder does not throw: the loop is skipped and the
    // list comes back empty.
    for (fs::directory_iterator it(fs::path(rootDir) / folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::smatch m;
        if (!std::regex_match(name, m, pattern) || !it->is_regular_file(ec)) continue;
        out.push_back({std::stoi(m[1].str()), m[2].str(), folder + "/" + name});
        // The cap counts matches in directory order, before the sort.
        if (out.size() >= 32) break;
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return out;
}

Library::Library(std::string rootDir) : rootDir_(std::move(rootDir)), probe_(std::make_shared<MediaProbe>())
{
    // Runs without the mutex, which is fine here because no other thread can hold the object
    // before its constructor ends.
    rescan();
}

std::shared_ptr<const ProbedFile> Library::describe(const std::string& itemId)
{
    // The lookup takes and releases the mutex by itself, so the probe can read the file without
    // blocking other lookups.
    auto relative = filePathOfItem(itemId);
    if (!relative) return nullptr;
    return probe_->describe(rootDir_ + "/" + *relative);
}

// Starts from the probe's description and adds what depends on the item: subtitle references and
// picture hashes. Without an image request the hashes are still set, but no picture bytes are
// included.
Json::Value Library::mediaInfo(const std::string& relativePath, const std::string& itemId,
                               const ImageRequest* images) const
{
    const fs::path path = fs::path(rootDir_) / relativePath;
    auto probed = probe_->describe(path.string());
    // A copy, since the probe's description is shared and const while the item's own properties
    // are added below.
    Json::Value info = probed->mediaInfo;
    for (auto& stream : info["streams"])
        if (stream["type"].asInt() == 4)
            stream["properties"]["SubtitleReference"] = itemId + ":" + stream["name"].asString();
    Json::Value& properties = info["properties"];
    std::error_code ec;
    // Only the existence of the file counts: "a.mp4.cover" beside "a.mp4" turns artwork on, and
    // its content is not read.
    const bool cover = fs::exists(fs::path(path.string() + ".cover"), ec);
    if (probed->hasVideo) {
        // A frame of the video itself, a third of the way in (at most 3 s), named by the file's content.
        const double at = std::min(3.0, probed->duration / 3);
        // Derived from the resource hash instead of the frame, so it needs no decoding and stays
        // the same whatever width is asked.
        properties["SnapshotHash"] = sha1HexOf(info["resourceHash"].asString() + ":snapshot");
        if (images) {
            const std::string frame =
                SnapshotMethod::frameOf(path.string(), at, std::clamp(images->maxWidth, 16, 640), "mjpeg");
            // If no frame could be taken, the hash stays but the picture is left out.
            if (!frame.empty()) properties["Snapshot"] = buffer(frame, "image/jpeg");
        }
    } else {
        // Nothing to take a picture from: a card with the item's number stands in.
        properties["SnapshotHash"] = sha1HexOf(syntheticJpeg(itemId, pictureNumber(itemId), 640, 360, 90));
        if (images) {
            // The height keeps 16:9 in integer arithmetic: a request for 320 gives 320 * 360 / 640
            // = 180. A width of 0 is raised to 16, and 1920 is lowered to 640. The hash above uses
            // a fixed size and quality, so it does not vary with the request.
            const int snapshotWidth = std::clamp(images->maxWidth, 16, 640);
            properties["Snapshot"] = buffer(syntheticJpeg(itemId, pictureNumber(itemId), snapshotWidth,
                                                          snapshotWidth * 360 / 640, images->quality),
                                            "image/jpeg");
        }
    }
    if (cover) {
        properties["ArtworkHash"] = sha1HexOf(syntheticJpeg(itemId + ":cover", pictureNumber(itemId), 300, 300, 90));
        if (images) {
            const int artworkWidth = std::clamp(images->maxWidth, 16, 300);
            properties["Artwork"] = buffer(syntheticJpeg(itemId + ":cover", pictureNumber(itemId), artworkWidth,
                                                         artworkWidth, images->quality),
                                           "image/jpeg");
        }
    }
    return info;
}

// The id depends on the path alone, so it survives a rescan, while a renamed or moved file gets a
// new one. pictureNumber relies on the prefix being two characters long.
std::string Library::itemIdForPath(const std::string& relativePath, bool folder)
{
    if (relativePath.empty()) return "root";
    return std::string(folder ? "f-" : "v-") + sha1Hex(relativePath).substr(0, 16);
}

// Callers other than the constructor must hold the mutex, as find does. The new index is built
// aside and moved in at the end; if the walk stops on an error, what was gathered so far still
// replaces the old index.
void Library::rescan()
{
    std::map<std::string, Entry> index;
    index["root"] = Entry{"", true};
    std::error_code ec;
    const fs::path root(rootDir_);
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        // This test has to come first, because is_directory and is_regular_file follow links and
        // would report the target.
        if (entry.is_symlink(ec)) {
            if (entry.is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        // The generic form separates with '/', which baseName and the hashed ids depend on.
        const std::string relative = fs::relative(entry.path(), root, ec).generic_string();
        if (ec || relative.empty()) continue;
        if (entry.is_directory(ec)) {
            index[itemIdForPath(relative, true)] = Entry{relative, true};
        } else if (entry.is_regular_file(ec) && isVideoFileName(entry.path().filename().string())) {
            index[itemIdForPath(relative, false)] = Entry{relative, false};
        }
    }
    index_ = std::move(index);
}

// Takes the mutex itself, and it is not recursive, so callers must not hold it. Returns a copy
// because a later rescan replaces the map. A hit is not checked against the disk, so a deleted
// file is still found until some miss triggers a rescan; each unknown id costs a full walk.
std::optional<Library::Entry> Library::find(const std::string& itemId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = index_.find(itemId);
    if (it == index_.end()) {
        rescan();  // the folder may have changed since
        it = index_.find(itemId);
        if (it == index_.end()) return std::nullopt;
    }
    return it->second;
}

// The source id is not checked here but when the copy is loaded. Adding the same copy id again
// replaces its source.
void Library::addCopy(const std::string& copyId, const std::string& sourceItemId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    copies_[copyId] = sourceItemId;
}

// Looks in the index alone, so an id registered through addCopy gives nullopt here.
std::optional<std::string> Library::filePathOfItem(const std::string& itemId)
{
    auto entry = find(itemId);
    if (!entry || entry->folder) return std::nullopt;
    return entry->relativePath;
}

Json::Value Library::itemJson(const Entry& entry, int detailsPolicy, const ImageRequest* images) const
{
    const fs::path path = entry.relativePath.empty() ? fs::path(rootDir_) : fs::path(rootDir_) / entry.relativePath;
    const std::string name = entry.relativePath.empty() ? std::string() : baseName(entry.relativePath);
    Json::Value item(Json::objectValue);
    item["itemId"] = itemIdForPath(entry.relativePath, entry.folder);
    item["itemClass"] = entry.folder ? "FileSystemLoader:Folder" : "FileSystemLoader:VideoFile";
    // Stored as explicit nulls so that the keys are present; loadItems fills in the original id
    // for a copy.
    item["originalItemId"] = Json::Value();
    item["originalResourceHash"] = Json::Value();
    Json::Value& properties = item["properties"];
    properties["Name"] = name;
    properties["NameSort"] = lower(name);
    properties["LastModified"] = timestamp(modificationTime(path));
    if (!entry.folder) {
        std::error_code ec;
        // On failure file_size returns the largest value of its type, hence the replacement by 0.
        const auto size = fs::file_size(path, ec);
        properties["Size"] = Json::UInt64(ec ? 0 : size);
    }
    item["mediaInfo"] = (!entry.folder && detailsPolicy == 1)
                            ? mediaInfo(entry.relativePath, item["itemId"].asString(), images)
                            : Json::Value();
    return item;
}

// Reads the directory itself rather than the index and needs no lock. A file added since the last
// walk is therefore listed at once, and find rescans when its id is first asked for. A directory
// that cannot be opened gives an empty array.
Json::Value Library::childrenOf(const std::string& relativePath, int detailsPolicy)
{
    std::vector<Entry> folders, videos;
    std::error_code ec;
    const fs::path dir = relativePath.empty() ? fs::path(rootDir_) : fs::path(rootDir_) / relativePath;
    for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        if (entry.is_symlink(ec)) continue;
        const std::string name = entry.path().filename().string();
        const std::string relative = relativePath.empty() ? name : relativePath + "/" + name;
        if (entry.is_directory(ec))
            folders.push_back(Entry{relative, true});
        else if (entry.is_regular_file(ec) && isVideoFileName(name))
            videos.push_back(Entry{relative, false});
    }
    // Entries of one group share the same parent path, so comparing paths compares names. The
    // comparison is by bytes: "B" sorts before "a".
    auto byName = [](const Entry& a, const Entry& b) { return a.relativePath < b.relativePath; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(videos.begin(), videos.end(), byName);
    Json::Value children(Json::arrayValue);
    for (const auto* group : {&folders, &videos})
        for (const Entry& e : *group) children.append(itemJson(e, detailsPolicy));
    return children;
}

std::optional<Json::Value> Library::item(const std::string& itemId, int detailsPolicy)
{
    auto entry = find(itemId);
    if (!entry) return std::nullopt;
    return itemJson(*entry, detailsPolicy);
}

std::optional<Json::Value> Library::children(const std::string& folderId, int detailsPolicy)
{
    auto entry = find(folderId);
    if (!entry || !entry->folder) return std::nullopt;
    return childrenOf(entry->relativePath, detailsPolicy);
}

// Details policy 0 keeps the probe out of it, and the filter depends on the exact class string
// that itemJson writes.
Json::Value Library::topLevelItems()
{
    Json::Value all = childrenOf("", 0);
    Json::Value folders(Json::arrayValue);
    for (const auto& item : all)
        if (item["itemClass"].asString() == "FileSystemLoader:Folder") folders.append(item);
    return folders;
}

// Answers requests in their order, and a malformed request or unknown id fails the whole call,
// dropping the answers already built.
JsonAnswer Library::loadItems(const Json::Value& params)
{
    if (!params.isArray()) return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    Json::Value result(Json::arrayValue);
    for (const auto& request : params) {
        if (!request.isObject() || !request["itemId"].isString())
            return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
        const Json::Value& properties = request["properties"];
        const Json::Value& policyValue = properties["ItemDetailsLoadPolicy"];
        const Json::Value& childrenPolicyValue = properties["ChildrenDetailsLoadPolicy"];
        const int policy = policyValue.isInt() ? policyValue.asInt() : 0;
        const int childrenPolicy = childrenPolicyValue.isInt() ? childrenPolicyValue.asInt() : 0;
        const bool loadChildren = properties["LoadChildren"].isBool() && properties["LoadChildren"].asBool();
        const std::string id = request["itemId"].asString();
        std::function<bool(const std::string&)> hold;
        bool itemNull = false;
        {
            // The hold is copied out and called without the mutex, because it may block for long
            // and other calls, including find, need the lock meanwhile. The null mode is read here
            // too, so changing it during a hold does not affect this request.
            std::lock_guard<std::mutex> lock(mutex_);
            hold = hold_;
            itemNull = itemNull_.count(id) > 0;
        }
        if (hold && !hold(id)) return JsonAnswer::close();  // the server stops
        // Looked up after the hold, so a file that appears while the load is held can still be
        // found.
        auto entry = find(id);
        std::optional<std::string> copyOf;
        if (!entry) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (auto it = copies_.find(id); it != copies_.end()) copyOf = it->second;
            }
            // The index has priority and copies are tried second. The lock above is released first
            // because find takes it again. A copy whose source is a folder or is gone counts as
            // not found.
            if (copyOf) entry = find(*copyOf);
            if (!entry || entry->folder) return JsonAnswer::error(kServerErrorItemNotFound, "Item not found");
        }
        // Quality is limited here (0 becomes 1, 250 becomes 100, absent becomes 90), whereas the
        // width is limited in mediaInfo. The request has an effect only with details policy 1 on a
        // video.
        std::optional<ImageRequest> images;
        if (properties["MaxImageWidth"].isNumeric())
            images = ImageRequest{properties["MaxImageWidth"].asInt(),
                                  properties["ImageCompressionQuality"].isNumeric()
                                      ? std::clamp(properties["ImageCompressionQuality"].asInt(), 1, 100)
                                      : 90};
        Json::Value answer(Json::objectValue);
        answer["item"] = itemNull ? Json::Value() : itemJson(*entry, policy, images ? &*images : nullptr);
        // The object test keeps a nulled item null, as assigning a member would turn it into an
        // object. Only these two ids change: subtitle references inside the media info keep the
        // source file's id.
        if (copyOf && answer["item"].isObject()) {
            answer["item"]["itemId"] = id;
            answer["item"]["originalItemId"] = *copyOf;
        }
        if (loadChildren && entry->folder) answer["children"] = childrenOf(entry->relativePath, childrenPolicy);
        answer["properties"] = Json::Value(Json::objectValue);
        result.append(answer);
    }
    return JsonAnswer::withResult(result);
}

void Library::setItemNull(const std::string& itemId, bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (on)
        itemNull_.insert(itemId);
    else
        itemNull_.erase(itemId);
}

// An empty function removes the hold. Requests that have already copied the old one still finish
// with it.
void Library::setHold(std::function<bool(const std::string& itemId)> hold)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = std::move(hold);
}

// Holding and cancelling both build the gate name here, so they meet at the same gate.
std::string loadItemsGate(const std::string& itemId) { return "loadItems:" + itemId; }

// The callback shares ownership of the library, keeping it alive as long as the callback exists.
// Ids of copies and folders name no file here.
void serveLibraryFiles(ItemDownloads& downloads, std::shared_ptr<Library> library)
{
    // Only ids the library lists name a file: a client's id never becomes a path of its own.
    downloads.setFileSource([library](const std::string& itemId) -> std::optional<std::string> {
        auto relative = library->filePathOfItem(itemId);
        if (!relative) return std::nullopt;
        return library->rootDir() + "/" + *relative;
    });
}

void installLibraryMethods(MediaServer& server, std::shared_ptr<Library> library)
{
    server.handleMethod("listTopLevelItems",
                        [library](const JsonCall&) { return JsonAnswer::withResult(library->topLevelItems()); });
    // A library has one hold, so installing it on a second server makes its loads wait at that
    // server's gates instead.
    library->setHold([&server](const std::string& itemId) { return server.gate(loadItemsGate(itemId)).pass(); });
    server.handleMethod("loadItems", [library](const JsonCall& call) { return library->loadItems(call.params); });
    // The id is not looked up, so cancelling an unknown id also releases a gate of that name and
    // gets a null result.
    server.handleMethod("cancelItemLoad", [&server](const JsonCall& call) {
        if (!call.params.isObject() || !call.params["itemId"].isString())
            return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
        server.gate(loadItemsGate(call.params["itemId"].asString())).release();
        return JsonAnswer::withResult(Json::Value());
    });
}

JsonAnswer answerAsServer(const std::string& serverId, Json::Value result)
{
    return answerWithServerInfo([serverId](Json::Value& info) { info["id"] = serverId; }, std::move(result));
}

// The edit works on the finished reply: a null value keeps the key, while removeMember takes it
// out altogether.
JsonAnswer answerWithoutServerInfo(Json::Value result, bool asNull)
{
    JsonAnswer answer = JsonAnswer::withResult(std::move(result));
    answer.editReply = [asNull](Json::Value& reply) {
        if (asNull)
            reply["serverInfo"] = Json::Value();
        else
            reply.removeMember("serverInfo");
    };
    return answer;
}

JsonAnswer answerWithServerInfo(std::function<void(Json::Value& serverInfo)> change, Json::Value result)
{
    JsonAnswer answer = JsonAnswer::withResult(std::move(result));
    // The callback receives a reference into the reply, so its changes land there directly.
    answer.editReply = [change = std::move(change)](Json::Value& reply) { change(reply["serverInfo"]); };
    return answer;
}

JsonAnswer answerErrorMessageOnly(const std::string& message) { return JsonAnswer::error(0, message); }

}  // namespace peers
