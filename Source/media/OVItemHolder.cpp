#include "Source/media/OVItemHolder.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <type_traits>
#include <numeric>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/connection/OVCall.h"
#include "Source/connection/OVJSONCall.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVHistory.h"
#include "Source/media/OVItemStore.h"
#include "Source/media/OVLoadItemRequest.h"
#include "Source/media/OVLoadItemResponse.h"
#include "Source/media/OVLoadItemsAnswerReader.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVSearchFolding.h"
#include "Source/media/OVSharedDataHooks.h"
#include "Source/media/OVSortOptions.h"

namespace {

constexpr const char* kLocalFolderId = "local";
constexpr double kMinimumLoadTime = 0.3;  // from the request to the applied result

bool isFolder(const Orvane_OVItem& item) { return item.itemClass() == kOVItemClassFolder; }
bool isShownKind(const Orvane_OVItem& item)
{
    return item.itemClass() == kOVItemClassFolder || item.itemClass() == kOVItemClassVideoFile;
}

const OVValue* property(const Orvane_OVItem& item, const char* key) { return ovValueForKey(item.properties(), key); }

std::optional<fnd::Text> stringProperty(const Orvane_OVItem& item, const char* key)
{
    const OVValue* v = property(item, key);
    return v && v->isString() ? std::optional<fnd::Text>(v->asString()) : std::nullopt;
}

}  // namespace

// What one loaded item is sorted by: a small record per item, since a folder may hold a hundred thousand. The
// folded name lies in sortNames_ (see nameKeys_).
struct OVItemHolder::SortKey {
    uint32_t at = 0;  // the item's place in responseItems_
    bool folder = false;
    // "LastModified": dates and numbers by their value, texts after them by their bytes; an item
    // without one sorts before every other.
    uint8_t modifiedRank = 0;    // 0 none, 1 number or date, 2 text
    uint32_t modifiedText = 0;   // rank 2: its place in modifiedTexts_
    double modified = 0;
};

OVItemHolder::OVItemHolder() = default;

OVItemHolder::~OVItemHolder()
{
    if (notificationToken_) ovUnregisterSharedDataNotification(notificationToken_);
}

std::shared_ptr<OVItemPath> OVItemHolder::localFilesPath()
{
    return OVItemPath::make({OVItemPathSegment::segmentWithItemId(kLocalFolderId, "Downloaded Files")});
}

void OVItemHolder::setItemPath(std::shared_ptr<OVItemPath> path)
{
    auto old = std::move(itemPath_);
    itemPath_ = std::move(path);
    if (notificationToken_) ovUnregisterSharedDataNotification(notificationToken_);
    notificationToken_ = 0;
    auto folder = itemPath_ ? itemPath_->lastFolderSegment() : nullptr;
    std::weak_ptr<OVItemHolder> weak = std::static_pointer_cast<OVItemHolder>(weak_from_this().lock());
    notificationToken_ = ovRegisterSortOptionsChangeNotification(
        [weak] {
            if (auto self = weak.lock()) self->sortOrderDidChange();
        },
        folder && folder->itemId() ? *folder->itemId() : std::string());
    for (auto& delegate : liveDelegates()) delegate->itemHolderPathDidChangeFrom(*this, old, itemPath_);
}

bool OVItemHolder::local() const
{
    auto folder = itemPath_ ? itemPath_->lastFolderSegment() : nullptr;
    return folder && folder->itemId() == kLocalFolderId;
}

// --- loading -------------------------------------------------------------------------------------

void OVItemHolder::setResponseItems(Items items)
{
    responseItems_ = std::move(items);
    rebuildKeys();
}

namespace {

// Appends the search fold of the text to folds and says where it lies.
OVItemHolder::FoldRef addSearchFold(std::string& folds, const std::optional<fnd::Text>& text)
{
    OVItemHolder::FoldRef ref;
    if (!text) return ref;
    const std::string folded = ovFoldForSearch(*text);
    // Offsets are 32-bit: a folder's names never come near 4 GB.
    if (folds.size() + folded.size() >= OVItemHolder::FoldRef::kNoFold) return ref;
    ref.at = uint32_t(folds.size());
    ref.length = uint32_t(folded.size());
    folds += folded;
    return ref;
}

}  // namespace

void OVItemHolder::rebuildKeys()
{
    clearKeys();
    appendKeys(0);
}

