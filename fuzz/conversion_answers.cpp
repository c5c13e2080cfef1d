// The readers of the server's playback and conversion answers over any JSON: the "initPlayback" and
// "initConversion" results and the conversion state of a manager state, in both its forms, and the playback
// manager's readers of the "mapItem", "initPlayback" and "closePlayback" answers. Never a crash; a state read
// back from a dictionary is always there; a kept stream path is a path on the server.
// fuzz-link: platform_foundation app_media app_playback
#include "Platform/Foundation/Json.h"
#include "Source/media/OVConversionInitRequest.h"
#include "Source/media/OVConversionState.h"
#include "Source/media/OVPlaybackInitRequest.h"
#include "Source/playback/OVPlaybackManager.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto json = fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, true);
    if (!json) return 0;
    OVPlaybackInitResponse::deJSONize(*json);
    if (auto id = OVPlaybackManager::mappedIdOfAnswer(*json); id && (id->empty() || id->size() > 256)) std::abort();
    auto answer = OVPlaybackManager::initResponseOfAnswer(*json);
    if (!answer || (answer->playbackURL && (answer->playbackURL->empty() || (*answer->playbackURL)[0] != '/')))
        std::abort();
    if (auto text = OVPlaybackManager::closeMessageOfAnswer(*json); text && text->empty()) std::abort();
    OVConversionInitResponse::deJSONize(*json);
    if (auto request = OVPlaybackInitRequest::deJSONize(*json)) OVPlaybackInitRequest::deJSONize(request->JSONize());
    if (auto request = OVConversionInitRequest::deJSONize(*json)) request->JSONize();
    auto state = OVConversionState::fromManagerState(*json);
    if (json->isDictionary() && !state) std::abort();
    if (state && state->queue)
        for (const auto& item : *state->queue) state->hasQueuedItemWithId(item->targetItemId.value_or(""));
    return 0;
}
