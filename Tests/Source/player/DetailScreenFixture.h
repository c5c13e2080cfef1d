#pragma once
// The player screen's test fixture, shared by its suites: a tablet (1024x768) or a phone
// (320x568) headless on the manual clock, the root navigation's stand-in in the window (or inside
// the platform root controller, for the orientation policies), the screen made beside it, test
// videos of the generated media folder and a folder holding them.

#include "Source/player/OVVideoDetailController.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/StatusBar.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVContentView.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/ui-framework/OVPopoverViewControllerAdapter.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Source/core/AppScreenFixture.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace detail_screen_testing {

using testing_support::ScreenSpec;

// The root navigation's stand-in: a controller with a plain view, shown in the window.
class Parent : public OVViewController {
public:
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{})); }
};

// A settings pane as the panes are, known by its class name: it asks its delegate, the screen.
class StandInPane : public OVVideoDetailSettingsController {
public:
    explicit StandInPane(const char* name = "OVAudioSettingsController", std::string title = "Audio") : name_(name)
    {
        setTitle(title);
    }
    const char* className() const override { return name_; }
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{})); }

private:
    const char* name_;
};

class DetailScreen : public testing_support::AppScreenFixture {
protected:
    void SetUp() override
    {
        AppScreenFixture::SetUp();
        OVPlaybackManager::resetInstanceForTesting();
    }
    void TearDown() override
    {
        endScreen();
        AppScreenFixture::TearDown();
    }
    // Stops the player, lets the screen and its parent go and starts playback state afresh.
    void endScreen()
    {
        if (auto player = OVPlaybackManager::instance()->player()) player->stop();
        screen.reset();
        parent.reset();
        if (rootUI) {
            closeWindow();
            rootUI.reset();
        }
        OVPlaybackManager::resetInstanceForTesting();
    }

    // The device, the parent in the window, the screen made beside it. (The setting that asks
    // for a tap before playback is always on: only an opening with playImmediately starts alone.)
    void make(const ScreenSpec& spec)
    {
        useScreen(spec);
        parent = std::make_shared<Parent>();
        showView(parent->view());
        screen = OVVideoDetailController::make(parent);
        pump(0);
    }
    // The same with the parent hosted by the platform root controller, as the program does: its
    // orientation-policy stack and rotations reach the screen.
    void makeHosted(const ScreenSpec& spec)
    {
        useScreen(spec);
        parent = std::make_shared<Parent>();
        makeUnderRoot(parent);
    }
    // The platform root controller in the window holding `host`, and the screen made beside it.
    void makeUnderRoot(const std::shared_ptr<OVViewController>& host)
    {
        rootUI = std::make_shared<OVRootUIViewController>();
        rootUI->setController(host);
        showController(rootUI);
        pump(0);
        screen = OVVideoDetailController::make(host);
        pump(0);
    }

