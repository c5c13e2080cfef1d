/*
 * Keeps preferences in memory and writes the whole store to a property list after a change.
 * Lookups try the stored values first, then the registered defaults, under one mutex. A change is
 * made and counted under that mutex, which is released before persist() takes its snapshot and
 * writes the file under a second mutex, so readers do not wait for the disk. The change count
 * orders the snapshots when several threads save at once. standard() builds the shared store on
 * first use from the bundle identifier.
 */
#include "Platform/Foundation/UserDefaults.h"

#include <cmath>
#include <vector>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/PropertyList.h"

namespace fnd {

namespace {

constexpr const char* kDefaultIdentifier = "com.orvane.vesparo-hd";

std::mutex gStandardMutex;
UserDefaults* gStandard = nullptr;
// Stores dropped by resetStandardForTesting(): kept so that references handed out earlier stay valid.
std::vector<UserDefaults*>* gRetired = nullptr;

std::string standardPath()
{
    std::string id = Bundle::main().bundleIdentifier();
    // The identifier becomes a file name: an empty one would give just ".plist", a leading dot a
    // hidden file, and a slash a path into another directory.
    if (id.empty() || id.front() == '.' || id.find('/') != std::string::npos)
        id = kDefaultIdentifier;
    return Paths::preferences() + "/" + id + ".plist";
}

// Rebuilds containers without their null members, at every depth: [1, null, {a: null}] becomes [1,
// {}]. A null passed in directly comes back as null, so set() deals with that case beforehand.
Value withoutNulls(Value v)
{
    if (v.isArray()) {
        Value::Array out;
        for (auto& e : v.mutableArray())
            if (!e.isNull())
                out.push_back(withoutNulls(std::move(e)));
        return Value(std::move(out));
    }
    if (v.isDictionary()) {
        Value::Dictionary out;
        for (auto& [k, e] : v.mutableDictionary())
            if (!e.isNull())
                out.emplace(k, withoutNulls(std::move(e)));
        return Value(std::move(out));
    }
    return v;
}

}  // namespace

UserDefaults& UserDefaults::standard()
{
    std::lock_guard lock(gStandardMutex);
    if (!gStandard)
        gStandard = new UserDefaults(standardPath());
    return *gStandard;
}

void UserDefaults::resetStandardForTesting()
{
    std::lock_guard lock(gStandardMutex);
    if (!gStandard)
        return;
    if (!gRetired)
        gRetired = new std::vector<UserDefaults*>();
    gRetired->push_back(gStandard);
    // With the pointer cleared, the next standard() works out the path again and loads from there.
    gStandard = nullptr;
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path))
{
    load();
}

// Runs from the constructor, before another thread can reach the store, so it takes no lock.
void UserDefaults::load()
{
    if (!File::exists(path_))
        return;
    auto bytes = File::read(path_);
    // A file that cannot be read is neither moved aside nor flagged as corrupt; that is kept for
    // contents that fail to parse or have the wrong root.
    if (!bytes) {
        Console::log("UserDefaults: cannot read " + path_ + "; using empty preferences");
        return;
    }
    std::string error;
    auto plist = PropertyList::read(*bytes, &error);
    if (plist && plist->isDictionary()) {
        values_ = plist->asDictionary();
        return;
    }
    // Here the file parsed, but its root is something else, so the reader's own message would not
    // explain the failure.
    if (plist)
        error = "the root is not a dictionary";
    startedFromCorruptFile_ = true;
    // Keep the damaged file for inspection under a name nothing else uses.
    std::string base = path_ + ".corrupt-" + std::to_string(int64_t(std::floor(Date::now().secondsSince1970)));
    std::string aside = base;
    std::string moveError;
    bool moved = false;
    // The plain name is tried first, then "-1", "-2" and so on: attempt 1 uses base, attempt 2
    // base-1, attempt 100 base-99. The loop goes on only while the target name exists.
    for (int attempt = 1; attempt <= 100 && !moved; ++attempt) {
        moved = File::move(path_, aside, &moveError);
        if (!moved && !File::exists(aside))
            break;  // a failure other than a name already taken
        if (!moved)
            aside = base + "-" + std::to_string(attempt);
    }
    if (moved)
        Console::log("UserDefaults: " + path_ + " is corrupt (" + error + "); moved it to " + aside +
                     " and started with empty preferences");
    else
        Console::log("UserDefaults: " + path_ + " is corrupt (" + error + ") and could not be moved aside (" +
                     moveError + "); started with empty preferences");
}

