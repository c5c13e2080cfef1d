/*
 * Answers the JSON calls that map items, open and close playbacks, and queue conversions. Each
 * handler checks its parameters, updates the bookkeeping under mutex_, and leaves the serving of
 * bytes to MediaStreams and the conversion queue to Conversions. The id lists and counters here
 * record what clients hold open, and tests read them through the accessors. The lock is released
 * before calls into the streams, the library or the queue, so a slow one does not block the other
 * methods.
 */
#include "Tests/Peers/MediaServer/PlaybackMethods.h"

#include "Tests/Peers/MediaServer/Locked.h"

#include "Tests/Peers/MediaServer/JsonMethods.h"

#include <sys/stat.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>

namespace peers {

namespace {

// EVP_EncodeBlock also writes a terminating NUL, hence the extra byte, and returns the length
// without it. A 16-byte key needs a buffer of 25 and ends up as 24 characters.
std::string base64(const std::vector<uint8_t>& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), int(bytes.size()));
    out.resize(size_t(std::max(n, 0)));
    return out;
}

// Checks for an object first because jsoncpp does not allow a member lookup by name on arrays or
// plain values. Handlers call this before they read any other member of params.
bool textMember(const Json::Value& params, const char* key)
{
    return params.isObject() && params[key].isString();
}

// The converted cues of the text subtitle stream a playback asks for, when they may stay soft:
// "subtitleReference" "<itemId>:<stream index>" of the played item with "allowSoftSubtitles", and
// the stream held converted beside the item's HLS (convertedSubtitles). Empty when there is none:
// no subtitles, burnt-in ones (not drawn by this server), or a stream without converted cues.
std::string softSubtitlesFile(const Json::Value& params, const std::shared_ptr<Library>& library)
{
    if (!library || !textMember(params, "subtitleReference") || !params["allowSoftSubtitles"].isBool() ||
        !params["allowSoftSubtitles"].asBool())
        return {};
    // At most three digits keep std::stoi within range, and the item named before the colon must
    // be the one being played.
    static const std::regex reference(R"(^([A-Za-z0-9-]{1,64}):(\d{1,3})$)");
    const std::string text = params["subtitleReference"].asString();
    std::smatch m;
    if (!std::regex_match(text, m, reference) || m[1].str() != params["itemId"].asString()) return {};
    auto path = library->filePathOfItem(m[1].str());
    if (!path) return {};
    const int index = std::stoi(m[2].str());
    for (const auto& s : convertedSubtitles(library->rootDir(), *path))
        if (s.index == index) return s.relativePath;
    return {};
}

// A stream's name as its number ("2" -> 2); -1 for anything else.
int streamNumber(const Json::Value& name)
{
    static const std::regex digits(R"(^\d{1,4}$)");
    if (!name.isString() || !std::regex_match(name.asString(), digits)) return -1;
    return std::stoi(name.asString());
}

}  // namespace

// The handlers capture a bare this, so the object has to live for as long as the server may still
// call them.
PlaybackMethods::PlaybackMethods(MediaServer& server, std::shared_ptr<MediaStreams> streams, std::string hlsFolder,
                                 Conversions& conversions)
    : streams_(std::move(streams)), hlsFolder_(std::move(hlsFolder)), conversions_(conversions), server_(server)
{
    server.handleMethod("mapItem", [this](const JsonCall& call) { return mapItem(call.params); });
    server.handleMethod("unmapItem", [this](const JsonCall& call) { return unmapItem(call.params); });
    server.handleMethod("prepareSegment", [this](const JsonCall& call) { return prepareSegment(call.params); });
    server.handleMethod("initPlayback", [this](const JsonCall& call) { return initPlayback(call.params); });
    server.handleMethod("closePlayback", [this](const JsonCall& call) { return closePlayback(call.params); });
    server.handleMethod("initConversion", [this](const JsonCall& call) { return initConversion(call.params); });
    server.handleMethod("stopConversion", [this](const JsonCall& call) { return stopConversion(call.params); });
    server.handleMethod("reorderConversionQueue",
                        [this](const JsonCall& call) { return reorderConversionQueue(call.params); });
}

// Handlers copy the shared pointer under the lock and work on the copy, so a call already running
// finishes with the library it started with.
void PlaybackMethods::setLibrary(std::shared_ptr<Library> library) { setLocked(mutex_, library_, std::move(library)); }

