// The video outputs' prune timer: one periodic source for every output in use, made through the
// media library's import table so that an interposer can stand in front of it.

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Media/MediaImports.h"
#include "Platform/Media/PlayerItem.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace av {

namespace {
struct PruneState {
    std::mutex mutex;
    std::vector<std::weak_ptr<VideoOutput>> outputs;
    std::shared_ptr<fnd::DispatchQueue> queue;
    fnd_dispatch_source_t source = nullptr;
};
PruneState& pruneState()
{
    static PruneState* s = new PruneState;  // the timer runs until the process ends
    return *s;
}
std::atomic<uint64_t> gPrunePasses{0};

void pruneTick(void* context)
{
    auto& s = *static_cast<PruneState*>(context);
    std::vector<std::shared_ptr<VideoOutput>> live;
    {
        std::lock_guard lock(s.mutex);
        std::erase_if(s.outputs, [](const auto& w) { return w.expired(); });
        for (auto& w : s.outputs)
            if (auto o = w.lock()) live.push_back(std::move(o));
    }
    for (auto& o : live) o->pruneUnpulledImages();
    ++gPrunePasses;
}
}  // namespace

uint64_t VideoOutput::prunePasses() { return gPrunePasses.load(); }

void VideoOutput::startPruning(const std::shared_ptr<VideoOutput>& output)
{
    auto& s = pruneState();
    {
        std::lock_guard lock(s.mutex);
        bool known = false;
        for (auto& w : s.outputs)
            if (w.lock() == output) known = true;
        if (!known) s.outputs.push_back(output);
    }
    // Made once, outside the outputs' lock: an interposed source call may take locks that a tick
    // holds while it reads the outputs.
    static std::once_flag once;
    std::call_once(once, [&s] {
        s.queue = fnd::DispatchQueue::serial(kPruneQueueLabel);
        s.source = imports::dispatchSourceCreate(FND_DISPATCH_SOURCE_TYPE_TIMER, 0, 0, s.queue.get());
        if (!s.source) return;
        imports::dispatchSetContext(s.source, &s);
        imports::dispatchSourceSetEventHandler(s.source, &pruneTick);
        imports::dispatchSourceSetTimer(s.source, kPruneInterval, kPruneInterval);
        imports::dispatchResume(s.source);
    });
}

}  // namespace av