void OVItemHolder::clearKeys()
{
    // The kept order and search rows index the keys: they go with them, so that a keystroke before the next
    // keys are made sorts anew (nothing) rather than filtering an order of keys that are gone.
    orderKept_ = false;
    order_.clear();
    searchRowsMade_ = false;
    searchRows_.clear();
    keys_.clear();
    sortNames_.clear();
    folds_.clear();
    keyRows_.clear();
    nameKeys_.clear();
    modifiedTexts_.clear();
    folderCount_ = 0;
    anyTextModified_ = false;
}

void OVItemHolder::appendKeys(size_t from)
{
    // A whole load is sized at once; the parts of a load that arrives grow the lists as vectors grow.
    if (from == 0) {
        keys_.reserve(responseItems_.size());
        keyRows_.reserve(responseItems_.size());
        nameKeys_.reserve(responseItems_.size());
    }
    orderKept_ = false;
    order_.clear();
    searchRowsMade_ = false;
    unfiltered_.reset();
    showingUnfiltered_ = false;  // the lists shown belong to the order before
    auto headOf = [](std::string_view name, size_t offset) {
        uint64_t value = 0;
        for (size_t i = 0; i < 8; ++i)
            value = (value << 8) | (offset + i < name.size() ? uint8_t(name[offset + i]) : 0);
        return value;
    };
    for (size_t at = from; at < responseItems_.size(); ++at) {
        const auto& item = responseItems_[at];
        if (!item || !isShownKind(*item)) continue;
        SortKey key;
        key.at = uint32_t(at);
        key.folder = isFolder(*item);
        const std::optional<fnd::Text> nameSort = stringProperty(*item, kOVPropertyNameSort);
        const std::optional<fnd::Text> plainName = stringProperty(*item, kOVPropertyName);
        // Each name is folded for the search once per load: a keystroke folds only the typed text.
        const FoldRef nameFold = addSearchFold(folds_, plainName);
        keyRows_.push_back({uint32_t(keys_.size()), key.folder, nameFold, addSearchFold(folds_, nameSort)});
        // "NameSort", else "Name", folded for a case-insensitive comparison; an item without either sorts as the
        // empty name, so the comparison stays a strict order.
        const std::optional<fnd::Text>& name = nameSort ? nameSort : plainName;
        uint32_t nameAt = 0, nameLength = 0;
        if (name) {
            const std::string folded = ovCaseInsensitiveSortKey(*name);
            if (sortNames_.size() + folded.size() < UINT32_MAX) {
                nameAt = uint32_t(sortNames_.size());
                nameLength = uint32_t(folded.size());
                sortNames_ += folded;
            }
        }
        const std::string_view sortName = std::string_view(sortNames_).substr(nameAt, nameLength);
        nameKeys_.push_back({{headOf(sortName, 0), headOf(sortName, 8), headOf(sortName, 16)}, nameAt, nameLength,
                             key.folder});
        if (const OVValue* modified = property(*item, kOVPropertyLastModified)) {
            if (modified->isDate()) {
                key.modifiedRank = 1;
                key.modified = modified->asDate().secondsSince1970;
            } else if (modified->isNumber()) {
                key.modifiedRank = 1;
                key.modified = modified->asDouble();
            } else if (modified->isString()) {
                key.modifiedRank = 2;
                key.modifiedText = uint32_t(modifiedTexts_.size());
                modifiedTexts_.push_back(modified->asString());
            }
        }
        folderCount_ += key.folder;
        anyTextModified_ = anyTextModified_ || key.modifiedRank == 2;
        keys_.push_back(std::move(key));
    }
}

