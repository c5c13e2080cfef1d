/*
 * Loads and saves the sort options of an item through the shared data manager and converts them to
 * and from their stored payload. Values that fromPayload cannot represent are set aside in kept_,
 * and payload() writes them back over the plain fields, so loading and saving does not destroy
 * them.
 */
#include "Source/media/OVSortOptions.h"

#include <atomic>
#include <cmath>
#include <optional>

#include "Source/media/OVSharedDataManager.h"

// An item with nothing stored gets a new default object, which is not stored until save() is
// called.
std::shared_ptr<OVSortOptions> OVSortOptions::sortOptionsForItemId(const std::string& itemId)
{
    if (auto stored = OVSharedDataManager::instance()->sortOptionsForItemId(itemId)) return stored;
    return std::make_shared<OVSortOptions>(itemId);
}

namespace {
std::atomic<uint64_t> gSaveCount{0};
}  // namespace

// Relaxed order is enough for a plain count, but seeing a new value does not guarantee that other
// data written by the saving thread is visible.
uint64_t OVSortOptions::saveCount() { return gSaveCount.load(std::memory_order_relaxed); }
void OVSortOptions::noteSaved() { gSaveCount.fetch_add(1, std::memory_order_relaxed); }

void OVSortOptions::save() { OVSharedDataManager::instance()->saveSortOptions(*this); }

namespace {

// The value as the unsigned 32-bit integer the payload's sort fields are: an integer, or a number without a
// fraction, from 0 to 2^32 - 1.
std::optional<uint32_t> unsigned32(const fnd::Value& v)
{
    if (v.isInteger()) {
        if (v.isUnsigned()) return v.asUInt() <= UINT32_MAX ? std::optional<uint32_t>(uint32_t(v.asUInt())) : std::nullopt;
        const int64_t i = v.asInt();
        return i >= 0 && i <= int64_t(UINT32_MAX) ? std::optional<uint32_t>(uint32_t(i)) : std::nullopt;
    }
    if (v.isReal()) {
        const double d = v.asDouble();
        // The range is checked before the cast, because converting a double that does not fit is
        // undefined; NaN fails the first comparison. 3.0 gives 3, 3.5 gives none.
        if (d >= 0 && d <= double(UINT32_MAX) && std::floor(d) == d) return uint32_t(d);
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<OVSortOptions> OVSortOptions::fromPayload(std::string itemId, const fnd::Value& payload)
{
    auto options = std::make_shared<OVSortOptions>(std::move(itemId));
    // Stores the raw value under its key; a missing key leaves nothing to keep.
    auto keep = [&](const char* key) {
        if (const fnd::Value* stored = payload.find(key)) options->kept_[key] = *stored;
    };
    const auto property = unsigned32(payload[kSortPropertyKey]);
    if (property && (*property == uint32_t(kSortPropertyName) || *property == uint32_t(kSortPropertyLastModified)))
        options->sortProperty_ = int32_t(*property);
    else
        keep(kSortPropertyKey);
    const auto order = unsigned32(payload[kSortOrderKey]);
    // Any non-zero order is treated as 1. A stored 7 therefore sorts as 1, but is kept and written
    // back as 7.
    options->sortOrder_ = order && *order != 0 ? 1 : kSortOrderAscending;
    if (!order || *order > 1) keep(kSortOrderKey);
    const fnd::Value& foldersFirst = payload[kFoldersFirstKey];
    if (foldersFirst.isBool())
        options->foldersFirst_ = foldersFirst.asBool();
    else
        keep(kFoldersFirstKey);
    return options;
}

fnd::Value OVSortOptions::payload() const
{
    fnd::Value payload = fnd::Value::dictionary();
    // Going through 32 bits first keeps a negative field within the range unsigned32 accepts: -1
    // becomes 4294967295.
    payload[kSortPropertyKey] = uint64_t(uint32_t(sortProperty_));
    payload[kSortOrderKey] = uint64_t(uint32_t(sortOrder_));
    payload[kFoldersFirstKey] = foldersFirst_;
    // Must come last, so that the kept values replace the defaults written above.
    for (const auto& [key, value] : kept_) payload[std::string(key)] = value;
    return payload;
}
