/*
 * Converts a video file's media info to and from its JSON form and answers lookups over its
 * streams. Reading checks the members one after another and gives up at the first unusable one,
 * except that a bad stream is dropped and the rest kept. Each stream accepted is linked back to
 * the info being built. The lookups walk the stream list from the front, so its order decides
 * which stream counts as the video stream and thus where the initial time comes from.
 */
#include "Source/media/OVMediaInfo.h"

#include "Platform/Foundation/Console.h"

#include "Source/media/OVJSONization.h"
#include "Source/media/OVPropertyKeys.h"

fnd::Value OVMediaInfo::JSONize() const
{
    fnd::Value v = fnd::Value::dictionary();
    fnd::Value::Array streams;
    streams.reserve(streams_.size());
    // A null entry in streams_ would crash here, as in the lookups below; deJSONize puts none in.
    for (auto& s : streams_) streams.push_back(s->JSONize());
    v["streams"] = std::move(streams);
    v["properties"] = properties_ ? ovJSONize(*properties_) : fnd::Value();
    if (parsingErrors_) {
        fnd::Value::Array errors(parsingErrors_->begin(), parsingErrors_->end());
        v["errors"] = std::move(errors);
    } else {
        v["errors"] = fnd::Value();
    }
    // The cast through uint32_t writes a negative type as its unsigned 32-bit pattern: -1 goes out
    // as 4294967295.
    v["mediaInfoType"] = uint64_t(uint32_t(type_));
    v["resourceHash"] = ovJSONString(resourceHash_);
    return v;
}

std::shared_ptr<OVMediaInfo> OVMediaInfo::deJSONize(const fnd::Value& json, fnd::ErrorPtr* error)
{
    if (!json.isDictionary()) {
        ovSetJSONError(error, "media info: not a dictionary");
        return nullptr;
    }
    auto info = std::make_shared<OVMediaInfo>();
    const fnd::Value& streams = json["streams"];
    if (!streams.isNull() && !streams.isArray()) {
        ovSetJSONError(error, "media info: \"streams\" is not an array");
        return nullptr;
    }
    info->streams_.reserve(streams.size());
    for (const fnd::Value& element : streams.asArray()) {
        if (!element.isDictionary()) continue;
        // Errors of a single stream are collected apart, so a skipped stream leaves the caller's
        // *error untouched.
        fnd::ErrorPtr streamError;
        auto stream = OVMediaInfoStream::deJSONize(element, &streamError);
        if (!stream) {
            // One unreadable stream leaves the others, and the item, usable.
            fnd::Console::log("media info: skipped unreadable stream: " +
                              (streamError ? streamError->localizedDescription() : std::string()));
            continue;
        }
        // The stream holds this link weakly, so info and streams do not keep each other alive;
        // whoever wants stream->mediaInfo() must hold on to the info.
        stream->setMediaInfo(info);
        info->streams_.push_back(std::move(stream));
    }
    if (!ovReadProperties(json, "properties", info->properties_, error, "media info")) return nullptr;
    // Null leaves parsingErrors_ without a value, while an empty array gives an empty list, and
    // JSONize writes the two back differently (null and []).
    const fnd::Value& errors = json["errors"];
    if (errors.isArray()) {
        std::vector<std::string> texts;
        for (const fnd::Value& e : errors.asArray()) {
            if (!e.isString()) {
                ovSetJSONError(error, "media info: \"errors\" holds a value that is not a text");
                return nullptr;
            }
            texts.push_back(e.asString());
        }
        info->parsingErrors_ = std::move(texts);
    } else if (!errors.isNull()) {
        ovSetJSONError(error, "media info: \"errors\" is not an array");
        return nullptr;
    }
    // Read as 64 bits so that the unsigned form written by JSONize fits; the cast below turns
    // 4294967295 back into -1.
    int64_t type = 0;
    if (!ovReadInteger(json, "mediaInfoType", 0, type, error, "media info") ||
        !ovReadOptionalString(json, "resourceHash", info->resourceHash_, error, "media info"))
        return nullptr;
    info->type_ = int32_t(type);
    return info;
}

std::shared_ptr<OVMediaInfoStream> OVMediaInfo::streamWithName(const std::string& name) const
{
    // A stream without a name matches nothing, not even an empty name.
    for (auto& s : streams_)
        if (s->name() && *s->name() == name) return s;
    return nullptr;
}

std::vector<std::shared_ptr<OVMediaInfoStream>> OVMediaInfo::streamsOfType(int32_t type) const
{
    std::vector<std::shared_ptr<OVMediaInfoStream>> out;
    for (auto& s : streams_)
        if (s->type() == type) out.push_back(s);
    return out;
}

std::shared_ptr<OVMediaInfoStream> OVMediaInfo::videoStream() const
{
    for (auto& s : streams_)
        if (s->type() == OVMediaInfoStream::kVideo) return s;
    return nullptr;
}

double OVMediaInfo::initialTime() const
{
    // Only the first video stream is asked: if it has no delay the result is 0, even when a later
    // video stream has one.
    auto video = videoStream();
    const OVValue* delay = video ? video->property(kOVPropertyDataDelay) : nullptr;
    return delay ? delay->asDouble() : 0;
}

std::string OVMediaInfo::description() const
{
    std::string out = "Type " + std::to_string(type_) + ", Streams:\n";
    for (auto& s : streams_) out += "  " + s->description() + "\n";
    out += "  Properties: " + (properties_ ? ovDescription(*properties_) : std::string("(none)"));
    if (parsingErrors_) {
        out += "  Parsing Errors: (";
        for (size_t i = 0; i < parsingErrors_->size(); ++i) out += (i ? ", " : "") + (*parsingErrors_)[i];
        out += ")";
    }
    return out;
}
