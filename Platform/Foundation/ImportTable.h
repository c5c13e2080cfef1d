#pragma once
// Named import tables: how our libraries call each other's C functions when the call must stay
// open to interposing. A library keeps one slot per function it imports and calls through the
// slot; it registers its table once (at start-up or at its first use). Tables are never
// unregistered and must live for the whole process.
//
// The registry plays the part of a loader's list of loaded images: whoever wants to rebind slots
// adds a callback, which runs at once for every table registered so far and later for every new
// one, on the registering thread.

#include <atomic>
#include <cstddef>

namespace fnd {

struct ImportSlot {
    const char* name;           // the function's name without the exporting library's prefix
    std::atomic<void*>* slot;   // what the library calls through
};

struct ImportTable {
    const char* library;
    const ImportSlot* slots;
    size_t count;
};

// Registering the same table again does nothing. Callbacks run before this returns.
void registerImportTable(const ImportTable& table);
// Whether `table` is registered (a callback given anything else does nothing).
bool isRegisteredImportTable(const ImportTable* table);

using ImportTableCallback = void (*)(const ImportTable& table);
void addImportTableCallback(ImportTableCallback callback);
// Runs `callback` once for every table registered now.
void forEachImportTable(ImportTableCallback callback);

}  // namespace fnd