void OVItemHolder::reloadItems(SuccessBlock onSuccess, ErrorBlock onError, CancelBlock onCancel)
{
    if (local()) {
        Items stored;
        if (auto store = OVItemStore::instance()) stored = store->itemsWithType(0);
        setResponseItems(std::move(stored));
        sortItems();
        substituteItem_ = items_->empty() ? pseudoItem(OVItemHolderPlaceholderItemClass) : nullptr;
        if (onSuccess) onSuccess(*this);
        return;
    }

    auto folder = itemPath_ ? itemPath_->lastFolderSegment() : nullptr;
    auto request = OVLoadItemRequest::requestWithItemId(folder && folder->itemId() ? *folder->itemId() : "");
    request->setLoadChildren(true);
    searchText_.reset();
    const double requestTime = fnd::Clock::hostTime();
    auto self = this->self();
    endStreaming();
    const uint64_t load = ++load_;
    loadRequestedAt_ = requestTime;
    std::weak_ptr<OVItemHolder> weak = self;
    // The children are read while the answer arrives; the first of them are shown before it has arrived whole.
    auto reader = OVLoadItemsAnswerReader::make([weak, load](Items items, bool fresh, bool complete) {
        if (auto holder = weak.lock()) holder->receiveStreamedItems(load, std::move(items), fresh, complete);
    });

    auto error = [self, onError, load](const fnd::ErrorPtr& error, bool* handled) {
        if (self->load_ == load) self->endStreaming();
        self->unfiltered_.reset();
        self->showingUnfiltered_ = false;
        self->items_.reset();
        self->folders_.reset();
        self->files_.reset();
        self->substituteItem_ = errorItem(error);
        if (handled) *handled = true;
        if (onError) onError(*self, error);
    };
    auto response = [self, request, requestTime, onSuccess, error, reader, load](const std::shared_ptr<OVCallResponse>& answer) {
        fnd::Value result = answer ? answer->data() : fnd::Value();
        ovPerformBlockInBackground([self, request, requestTime, onSuccess, error, reader, load,
                                    result = std::move(result)]() mutable {
            std::vector<std::shared_ptr<OVLoadItemResponse>> responses;
            // A result that is no list of objects, or whose folder entry has children that are no list, says
            // nothing of the folder: the load failed (the reader throws), it is not an empty folder.
            bool readable = true;
            try {
                fnd::Clock::sleepFor(kMinimumLoadTime - (fnd::Clock::hostTime() - requestTime));
                // The tree is let go of child by child as the items are made: it is not held whole next to them.
                responses = OVLoadItemResponse::deJSONizeListing(std::move(result), request);
                // The first entry's children were read apart, as they arrived.
                if (auto children = reader->takeChildren(); children && !responses.empty())
                    responses.front()->setChildren(std::move(*children));
            } catch (const std::exception& e) {
                fnd::Console::log(std::string("loadItems: the answer could not be read: ") + e.what());
                responses.clear();
                readable = false;
            }
            if (!readable) {
                ovPerformBlockOnMainThread(
                    [error] {
                        error(fnd::Error::make(fnd::kFileErrorDomain, kOVJSONReadCorruptError, kOVJSONReadCorruptMessage),
                              nullptr);
                    },
                    true, true);
                return;
            }
            ovPerformBlockOnMainThread(
                [self, onSuccess, load, responses = std::move(responses)] {
                    if (responses.empty()) {
                        self->applyLoad(nullptr, onSuccess, load);
                    } else {
                        const auto& children = responses.front()->children();
                        Items none;
                        self->applyLoad(children ? &*children : &none, onSuccess, load);
                    }
                },
                true, true);
        });
    };
    auto cancel = [self, onCancel, load](bool) {
        if (self->load_ == load) self->endStreaming();
        if (onCancel) onCancel(*self);
    };
    OVServer::callMethod("loadItems", OVServer::currentConnection(), OVLoadItemRequest::JSONize({request}), response,
                         error, cancel, kOVCallFlagSilent, reader);
}

void OVItemHolder::applyLoad(const Items* children, const SuccessBlock& onSuccess, uint64_t load)
{
    const bool current = load == load_;
    if (children) {
        // The children shown while the answer arrived are the first of these: only the rest get their keys.
        const bool continues = current && streamShown_ && responseItems_.size() + streamed_.size() == children->size() &&
                               (responseItems_.empty() || responseItems_.front() == children->front());
        if (continues) {
            const size_t from = responseItems_.size();
            responseItems_.insert(responseItems_.end(), std::make_move_iterator(streamed_.begin()),
                                  std::make_move_iterator(streamed_.end()));
            streamed_.clear();
            appendKeys(from);
        } else {
            setResponseItems(*children);
        }
        if (current) endStreaming();
        sortItems();
        substituteItem_ = items_->empty() ? pseudoItem(OVItemHolderPlaceholderItemClass) : nullptr;
    } else {
        if (current) endStreaming();
        // An answer without any response: an empty folder, but the row in section 0 stays.
        unfiltered_.reset();
        showingUnfiltered_ = false;
        items_.emplace();
        folders_.emplace();
        files_.emplace();
    }
    if (onSuccess) onSuccess(*this);
    fnd::NotificationCenter::defaultCenter().post(OVItemHolderDidLoadItemsNotification, self());
}

