#pragma once
// The arguments of "initPlayback": everything that decides how the server converts one item on the fly into
// an HLS stream. The JSON form is also the form the player keeps with its saved item.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Source/media/OVRequestForms.h"

class OVFraction;
class Orvane_OVItem;

class OVPlaybackInitRequest : public fnd::Object, public ov_request_forms::StreamChoices {
public:
    using Strings = std::optional<std::vector<std::string>>;
    const char* className() const override { return "OVPlaybackInitRequest"; }

    // For the item in the current network mode; keepPlaybackIds stays empty (the caller sets it).
    static std::shared_ptr<OVPlaybackInitRequest> requestForItem(const std::shared_ptr<Orvane_OVItem>& item);
    fnd::Value JSONize() const;
    // Null reads as no value; missing booleans and numbers as false and 0.
    static std::shared_ptr<OVPlaybackInitRequest> deJSONize(const fnd::Value& dictionary);

    std::optional<std::string> itemId;
    Strings videoProfiles;
    Strings mainAudioProfiles;
    Strings alternativeAudioProfiles;
    Strings keepPlaybackIds;
    bool encrypted = false;
    bool allowSurroundSound = false;
};

class OVPlaybackInitResponse : public fnd::Object {
public:
    const char* className() const override { return "OVPlaybackInitResponse"; }
    // Null at any level reads as no value.
    static std::shared_ptr<OVPlaybackInitResponse> deJSONize(const fnd::Value& result);

    std::optional<std::string> playbackId;
    std::optional<std::string> playbackURL;
    std::optional<std::string> encryptionKeyPath;
    std::optional<fnd::Data> encryptionKey;
    double segmentLength = 0;
    std::optional<std::string> simpleURLPatternMainContent;
    std::optional<std::string> simpleURLPatternSubtitles;
};

// A video and an audio profile id; kept for completeness, nothing makes one.
class OVPlaybackInitRequestProfile : public fnd::Object {
public:
    const char* className() const override { return "OVPlaybackInitRequestProfile"; }
    std::string video;
    std::string audio;
};
