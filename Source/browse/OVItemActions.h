#pragma once
// Where a screen turns a wish about an item into work: download it to the device (straight into
// the download queue when the device plays the file as it is, else after the server converted
// it), have the server convert it only, delete a downloaded copy, or pick one of these and the
// playback choices from the item's menu. Results are told with the root shell's flash messages.
// No instances, no state. Main thread only.

#include <functional>
#include <memory>
#include <string>

class Orvane_OVItem;
class OVItemHolder;
class OVConnectionConfiguration;
namespace ui {
class View;
}

class OVItemActions {
public:
    // The flash messages.
    static constexpr const char* kAddedToDownloadQueue = "File was added to download queue.";
    static constexpr const char* kAlreadyBeingDownloaded = "File is already being downloaded.";
    static constexpr const char* kAddedToConversionQueue = "File was added to conversion queue.";
    static constexpr const char* kAlreadyConverted = "File has already been converted.";

    // Download (or, with download false, convert only) the item on the current connection. A
    // server too old for downloads or conversion gets the feature check's alert and nothing else.
    static void convertItem(const std::shared_ptr<Orvane_OVItem>& item, bool download);

    // A plain tap downloads; a long press offers "Download to Device" and "Convert Only".
    static void downloadTappedForItem(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<ui::View>& button,
                                      bool longPress);
    static void convertTappedForItem(const std::shared_ptr<Orvane_OVItem>& item);
    // Asks "Are you sure?"; "Delete File" removes the file and its stored item (an alert when the
    // file could not be removed, the stored item goes anyway), then runs done.
    static void deleteTappedForItem(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<ui::View>& button,
                                    std::function<void()> done);
    // The item's menu: play from the beginning, resume, mark as new, and download/convert for a
    // server item or delete for a downloaded one.
    static void showMoreMenuForItem(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVItemHolder>& holder,
                                    const std::shared_ptr<ui::View>& fromView,
                                    const std::shared_ptr<ui::View>& thumbnailView);

    // The download of a converted file, once the server's state shows its conversion: queued on
    // the manager of the connection the conversion was asked of (not whichever is current by
    // then). A connection removed meanwhile drops the request with a console line. The server's
    // file name is taken in the form the stored files use. False when nothing was queued.
    static bool queueConvertedFile(const std::shared_ptr<OVConnectionConfiguration>& connection,
                                   const std::string& targetItemId, const std::string& targetFileName);

    // How long after the menu's "Delete" the delete sheet opens (the menu must be gone first).
    static constexpr double kDeleteSheetDelay = 0.05;
};
