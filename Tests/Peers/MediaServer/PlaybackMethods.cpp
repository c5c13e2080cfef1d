#include "Tests/Peers/MediaServer/PlaybackMethods.h"

#include "Tests/Peers/MediaServer/JsonMethods.h"

#include <openssl/evp.h>

#include <algorithm>

namespace peers {

namespace {

std::string base64(const std::vector<uint8_t>& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), int(bytes.size()));
    out.resize(size_t(std::max(n, 0)));
    return out;
}

bool textMember(const Json::Value& params, const char* key)
{
    return params.isObject() && params[key].isString();
}

}  // namespace

PlaybackMethods::PlaybackMethods(MediaServer& server, std::shared_ptr<MediaStreams> streams, std::string hlsFolder)
    : streams_(std::move(streams)), hlsFolder_(std::move(hlsFolder))
{
    server.handleMethod("initPlayback", [this](const JsonCall& call) { return initPlayback(call.params); });
    server.handleMethod("closePlayback", [this](const JsonCall& call) { return closePlayback(call.params); });
    server.handleMethod("initConversion", [this](const JsonCall& call) { return initConversion(call.params); });
    server.handleMethod("stopConversion", [this](const JsonCall& call) { return stopConversion(call.params); });
    server.handleMethod("reorderConversionQueue",
                        [this](const JsonCall& call) { return reorderConversionQueue(call.params); });
}

JsonAnswer PlaybackMethods::initPlayback(const Json::Value& params)
{
    if (!textMember(params, "itemId")) return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    const bool encrypted = params["encrypted"].asBool();
    MediaStreams::Playback playback = streams_->initPlayback(hlsFolder_, encrypted);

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
        open_.push_back(playback.playbackId);
    }
    for (const auto& id : closing) streams_->closePlayback(id);

    Json::Value result(Json::objectValue);
    result["playbackId"] = playback.playbackId;
    result["playbackURL"] = "/hls/" + playback.playbackId + "/index.m3u8";
    result["encryptionKeyPath"] = encrypted ? Json::Value(playback.encryptionKeyPath) : Json::Value();
    result["encryptionKey"] = encrypted ? Json::Value(base64(playback.key)) : Json::Value();
    result["segmentLength"] = 2.0;
    Json::Value pattern(Json::objectValue);
    pattern["mainContent"] = "/simple/" + playback.playbackId + "/main.mkv?t=${TIME}";
    if (params["subtitleReference"].isString())
        pattern["subtitles"] = "/simple/" + playback.playbackId + "/sub.vtt?t=${TIME}";
    result["simplePlayback"]["regularURLPattern"] = pattern;
    return JsonAnswer::withResult(result);
}

JsonAnswer PlaybackMethods::closePlayback(const Json::Value& params)
{
    if (!textMember(params, "playbackId")) return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    const std::string id = params["playbackId"].asString();
    {
        std::lock_guard lock(mutex_);
        std::erase(open_, id);
    }
    streams_->closePlayback(id);
    return JsonAnswer::withResult("");
}

JsonAnswer PlaybackMethods::initConversion(const Json::Value& params)
{
    if (!textMember(params, "itemId")) return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    std::lock_guard lock(mutex_);
    const std::string target = "c-" + std::to_string(nextConversion_++);
    queue_.push_back(target);
    Json::Value result(Json::objectValue);
    result["targetItemId"] = target;
    result["targetFileName"] = params["itemId"].asString() + ".mp4";
    result["managerStateVersion"] = Json::Int64(nextStateVersion_++);
    return JsonAnswer::withResult(result);
}

JsonAnswer PlaybackMethods::stopConversion(const Json::Value& params)
{
    if (!params.isObject() || !params["keep"].isBool()) return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    if (params["targetItemId"].isString()) {
        std::lock_guard lock(mutex_);
        std::erase(queue_, params["targetItemId"].asString());
    }
    return JsonAnswer::withResult(Json::Value());
}

JsonAnswer PlaybackMethods::reorderConversionQueue(const Json::Value& params)
{
    if (!params.isObject() || !params["targetItemIds"].isArray())
        return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    std::lock_guard lock(mutex_);
    std::vector<std::string> ordered;
    for (const auto& id : params["targetItemIds"])
        if (id.isString() && std::find(queue_.begin(), queue_.end(), id.asString()) != queue_.end())
            ordered.push_back(id.asString());
    for (const auto& id : queue_)  // entries the client left out keep their place after the named ones
        if (std::find(ordered.begin(), ordered.end(), id) == ordered.end()) ordered.push_back(id);
    queue_ = std::move(ordered);
    return JsonAnswer::withResult(Json::Value());
}

std::vector<std::string> PlaybackMethods::openPlaybacks() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

std::vector<std::string> PlaybackMethods::conversionQueue() const
{
    std::lock_guard lock(mutex_);
    return queue_;
}

}  // namespace peers
