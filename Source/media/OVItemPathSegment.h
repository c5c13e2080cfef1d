#pragma once
// One step of an item path: an item id and the name to show for it. Immutable once made.

#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

class OVItemPathSegment : public fnd::Object {
public:
    OVItemPathSegment(std::optional<std::string> itemId, std::optional<std::string> displayName)
        : itemId_(std::move(itemId)), displayName_(std::move(displayName))
    {
    }
    static std::shared_ptr<OVItemPathSegment> segmentWithItemId(std::optional<std::string> itemId,
                                                                std::optional<std::string> displayName);

    const char* className() const override { return "OVItemPathSegment"; }

    const std::optional<std::string>& itemId() const { return itemId_; }
    const std::optional<std::string>& displayName() const { return displayName_; }

    // {"itemId": text or null, "displayName": text or null}
    fnd::Value JSONize() const;
    // Reads those two keys; null, a missing key or a value that is not text gives no value.
    static std::shared_ptr<OVItemPathSegment> deJSONize(const fnd::Value& json);

    // The same object, or both item ids present and equal (display names are not compared).
    bool isEqualToItemPathSegment(const OVItemPathSegment* other) const;

private:
    const std::optional<std::string> itemId_;
    const std::optional<std::string> displayName_;
};