void PlaybackMethods::setClosePlaybackText(std::string text) { setLocked(mutex_, closeText_, std::move(text)); }

void PlaybackMethods::setAlwaysEncrypt(bool always) { setLocked(mutex_, alwaysEncrypt_, always); }

void PlaybackMethods::setPrepareSegmentNeverAnswers(bool never)
{
    std::lock_guard lock(mutex_);
    prepareNever_ = never;
    // Closed under the same lock that guards the flag, so a prepareSegment call that sees the flag
    // set finds the gate already closed. Switching the mode off affects later calls only; the gate
    // is not opened here.
    if (never) server_.gate("prepareSegment:never").close();
}

std::vector<std::string> PlaybackMethods::mappedIds() const { return lockedCopy(mutex_, mapped_); }

JsonAnswer PlaybackMethods::mapItem(const Json::Value& params)
{
    if (!textMember(params, "itemId")) return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    std::shared_ptr<Library> library;
    {
        std::lock_guard lock(mutex_);
        library = library_;
    }
    auto path = library ? library->filePathOfItem(params["itemId"].asString()) : std::nullopt;
    if (!path) return JsonAnswer::error(kServerErrorItemNotFound, "Item not found");
    std::string id;
    {
        std::lock_guard lock(mutex_);
        id = "m-" + std::to_string(nextMapped_++);
        mapped_.push_back(id);
    }
    // The id is returned only after the streams know it, so the client can fetch it as soon as it
    // has the answer.
    streams_->mapItem(id, *path);
    return JsonAnswer::withResult(id);
}

// An id that is not in the list is not refused: the erase finds nothing, and the answer is a null
// result either way.
JsonAnswer PlaybackMethods::unmapItem(const Json::Value& params)
{
    if (!textMember(params, "mappedId")) return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    const std::string id = params["mappedId"].asString();
    {
        std::lock_guard lock(mutex_);
        std::erase(mapped_, id);
    }
    streams_->unmapItem(id);
    return JsonAnswer::withResult(Json::Value());
}

JsonAnswer PlaybackMethods::prepareSegment(const Json::Value& params)
{
    if (!textMember(params, "playbackId") || !params["time"].isNumeric())
        return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    bool never = false;
    {
        // The flag is copied out so that the wait at the gate happens without mutex_; holding it
        // there would block every other method that needs the lock.
        std::lock_guard lock(mutex_);
        never = prepareNever_;
    }
    if (never) {
        server_.gate("prepareSegment:never").pass();  // returns only when the server stops
        return JsonAnswer::close();
    }
    // A converted playback starts converting at that time now, unless it gets there soon anyway.
    streams_->converter()->prepare(params["playbackId"].asString(), params["time"].asDouble());
    return JsonAnswer::withResult(Json::Value());
}

