#pragma once
// What the settings pane suites share: a host that records what its panes ask of it, the pane's
// view shown at a given size over a dark panel (as the player's menu and the tablet's popover
// show panes) under the project stylesheet, the appearance callbacks a container sends, taps
// through the platform, and a change of an item's settings arriving from synchronisation.

#include "Source/browse/OVVideoDetailSettingsController.h"

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVLanguageSettings.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/OVSharedDataStore.h"
#include "Source/media/OVSharedDataStoreEntry.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Tests/Source/core/AppScreenFixture.h"
#include "Tests/Support/Appearance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace settings_pane_test {

using testing_support::ScreenSpec;
using testing_support::appear;
using testing_support::disappear;

// What a host (the player screen, the options popover) hears from its settings panes.
class Host : public OVVideoDetailSettingsControllerDelegate {
public:
    void settingsControllerPushController(OVVideoDetailSettingsController&,
                                          const std::shared_ptr<OVVideoDetailSettingsController>& pushed) override
    {
        pushes.push_back(pushed);
    }
    void popSettingsController(OVVideoDetailSettingsController&) override { ++pops; }
    void settingsControllerRequestPlaybackRestart(OVVideoDetailSettingsController&) override { ++restarts; }
    void settingsControllerRequestPlaybackRestartIfConversionSettingsChanged(OVVideoDetailSettingsController&) override
    {
        ++conditionalRestarts;
    }
    std::vector<std::shared_ptr<OVVideoDetailSettingsController>> pushes;
    int pops = 0;
    int restarts = 0;
    int conditionalRestarts = 0;
};

// A transition that was cancelled (the pane stays where it was).
inline std::shared_ptr<OVSimpleViewControllerTransition> cancelledTransition() { return testing_support::transition(true); }

// The devices every pane is shown on: the phone's inline pane and the tablet's popover.
inline std::vector<ScreenSpec> devices() { return {ScreenSpec::phone(), ScreenSpec::tabletLandscape()}; }

class PaneFixture : public testing_support::AppScreenFixture {
protected:
    // Each test starts with an empty shared-data store and a shared-data manager of its own.
    void SetUp() override
    {
        AppScreenFixture::SetUp();
        OVSharedDataStore::resetInstanceForTesting();
        OVSynchronizedSharedDataManager::resetInstanceForTesting();
    }
    void TearDown() override
    {
        closeWindow();
        OVSynchronizedSharedDataManager::resetInstanceForTesting();
        OVSharedDataStore::resetInstanceForTesting();
        AppScreenFixture::TearDown();
    }


    // The pane's view at `size` on a dark panel filling the window, the pane told it appears.
    template <class Pane>
    std::shared_ptr<Pane> show(const std::shared_ptr<Pane>& pane, gfx::Size size = {320, 480})
    {
        auto panel = std::make_shared<ui::View>(gfx::Rect{0, 0, size.width, size.height});
        panel->setBackgroundColor(gfx::Color(0.17, 0.17, 0.18, 1));
        showIn(pane, *panel, panel);
        return pane;
    }
    // The pane, reporting to the host, with its view filling `panel` inside `root`; the root shown
    // in the window and styled, the pane told it appears.
    template <class Pane>
    void showIn(const std::shared_ptr<Pane>& pane, ui::View& panel, const std::shared_ptr<ui::View>& root)
    {
        pane->setDelegate(host);
        auto view = pane->view();
        view->setFrame(panel.bounds());
        panel.addSubview(view);
        showView(root, false);
        styleTree(*root);
        appear(pane);
        settle();
    }
    void settle()
    {
        pump(0.5);
        if (window()) window()->layoutIfNeeded();
    }

    // Taps the middle of the table's row (scrolled into view first).
    void tapRow(ui::TableView& table, const ui::IndexPath& indexPath)
    {
        table.scrollToRow(indexPath, ui::TableView::ScrollPosition::Middle, false);
        settle();
        const gfx::Rect r = table.convertRectToView(table.rectForRow(indexPath), nullptr);
        input().tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
        settle();
    }
    void tapView(const ui::View& view)
    {
        input().tap(centreInWindow(view));
        settle();
    }

    // The item's settings as stored (not the cached object a pane holds).
    static std::shared_ptr<OVItemSettings> stored(const std::shared_ptr<Orvane_OVItem>& item)
    {
        return OVSharedDataManager::instance()->itemSettingsForItem(item);
    }

    // Another device changed the item's settings: the change is in the store and the shared-data
    // manager reports the entry as synchronisation does.
    static void arriveFromAnotherDevice(const std::shared_ptr<Orvane_OVItem>& item,
                                        const std::function<void(OVItemSettings&)>& change)
    {
        auto twin = std::make_shared<Orvane_OVItem>();
        twin->setItemId(item->itemId());
        twin->setMediaInfo(item->mediaInfo());
        auto settings = OVItemSettings::settingsForItem(twin);
        change(*settings);
        settings->save();
        reportEntry(item);
    }
    static void reportEntry(const std::shared_ptr<Orvane_OVItem>& item)
    {
        auto entry = std::make_shared<OVSharedDataStoreEntry>();
        entry->setType(OVSharedDataManager::kEntryTypeItemSettings);
        entry->setItemId(item->identifierForSettings());
        OVSynchronizedSharedDataManager::instance()->fireNotificationsForEntry(entry);
    }

    std::shared_ptr<Host> host = std::make_shared<Host>();
};

}  // namespace settings_pane_test