// --- the first rows of a large folder --------------------------------------------------------------

namespace {

// Seconds between two showings of the children read so far: each sorts all of them again.
constexpr double kStreamedShowingInterval = 0.5;

}  // namespace

void OVItemHolder::receiveStreamedItems(uint64_t load, Items items, bool fresh, bool complete)
{
    if (load != load_) return;
    if (fresh) {
        // The answer began anew (a retry's answer): what it said before no longer counts.
        streamed_.clear();
        if (streamShown_) {
            responseItems_.clear();
            clearKeys();
            streamShown_ = false;
        }
    }
    if (streamed_.empty())
        streamed_ = std::move(items);
    else
        streamed_.insert(streamed_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    if (complete) {
        // The whole answer has been read: what is left to show comes with its load.
        if (streamTimer_) streamTimer_->cancel();
        streamTimer_.reset();
        return;
    }
    if (streamed_.empty() || streamTimer_) return;
    const double now = fnd::Clock::hostTime();
    const double at = std::max(loadRequestedAt_ + kMinimumLoadTime,
                               streamShown_ ? streamShownAt_ + kStreamedShowingInterval : now);
    std::weak_ptr<OVItemHolder> weak = self();
    streamTimer_ = fnd::RunLoop::main().performAfter(
        std::max(0.0, at - now),
        [weak, load] {
            auto holder = weak.lock();
            if (!holder || holder->load_ != load) return;
            holder->streamTimer_.reset();
            holder->showStreamedItems();
        },
        {fnd::kDefaultRunLoopMode});
}

void OVItemHolder::showStreamedItems()
{
    if (streamed_.empty()) return;
    if (!streamShown_) {
        // The first rows of this load replace what the folder showed before.
        responseItems_.clear();
        clearKeys();
        streamShown_ = true;
    }
    streamShownAt_ = fnd::Clock::hostTime();
    const size_t from = responseItems_.size();
    responseItems_.insert(responseItems_.end(), std::make_move_iterator(streamed_.begin()),
                          std::make_move_iterator(streamed_.end()));
    streamed_.clear();
    appendKeys(from);
    sortItems();
    if (!items_->empty()) substituteItem_ = nullptr;
    for (auto& delegate : liveDelegates()) delegate->itemHolderItemsDidChange(*this);
}

void OVItemHolder::endStreaming()
{
    if (streamTimer_) streamTimer_->cancel();
    streamTimer_.reset();
    streamed_.clear();
    streamShown_ = false;
}

// --- sorting and searching -----------------------------------------------------------------------

// The loaded items' indices in shown order, into order_. Each kind of comparison sorts small records of its own
// (the group, then the key), so the sort touches little memory per step.
void OVItemHolder::sortKeys(int32_t property, bool descending, bool foldersFirst)
{
    const size_t n = keys_.size();
    std::vector<uint32_t>& order = order_;
    // The order sorted last, when it still covers every key.
    const bool fromKept = orderKept_ && order.size() == n;
    order.resize(n);
    // Folders first holds whatever the order: the group is compared before the key and never reversed.
    auto group = [foldersFirst](const SortKey& key) { return foldersFirst && !key.folder ? 1 : 0; };
    const bool anyTextModified = anyTextModified_;

    if (property == OVSortOptions::kSortPropertyName) {
        // The name's first 24 bytes ride along as three big-endian numbers (taken once per load; zero-padded),
        // so most comparisons decide without reaching the name. Where they agree, the bytes up to the shorter
        // name's end agree and the rest of a name up to 24 bytes is zeros: a name of 24 bytes or fewer is then
        // a prefix of the other (smaller when shorter, as a byte comparison has it), and two longer names are
        // compared past the first 24 bytes. Equal names keep their loaded order, whichever the direction: the
        // comparison is then a total order, so the result does not depend on the order the sort starts from,
        // and a re-sort starts from the order sorted last, which a change of the options mostly keeps or
        // reverses (and a re-sort with the same options leaves as it is).
        constexpr uint32_t kHead = 24;
        // One key: its name's first 24 bytes (nameKeys_' head), its group (0 before 1) and its place in keys_;
        // the name itself is reached through nameKeys_ only when two heads agree. Made for each sort and let go
        // of after it, as the other sorts' records are: kept, they would hold 32 bytes per item for as long as
        // the folder is open.
        struct NameRecord {
            uint64_t head[3];
            uint32_t group;
            uint32_t index;
        };
        std::vector<NameRecord> records(n);
        const NameKey* names = nameKeys_.data();
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t k = fromKept ? order[i] : i;
            const NameKey& name = names[k];
            records[i] = {{name.head[0], name.head[1], name.head[2]}, foldersFirst && !name.folder ? 1u : 0u, k};
        }
        const char* const text = sortNames_.data();
        // One comparison per direction, without a test of the direction in it: descending compares the pair
        // the other way round. The first 16 bytes compare as one 128-bit number, without a branch between them.
        auto sortBy = [&records, text, names](auto descendingTag) {
            constexpr bool kDescending = decltype(descendingTag)::value;
            std::sort(records.begin(), records.end(), [text, names](const NameRecord& a, const NameRecord& b) {
                if (a.group != b.group) return a.group < b.group;
                const NameRecord& x = kDescending ? b : a;
                const NameRecord& y = kDescending ? a : b;
                const unsigned __int128 xHead = (unsigned __int128)x.head[0] << 64 | x.head[1];
                const unsigned __int128 yHead = (unsigned __int128)y.head[0] << 64 | y.head[1];
                if (xHead != yHead) return xHead < yHead;
                if (x.head[2] != y.head[2]) return x.head[2] < y.head[2];
                const NameKey& xName = names[x.index];
                const NameKey& yName = names[y.index];
                int c = 0;
                if (xName.length <= kHead || yName.length <= kHead)
                    c = xName.length < yName.length ? -1 : (yName.length < xName.length ? 1 : 0);
                else
                    c = std::string_view(text + xName.at + kHead, xName.length - kHead)
                            .compare(std::string_view(text + yName.at + kHead, yName.length - kHead));
                return c != 0 ? c < 0 : a.index < b.index;
            });
        };
        if (descending)
            sortBy(std::true_type{});
        else
            sortBy(std::false_type{});
        for (size_t i = 0; i < n; ++i) order[i] = records[i].index;
    } else if (property == OVSortOptions::kSortPropertyLastModified && !anyTextModified) {
        // Numbers and dates by value; an item without one before all others (after them when descending).
        struct Record {
            int group;
            double value;
            uint32_t index;
        };
        std::vector<Record> records(n);
        for (uint32_t i = 0; i < n; ++i) {
            const SortKey& key = keys_[i];
            const double value = key.modifiedRank == 1 ? key.modified : -std::numeric_limits<double>::infinity();
            records[i] = {group(key), descending ? -value : value, i};
        }
        std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
            return a.group != b.group ? a.group < b.group : a.value < b.value;
        });
        for (size_t i = 0; i < n; ++i) order[i] = records[i].index;
    } else {
        // Texts among the modification times (after the numbers), or a property that compares every pair equal.
        std::iota(order.begin(), order.end(), 0u);
        const SortKey* keys = keys_.data();
        const bool byModified = property == OVSortOptions::kSortPropertyLastModified;
        std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
            const SortKey& a = keys[x];
            const SortKey& b = keys[y];
            if (group(a) != group(b)) return group(a) < group(b);
            int c = 0;
            if (byModified) {
                if (a.modifiedRank != b.modifiedRank)
                    c = a.modifiedRank < b.modifiedRank ? -1 : 1;
                else if (a.modifiedRank == 1)
                    c = a.modified < b.modified ? -1 : (b.modified < a.modified ? 1 : 0);
                else if (a.modifiedRank == 2)
                    c = modifiedTexts_[a.modifiedText].compare(modifiedTexts_[b.modifiedText]);
            }
            return descending ? c > 0 : c < 0;
        });
    }
}

