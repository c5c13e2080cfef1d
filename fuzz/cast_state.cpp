// The saved cast state file, as a later start reads it: whatever the bytes, loading gives a state
// or leaves it empty, never a crash; a state with a current item keeps it whole.
// fuzz-link: app_playback
#include "Source/playback/OVGoogleCastPersistentState.h"
#include "Source/playback/OVPlayerItem.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OVGoogleCastPersistentState state;
    state.loadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (state.currentItem()) (void)state.currentItem()->JSONize(false);
    for (const auto& item : state.queuedItems())
        if (!item) std::abort();
    return 0;
}
