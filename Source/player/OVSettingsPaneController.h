#pragma once
// What the player's table panes share (sound, subtitles, picture, item, aspect ratio) beyond every
// table pane's interface and style: the item it shows. Each appearance reads the item's settings afresh (refresh) and, while the
// pane is on screen, a change of them that synchronisation brings in refreshes it again; an
// appearance that was cancelled or a disappearance carried through ends that watch and the
// pane's own observations. Rows take the stylesheet as they are about to show, on the pane's
// cell background, and section titles the stylesheet's header look. Main thread only.

#include "Source/browse/OVTablePaneController.h"
#include "Source/core/OVBlockObservation.h"
#include "Source/player/OVSettingsPaneItemWatch.h"
#include "Source/browse/OVWatchingWhileShown.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVMediaInfo;
class OVMediaInfoStream;
class OVTableViewWrapper;
class Orvane_OVItem;

class OVSettingsPaneController : public OVWatchingWhileShown<OVTablePaneController> {
public:
    ~OVSettingsPaneController() override;

    const std::shared_ptr<Orvane_OVItem>& item() const { return item_; }
    void setItem(std::shared_ptr<Orvane_OVItem> item) { item_ = std::move(item); }

    // The shared-data registration while the pane is on screen (none when off screen; 0 is a token).
    const std::optional<int32_t>& itemChangeToken() const { return itemChange_.token(); }

    // --- life cycle ---
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void endWatch() override { stopWatching(); }

    // --- table ---
    // A row about to show: styled, on the pane's cell background.
    void willDisplayCell(ui::TableView& table, ui::TableCell& cell, const ui::IndexPath& indexPath) override;
    // A section title about to show: over the host's background, in the stylesheet's header look.
    void willDisplayHeaderView(ui::TableView& table, ui::View& view, int64_t section) override;
    // The style's header height.
    std::optional<double> heightForHeader(ui::TableView& table, int64_t section) override;

protected:
    // Reads the item's settings again and shows them.
    virtual void refresh() = 0;
    // The pane's observations beyond the item's settings: begun on each appearance before the
    // settings are read, ended with the watch (also by the pane's destructor where it has any).
    virtual void startObserving() {}
    virtual void stopObserving() {}
    // Ends the watch of the item's settings and the pane's observations.
    void stopWatching();
    // Observes a key of the object (the player the pane shows): each report reaches `changed` on the
    // main thread (a report from elsewhere is handed over there) while the pane lives.
    template <class Self>
    OVToken observeOnMainThread(const std::shared_ptr<fnd::Object>& object, const char* keyPath, void (Self::*changed)())
    {
        return ovObserveOnMainThread(object, keyPath, std::weak_ptr<Self>(sharedAs<Self>()), changed,
                                     std::string(className()) + ": a change of \"" + keyPath + "\" arrived");
    }

    // --- a list of the item's streams (the sound and subtitles panes' first section) ---
    // The item's streams of one type with their titles. Made again when `reread` (the table
    // counts its rows: every reload) or when the item's media information is another; the rows
    // of one reload share them.
    struct StreamRows {
        std::shared_ptr<OVMediaInfo> info;
        std::vector<std::shared_ptr<OVMediaInfoStream>> streams;
        std::vector<std::string> titles;
        // The stream a row stands for; none for the row after the streams.
        std::shared_ptr<OVMediaInfoStream> stream(int64_t row) const;
    };
    using StreamTitle = std::string (*)(const OVMediaInfoStream& stream);
    const StreamRows& streamRows(int32_t type, StreamTitle title, bool reread = false);
    // A row of the list: the stream's title (`noneTitle` after the streams), the chosen one
    // marked, no value text.
    std::shared_ptr<ui::TableCell> streamRowCell(ui::TableView& table, const ui::IndexPath& indexPath,
                                                 const StreamRows& rows, const std::string& noneTitle,
                                                 const std::shared_ptr<OVMediaInfoStream>& chosen);
    // A row's height. A row of the list follows from its title and the table's width alone
    // (`rows` given): measured once per pane; other rows are measured each time.
    double rowHeight(ui::TableView& table, const ui::IndexPath& indexPath, const StreamRows* rows,
                     const std::string& noneTitle, double estimated);
    // The text of a sync delay in seconds: empty for none, "-0.25s" (the number's own sign) or "+0.25s".
    static std::string offsetText(double seconds);
    // The alert of a row's info button: "Info" with `text` and "Ok".
    static void showInfo(const char* text);

    std::shared_ptr<Orvane_OVItem> item_;
    OVSettingsPaneItemWatch itemChange_;

private:
    StreamRows streamRows_;
    // Measured rows of the list by title and table width.
    std::map<std::string, double> streamRowHeights_;
};
