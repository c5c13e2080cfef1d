#pragma once
// One played item of the history: the item's playback-state identifier, the folder path it was played from
// (with the item as the path's item segment) and when it was played. Read-only.

#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Source/media/OVItemPath.h"

class OVHistoryItem : public fnd::Object {
public:
    OVHistoryItem(std::optional<std::string> itemId, std::shared_ptr<OVItemPath> path, fnd::Date date)
        : itemId_(std::move(itemId)), path_(std::move(path)), date_(date)
    {
    }
    const char* className() const override { return "OVHistoryItem"; }

    const std::optional<std::string>& itemId() const { return itemId_; }
    const std::shared_ptr<OVItemPath>& path() const { return path_; }
    fnd::Date date() const { return date_; }

private:
    const std::optional<std::string> itemId_;
    const std::shared_ptr<OVItemPath> path_;
    const fnd::Date date_;
};