    // A downloaded video of the test media folder.
    static std::shared_ptr<Orvane_OVItem> video(const std::string& id, const std::string& name, const std::string& file)
    {
        auto item = Orvane_OVItem::deJSONize(testing_support::parseJson(
            R"({"itemId": ")" + id + R"(", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": ")" + name +
            R"("}})"));
        item->setPath(media_test::mediaFile(file));
        return item;
    }
    // The folder "Movies" holding the items, with the first as the path's item segment.
    static std::shared_ptr<OVItemHolder> folder(const std::vector<std::shared_ptr<Orvane_OVItem>>& items)
    {
        auto holder = std::make_shared<OVItemHolder>();
        holder->setItemPath(OVItemPath::make(
            {OVItemPathSegment::segmentWithItemId("f-movies", "Movies")},
            items.empty() ? nullptr : OVItemPathSegment::segmentWithItemId(*items.front()->itemId(), items.front()->displayName())));
        holder->setResponseItems(items);
        holder->sortItems();
        return holder;
    }

    // What the root navigation does when a row is tapped.
    void select(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVItemHolder>& holder,
                const std::shared_ptr<ui::View>& from, bool resume = true, bool playImmediately = false)
    {
        screen->setCurrentItem(item);
        screen->setItemHolder(holder);
        screen->showFromView(from, resume, playImmediately);
    }
    // A thumbnail-sized view in the parent's view.
    std::shared_ptr<ui::View> thumbnail(const gfx::Rect& frame)
    {
        auto v = std::make_shared<ui::View>(frame);
        v->setBackgroundColor(gfx::Color(0.9, 0.2, 0.2, 1));
        parent->view()->addSubview(v);
        return v;
    }
    static bool waitReal(const std::function<bool()>& condition, double seconds = 20)
    {
        return fnd::RunLoop::main().runUntil(condition, seconds);
    }
    static std::shared_ptr<OVPlayer> facade() { return OVPlaybackManager::instance()->player(); }
    // The subtitles pane asks the screen for a restart; the item played then once its platform item
    // is ready to play (real time), other than `replaced` when given; none when it does not come.
    std::shared_ptr<OVPlayerItem> restartFromSubtitlesPane(const std::shared_ptr<OVPlayerItem>& replaced = nullptr)
    {
        auto pane = std::make_shared<StandInPane>("OVSubtitleSettingsController");
        pane->setDelegate(std::static_pointer_cast<OVVideoDetailSettingsControllerDelegate>(screen));
        pane->delegate()->settingsControllerRequestPlaybackRestart(*pane);
        pump(0.05);
        std::shared_ptr<OVPlayerItem> restarted;
        const bool ready = waitReal([&] {
            restarted = facade()->currentItem();
            return restarted && restarted != replaced && restarted->playerItem() &&
                   restarted->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay;
        });
        return ready ? restarted : nullptr;
    }
    // The pane a popover of the screen shows through its adapter, as a `T` (none for another kind).
    template <class T>
    static std::shared_ptr<T> popoverPane(const std::shared_ptr<ui::Popover>& popover)
    {
        auto adapter = popover ? std::dynamic_pointer_cast<OVPopoverViewControllerAdapter>(popover->contentViewController())
                               : nullptr;
        return adapter ? std::dynamic_pointer_cast<T>(adapter->controller()) : nullptr;
    }
    static std::shared_ptr<Orvane_OVItem> playing()
    {
        auto current = facade()->currentItem();
        return current ? current->item() : nullptr;
    }
    // Opens the item with playback at once and waits until the facade plays it.
    void openPlaying(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVItemHolder>& holder)
    {
        select(item, holder, nullptr, false, true);
        pump(OVVideoDetailController::kStartDelay + 0.05);
        ASSERT_TRUE(screen->playing());
        ASSERT_TRUE(waitReal([&] { return playing() == item; }));
    }
    // The screen's content view as it shows now (its root view lies at the window's origin).
    gfx::Rect contentFrame() const
    {
        auto shown = screen->contentView()->layer()->presentation();
        return shown ? shown->frame() : screen->contentView()->frame();
    }

    std::shared_ptr<Parent> parent;
    std::shared_ptr<OVVideoDetailController> screen;
    std::shared_ptr<OVRootUIViewController> rootUI;
};

// A detail screen whose tests watch the status bar: the bar and its manager start and end afresh.
class DetailScreenWithStatusBar : public DetailScreen {
protected:
    void SetUp() override
    {
        DetailScreen::SetUp();
        resetStatusBar();
    }
    void TearDown() override
    {
        DetailScreen::TearDown();
        resetStatusBar();
    }
    static void resetStatusBar()
    {
        ui::StatusBar::resetForTesting();
        OVStatusBarManager::resetInstanceForTesting();
    }
};

inline void expectRectNear(const gfx::Rect& actual, const gfx::Rect& expected, double tolerance = 0.5)
{
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance) << "x";
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance) << "y";
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance) << "width";
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance) << "height";
}


}  // namespace detail_screen_testing
