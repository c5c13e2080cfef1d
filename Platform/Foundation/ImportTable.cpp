#include "Platform/Foundation/ImportTable.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace fnd {

namespace {
struct Registry {
    // Recursive: a callback may look tables up (isRegisteredImportTable) while it runs.
    std::recursive_mutex mutex;
    std::vector<const ImportTable*> tables;
    std::vector<ImportTableCallback> callbacks;
};
Registry& registry()
{
    static Registry* r = new Registry;  // used until the process ends
    return *r;
}
}  // namespace

void registerImportTable(const ImportTable& table)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (std::find(r.tables.begin(), r.tables.end(), &table) != r.tables.end()) return;
    r.tables.push_back(&table);
    // Under the lock, so that a callback added meanwhile sees the table exactly once.
    for (auto cb : r.callbacks) cb(table);
}

bool isRegisteredImportTable(const ImportTable* table)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return std::find(r.tables.begin(), r.tables.end(), table) != r.tables.end();
}

void addImportTableCallback(ImportTableCallback callback)
{
    if (!callback) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.callbacks.push_back(callback);
    for (auto* t : r.tables) callback(*t);
}

void forEachImportTable(ImportTableCallback callback)
{
    if (!callback) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto* t : r.tables) callback(*t);
}

}  // namespace fnd
