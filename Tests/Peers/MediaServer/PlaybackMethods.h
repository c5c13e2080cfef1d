#pragma once
// "initPlayback" and "closePlayback", and the conversion calls ("initConversion", "stopConversion",
// "reorderConversionQueue") answered with records made from each request. Conversions go to the server's one
// conversion queue, which publishes them on the manager state. Every request is kept so a test can read back
// what the client sent.

#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

class PlaybackMethods {
public:
    // Playbacks stream the HLS fixture in `hlsFolder` (relative to the media folder of `streams`).
    PlaybackMethods(MediaServer& server, std::shared_ptr<MediaStreams> streams, std::string hlsFolder,
                    Conversions& conversions);

    // Bytes a converted file is expected to have and has.
    static constexpr uint64_t kConvertedSize = 1 << 20;

    std::vector<std::string> openPlaybacks() const;
    // Target ids of the conversions not finished, the current one first.
    std::vector<std::string> conversionQueue() const;

private:
    JsonAnswer initPlayback(const Json::Value& params);
    JsonAnswer closePlayback(const Json::Value& params);
    JsonAnswer initConversion(const Json::Value& params);
    JsonAnswer stopConversion(const Json::Value& params);
    JsonAnswer reorderConversionQueue(const Json::Value& params);

    std::shared_ptr<MediaStreams> streams_;
    std::string hlsFolder_;
    mutable std::mutex mutex_;
    Conversions& conversions_;
    std::vector<std::string> open_;
    int nextConversion_ = 1;
};

}  // namespace peers
