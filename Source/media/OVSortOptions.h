#pragma once
// How one folder is sorted: by name or by modification time, ascending or descending, and whether
// its folders come before its files. Kept per user in the shared data, under the folder's item id.

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

class OVSortOptions : public fnd::Object {
public:
    static constexpr int32_t kSortPropertyName = 0;
    static constexpr int32_t kSortPropertyLastModified = 1;
    static constexpr int32_t kSortOrderAscending = 0;

    // Defaults: by name, ascending, folders first.
    explicit OVSortOptions(std::string itemId) : itemId_(std::move(itemId)) {}
    const char* className() const override { return "OVSortOptions"; }

    // The stored options of the folder, else the defaults; a new object on every call. Main thread.
    static std::shared_ptr<OVSortOptions> sortOptionsForItemId(const std::string& itemId);
    // Writes the options; holders of the folder learn of it through their sort-options registration.
    void save();
    // Grows by one with every local write of any folder's options: a holder that keeps its sorted order
    // between search keystrokes sorts again when it has changed.
    static uint64_t saveCount();
    static void noteSaved();

    const std::string& itemId() const { return itemId_; }
    void setItemId(std::string v) { itemId_ = std::move(v); }
    // 0 by name, 1 by modification time (any other value compares every pair of items equal). Read from the
    // shared data, it is 0 or 1.
    int32_t sortProperty() const { return sortProperty_; }
    void setSortProperty(int32_t v) { set(sortProperty_, v, kSortPropertyKey); }
    // 0 ascending; any other value descending. Read from the shared data, it is 0 or 1.
    int32_t sortOrder() const { return sortOrder_; }
    void setSortOrder(int32_t v) { set(sortOrder_, v, kSortOrderKey); }
    bool foldersFirst() const { return foldersFirst_; }
    void setFoldersFirst(bool v) { set(foldersFirst_, v, kFoldersFirstKey); }

    // The payload members of the shared data's "sortProperty", "sortOrder" and "foldersFirst".
    static constexpr const char* kSortPropertyKey = "sortProperty";
    static constexpr const char* kSortOrderKey = "sortOrder";
    static constexpr const char* kFoldersFirstKey = "foldersFirst";
    // The options as a stored payload gives them: a value this program does not know (another device's, a newer
    // version's, a damaged one) reads as the field's default (an order other than 0 as descending, 1), and what
    // was stored is kept, so that it is written back as it was until the user sets that field to another value.
    static std::shared_ptr<OVSortOptions> fromPayload(std::string itemId, const fnd::Value& payload);
    // The payload to store: the fields, with the members kept from the read in place of the fields not changed.
    fnd::Value payload() const;

private:
    // Setting a field to the value it holds changes nothing; to another value, it replaces what was stored.
    template <class T>
    void set(T& field, T v, const char* key)
    {
        if (field == v) return;
        field = v;
        kept_.erase(key);
    }

    std::string itemId_;
    fnd::Value::Dictionary kept_;
    int32_t sortProperty_ = kSortPropertyName;
    int32_t sortOrder_ = kSortOrderAscending;
    bool foldersFirst_ = true;
};
