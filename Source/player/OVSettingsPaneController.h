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
#include <memory>
#include <optional>
#include <string>

class OVTableViewWrapper;
class Orvane_OVItem;

class OVSettingsPaneController : public OVWatchingWhileShown<OVTablePaneController, OVWatchEnd::beforeBase> {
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
    // The pane's observations beyond the item's settings: begun on each appearance (before the
    // settings are read, or after, as `observesBeforeRefresh` says), ended with the watch (also by
    // the pane's destructor where it has any).
    virtual void startObserving() {}
    virtual void stopObserving() {}
    // The order of a pane's appearing. By default: the selected row is deselected, the pane's
    // observations begin, the settings are read and their watch begins, and the base's handling
    // (which passes the appearance on to the children and takes the new state) comes last.
    //
    // Whether the observations begin before the settings are read (otherwise once the settings
    // are shown and watched, just before the base's handling).
    virtual bool observesBeforeRefresh() const { return true; }
    // Whether the base's handling comes first, before the deselection.
    virtual bool baseAppearsFirst() const { return false; }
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

    std::shared_ptr<Orvane_OVItem> item_;
    OVSettingsPaneItemWatch itemChange_;
};
