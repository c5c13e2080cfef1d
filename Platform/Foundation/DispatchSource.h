#pragma once
// Timer sources on dispatch queues, with C linkage so that a library can reach them through its
// import table (ImportTable.h) and a process-wide interposer can stand in front of them.
//
// A source is made suspended; it fires only after a timer is set, a handler is given and it is
// resumed. Each fire runs the handler with the source's context on the source's queue; a fire
// that finds the previous one still waiting on the queue is merged into it. Fire times follow
// fnd::Clock host time, so the manual clock of tests drives them. Cancelling stops the fires
// that have not started; releasing the creator's reference cancels too and frees the source once
// no fire holds it any more.

#include <cstdint>

namespace fnd {
class DispatchQueue;
}

extern "C" {

typedef struct fnd_dispatch_source_s* fnd_dispatch_source_t;
typedef void (*fnd_dispatch_function_t)(void* context);

// The only kind of source: a repeating timer (handle and mask are 0).
#define FND_DISPATCH_SOURCE_TYPE_TIMER ((uintptr_t)1)

// Null for an unknown type, a non-zero handle or mask, or no queue.
fnd_dispatch_source_t fnd_dispatch_source_create(uintptr_t type, uintptr_t handle, uintptr_t mask,
                                                 fnd::DispatchQueue* queue);
// First fire `start` seconds from now, then every `interval` seconds (at least 1 ms).
void fnd_dispatch_source_set_timer(fnd_dispatch_source_t source, double start, double interval);
void fnd_dispatch_set_context(fnd_dispatch_source_t source, void* context);
void fnd_dispatch_source_set_event_handler_f(fnd_dispatch_source_t source, fnd_dispatch_function_t handler);
void fnd_dispatch_resume(fnd_dispatch_source_t source);
void fnd_dispatch_source_cancel(fnd_dispatch_source_t source);
long fnd_dispatch_source_testcancel(fnd_dispatch_source_t source);
// Drops the creator's reference (and cancels).
void fnd_dispatch_release(fnd_dispatch_source_t source);
// The queue's label, or null for a queue without one.
const char* fnd_dispatch_queue_get_label(fnd::DispatchQueue* queue);
}
