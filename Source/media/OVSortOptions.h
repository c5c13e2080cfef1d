#pragma once
// How one folder is sorted: by name or by modification time, ascending or descending, and whether
// its folders come before its files. Kept per user in the shared data, under the folder's item id.

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Foundation/Object.h"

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
    int32_t sortProperty() const { return sortProperty_; }
    void setSortProperty(int32_t v) { sortProperty_ = v; }
    // 0 ascending; any other value descending.
    int32_t sortOrder() const { return sortOrder_; }
    void setSortOrder(int32_t v) { sortOrder_ = v; }
    bool foldersFirst() const { return foldersFirst_; }
    void setFoldersFirst(bool v) { foldersFirst_ = v; }

private:
    std::string itemId_;
    int32_t sortProperty_ = kSortPropertyName;
    int32_t sortOrder_ = kSortOrderAscending;
    bool foldersFirst_ = true;
};