void OVItemHolder::sortItems()
{
    auto folder = itemPath_ ? itemPath_->lastFolderSegment() : nullptr;
    orderSaveCount_ = OVSortOptions::saveCount();
    auto options = OVSortOptions::sortOptionsForItemId(folder && folder->itemId() ? *folder->itemId() : "");
    const int32_t property = options ? options->sortProperty() : OVSortOptions::kSortPropertyName;
    const bool descending = options && options->sortOrder() != OVSortOptions::kSortOrderAscending;
    const bool foldersFirst = !options || options->foldersFirst();

    sortKeys(property, descending, foldersFirst);
    orderKept_ = true;
    searchRowsMade_ = false;
    unfiltered_.reset();
    showingUnfiltered_ = false;  // the lists shown belong to the order before
    filterKeptOrder();
}

void OVItemHolder::filterKeptOrder()
{
    // The matching indices first, so each list is made once at its final size.
    matches_.clear();
    size_t folderCount = 0;
    if (!searchText_ && unfiltered_) {
        items_ = std::move(unfiltered_->items);
        folders_ = std::move(unfiltered_->folders);
        files_ = std::move(unfiltered_->files);
        unfiltered_.reset();
        showingUnfiltered_ = true;
        return;
    }
    if (searchText_ && showingUnfiltered_)
        unfiltered_ = Unfiltered{std::move(items_), std::move(folders_), std::move(files_)};
    showingUnfiltered_ = !searchText_;
    if (searchText_) {
        if (!searchRowsMade_) {
            searchRows_.clear();
            searchRows_.reserve(order_.size());
            for (uint32_t i : order_) searchRows_.push_back(keyRows_[i]);
            searchRowsMade_ = true;
        }
        // Sized for every row at once: growing it row by row would copy it and touch new memory many times over.
        matches_.reserve(searchRows_.size());
        const std::string needle = ovFoldForSearch(*searchText_);
        const std::string_view folds(folds_);
        auto contains = [&](const FoldRef& ref) {
            return ref.at != FoldRef::kNoFold && ovFoldedTextContains(folds.substr(ref.at, ref.length), needle);
        };
        for (const SearchRow& row : searchRows_) {
            if (contains(row.name) || contains(row.nameSort)) {
                matches_.push_back(row.key);
                folderCount += row.folder;
            }
        }
    } else {
        folderCount = folderCount_;
    }
    const std::vector<uint32_t>& shownKeys = searchText_ ? matches_ : order_;

    Items shown, shownFolders, shownFiles;
    shown.reserve(shownKeys.size());
    shownFolders.reserve(folderCount);
    shownFiles.reserve(shownKeys.size() - folderCount);
    for (uint32_t i : shownKeys) {
        const SortKey& key = keys_[i];
        const std::shared_ptr<Orvane_OVItem>& item = responseItems_[key.at];
        shown.push_back(item);
        (key.folder ? shownFolders : shownFiles).push_back(item);
    }
    items_ = std::move(shown);
    folders_ = std::move(shownFolders);
    files_ = std::move(shownFiles);
}

