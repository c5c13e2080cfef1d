#include "Platform/Foundation/Interpose.h"

#include "Platform/Foundation/ImportTable.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string name;
    void* replacement = nullptr;
    void* saved = nullptr;
};

struct Registration {
    std::vector<Entry> entries;
    Registration* next = nullptr;  // older
};

// Registrations change while other threads register tables (whose callback walks them), so
// every walk and change happens under this lock.
std::mutex& listMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}
Registration* gHead = nullptr;  // newest first; guarded by listMutex()

void rebindTable(const fnd::ImportTable& table)
{
    std::lock_guard lock(listMutex());
    for (size_t i = 0; i < table.count; ++i) {
        const fnd::ImportSlot& slot = table.slots[i];
        if (!slot.name || !slot.slot || std::strlen(slot.name) < 1) continue;
        bool done = false;
        for (Registration* r = gHead; r && !done; r = r->next) {
            for (Entry& e : r->entries) {
                if (e.name != slot.name) continue;
                void* current = slot.slot->load();
                // A slot that already holds this replacement (a table walked again for a later
                // registration) keeps its saved original: saving the replacement would make it
                // forward to itself.
                if (current != e.replacement) {
                    e.saved = current;
                    slot.slot->store(e.replacement);
                } else if (!e.saved) {
                    // The same replacement registered again: it stands in front of what the
                    // earlier registration saved.
                    for (Registration* o = r->next; o && !e.saved; o = o->next)
                        for (const Entry& old : o->entries)
                            if (old.name == e.name && old.replacement == e.replacement && old.saved) {
                                e.saved = old.saved;
                                break;
                            }
                }
                done = true;
                break;
            }
        }
    }
}

void rebindCallback(const fnd::ImportTable& table) { rebindTable(table); }

}  // namespace

extern "C" {

int OVInterposeImportedFunctions(const OVInterposePair* pairs, size_t count)
{
    Registration* reg = nullptr;
    try {
        reg = new Registration;
        reg->entries.reserve(count);
        for (size_t i = 0; i < count; ++i)
            reg->entries.push_back(Entry{pairs[i].name ? pairs[i].name : "", pairs[i].replacement, nullptr});
    } catch (const std::bad_alloc&) {
        delete reg;
        return -1;
    }
    bool first;
    {
        std::lock_guard lock(listMutex());
        first = gHead == nullptr;
        reg->next = gHead;
        gHead = reg;
    }
    // The registry calls back for every table there is now and for every later one; the first
    // registration installs that callback, later ones walk the present tables themselves.
    if (first)
        fnd::addImportTableCallback(&rebindCallback);
    else
        fnd::forEachImportTable(&rebindCallback);
    return 0;
}

void OVInterposeInImage(const fnd::ImportTable* table)
{
    if (!table || !fnd::isRegisteredImportTable(table)) return;
    rebindTable(*table);
}

void* OVOriginalImportedFunction(const char* name)
{
    if (!name) return nullptr;
    std::lock_guard lock(listMutex());
    for (Registration* r = gHead; r; r = r->next)
        for (const Entry& e : r->entries)
            if (e.name == name) return e.saved;
    return nullptr;
}
}
