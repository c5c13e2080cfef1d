#pragma once
// Where an item stands in the server's folder tree: the folders from the top level down, and optionally the
// item itself. Paths are values: every change gives a new path and leaves the receiver as it was; copies share
// the segment objects.

#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Source/media/OVItemPathSegment.h"

class OVItemPath : public fnd::Object {
public:
    using Segment = std::shared_ptr<OVItemPathSegment>;

    OVItemPath() = default;  // the empty path: the top-level folder
    static std::shared_ptr<OVItemPath> make(std::vector<Segment> folders = {}, Segment item = nullptr);
    static std::shared_ptr<OVItemPath> itemPathWithItemPath(const OVItemPath& path);

    const char* className() const override { return "OVItemPath"; }

    const std::vector<Segment>& folderSegments() const { return folderSegments_; }
    const Segment& itemSegment() const { return itemSegment_; }

    Segment lastFolderSegment() const;  // nullptr for the top level
    std::shared_ptr<OVItemPath> foldersSubPath() const;
    std::shared_ptr<OVItemPath> itemPathByAppendingFolderSegment(Segment segment) const;
    std::shared_ptr<OVItemPath> itemPathByReplacingItemSegment(Segment segment) const;  // nullptr removes it
    // Up to a segment. Folder segments are matched by identity: the segment must be an object of this path.
    // Needs the path to be held by a shared_ptr (it may return the path itself).
    std::shared_ptr<OVItemPath> subPathToSegment(const Segment& segment, bool including);
    // From a segment on (folders after it, then the item segment).
    std::shared_ptr<OVItemPath> subPathFromSegment(const Segment& segment, bool including) const;

    // The display names of the folders and then of the item, joined by "/".
    std::string displayName() const;

    // {"folderSegments": [...], "itemSegment": {...}}, each key left out when empty.
    fnd::Value JSONize() const;
    // Always a path: reads that form, or the older array of segments with a boolean "folder"; anything else is
    // logged and gives the empty path.
    static std::shared_ptr<OVItemPath> deJSONize(const fnd::Value& json);

    // Folder segments equal one by one (by item id), and the item segments the same object or equal.
    bool isEqualToItemPath(const OVItemPath* other) const;

private:
    std::vector<Segment> folderSegments_;
    Segment itemSegment_;
};
