#pragma once
// The media server's library methods over a folder on disk, and answers that misbehave on
// purpose.
//
// "listTopLevelItems" answers the root's folders; "loadItems" answers, per request
// {"itemId", "properties": {"ItemDetailsLoadPolicy", "LoadChildren", "ChildrenDetailsLoadPolicy"}},
// {"item", "children" (only for a folder asked with "LoadChildren"), "properties": {}}.
// Ids: "root"; "f-" (folder) or "v-" (video) and the first 16 hex digits of the SHA-1 of the
// path relative to the library (UTF-8). Items are raw JSON: folders and video files (by their
// extension), media info only with details policy 1. Symbolic links are not followed.

#include "Tests/Peers/MediaServer/MediaServer.h"

#include <json/value.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace peers {

class Library {
public:
    explicit Library(std::string rootDir);

    const std::string& rootDir() const { return rootDir_; }

    // The id of a relative path ("" is the root).
    static std::string itemIdForPath(const std::string& relativePath, bool folder);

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

private:
    struct Entry {
        std::string relativePath;
        bool folder = false;
    };
    std::optional<Entry> find(const std::string& itemId);
    void rescan();
    Json::Value itemJson(const Entry& entry, int detailsPolicy) const;
    Json::Value childrenOf(const std::string& relativePath, int detailsPolicy);

    std::string rootDir_;
    std::mutex mutex_;
    std::map<std::string, Entry> index_;  // id -> entry
};

// Installs "listTopLevelItems" and "loadItems" on the server, answered from `library`.
void installLibraryMethods(MediaServer& server, std::shared_ptr<Library> library);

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
