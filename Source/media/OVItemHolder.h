#pragma once
// The model behind one folder screen: the children of one folder of the current server (listed
// with "loadItems"), or the downloaded files of the device. It keeps them sorted by the folder's
// sort options, filtered by a search text (case, diacritics and width ignored), split into
// folders and files, and answers the list and grid screens by sections and rows:
//
//   section 0  the search row, or in its place the placeholder of an empty folder or the error
//              row of a failed load (the substitute item)
//   section 1  list: every shown item; grid: the folders
//   section 2  list: nothing; grid: the files
//   section 3  nothing
//   section 4  the download summary row, only in the downloads folder
//
// The pseudo rows are plain items whose item class names them. Only folders and video files are
// ever shown. The holder also records the user's visits and tells its delegates of changes.
// Everything runs on the main thread; only the decoding of a server answer (and the wait for the
// 0.3 s minimum before it is applied) runs on the shared background queue.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/UI/IndexPath.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"

class OVItemHolder;
class OVLoadItemsAnswerReader;
namespace fnd {
class PerformHandle;
}

constexpr const char* OVItemHolderDidLoadItemsNotification = "OVItemHolderDidLoadItemsNotification";
constexpr const char* OVItemHolderSearchItemClass = "OVItemHolderSearchItemClass";
constexpr const char* OVItemHolderPlaceholderItemClass = "OVItemHolderPlaceholderItemClass";
constexpr const char* OVItemHolderErrorItemClass = "OVItemHolderErrorItemClass";
constexpr const char* OVItemHolderDownloadSummaryItemClass = "OVItemHolderDownloadSummaryItemClass";
constexpr const char* OVItemHolderErrorItemProperty = "OVItemHolderErrorItemProperty";
// The row of an item that is in no list.
constexpr int64_t kOVItemHolderNotFound = std::numeric_limits<int64_t>::max();

class OVItemHolderDelegate {
public:
    virtual ~OVItemHolderDelegate() = default;
    // The shown items changed without a load ending (a re-sort, a removal, the first rows of a
    // large folder shown while the rest of its answer arrives).
    virtual void itemHolderItemsDidChange(OVItemHolder& holder) = 0;
    // The holder's path was replaced.
    virtual void itemHolderPathDidChangeFrom(OVItemHolder& holder, const std::shared_ptr<OVItemPath>& from,
                                             const std::shared_ptr<OVItemPath>& to) = 0;
    // Whether the delegate shows that item on screen now.
    virtual bool itemHolderItemIsVisible(OVItemHolder& holder, const std::shared_ptr<Orvane_OVItem>& item) = 0;
};

class OVItemHolder : public fnd::Object {
public:
    // Where a folded name lies in the holder's run of folded names; at is kNoFold when there is no such name.
    struct FoldRef {
        static constexpr uint32_t kNoFold = UINT32_MAX;
        uint32_t at = kNoFold;
        uint32_t length = 0;
    };
    using Items = std::vector<std::shared_ptr<Orvane_OVItem>>;
    using SuccessBlock = std::function<void(OVItemHolder&)>;
    using ErrorBlock = std::function<void(OVItemHolder&, const fnd::ErrorPtr&)>;
    using CancelBlock = std::function<void(OVItemHolder&)>;

    OVItemHolder();
    ~OVItemHolder() override;
    const char* className() const override { return "OVItemHolder"; }

    // One folder segment of item id "local", shown as "Downloaded Files".
    static std::shared_ptr<OVItemPath> localFilesPath();

    const std::shared_ptr<OVItemPath>& itemPath() const { return itemPath_; }
    // Keeps the new path, moves the sort-options registration to its folder and tells the
    // delegates; loads nothing.
    void setItemPath(std::shared_ptr<OVItemPath> path);

    // Loads the folder: the downloads synchronously from the item store, a server folder with
    // "loadItems" (applied no sooner than 0.3 s after the request; the search text is cleared).
    // The children of a server folder are read while its answer arrives: for a long answer, those
    // read so far are shown in the folder's order (no sooner than 0.3 s after the request, then at
    // most every half second, each time telling the delegates that the items changed) until the
    // whole answer has been read and applied.
    void reloadItems(SuccessBlock onSuccess, ErrorBlock onError, CancelBlock onCancel);

    // Re-sorts and tells the delegates.
    void sortOrderDidChange();

    const std::optional<std::string>& searchText() const { return searchText_; }
    // Stores the filter (nullopt for none) and shows the matching items in sorted order; tells no
    // delegate. The order sorted last is kept, so a keystroke only filters it, unless the folder's sort
    // options were saved since.
    void setSearchText(std::optional<std::string> text);

    bool local() const;
    bool itemsLoaded() const { return items_.has_value(); }

    // Always 5. Mode 0 is the list, any other the grid.
    int64_t numberOfSectionsForMode(int64_t mode) const;
    int64_t numberOfItemsInSection(int64_t section, int64_t mode) const;
    std::shared_ptr<Orvane_OVItem> itemForIndexPath(const ui::IndexPath& indexPath, int64_t mode) const;
    // nullopt for a nil item; kOVItemHolderNotFound as the row of an item in no list.
    std::optional<ui::IndexPath> indexPathForItem(const std::shared_ptr<Orvane_OVItem>& item, int64_t mode) const;
    std::shared_ptr<Orvane_OVItem> itemForItemId(const std::string& itemId) const;
    // The shown video files, in order (play queues are built from them).
    const Items& allFiles() const;

