#pragma once
// The foundation functions the media library calls through its import table (ImportTable.h), so
// that they stay open to interposing. The table registers itself at its first use; the program
// registers it at start-up as well.

#include "Platform/Foundation/DispatchSource.h"

namespace fnd {
struct ImportTable;
}

namespace av {

const fnd::ImportTable& importTable();
void registerImportTable();

// Calls through the table's slots.
namespace imports {
fnd_dispatch_source_t dispatchSourceCreate(uintptr_t type, uintptr_t handle, uintptr_t mask, fnd::DispatchQueue* queue);
void dispatchSourceSetTimer(fnd_dispatch_source_t source, double start, double interval);
void dispatchSetContext(fnd_dispatch_source_t source, void* context);
void dispatchSourceSetEventHandler(fnd_dispatch_source_t source, fnd_dispatch_function_t handler);
void dispatchResume(fnd_dispatch_source_t source);
void dispatchSourceCancel(fnd_dispatch_source_t source);
void dispatchRelease(fnd_dispatch_source_t source);
}  // namespace imports

}  // namespace av
