#pragma once
// One visited folder of the history: the folder's path (with the item last opened in it as the item segment
// when there was one) and when it was visited. Read-only.

#include <memory>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Source/media/OVItemPath.h"

class OVVisitedItem : public fnd::Object {
public:
    OVVisitedItem(std::shared_ptr<OVItemPath> path, fnd::Date date) : path_(std::move(path)), date_(date) {}
    const char* className() const override { return "OVVisitedItem"; }

    const std::shared_ptr<OVItemPath>& path() const { return path_; }
    fnd::Date date() const { return date_; }

private:
    const std::shared_ptr<OVItemPath> path_;
    const fnd::Date date_;
};