    // Records that the user opened the item: the path's item segment becomes it (a path change
    // when it differs) and the visit goes into the history.
    void visitItem(const std::shared_ptr<Orvane_OVItem>& item);
    // Drops the item from the shown lists (not from the loaded ones) and tells the delegates.
    void removeItem(const std::shared_ptr<Orvane_OVItem>& item);
    // Items that no delegate shows drop their transient data.
    void conserveMemory();

    // Held weakly; the same delegate added twice is told twice; removal drops every entry of it.
    void addDelegate(const std::shared_ptr<OVItemHolderDelegate>& delegate);
    void removeDelegate(const OVItemHolderDelegate* delegate);

    // The members, as the screens and tests read them.
    const Items& responseItems() const { return responseItems_; }
    const std::optional<Items>& items() const { return items_; }
    const std::optional<Items>& folders() const { return folders_; }
    const std::optional<Items>& files() const { return files_; }
    const std::shared_ptr<Orvane_OVItem>& substituteItem() const { return substituteItem_; }

    // The pseudo items.
    static std::shared_ptr<Orvane_OVItem> pseudoItem(const char* itemClass);
    static std::shared_ptr<Orvane_OVItem> errorItem(const fnd::ErrorPtr& error);

    // Re-sorts and filters responseItems into items, folders and files.
    void sortItems();
    // Takes a folder's children as loaded (the loads, and tests); sorts nothing yet.
    void setResponseItems(Items items);

private:
    struct SortKey;
    void rebuildKeys();
    void clearKeys();
    // Adds the keys of responseItems_ from `from` on; the kept order and search rows go.
    void appendKeys(size_t from);
    // The children read so far of the load under way (generation `load`).
    void receiveStreamedItems(uint64_t load, std::vector<std::shared_ptr<Orvane_OVItem>> items, bool fresh,
                              bool complete);
    void showStreamedItems();
    void endStreaming();
    // Shows the members of order_ that match the search text.
    void filterKeptOrder();
    // Sorts the keys into order_.
    void sortKeys(int32_t property, bool descending, bool foldersFirst);
    std::vector<std::shared_ptr<OVItemHolderDelegate>> liveDelegates() const;
    void applyLoad(const Items* children, const SuccessBlock& onSuccess, uint64_t load);
    std::shared_ptr<OVItemHolder> self() { return std::static_pointer_cast<OVItemHolder>(shared_from_this()); }

    std::shared_ptr<OVItemPath> itemPath_;
    Items responseItems_;
    std::optional<Items> items_;
    std::optional<Items> folders_;
    std::optional<Items> files_;
    std::shared_ptr<Orvane_OVItem> substituteItem_;
    std::vector<std::weak_ptr<OVItemHolderDelegate>> delegates_;
    int64_t notificationToken_ = 0;
    std::optional<std::string> searchText_;

    // Per loaded item, what sorting and searching need, made once per load: the shown kinds only,
    // in loaded order.
    std::vector<SortKey> keys_;
    // The folded sort names of all keys, one after the other: the name sort reads them close together.
    std::string sortNames_;
    // Per key, made with the keys: the name's first 24 bytes as three big-endian numbers (zero-padded),
    // where the name lies and whether it is a folder, so that a re-sort by name reads one small record a key
    // and takes no key anew.
    struct NameKey {
        uint64_t head[3];
        uint32_t at, length;
        bool folder;
    };
    std::vector<NameKey> nameKeys_;
    // The modification times given as texts, which keys refer to (seldom any).
    std::vector<std::string> modifiedTexts_;
    // Made with the keys: how many are folders, and whether any modification time is a text.
    size_t folderCount_ = 0;
    bool anyTextModified_ = false;
    // The search folds of every "Name" and "NameSort", one after the other in loaded order, made with the
    // keys.
    std::string folds_;
    struct SearchRow {
        uint32_t key;
        bool folder;
        FoldRef name, nameSort;  // where its two folds lie
    };
    // Per key in loaded order, made with the keys: the first search after a sort reads one record a key.
    std::vector<SearchRow> keyRows_;
    // The rows in the kept order, made on the first search after a sort: a keystroke reads them in one run.
    std::vector<SearchRow> searchRows_;
    bool searchRowsMade_ = false;
    // keys_ indices in the order of the last sort, kept until the next load or sort; the options' save
    // count when it was made.
    std::vector<uint32_t> order_;
    bool orderKept_ = false;
    uint64_t orderSaveCount_ = 0;
    std::vector<uint32_t> matches_;  // scratch of filterKeptOrder, kept for its capacity
    // The unfiltered lists of the kept order, put aside by the first keystroke and shown again when the search
    // ends: letting go of them would touch every item once more while the user types. Dropped with the order
    // and whenever the lists change otherwise.
    struct Unfiltered {
        std::optional<Items> items, folders, files;
    };
    std::optional<Unfiltered> unfiltered_;
    bool showingUnfiltered_ = false;  // the lists shown are those of the kept order, unchanged since

    // The server load under way: its generation (each reload starts a new one), when it was requested, the
    // children read and not yet shown, whether responseItems_ already hold the first of them, and the
    // pending showing of the next ones.
    uint64_t load_ = 0;
    double loadRequestedAt_ = 0;
    Items streamed_;
    bool streamShown_ = false;
    double streamShownAt_ = 0;
    std::shared_ptr<fnd::PerformHandle> streamTimer_;
};
