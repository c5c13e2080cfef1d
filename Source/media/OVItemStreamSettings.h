#pragma once
// The audio and subtitle stream chosen for one item, by the streams' names in the item's media info. Stored in
// the shared-data log (entry type 0) under the item's settings identifier.

#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Object.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/Orvane_OVItem.h"

class OVItemStreamSettings : public fnd::Object {
public:
    explicit OVItemStreamSettings(std::shared_ptr<Orvane_OVItem> item) : item_(item) {}
    const char* className() const override { return "OVItemStreamSettings"; }

    std::shared_ptr<Orvane_OVItem> item() const { return item_.lock(); }
    const std::optional<std::string>& audioStreamName() const { return audioStreamName_; }
    void setAudioStreamName(std::optional<std::string> v) { audioStreamName_ = std::move(v); }
    // None means no subtitles.
    const std::optional<std::string>& subtitleStreamName() const { return subtitleStreamName_; }
    void setSubtitleStreamName(std::optional<std::string> v) { subtitleStreamName_ = std::move(v); }

    // The streams of those names in the item's media info; nullptr when absent.
    std::shared_ptr<OVMediaInfoStream> audioStream() const;
    std::shared_ptr<OVMediaInfoStream> subtitleStream() const;

private:
    std::weak_ptr<Orvane_OVItem> item_;
    std::optional<std::string> audioStreamName_;
    std::optional<std::string> subtitleStreamName_;
};