// Returns a copy made under the lock, so the caller holds nothing that a later change could touch.
Value UserDefaults::object(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end())
        return it->second;
    if (auto it = registered_.find(key); it != registered_.end())
        return it->second;
    return Value();
}

void UserDefaults::set(const std::string& key, Value value)
{
    if (value.isNull()) {
        // remove() locks mutex_ itself, so this has to happen before the lock below is taken.
        remove(key);
        return;
    }
    // The file's root dictionary holds the value one level down. A value nested deeper than the reader
    // takes would make the whole file read as corrupt at the next start: it is refused, nothing changes.
    if (!PropertyList::fitsDepth(value, PropertyList::kMaxDepth - 1)) {
        Console::log("UserDefaults: not storing \"" + key + "\": its arrays and dictionaries nest deeper than " +
                     std::to_string(PropertyList::kMaxDepth - 1) + " levels");
        return;
    }
    {
        std::lock_guard lock(mutex_);
        values_[key] = withoutNulls(std::move(value));
        // Counted under the same lock as the change, so a snapshot with a given count holds the
        // changes up to that count.
        ++changeCount_;
    }
    // Called after the lock is released: persist() locks mutex_ again, and std::mutex is not
    // recursive.
    persist();
}

// An unset key causes no write. A registered default under the same key stays and shows through
// again after the removal.
void UserDefaults::remove(const std::string& key)
{
    {
        std::lock_guard lock(mutex_);
        if (values_.erase(key) == 0)
            return;
        ++changeCount_;
    }
    persist();
}

bool UserDefaults::boolForKey(const std::string& key) const
{
    return object(key).asBool(false);
}

// A stored real is cut toward zero and clamped to the int64_t range: 2.9 gives 2.
int64_t UserDefaults::integerForKey(const std::string& key) const
{
    return object(key).asInt(0);
}

double UserDefaults::doubleForKey(const std::string& key) const
{
    return object(key).asDouble(0);
}

std::string UserDefaults::stringForKey(const std::string& key) const
{
    return object(key).stringOr("");
}

// Changes neither the count nor the file, since persist() writes values_ alone.
void UserDefaults::registerDefaults(Value::Dictionary defaults)
{
    std::lock_guard lock(mutex_);
    for (auto& [k, v] : defaults)
        registered_[k] = std::move(v);
}

bool UserDefaults::synchronize()
{
    return persist();
}

Value::Dictionary UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(mutex_);
    Value::Dictionary out = registered_;
    for (const auto& [k, v] : values_)
        out[k] = v;
    return out;
}

// Takes the text and its count together under mutex_, then writes without holding it. Returns true
// when the file already holds this snapshot's changes or the write succeeded.
bool UserDefaults::persist()
{
    std::string xml;
    uint64_t snapshot;
    {
        std::lock_guard lock(mutex_);
        xml = PropertyList::writeXML(Value(values_));
        snapshot = changeCount_;
    }
    // Writers may finish out of order; an older snapshot never replaces a newer one on disk.
    std::lock_guard lock(writeMutex_);
    // If snapshot 6 reaches the disk before snapshot 5, the writer of 5 stops here, as 6 includes
    // its change. An equal count is written again, so synchronize() writes even when nothing
    // changed.
    if (snapshot < writtenCount_)
        return true;
    std::string error;
    if (!File::writeAtomically(path_, xml, 0600, &error)) {
        Console::log("UserDefaults: cannot save preferences: " + error);
        return false;
    }
    // Set only after a successful write, so a failed one does not make a later save look outdated.
    writtenCount_ = snapshot;
    return true;
}

}  // namespace fnd