void OVItemHolder::sortOrderDidChange()
{
    sortItems();
    for (auto& delegate : liveDelegates()) delegate->itemHolderItemsDidChange(*this);
}

void OVItemHolder::setSearchText(std::optional<std::string> text)
{
    searchText_ = std::move(text);
    if (orderKept_ && orderSaveCount_ == OVSortOptions::saveCount())
        filterKeptOrder();
    else
        sortItems();
}

// --- sections and rows ---------------------------------------------------------------------------

int64_t OVItemHolder::numberOfSectionsForMode(int64_t) const { return 5; }

int64_t OVItemHolder::numberOfItemsInSection(int64_t section, int64_t mode) const
{
    auto count = [](const std::optional<Items>& list) { return list ? int64_t(list->size()) : int64_t(0); };
    switch (section) {
    case 0:
        return substituteItem_ || !responseItems_.empty() ? 1 : 0;
    case 1:
        return mode == 0 ? count(items_) : count(folders_);
    case 2:
        return mode == 0 ? 0 : count(files_);
    case 4:
        return local() ? 1 : 0;
    default:
        return 0;
    }
}

std::shared_ptr<Orvane_OVItem> OVItemHolder::itemForIndexPath(const ui::IndexPath& indexPath, int64_t mode) const
{
    auto at = [&](const std::optional<Items>& list) -> std::shared_ptr<Orvane_OVItem> {
        if (!list || indexPath.row < 0 || indexPath.row >= int64_t(list->size())) return nullptr;
        return (*list)[size_t(indexPath.row)];
    };
    switch (indexPath.section) {
    case 0:
        return substituteItem_ ? substituteItem_ : pseudoItem(OVItemHolderSearchItemClass);
    case 1:
        return mode == 0 ? at(items_) : at(folders_);
    case 2:
        return mode == 0 ? at(items_) : at(files_);
    case 4:
        return pseudoItem(OVItemHolderDownloadSummaryItemClass);
    default:
        return nullptr;
    }
}