// Picks one of three sources: the fixed folder when no library is set, a prepared cut when the
// library has one, and otherwise a conversion on demand. Afterwards it closes the playbacks the
// client dropped and describes the new one.
JsonAnswer PlaybackMethods::initPlayback(const Json::Value& params)
{
    if (!textMember(params, "itemId")) return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    bool encrypted = params["encrypted"].isBool() && params["encrypted"].asBool();
    std::string folder = hlsFolder_;
    std::shared_ptr<Library> library;
    {
        std::lock_guard lock(mutex_);
        library = library_;
        encrypted = encrypted || alwaysEncrypt_;
    }
    std::optional<std::string> path;
    bool prepared = false;
    if (library) {
        path = library->filePathOfItem(params["itemId"].asString());
        if (!path) return JsonAnswer::error(kServerErrorItemNotFound, "Item not found");
        // Only the file's stem counts, not its folder: "Films/one.mkv" looks for
        // "HLS/one/index.m3u8".
        std::string name = std::filesystem::path(*path).stem().string();
        // A cut made beforehand beside the library ("HLS/<name>") is played as it is.
        if (std::filesystem::exists(std::filesystem::path(library->rootDir()) / "HLS" / name / "index.m3u8")) {
            folder = "HLS/" + name;
            prepared = true;
        }
    }
    MediaStreams::Playback playback;
    bool soft = false;
    if (library && !prepared) {
        // Any other file of the library is converted now, with the sound and subtitles asked for.
        HlsConverter::Request request;
        request.source = library->rootDir() + "/" + *path;
        request.probed = library->probe().describe(request.source);
        // An unreadable file that is also gone from the disk is reported as a missing item; one
        // that exists is reported as not convertible, with the probe's reason.
        if (!request.probed->readable)
            return request.probed->size == 0 && !std::filesystem::exists(request.source)
                       ? JsonAnswer::error(kServerErrorItemNotFound, "Item not found")
                       : JsonAnswer::error(kServerErrorCannotConvert, request.probed->error);
        request.audioIndex = streamNumber(params["audioStreamName"]);
        const std::string itemId = params["itemId"].asString();
        if (textMember(params, "subtitleReference")) {
            const std::string reference = params["subtitleReference"].asString();
            // The size test demands at least one character after the colon. For item "v-ab", the
            // reference "v-ab:3" gives stream 3, while a reference to another item leaves the
            // request's default index.
            if (reference.size() > itemId.size() + 1 && reference.compare(0, itemId.size() + 1, itemId + ":") == 0)
                request.subtitleIndex = streamNumber(Json::Value(reference.substr(itemId.size() + 1)));
        }
        // Burning in is the default: only an explicit true for allowSoftSubtitles turns it off.
        // Surround sound and deinterlacing work the other way and need an explicit true to be on.
        request.burnIn = !(params["allowSoftSubtitles"].isBool() && params["allowSoftSubtitles"].asBool());
        request.surround = params["allowSurroundSound"].isBool() && params["allowSurroundSound"].asBool();
        request.deinterlace = params["forceDeinterlacing"].isBool() && params["forceDeinterlacing"].asBool();
        std::string why;
        playback = streams_->initConvertedPlayback(request, encrypted, &why);
        // Returns before open_ is touched, so a failed conversion leaves the client's earlier
        // playbacks running.
        if (playback.playbackId.empty()) return JsonAnswer::error(kServerErrorCannotConvert, why);
        soft = !streams_->converter()->subtitlesFile(playback.playbackId).empty();
    } else {
        const std::string subtitles = softSubtitlesFile(params, library);
        soft = !subtitles.empty();
        playback = streams_->initPlayback(folder, encrypted, subtitles);
    }

    // Every open playback the client no longer names is closed.
    std::vector<std::string> keep;
    if (params["keepPlaybackIds"].isArray())
        for (const auto& id : params["keepPlaybackIds"])
            if (id.isString()) keep.push_back(id.asString());
    std::vector<std::string> closing;
    {
        std::lock_guard lock(mutex_);
        for (const auto& id : open_)
            if (std::find(keep.begin(), keep.end(), id) == keep.end()) closing.push_back(id);
        std::erase_if(open_, [&](const std::string& id) {
            return std::find(closing.begin(), closing.end(), id) != closing.end();
        });
        // Added after the sweep, so the new playback cannot close itself. With pb1 and pb2 open
        // and pb2 kept, pb1 is closed and the list becomes pb2, pb3.
        open_.push_back(playback.playbackId);
    }
    for (const auto& id : closing) streams_->closePlayback(id);

    Json::Value result(Json::objectValue);
    result["playbackId"] = playback.playbackId;
    // Soft subtitles come as a rendition of a master playlist over the media playlist.
    result["playbackURL"] = "/hls/" + playback.playbackId + (soft ? "/master.m3u8" : "/index.m3u8");
    // Both key members are always present and are null for a clear playback.
    result["encryptionKeyPath"] = encrypted ? Json::Value(playback.encryptionKeyPath) : Json::Value();
    result["encryptionKey"] = encrypted ? Json::Value(base64(playback.key)) : Json::Value();
    result["segmentLength"] = 2.0;
    Json::Value pattern(Json::objectValue);
    // "${TIME}" is sent literally, as a placeholder for the start time in the URL.
    pattern["mainContent"] = "/simple/" + playback.playbackId + "/main.mkv?t=${TIME}";
    // Depends only on a reference having been sent, not on whether the subtitles turned out soft.
    if (params["subtitleReference"].isString())
        pattern["subtitles"] = "/simple/" + playback.playbackId + "/sub.vtt?t=${TIME}";
    result["simplePlayback"]["regularURLPattern"] = pattern;
    return JsonAnswer::withResult(result);
}

