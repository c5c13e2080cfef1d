/*
 * Keeps password items in one file with a copy in memory. Public operations take the mutex, load
 * the file if its path is new, and work on the cached list. Changes are made to a copy that
 * persist() writes out first and only then adopts, so a failed save leaves the cache as it was. A
 * generation counter rises with each load, save and reset, so callers can tell that something may
 * have changed.
 */
#include "Platform/Security/Keychain.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <sys/stat.h>

namespace sec {

namespace {

constexpr const char* kStoreFileName = "generic-passwords.keychain";

// File layout, all numbers little-endian: the magic "VKC1", the item count (u32), then per
// item the type (u32) and four byte strings (u32 length, bytes): service, account, label,
// value.
constexpr char kMagic[4] = {'V', 'K', 'C', '1'};

std::atomic<uint64_t> gGeneration{1};

// The release half pairs with the acquire load in generation().
void bumpGeneration() { gGeneration.fetch_add(1, std::memory_order_acq_rel); }

// Lowest byte first, whatever the machine's own order: 258 is written as 02 01 00 00.
void putU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

void putBytes(std::string& out, const void* bytes, size_t length)
{
    putU32(out, uint32_t(length));
    out.append(static_cast<const char*>(bytes), length);
}

// Walks the file bytes with bounds checks. It only refers to the data, which must outlive it. pos_
// never passes the end, so size minus pos_ can't wrap.
class Reader {
public:
    explicit Reader(const fnd::Data& data) : data_(data) {}