std::optional<ui::IndexPath> OVItemHolder::indexPathForItem(const std::shared_ptr<Orvane_OVItem>& item,
                                                            int64_t mode) const
{
    if (!item) return std::nullopt;
    auto indexIn = [&](const std::optional<Items>& list) -> int64_t {
        if (!list) return kOVItemHolderNotFound;
        for (size_t i = 0; i < list->size(); ++i)
            if ((*list)[i]->isEqualToItem(item.get())) return int64_t(i);
        return kOVItemHolderNotFound;
    };
    if (mode == 0) return ui::IndexPath{1, indexIn(items_)};
    const int64_t inFolders = indexIn(folders_);
    if (inFolders != kOVItemHolderNotFound) return ui::IndexPath{1, inFolders};
    return ui::IndexPath{2, indexIn(files_)};
}

std::shared_ptr<Orvane_OVItem> OVItemHolder::itemForItemId(const std::string& itemId) const
{
    if (!items_) return nullptr;
    for (const auto& item : *items_)
        if (item->itemId() == itemId) return item;
    return nullptr;
}

const OVItemHolder::Items& OVItemHolder::allFiles() const
{
    static const Items kNone;
    return files_ ? *files_ : kNone;
}

// --- visits, removal, memory ---------------------------------------------------------------------

void OVItemHolder::visitItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    if (!item) return;
    auto base = itemPath_ ? itemPath_->foldersSubPath() : std::make_shared<OVItemPath>();
    auto path = base->itemPathByReplacingItemSegment(
        OVItemPathSegment::segmentWithItemId(item->itemId(), item->displayName()));
    if (!itemPath_ || !path->isEqualToItemPath(itemPath_.get())) setItemPath(path);
    OVHistory::history()->didVisitItem(path);
}

void OVItemHolder::removeItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    auto drop = [&](std::optional<Items>& list) {
        if (!list) return;
        std::erase_if(*list, [&](const std::shared_ptr<Orvane_OVItem>& member) {
            return member->isEqualToItem(item.get());
        });
    };
    if (item) {
        // The next lists are made from the kept order again, as they were before.
        unfiltered_.reset();
        showingUnfiltered_ = false;
        drop(files_);
        drop(folders_);
        drop(items_);
    }
    for (auto& delegate : liveDelegates()) delegate->itemHolderItemsDidChange(*this);
}

void OVItemHolder::conserveMemory()
{
    if (!items_) return;
    const auto delegates = liveDelegates();
    for (const auto& item : *items_) {
        bool visible = false;
        for (const auto& delegate : delegates)
            if (delegate->itemHolderItemIsVisible(*this, item)) {
                visible = true;
                break;
            }
        if (!visible) item->conserveMemory();
    }
}

// --- delegates and pseudo items ------------------------------------------------------------------

void OVItemHolder::addDelegate(const std::shared_ptr<OVItemHolderDelegate>& delegate)
{
    if (delegate) delegates_.push_back(delegate);
}

void OVItemHolder::removeDelegate(const OVItemHolderDelegate* delegate)
{
    std::erase_if(delegates_, [delegate](const std::weak_ptr<OVItemHolderDelegate>& entry) {
        auto live = entry.lock();
        return !live || live.get() == delegate;
    });
}

std::vector<std::shared_ptr<OVItemHolderDelegate>> OVItemHolder::liveDelegates() const
{
    std::vector<std::shared_ptr<OVItemHolderDelegate>> live;
    for (const auto& entry : delegates_)
        if (auto delegate = entry.lock()) live.push_back(std::move(delegate));
    return live;
}

std::shared_ptr<Orvane_OVItem> OVItemHolder::pseudoItem(const char* itemClass)
{
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemClass(std::string(itemClass));
    return item;
}

std::shared_ptr<Orvane_OVItem> OVItemHolder::errorItem(const fnd::ErrorPtr& error)
{
    auto item = pseudoItem(OVItemHolderErrorItemClass);
    auto properties = std::make_shared<OVDictionary>();
    (*properties)[OVItemHolderErrorItemProperty] = OVValue(error ? error->localizedDescription() : std::string());
    item->setProperties(std::move(properties));
    return item;
}
