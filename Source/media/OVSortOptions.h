#pragma once
// The sort options of one folder: the property (0 by name, 1 by modification time), the order (0 ascending,
// any other value descending) and whether folders come first. Stored in the shared-data log (entry type 7)
// under the folder's item id.

#include <cstdint>
#include <string>

#include "Platform/Foundation/Object.h"

class OVSortOptions : public fnd::Object {
public:
    explicit OVSortOptions(std::string itemId) : itemId_(std::move(itemId)) {}
    const char* className() const override { return "OVSortOptions"; }

    const std::string& itemId() const { return itemId_; }
    void setItemId(std::string v) { itemId_ = std::move(v); }
    int32_t sortProperty() const { return sortProperty_; }
    void setSortProperty(int32_t v) { sortProperty_ = v; }
    int32_t sortOrder() const { return sortOrder_; }
    void setSortOrder(int32_t v) { sortOrder_ = v; }
    bool foldersFirst() const { return foldersFirst_; }
    void setFoldersFirst(bool v) { foldersFirst_ = v; }

private:
    std::string itemId_;
    int32_t sortProperty_ = 0;
    int32_t sortOrder_ = 0;
    bool foldersFirst_ = true;
};
