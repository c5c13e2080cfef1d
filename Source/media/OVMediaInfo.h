#pragma once
// The description of one video file: container properties, its streams in the server's order, and the
// problems the server met while parsing it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVValue.h"

class OVMediaInfo : public fnd::Object {
public:
    const char* className() const override { return "OVMediaInfo"; }

    const std::vector<std::shared_ptr<OVMediaInfoStream>>& streams() const { return streams_; }
    void setStreams(std::vector<std::shared_ptr<OVMediaInfoStream>> streams) { streams_ = std::move(streams); }
    const OVDictionaryPtr& properties() const { return properties_; }
    void setProperties(OVDictionaryPtr properties) { properties_ = std::move(properties); }
    const std::optional<std::vector<std::string>>& parsingErrors() const { return parsingErrors_; }
    void setParsingErrors(std::optional<std::vector<std::string>> errors) { parsingErrors_ = std::move(errors); }
    int32_t type() const { return type_; }
    void setType(int32_t type) { type_ = type; }
    // Identifies the file's content on the server.
    const std::optional<std::string>& resourceHash() const { return resourceHash_; }
    void setResourceHash(std::optional<std::string> hash) { resourceHash_ = std::move(hash); }

    const OVValue* property(const std::string& key) const { return ovValueForKey(properties_, key); }

    // {"streams": [...] always, "properties": JSON form or null, "errors": [...] or null, "mediaInfoType":
    // unsigned number, "resourceHash": text or null}
    fnd::Value JSONize() const;
    // nullptr (with *error) for a value that is not a dictionary or has members of the wrong kind. "streams"
    // null or absent gives no streams; elements that are not dictionaries are skipped. Every stream read gets
    // this media info as its mediaInfo.
    static std::shared_ptr<OVMediaInfo> deJSONize(const fnd::Value& json, fnd::ErrorPtr* error = nullptr);

    // The first stream with that name.
    std::shared_ptr<OVMediaInfoStream> streamWithName(const std::string& name) const;
    std::vector<std::shared_ptr<OVMediaInfoStream>> streamsOfType(int32_t type) const;
    std::shared_ptr<OVMediaInfoStream> videoStream() const;  // the first of type 1
    // The video stream's "DataDelay" in seconds; 0 without either.
    double initialTime() const;
    // The properties to change in place; nullptr when there are none (none are made).
    OVDictionary* mutableProperties() { return properties_.get(); }

    std::string description() const;

private:
    std::vector<std::shared_ptr<OVMediaInfoStream>> streams_;
    OVDictionaryPtr properties_;
    std::optional<std::vector<std::string>> parsingErrors_;
    int32_t type_ = 0;
    std::optional<std::string> resourceHash_;
};