// The id leaves the list before the streams close it. The lock is then taken a second time,
// because closeText_ can be changed by another thread.
JsonAnswer PlaybackMethods::closePlayback(const Json::Value& params)
{
    if (!textMember(params, "playbackId")) return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    const std::string id = params["playbackId"].asString();
    {
        std::lock_guard lock(mutex_);
        std::erase(open_, id);
    }
    streams_->closePlayback(id);
    std::lock_guard lock(mutex_);
    return JsonAnswer::withResult(closeText_);
}

// Starts with an invented name and size, which stay in use when there is no library, the item is
// unknown to it, or the file cannot be added. An unknown item is therefore still queued rather
// than refused.
JsonAnswer PlaybackMethods::initConversion(const Json::Value& params)
{
    if (!textMember(params, "itemId")) return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    std::string target;
    {
        std::lock_guard lock(mutex_);
        target = "c-" + std::to_string(nextConversion_++);
    }
    std::string fileName = params["itemId"].asString() + ".mp4";
    uint64_t size = kConvertedSize;
    // A file of the library "converts" into a copy of itself: the finished target serves the
    // source's bytes under the source's name.
    std::shared_ptr<Library> library;
    {
        std::lock_guard lock(mutex_);
        library = library_;
    }
    if (library)
        if (auto relative = library->filePathOfItem(params["itemId"].asString())) {
            const std::string path = library->rootDir() + "/" + *relative;
            // The last argument says whether the target is already finished; a new conversion is
            // not, whereas adoptKeptConversions passes the kept state.
            if (conversions_.downloads().addFileItem(target, path, false)) {
                library->addCopy(target, params["itemId"].asString());
                struct stat st {};
                if (::stat(path.c_str(), &st) == 0) size = uint64_t(st.st_size);
                const auto slash = relative->rfind('/');
                fileName = slash == std::string::npos ? *relative : relative->substr(slash + 1);
            }
        }
    Json::Value result(Json::objectValue);
    result["targetItemId"] = target;
    result["targetFileName"] = fileName;
    // Queued last, so the target's file and library copy are already registered when the request
    // enters the queue.
    result["managerStateVersion"] = Json::Int64(conversions_.enqueueRequest(params, target, fileName, size, size));
    return JsonAnswer::withResult(result);
}

// Registers again the files behind conversions that the queue already knows. The library must be
// set before this call: without one no source can be found, and each of these conversions is
// forgotten.
void PlaybackMethods::adoptKeptConversions()
{
    std::shared_ptr<Library> library;
    {
        std::lock_guard lock(mutex_);
        library = library_;
    }
    for (const auto& kept : conversions_.known()) {
        // "c-<n>": the next target is numbered after it.
        if (kept.targetItemId.rfind("c-", 0) == 0) {
            const std::string digits = kept.targetItemId.substr(2);
            // Fewer than nine digits always fit an int. After "c-7" the next number is at least 8,
            // and a later "c-3" does not lower it. This happens before the source is looked up, so
            // a conversion that is then forgotten still uses up its number.
            if (!digits.empty() && digits.size() < 9 && digits.find_first_not_of("0123456789") == std::string::npos) {
                std::lock_guard lock(mutex_);
                nextConversion_ = std::max(nextConversion_, std::stoi(digits) + 1);
            }
        }
        const std::string source = kept.initRequest["itemId"].isString() ? kept.initRequest["itemId"].asString() : "";
        auto relative = library && !source.empty() ? library->filePathOfItem(source) : std::nullopt;
        // The order matters: relative is dereferenced only once it is known to hold a path.
        if (!relative ||
            !conversions_.downloads().addFileItem(kept.targetItemId, library->rootDir() + "/" + *relative, kept.finished)) {
            conversions_.forget(kept.targetItemId);
            continue;
        }
        library->addCopy(kept.targetItemId, source);
    }
}

JsonAnswer PlaybackMethods::stopConversion(const Json::Value& params)
{
    return conversions_.answerStop(params);
}

JsonAnswer PlaybackMethods::reorderConversionQueue(const Json::Value& params)
{
    return conversions_.answerReorder(params);
}

// A copy in the order of opening, without the playbacks closed by the client or dropped by a later
// initPlayback.
std::vector<std::string> PlaybackMethods::openPlaybacks() const { return lockedCopy(mutex_, open_); }

std::vector<std::string> PlaybackMethods::conversionQueue() const
{
    return conversions_.unfinished();
}

}  // namespace peers
