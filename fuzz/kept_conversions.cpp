// The standalone media server's kept conversion queue, read back at its start: any bytes give the
// kept state or a clean refusal that changes nothing; a state read writes back to the same text.
// fuzz-link: peer_mediaserver
// fuzz-max-len: 65536
#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Queue {
    peers::MediaServer server;
    peers::ItemDownloads downloads{server};
    peers::ManagerStateControl managerState{server};
    peers::Conversions conversions{server, managerState, downloads};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Queue* queue = new Queue;
    const std::string before = queue->conversions.keptText();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!queue->conversions.restoreKept(text)) {
        if (queue->conversions.keptText() != before) std::abort();
        return 0;
    }
    const std::string kept = queue->conversions.keptText();
    if (!queue->conversions.restoreKept(kept) || queue->conversions.keptText() != kept) std::abort();
    return 0;
}