    bool u32(uint32_t& v)
    {
        if (data_.size() - pos_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(data_[pos_ + size_t(i)]) << (8 * i);
        pos_ += 4;
        return true;
    }

    // Fills a string or a byte vector. Comparing the length with what is left, rather than adding
    // it to pos_, rules out overflow. On failure the reader may already be past the length, so
    // decoding has to stop there.
    template <class Bytes>
    bool bytes(Bytes& out)
    {
        uint32_t length = 0;
        if (!u32(length) || data_.size() - pos_ < length) return false;
        out.assign(data_.begin() + std::ptrdiff_t(pos_), data_.begin() + std::ptrdiff_t(pos_ + length));
        pos_ += length;
        return true;
    }

    bool atEnd() const { return pos_ == data_.size(); }

private:
    const fnd::Data& data_;
    size_t pos_ = 0;
};

// The header takes 8 bytes. An item with service "a", account "b", no label and a 3-byte value
// adds 4 + 5 + 5 + 4 + 7 = 25.
std::string encode(const std::vector<GenericPassword>& items)
{
    std::string out(kMagic, sizeof kMagic);
    putU32(out, uint32_t(items.size()));
    for (const auto& item : items) {
        putU32(out, item.type);
        putBytes(out, item.service.data(), item.service.size());
        putBytes(out, item.account.data(), item.account.size());
        putBytes(out, item.label.data(), item.label.size());
        putBytes(out, item.value.data(), item.value.size());
    }
    return out;
}

// All or nothing: items is replaced only when the whole file has parsed.
bool decode(const fnd::Data& data, std::vector<GenericPassword>& items)
{
    if (data.size() < sizeof kMagic || !std::equal(kMagic, kMagic + sizeof kMagic, data.begin())) return false;
    Reader reader(data);
    uint32_t skip = 0;
    reader.u32(skip);  // the magic, checked above
    uint32_t count = 0;
    if (!reader.u32(count)) return false;
    std::vector<GenericPassword> result;
    // The count isn't used to reserve memory; one that is too large just fails at the first short
    // read.
    for (uint32_t i = 0; i < count; ++i) {
        GenericPassword item;
        if (!reader.u32(item.type) || !reader.bytes(item.service) || !reader.bytes(item.account) ||
            !reader.bytes(item.label) || !reader.bytes(item.value))
            return false;
        result.push_back(std::move(item));
    }
    // Bytes left over after the last item count as damage too.
    if (!reader.atEnd()) return false;
    items = std::move(result);
    return true;
}

// Keeps a damaged store for inspection and reports it; the file's contents are never shown.
void moveAside(const std::string& path)
{
    // The name carries the time in seconds; if it is taken, "-1", "-2" and so on are added.
    std::string base = path + ".corrupt-" + std::to_string(int64_t(std::time(nullptr)));
    std::string aside = base;
    std::string error;
    bool moved = false;
    for (int attempt = 1; attempt <= 100 && !moved; ++attempt) {
        moved = fnd::File::move(path, aside, &error);
        // With the target name free, the failure has another cause and a new name wouldn't help.
        if (!moved && !fnd::File::exists(aside)) break;
        if (!moved) aside = base + "-" + std::to_string(attempt);
    }
    if (moved)
        fnd::Console::log("Keychain: " + path + " is unreadable; moved it to " + aside + " and started empty");
    else
        fnd::Console::log("Keychain: " + path + " is unreadable and could not be moved aside (" + error +
                          "); started empty");
}

// Service and account alone identify an item; label and type may differ and it is still a
// duplicate.
bool sameIdentity(const GenericPassword& a, const GenericPassword& b)
{
    return a.service == b.service && a.account == b.account;
}

}  // namespace

// An unset field matches anything, so a query with none set would match every item; the operations
// turn an empty query down first.
bool KeychainQuery::matches(const GenericPassword& item) const
{
    return (!service || *service == item.service) && (!account || *account == item.account) &&
           (!label || *label == item.label) && (!type || *type == item.type);
}

Keychain& Keychain::shared()
{
    static Keychain keychain;
    return keychain;
}

// Forgets the cache but leaves the file alone; the next operation loads again.
void Keychain::resetForTesting()
{
    Keychain& k = shared();
    std::lock_guard lock(k.mutex_);
    k.loadedPath_.clear();
    k.items_.clear();
    bumpGeneration();
}

std::string Keychain::storePath() { return fnd::Paths::keychain() + "/" + kStoreFileName; }

uint64_t Keychain::generation() const { return gGeneration.load(std::memory_order_acquire); }

// The caller must hold mutex_. The file is read once per path, and again only if the keychain
// folder changes or the cache is reset.
void Keychain::loadIfNeeded()
{
    std::string path = storePath();
    if (path == loadedPath_) return;
    items_.clear();
    // Set before reading, so a missing or damaged file counts as an empty store and isn't tried
    // again on each call.
    loadedPath_ = path;
    bumpGeneration();
    if (!fnd::File::exists(path)) return;
    auto bytes = fnd::File::read(path);
    // A file that can't be read is treated like a damaged one: it is moved away so that the next
    // save doesn't replace it.
    if (!bytes || !decode(*bytes, items_)) {
        items_.clear();
        moveAside(path);
    }
}

// The caller must hold mutex_ and have loaded, as loadedPath_ names the file to write. Memory and
// generation change only after the write succeeds.
Status Keychain::persist(const std::vector<GenericPassword>& items)
{
    std::string folder = fnd::Paths::keychain();
    // The folder is restricted to its owner on each save, also if it existed before; the file gets
    // 0600.
    fnd::File::createDirectories(folder);
    ::chmod(folder.c_str(), 0700);
    std::string error;
    if (!fnd::File::writeAtomically(loadedPath_, encode(items), 0600, &error)) {
        fnd::Console::log("Keychain: cannot save the store (" + error + ")");
        return kStatusIO;
    }
    items_ = items;
    bumpGeneration();
    return kStatusSuccess;
}

Status Keychain::add(const GenericPassword& item)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    for (const auto& existing : items_)
        if (sameIdentity(existing, item)) return kStatusDuplicateItem;
    // Edits a copy, so that items_ still agrees with the file if the save fails.
    auto items = items_;
    items.push_back(item);
    return persist(items);
}

// Returns the first match in stored order, with the value blanked. A null attributes pointer just
// asks whether an item exists.
Status Keychain::copyAttributes(const KeychainQuery& query, GenericPassword* attributes)
{
    if (query.isEmpty()) return kStatusParam;
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    for (const auto& item : items_) {
        if (!query.matches(item)) continue;
        if (attributes) {
            *attributes = item;
            attributes->value.clear();
        }
        return kStatusSuccess;
    }
    return kStatusItemNotFound;
}

// Takes the first match, as copyAttributes() does, but hands out only the value; null is accepted
// here too.
Status Keychain::copyData(const KeychainQuery& query, fnd::Data* value)
{
    if (query.isEmpty()) return kStatusParam;
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    for (const auto& item : items_) {
        if (!query.matches(item)) continue;
        if (value) *value = item.value;
        return kStatusSuccess;
    }
    return kStatusItemNotFound;
}

// Sets the value of every matching item, not just the first, and leaves the other fields alone.
// Without a match nothing is written.
Status Keychain::update(const KeychainQuery& query, const fnd::Data& value)
{
    if (query.isEmpty()) return kStatusParam;
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    auto items = items_;
    bool found = false;
    for (auto& item : items) {
        if (!query.matches(item)) continue;
        item.value = value;
        found = true;
    }
    if (!found) return kStatusItemNotFound;
    return persist(items);
}

Status Keychain::remove(const KeychainQuery& query)
{
    if (query.isEmpty()) return kStatusParam;
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    auto items = items_;
    // Removes all matches and keeps the rest in order. An unchanged end means nothing matched, so
    // the file isn't rewritten.
    auto end = std::remove_if(items.begin(), items.end(), [&](const GenericPassword& i) { return query.matches(i); });
    if (end == items.end()) return kStatusItemNotFound;
    items.erase(end, items.end());
    return persist(items);
}

}  // namespace sec
