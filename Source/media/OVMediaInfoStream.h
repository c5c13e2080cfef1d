#pragma once
// One stream of a video file (video, audio or subtitles) with its properties.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Source/media/OVValue.h"

class OVMediaInfo;

class OVMediaInfoStream : public fnd::Object {
public:
    // Stream types.
    static constexpr int32_t kVideo = 1;
    static constexpr int32_t kAudio = 2;
    static constexpr int32_t kSubtitle = 3;
    static constexpr int32_t kSubtitleList = 4;  // the type the subtitle lists use

    const char* className() const override { return "OVMediaInfoStream"; }

    // The stream's identity within its media info; selections and requests name streams by it.
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }
    int32_t type() const { return type_; }
    void setType(int32_t type) { type_ = type; }
    // nullptr when there are none.
    const OVDictionaryPtr& properties() const { return properties_; }
    void setProperties(OVDictionaryPtr properties) { properties_ = std::move(properties); }
    // The media info that holds the stream (not owned).
    std::shared_ptr<OVMediaInfo> mediaInfo() const { return mediaInfo_.lock(); }
    void setMediaInfo(const std::shared_ptr<OVMediaInfo>& mediaInfo) { mediaInfo_ = mediaInfo; }

    const OVValue* property(const std::string& key) const { return ovValueForKey(properties_, key); }

    // {"name": text or null, "type": unsigned number, "properties": JSON form or null}
    fnd::Value JSONize() const;
    // nullptr (with *error) for a value that is not a dictionary or has members of the wrong kind.
    static std::shared_ptr<OVMediaInfoStream> deJSONize(const fnd::Value& json, fnd::ErrorPtr* error = nullptr);

    // The language to show: the table's name for the "LanguageCode", else the server's "LanguageName", else the
    // code itself (nullopt when there is none).
    std::optional<std::string> displayLanguage() const;
    // Picture-based subtitles (DVD or PGS).
    bool dvdSubtitles() const;
    // One-line descriptions; nullopt for a stream of another type.
    std::optional<std::string> videoDescriptionWithBitrate(bool bitrate, bool profile) const;
    std::optional<std::string> audioDescriptionWithBitrate(bool bitrate) const;

    std::string description() const;  // "Stream <name> (<type>) - <properties>"

private:
    std::string textProperty(const char* key) const;
    void appendBitrate(std::string& text) const;

    std::optional<std::string> name_;
    int32_t type_ = 0;
    OVDictionaryPtr properties_;
    std::weak_ptr<OVMediaInfo> mediaInfo_;
};
