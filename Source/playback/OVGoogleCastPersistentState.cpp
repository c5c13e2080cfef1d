/*
 * Turns the state of a cast session into one JSON object on disk and back. save builds the object
 * from the fields; loadState makes a fresh instance, lets load check and read the file, and load
 * hands the bytes to loadFromText, which fills the fields. Both directions spell the member names
 * out, so a name changed on one side must change on the other. No lock is taken here, so callers
 * must not use one instance from several threads at once.
 */
#include "Source/playback/OVGoogleCastPersistentState.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Paths.h"
#include "Source/playback/OVPlayerItem.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>

namespace {

std::optional<std::string> stringOf(const fnd::Value& d, const char* key)
{
    const fnd::Value* v = d.find(key);
    if (!v || !v->isString()) return std::nullopt;
    return std::string(v->asString());
}

}  // namespace

std::string OVGoogleCastPersistentState::pathForStateFile()
{
    return fnd::Paths::caches() + "/" + kStateFileName;
}

bool OVGoogleCastPersistentState::save() const
{
    const std::string path = pathForStateFile();
    // An earlier file has to go as well: left in place, it would let the next loadState bring back
    // the session it describes.
    if (!deviceId_ || !applicationSessionId_ || !connectionId_ || !currentItem_) {
        std::remove(path.c_str());
        return false;
    }
    fnd::Value object = fnd::Value::dictionary();
    object["deviceId"] = fnd::Value(*deviceId_);
    object["applicationSessionId"] = fnd::Value(*applicationSessionId_);
    object["connectionId"] = fnd::Value(*connectionId_);
    object["currentItem"] = currentItem_->JSONize(false);
    if (!queuedItems_.empty()) {
        fnd::Value queued = fnd::Value::array();
        for (const auto& item : queuedItems_)
            if (item) queued.mutableArray().push_back(item->JSONize(false));
        object["queuedItems"] = std::move(queued);
    }
    object["playbackSessionId"] = fnd::Value(playbackSessionId_);
    // Atomic and private: a crash mid-write leaves the earlier file, never a torn one.
    fnd::File::writeAtomically(path, fnd::Json::write(object), 0600);
    return true;
}

void OVGoogleCastPersistentState::load()
{
    const std::string path = pathForStateFile();
    struct stat st {};
    // The size is checked before the read, so an oversized file is not brought into memory. The
    // regular-file test turns away a directory or a pipe.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxFileBytes) return;
    auto bytes = fnd::File::read(path);
    if (!bytes) return;
    loadFromText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

void OVGoogleCastPersistentState::loadFromText(std::string_view text)
{
    if (text.size() > kMaxFileBytes) return;
    auto parsed = fnd::Json::parse(text);
    if (!parsed || !parsed->isDictionary()) return;
    const fnd::Value& d = *parsed;
    deviceId_ = stringOf(d, "deviceId");
    applicationSessionId_ = stringOf(d, "applicationSessionId");
    connectionId_ = stringOf(d, "connectionId");
    if (const fnd::Value* v = d.find("currentItem"); v && v->isDictionary()) currentItem_ = OVPlayerItem::deJSONize(*v);
    queuedItems_.clear();
    if (const fnd::Value* v = d.find("queuedItems"); v && v->isArray()) {
        for (const fnd::Value& element : v->asArray())
            if (element.isDictionary()) queuedItems_.push_back(OVPlayerItem::deJSONize(element));
    }
    playbackSessionId_ = 0;
    if (const fnd::Value* v = d.find("playbackSessionId"); v && v->isNumber()) {
        const double n = v->asDouble();
        // The range is tested on the double first: 9.0e18 lies inside the int64_t limit of about
        // 9.22e18, so the integer is taken only when it fits. A value of 1e19 leaves the id at 0.
        if (std::isfinite(n) && n >= -9.0e18 && n <= 9.0e18) playbackSessionId_ = v->asInt();
    }
}

std::shared_ptr<OVGoogleCastPersistentState> OVGoogleCastPersistentState::loadState()
{
    auto state = std::make_shared<OVGoogleCastPersistentState>();
    state->load();
    // save demands four members but this asks for one, so a returned state may still have a null
    // current item.
    return state->applicationSessionId_ ? state : nullptr;
}
