#pragma once
// The media server's library methods over a folder on disk, and answers that misbehave on
// purpose.
//
// "listTopLevelItems" answers the root's folders; "loadItems" answers, per request
// {"itemId", "properties": {"ItemDetailsLoadPolicy", "LoadChildren", "ChildrenDetailsLoadPolicy",
// "MaxImageWidth", "ImageCompressionQuality"}},
// {"item", "children" (only for a folder asked with "LoadChildren"), "properties": {}}.
// Videos' media info describes the file as it is (MediaProbe: read on the first details asked, kept while
// the file is unchanged; a listing at policy 0 reads no file), with "SubtitleReference" "<itemId>:<stream
// name>" on its subtitle streams, "SnapshotHash" (and "ArtworkHash" when a file "<video>.cover" lies
// beside the video); the pictures themselves come only when "MaxImageWidth" is asked, at most that wide:
// "Snapshot" a frame of the video (a synthetic card for a file without pictures), "Artwork" a synthetic
// JPEG (see Pictures.h). "cancelItemLoad" {"itemId"} releases a held load of
// that id (the gate loadItemsGate(id) of the server).
// Ids: "root"; "f-" (folder) or "v-" (video) and the first 16 hex digits of the SHA-1 of the
// path relative to the library (UTF-8). Items are raw JSON: folders and video files (by their
// extension), media info only with details policy 1. Symbolic links are not followed.

#include "Tests/Peers/MediaServer/MediaProbe.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include <json/value.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace peers {
class ItemDownloads;
}

namespace peers {

class Library {
public:
    explicit Library(std::string rootDir);

    const std::string& rootDir() const { return rootDir_; }

    // The id of a relative path ("" is the root).
    static std::string itemIdForPath(const std::string& relativePath, bool folder);
    // The folder the server's conversions are said to land in ("conversionFolderId"): the library's
    // "Converted" folder at the top, by the id such a folder has (whether the library holds it or not).
    static std::string convertedFolderId() { return itemIdForPath("Converted", true); }

    // The item JSON of an id (details policy 0: no media info; 1: media info); nullopt for an
    // unknown id.
    std::optional<Json::Value> item(const std::string& itemId, int detailsPolicy);
    // The children of a folder, folders first, each group by name; nullopt for an unknown id or
    // a video.
    std::optional<Json::Value> children(const std::string& folderId, int detailsPolicy);
    // The folders at the top of the library.
    Json::Value topLevelItems();

    // The answer of one "loadItems" call's params (an array of requests).
    JsonAnswer loadItems(const Json::Value& params);

    // An item that is a copy of a file of the library under an id of its own (a conversion's
    // result): "loadItems" describes it as the file, with its own id and the file's as original.
    void addCopy(const std::string& copyId, const std::string& sourceItemId);
    // The relative path of the file (not a folder) an item id names; nullopt for any other id.
    std::optional<std::string> filePathOfItem(const std::string& itemId);
    // The description of the file an item id names (read now, or kept from before); null for any other id.
    std::shared_ptr<const ProbedFile> describe(const std::string& itemId);
    MediaProbe& probe() { return *probe_; }

    // Mode: the item of that id is answered as "item": null.
    void setItemNull(const std::string& itemId, bool on = true);
    // Called before each requested id is answered; false gives up (the server stops).
    void setHold(std::function<bool(const std::string& itemId)> hold);

    struct ImageRequest {
        int maxWidth = 0;
        int quality = 90;
    };

private:
    struct Entry {
        std::string relativePath;
        bool folder = false;
    };
    std::optional<Entry> find(const std::string& itemId);
    void rescan();
    Json::Value itemJson(const Entry& entry, int detailsPolicy, const ImageRequest* images = nullptr) const;
    Json::Value childrenOf(const std::string& relativePath, int detailsPolicy);
    Json::Value mediaInfo(const std::string& relativePath, const std::string& itemId, const ImageRequest* images) const;

    std::string rootDir_;
    std::shared_ptr<MediaProbe> probe_;
    std::mutex mutex_;
    std::map<std::string, Entry> index_;  // id -> entry
    std::set<std::string> itemNull_;
    std::function<bool(const std::string&)> hold_;
    std::map<std::string, std::string> copies_;
};

// A text subtitle stream of a library file that the server holds converted to WebVTT beside the
// file's HLS cut: "HLS/<file name without extension>/subtitles-<stream index>.<language code>.vtt".
// The item's media info lists it as a text stream with "SubtitleReference" "<itemId>:<index>",
// and a playback that asks for it may get its cues as a WebVTT rendition.
struct ConvertedSubtitles {
    int index = 0;
    std::string languageCode;  // three letters
    std::string relativePath;  // of the WebVTT file, below the library folder
};
// By stream index (at most 32, names that do not fit the pattern passed over).
std::vector<ConvertedSubtitles> convertedSubtitles(const std::string& rootDir, const std::string& relativeFilePath);

// The gate a "loadItems" of that id passes (close it to hold the answer; "cancelItemLoad" releases it).
std::string loadItemsGate(const std::string& itemId);

// Installs "listTopLevelItems", "loadItems" and "cancelItemLoad" on the server, answered from `library`
// (which then holds a reference to the server: keep the server alive while the library answers).
void installLibraryMethods(MediaServer& server, std::shared_ptr<Library> library);

// "/itemDownload" serves the library's files: an id of the library's that a client queues is
// answered with the bytes of the file it names.
void serveLibraryFiles(ItemDownloads& downloads, std::shared_ptr<Library> library);

// A file name counts as a video by its extension (".mp4", ".m4v", ".mov", ".mkv", ".avi", ...).
bool isVideoFileName(const std::string& name);

// Answers that misbehave on purpose, for one method or as its mode.
// A normal answer whose "serverInfo" names another server.
JsonAnswer answerAsServer(const std::string& serverId, Json::Value result = Json::Value());
// A normal answer without "serverInfo" (or, with `asNull`, with "serverInfo": null).
JsonAnswer answerWithoutServerInfo(Json::Value result = Json::Value(), bool asNull = false);
// A normal answer whose server information is changed by `change` first.
JsonAnswer answerWithServerInfo(std::function<void(Json::Value& serverInfo)> change, Json::Value result = Json::Value());
// "errorCode" 0 with an "errorMessage".
JsonAnswer answerErrorMessageOnly(const std::string& message);

}  // namespace peers
