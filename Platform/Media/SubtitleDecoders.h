#pragma once

#include "Platform/Media/PlayerEngine.h"

#include <functional>
#include <map>

namespace av {
namespace detail {

// The text and picture subtitles muxed with the item: their decoders, from packets to the
// engine's cues.
//
// Threads: the engine's thread alone, without the engine's mutex (taken to add the cues).
class SubtitleDecoders {
public:
    using Seconds = std::function<double(int64_t, AVRational)>;
    SubtitleDecoders(Engine& engine, AVFormatContext* ctx, std::map<int, AVCodecContext*> decoders, Seconds seconds)
        : e_(engine), ctx_(ctx), decoders_(std::move(decoders)), seconds_(std::move(seconds))
    {
    }
    ~SubtitleDecoders()
    {
        for (auto& [i, c] : decoders_) avcodec_free_context(&c);
    }
    SubtitleDecoders(const SubtitleDecoders&) = delete;
    SubtitleDecoders& operator=(const SubtitleDecoders&) = delete;

    bool decodes(int stream) const { return decoders_.count(stream) != 0; }
    // Decodes a packet of a subtitle stream into cues; false when its stream has no decoder.
    bool take(AVPacket* pkt);

private:
    Engine& e_;
    AVFormatContext* const ctx_;
    std::map<int, AVCodecContext*> decoders_;
    const Seconds seconds_;
};

}  // namespace detail
}  // namespace av
