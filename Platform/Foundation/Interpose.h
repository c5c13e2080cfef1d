#pragma once
// Rebinding imported functions by name in every import table (ImportTable.h), the ones
// registered now and every later one. Each rebinding keeps the value the slot held before, so a
// replacement can forward to the function it stands in front of. Registrations are kept newest
// first and never freed; a slot takes the replacement of the newest registration naming it.
// Only our own libraries' tables are touched: no foreign code and no linker tables.

#include <cstddef>

namespace fnd {
struct ImportTable;
}

extern "C" {

struct OVInterposePair {
    const char* name;   // as the tables name their slots
    void* replacement;
};

// 0 on success, -1 when memory runs out (nothing is registered then).
int OVInterposeImportedFunctions(const OVInterposePair* pairs, size_t count);
// Rebinds the slots of one table; also what runs for every table registered later.
void OVInterposeInImage(const fnd::ImportTable* table);
// The value the named slot held before the replacement was written, or null when no
// registration names it or no slot matched yet.
void* OVOriginalImportedFunction(const char* name);
}
