// The screens that watch only while shown: each ends its watch on its own side of the base's
// handling of a transition's end. Every screen here is the program's own, noting the state the
// base has left it in at the moment its watch ends: the base takes the new state last, so a watch
// that ends before the base sees the state the transition began with, and one that ends after the
// base sees the screen hidden.

#include "Tests/Source/browse/BrowseServerFixture.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVBrowseControllerGrid.h"
#include "Source/browse/OVBrowseControllerList.h"
#include "Source/browse/OVConversionQueueController.h"
#include "Source/browse/OVDownloadQueueController.h"
#include "Source/browse/OVFolderOptionsController.h"
#include "Source/browse/OVHistoryController.h"
#include "Source/browse/OVMainMenuController.h"
#include "Source/browse/OVPlaceholderController.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVSharedDataStore.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Support/Appearance.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::appear;
using testing_support::disappear;
using testing_support::transition;

// The screen's state each time its watch ended.
struct WatchEnds {
    virtual ~WatchEnds() = default;
    std::vector<int32_t> watchEndStates;
};

template <class Screen>
class Noting : public Screen, public WatchEnds {
public:
    using Screen::Screen;
    void endWatch() override
    {
        watchEndStates.push_back(this->currentState());
        Screen::endWatch();
    }
};

// A folder holder of the downloaded files: it loads at once, from the device.
std::shared_ptr<OVItemHolder> downloadsHolder()
{
    auto holder = std::make_shared<OVItemHolder>();
    holder->setItemPath(OVItemHolder::localFilesPath());
    return holder;
}

struct Screen {
    const char* name;
    std::function<std::shared_ptr<OVViewController>()> make;
};

class WatchOrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        browse_test::resetSharedState();
        OVSharedDataStore::resetInstanceForTesting();
        OVSynchronizedSharedDataManager::resetInstanceForTesting();
        fnd::Clock::installManual();
        ui::PresentationRegistry::shared().reset();
        ui::AlertPresenter::shared().reset();
        browse_test::serveEcho(server);
        record = browse_test::addLocalServerConnection(server, "watch", "Watch Server");
        ASSERT_NO_FATAL_FAILURE(browse_test::becomeCurrent(record));
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 480});
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        if (window) browse_test::finishAnimations(*window);
        ui::PresentationRegistry::shared().reset();
        ui::AlertPresenter::shared().reset();
        OVServer::setCurrentConnection(nullptr);
        server.stop();
        OVSynchronizedSharedDataManager::resetInstanceForTesting();
        OVSharedDataStore::resetInstanceForTesting();
        browse_test::resetSharedState();
        fnd::Clock::installSystem();
    }

    // The states a new screen noted when its watch ended: first over a full appearance and a
    // completed disappearance, then over an appearance that was cancelled.
    std::vector<std::vector<int32_t>> watchEnds(const Screen& s)
    {
        std::vector<std::vector<int32_t>> out;
        for (bool cancelledAppearance : {false, true}) {
            auto screen = s.make();
            screen->view()->setFrame({0, 0, 320, 480});
            window->addSubview(screen->view());
            if (cancelledAppearance) {
                appear(*screen, transition(true));
            } else {
                appear(*screen);
                browse_test::settle(*window);
                disappear(*screen);
            }
            browse_test::settle(*window);
            out.push_back(dynamic_cast<WatchEnds&>(*screen).watchEndStates);
            screen->view()->removeFromSuperview();
        }
        return out;
    }

    peers::MediaServer server;
    peers::ManagerStateControl serverState{server};
    std::shared_ptr<OVConnectionConfiguration> record;
    std::shared_ptr<ui::Window> window;
};

// The folder options stop hearing of the folder's sort options first; the base passes the end on
// afterwards.
TEST_F(WatchOrderTest, ScreensThatEndTheirWatchBeforeTheBase)
{
    const Screen screens[] = {
        {"folder options",
         [] {
             auto options = OVViewController::controllerFromNib<Noting<OVFolderOptionsController>>();
             options->setItemHolder(downloadsHolder());
             return std::shared_ptr<OVViewController>(options);
         }},
    };
    const std::vector<std::vector<int32_t>> expected = {{OVViewController::StateDisappearing},
                                                        {OVViewController::StateAppearing}};
    for (const auto& s : screens) EXPECT_EQ(watchEnds(s), expected) << s.name;
}

// These screens' children hear of the transition's end while the screen still watches; the watch
// ends once the screen is hidden.
TEST_F(WatchOrderTest, ScreensThatEndTheirWatchAfterTheBase)
{
    const Screen screens[] = {
        {"download queue", [] { return std::make_shared<Noting<OVDownloadQueueController>>(); }},
        {"conversion queue", [] { return std::make_shared<Noting<OVConversionQueueController>>(); }},
        {"landing placeholder", [] { return std::make_shared<Noting<OVPlaceholderController>>(); }},
        {"main menu", [] { return std::make_shared<Noting<OVMainMenuController>>(); }},
        {"history", [] { return std::make_shared<Noting<OVHistoryController>>(nullptr); }},
        {"folder list",
         [] {
             auto list = std::make_shared<Noting<OVBrowseControllerList>>();
             list->setItemHolder(downloadsHolder());
             return std::shared_ptr<OVViewController>(list);
         }},
        {"folder grid",
         [] {
             auto grid = std::make_shared<Noting<OVBrowseControllerGrid>>();
             grid->setItemHolder(downloadsHolder());
             return std::shared_ptr<OVViewController>(grid);
         }},
    };
    const std::vector<std::vector<int32_t>> expected = {{OVViewController::StateHidden},
                                                        {OVViewController::StateHidden}};
    for (const auto& s : screens) EXPECT_EQ(watchEnds(s), expected) << s.name;
}

}  // namespace
