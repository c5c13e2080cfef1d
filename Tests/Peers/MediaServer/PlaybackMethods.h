#pragma once
// "mapItem", "unmapItem", "initPlayback", "closePlayback" and "prepareSegment", and the conversion calls ("initConversion", "stopConversion",
// "reorderConversionQueue") answered with records made from each request. Conversions go to the server's one
// conversion queue, which publishes them on the manager state. Every request is kept so a test can read back
// what the client sent.

#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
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

    // Items named by "mapItem" and "initPlayback" are looked up here: a mapped id streams the
    // item's file, a playback the item's own HLS fixture ("HLS/<file name without extension>")
    // when there is one. Without a library "mapItem" answers "item not found". A playback that
    // asks for a text subtitle stream of the item ("subtitleReference" "<itemId>:<index>") and lets
    // it stay soft ("allowSoftSubtitles") gets that stream's cues as a WebVTT rendition when the
    // server holds them converted (convertedSubtitles): its "playbackURL" is then the master
    // playlist "/hls/<playbackId>/master.m3u8" (MediaStreams::initPlayback).
    void setLibrary(std::shared_ptr<Library> library);

    // Modes. "closePlayback" still closes, and answers this text (empty: the normal "").
    void setClosePlaybackText(std::string text);
    // Playbacks are encrypted even when the request does not ask for it (a loopback client
    // counts as local and would not).
    void setAlwaysEncrypt(bool always);
    // "prepareSegment" is never answered: held until the server stops.
    void setPrepareSegmentNeverAnswers(bool never);

    // The conversions the queue kept from an earlier run of the server take up their files again
    // (a target converts its source's file, which "/itemDownload" serves once it is finished), and
    // new targets are numbered after them; one whose source the library no longer lists is
    // forgotten. Call after the queue read its kept state and the library is set.
    void adoptKeptConversions();

    std::vector<std::string> openPlaybacks() const;
    std::vector<std::string> mappedIds() const;
    // Target ids of the conversions not finished, the current one first.
    std::vector<std::string> conversionQueue() const;

private:
    JsonAnswer mapItem(const Json::Value& params);
    JsonAnswer unmapItem(const Json::Value& params);
    JsonAnswer prepareSegment(const Json::Value& params);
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
    std::vector<std::string> mapped_;
    std::shared_ptr<Library> library_;
    std::string closeText_;
    bool prepareNever_ = false;
    bool alwaysEncrypt_ = false;
    int nextMapped_ = 1;
    MediaServer& server_;
    int nextConversion_ = 1;
};

}  // namespace peers
