/*
 * Routes the media library's dispatch source calls through replaceable function pointers. Each
 * wrapper in imports gets its pointer from slot(), which first makes sure the table is registered,
 * then loads the current pointer for the wrapper to call. The pointers start at the foundation's
 * own functions and are read afresh on each call, so a replacement takes effect from the next call
 * on. A further function needs its pointer, its entry in kSlots and its wrapper.
 */
#include "Platform/Media/MediaImports.h"

#include "Platform/Foundation/ImportTable.h"

#include <atomic>

namespace av {

namespace {

std::atomic<void*> gSourceCreate{reinterpret_cast<void*>(&fnd_dispatch_source_create)};
std::atomic<void*> gSetTimer{reinterpret_cast<void*>(&fnd_dispatch_source_set_timer)};
std::atomic<void*> gSetContext{reinterpret_cast<void*>(&fnd_dispatch_set_context)};
std::atomic<void*> gSetHandler{reinterpret_cast<void*>(&fnd_dispatch_source_set_event_handler_f)};
std::atomic<void*> gResume{reinterpret_cast<void*>(&fnd_dispatch_resume)};
std::atomic<void*> gCancel{reinterpret_cast<void*>(&fnd_dispatch_source_cancel)};
std::atomic<void*> gRelease{reinterpret_cast<void*>(&fnd_dispatch_release)};

// Slot names are the foundation's function names without its "fnd_" prefix.
const fnd::ImportSlot kSlots[] = {
    {"dispatch_source_create", &gSourceCreate},
    {"dispatch_source_set_timer", &gSetTimer},
    {"dispatch_set_context", &gSetContext},
    {"dispatch_source_set_event_handler_f", &gSetHandler},
    {"dispatch_resume", &gResume},
    {"dispatch_source_cancel", &gCancel},
    {"dispatch_release", &gRelease},
};
const fnd::ImportTable kTable{"platform_media", kSlots, sizeof kSlots / sizeof kSlots[0]};

// F must be the type of the function the slot started with: the slot holds a bare void*, so the
// compiler cannot catch a mismatch, and a replacement must have the same signature.
template <class F>
F slot(std::atomic<void*>& s)
{
    registerImportTable();  // a table is open to interposing before its first call goes through
    return reinterpret_cast<F>(s.load());
}

}  // namespace

const fnd::ImportTable& importTable() { return kTable; }

void registerImportTable()
{
    // The static's initialiser runs once even when several threads arrive together, and the others
    // wait for it to finish; the comma expression only gives it a value to hold.
    static const bool once = (fnd::registerImportTable(kTable), true);
    (void)once;
}

namespace imports {
fnd_dispatch_source_t dispatchSourceCreate(uintptr_t type, uintptr_t handle, uintptr_t mask, fnd::DispatchQueue* queue)
{
    return slot<decltype(&fnd_dispatch_source_create)>(gSourceCreate)(type, handle, mask, queue);
}
void dispatchSourceSetTimer(fnd_dispatch_source_t source, double start, double interval)
{
    slot<decltype(&fnd_dispatch_source_set_timer)>(gSetTimer)(source, start, interval);
}
void dispatchSetContext(fnd_dispatch_source_t source, void* context)
{
    slot<decltype(&fnd_dispatch_set_context)>(gSetContext)(source, context);
}
void dispatchSourceSetEventHandler(fnd_dispatch_source_t source, fnd_dispatch_function_t handler)
{
    slot<decltype(&fnd_dispatch_source_set_event_handler_f)>(gSetHandler)(source, handler);
}
void dispatchResume(fnd_dispatch_source_t source) { slot<decltype(&fnd_dispatch_resume)>(gResume)(source); }
void dispatchSourceCancel(fnd_dispatch_source_t source)
{
    slot<decltype(&fnd_dispatch_source_cancel)>(gCancel)(source);
}
void dispatchRelease(fnd_dispatch_source_t source) { slot<decltype(&fnd_dispatch_release)>(gRelease)(source); }
}  // namespace imports

}  // namespace av
