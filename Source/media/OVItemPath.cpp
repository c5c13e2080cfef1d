/*
 * Implements a path of folder segments in order plus an optional item segment at its end. Deriving
 * a path copies the list of segments into a new object, so the source path keeps its own. Parts of
 * a path are cut out relative to a given segment, and whole paths are compared segment by segment.
 * The JSON written is a dictionary, while reading also takes a flat array.
 */
#include "Source/media/OVItemPath.h"

#include "Platform/Foundation/Console.h"

#include <algorithm>

namespace {

// Two null segments count as the same; otherwise the same pointer is enough, and distinct objects
// are left to the segment's own comparison.
bool sameSegment(const OVItemPath::Segment& a, const OVItemPath::Segment& b)
{
    return a == b || (a && a->isEqualToItemPathSegment(b.get()));
}

const char* typeName(const fnd::Value& v)
{
    switch (v.type()) {
    case fnd::Value::Type::Null: return "null";
    case fnd::Value::Type::Bool: return "boolean";
    case fnd::Value::Type::Integer:
    case fnd::Value::Type::Real: return "number";
    case fnd::Value::Type::String: return "string";
    case fnd::Value::Type::Data: return "data";
    case fnd::Value::Type::Date: return "date";
    case fnd::Value::Type::Array: return "array";
    case fnd::Value::Type::Dictionary: return "dictionary";
    }
    return "value";
}

}  // namespace

std::shared_ptr<OVItemPath> OVItemPath::make(std::vector<Segment> folders, Segment item)
{
    auto path = std::make_shared<OVItemPath>();
    path->folderSegments_ = std::move(folders);
    path->itemSegment_ = std::move(item);
    return path;
}

std::shared_ptr<OVItemPath> OVItemPath::itemPathWithItemPath(const OVItemPath& path)
{
    return make(path.folderSegments_, path.itemSegment_);
}

OVItemPath::Segment OVItemPath::lastFolderSegment() const
{
    return folderSegments_.empty() ? nullptr : folderSegments_.back();
}

std::shared_ptr<OVItemPath> OVItemPath::foldersSubPath() const { return make(folderSegments_, nullptr); }

// The item segment stays last: appending B to folder A with item X gives folders A, B and item X.
std::shared_ptr<OVItemPath> OVItemPath::itemPathByAppendingFolderSegment(Segment segment) const
{
    auto folders = folderSegments_;
    folders.push_back(std::move(segment));
    return make(std::move(folders), itemSegment_);
}

std::shared_ptr<OVItemPath> OVItemPath::itemPathByReplacingItemSegment(Segment segment) const
{
    return make(folderSegments_, std::move(segment));
}

// With folders A, B, C, cutting at B gives A, B when including and A otherwise, without the item.
// A segment found nowhere leaves all the folders. The item segment is tested first, so a match
// there keeps every folder.
std::shared_ptr<OVItemPath> OVItemPath::subPathToSegment(const Segment& segment, bool including)
{
    if (itemSegment_ && sameSegment(itemSegment_, segment)) {
        if (!including) return foldersSubPath();
        // The caller may get this very object back, not a copy; the copy is the fallback when no
        // shared pointer to it is available.
        if (auto self = sharedAs<OVItemPath>()) return self;
        return itemPathWithItemPath(*this);
    }
    std::vector<Segment> folders;
    for (auto& s : folderSegments_) {
        if (s == segment) {
            if (including) folders.push_back(s);
            break;
        }
        folders.push_back(s);
    }
    return make(std::move(folders), nullptr);
}

// The counterpart that keeps the tail: with folders A, B, C and item X, cutting at B gives B, C, X
// when including and C, X otherwise. An unknown segment leaves just the item.
std::shared_ptr<OVItemPath> OVItemPath::subPathFromSegment(const Segment& segment, bool including) const
{
    if (itemSegment_ && sameSegment(itemSegment_, segment)) return make({}, including ? itemSegment_ : nullptr);
    std::vector<Segment> folders;
    auto it = std::find(folderSegments_.begin(), folderSegments_.end(), segment);
    if (it != folderSegments_.end()) {
        if (including) folders.push_back(*it);
        folders.insert(folders.end(), it + 1, folderSegments_.end());
    }
    return make(std::move(folders), itemSegment_);
}

// A segment without a name still gets its separator once some text precedes it: "A", unnamed, "B"
// gives "A//B", but an unnamed first segment adds nothing.
std::string OVItemPath::displayName() const
{
    std::string text;
    auto add = [&](const Segment& s) {
        if (!text.empty()) text += "/";
        if (s && s->displayName()) text += *s->displayName();
    };
    for (auto& s : folderSegments_) add(s);
    if (itemSegment_) add(itemSegment_);
    return text;
}

// Empty parts are left out, so an empty path becomes an empty dictionary.
fnd::Value OVItemPath::JSONize() const
{
    fnd::Value v = fnd::Value::dictionary();
    if (!folderSegments_.empty()) {
        fnd::Value::Array folders;
        for (auto& s : folderSegments_) folders.push_back(s->JSONize());
        v["folderSegments"] = std::move(folders);
    }
    if (itemSegment_) v["itemSegment"] = itemSegment_->JSONize();
    return v;
}

// The result is never null: input that is neither array nor dictionary is logged and gives an
// empty path.
std::shared_ptr<OVItemPath> OVItemPath::deJSONize(const fnd::Value& json)
{
    auto path = std::make_shared<OVItemPath>();
    if (json.isArray()) {
        for (const fnd::Value& element : json.asArray()) {
            if (!element.isDictionary()) continue;
            auto segment = OVItemPathSegment::deJSONize(element);
            // In the array form the flag sorts the elements; if several lack it, the last one
            // becomes the item segment.
            if (element["folder"].asBool())
                path->folderSegments_.push_back(std::move(segment));
            else
                path->itemSegment_ = std::move(segment);
        }
    } else if (json.isDictionary()) {
        if (const fnd::Value* folders = json.find("folderSegments")) {
            path->folderSegments_.reserve(folders->size());
            for (const fnd::Value& element : folders->asArray())
                if (element.isDictionary()) path->folderSegments_.push_back(OVItemPathSegment::deJSONize(element));
        }
        const fnd::Value* item = json.find("itemSegment");
        if (item && item->isDictionary()) path->itemSegment_ = OVItemPathSegment::deJSONize(*item);
    } else {
        fnd::Console::log(std::string("Can't deserialize ") + typeName(json) + " as OVItemPath");
    }
    return path;
}

bool OVItemPath::isEqualToItemPath(const OVItemPath* other) const
{
    if (other == this) return true;
    if (!other || other->folderSegments_.size() != folderSegments_.size()) return false;
    // The equal sizes checked above let one index serve both lists.
    for (size_t i = 0; i < folderSegments_.size(); ++i)
        if (!sameSegment(folderSegments_[i], other->folderSegments_[i])) return false;
    return itemSegment_ == other->itemSegment_ || sameSegment(itemSegment_, other->itemSegment_);
}
