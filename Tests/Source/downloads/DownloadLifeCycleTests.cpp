// A download manager's life: what it observes while it lives, and its end when its connection is
// removed.

#include "Source/downloads/OVDownloadManager.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Network/Reachability.h"
#include "Platform/UI/Application.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/media/OVItemStore.h"
#include "Tests/Source/downloads/DownloadTestFixture.h"

#include <gtest/gtest.h>

namespace {

using peers::DownloadMode;

class DownloadLifeCycleTest : public DownloadServerFixture {};

// The application coming back to the foreground drops the speed samples of the time before: the
// speed is unknown until new writes arrive.
TEST_F(DownloadLifeCycleTest, ComingBackToTheForegroundDropsTheSpeedSamples)
{
    auto app = std::make_shared<ui::Application>();
    auto& center = fnd::NotificationCenter::defaultCenter();
    const size_t observersBefore = center.observerCount();
    auto manager = OVDownloadManager::make(connection);
    EXPECT_GT(center.observerCount(), observersBefore);
    const double now = fnd::Date::now().timeIntervalSinceReferenceDate();
    manager->bytesWrittenEvents() = {{now - 4, 100000}, {now - 2, 100000}, {now, 100000}};
    ASSERT_EQ(manager->downloadSpeed(), 75000u);

    app->becomeActive();
    app->enterBackground();
    EXPECT_EQ(manager->downloadSpeed(), 75000u);
    app->enterForeground();
    EXPECT_TRUE(manager->bytesWrittenEvents().empty());
    EXPECT_EQ(manager->downloadSpeed(), OVDownloadManager::kNoDownloadSpeed);

    // The observers go with the manager.
    std::weak_ptr<OVDownloadManager> weak = manager;
    manager->urlSession()->invalidateAndCancel();
    manager.reset();
    ASSERT_TRUE(runUntil([&] { return weak.expired(); }, 5));
    EXPECT_EQ(center.observerCount(), observersBefore);
}

// Removing a saved connection ends its manager: the transfers stop, the session lets the manager
// go, and nothing keeps it alive; it observes nothing more.
TEST_F(DownloadLifeCycleTest, RemovingTheConnectionReleasesItsManager)
{
    downloads->addVirtualItem("v-1", 2 << 20);
    downloads->setMode(DownloadMode::stallAt(256 * 1024));
    auto& center = fnd::NotificationCenter::defaultCenter();
    auto registry = OVDownloadManagerRegistry::instance();
    ASSERT_EQ(registry->allManagers().size(), 1u);
    std::weak_ptr<OVDownloadManager> weak = registry->allManagers()[0];
    std::weak_ptr<net::DownloadSession> session;
    {
        auto manager = weak.lock();
        session = manager->urlSession();
        ASSERT_TRUE(manager->downloadItemWithId("v-1", "one.mp4"));
        ASSERT_TRUE(runUntil([&] {
            return !manager->downloadStates().empty() && manager->downloadStates()[0]->task() &&
                   manager->downloadStates()[0]->task()->countOfBytesReceived() >= 256 * 1024;
        }));
    }
    const size_t observersWith = center.observerCount();

    OVConnectionManager::instance()->removeConnection(OVConnectionManager::instance()->connectionForId(
        *connection->connectionId()));
    EXPECT_TRUE(registry->allManagers().empty());
    ASSERT_TRUE(runUntil([&] { return weak.expired(); }, 10));
    EXPECT_LT(center.observerCount(), observersWith);
    EXPECT_TRUE(session.expired() || session.lock()->isInvalidated());
    server->gate("itemDownload.stall").release();
}

// With cellular downloads off (the default), no transfer runs while the route to the server is
// cellular (the loopback interface, classed so by the pattern); the items wait in the queue,
// neither failed nor restarted, and go on when the route is no longer cellular or when the user
// allows cellular downloads.
TEST_F(DownloadLifeCycleTest, CellularDownloadsWaitForAnotherRouteOrTheSetting)
{
    auto& reachability = net::Reachability::internet();
    struct Restore {
        ~Restore()
        {
            net::Reachability::internet().setCellularInterfacePattern("");
            fnd::UserDefaults::standard().set(kOVAllowCellularDownloadsKey, fnd::Value(false));
        }
    } restore;
    fnd::UserDefaults::standard().set(kOVAllowCellularDownloadsKey, fnd::Value(false));
    constexpr uint64_t kSize = 3 << 20;
    for (const char* id : {"v-1", "v-2", "v-3"}) downloads->addVirtualItem(id, kSize);
    auto registry = OVDownloadManagerRegistry::instance();
    auto manager = registry->allManagers().at(0);
    EXPECT_FALSE(manager->urlSession()->configuration().allowsCellularAccess);
    auto stored = [&](const std::string& id) {
        auto item = OVItemStore::instance()->itemForId(id);
        return item && item->path() &&
               fnd::File::readString(*item->path()) == peers::ItemDownloads::virtualBytes(id, 0, kSize);
    };

    // Waits on the cellular route, goes on when another route appears.
    reachability.setCellularInterfacePattern("lo");
    ASSERT_TRUE(manager->downloadItemWithId("v-1", "one.mp4"));
    ASSERT_TRUE(runUntil([&] { return manager->downloadStates().size() == 1; }));
    runUntil([] { return false; }, 0.4);
    EXPECT_TRUE(server->log().entries("/itemDownload").empty());
    EXPECT_TRUE(manager->failedItems().empty());
    reachability.setCellularInterfacePattern("");
    ASSERT_TRUE(runUntil([&] { return manager->completedItems().size() == 1; }));
    EXPECT_TRUE(stored("v-1"));

    // Cut off mid-transfer: it stops, keeps its bytes and continues from them.
    downloads->setMode(DownloadMode::rateLimit(2 << 20));
    ASSERT_TRUE(manager->downloadItemWithId("v-2", "two.mp4"));
    ASSERT_TRUE(runUntil([&] {
        auto item = manager->activeItemForItemId("v-2");
        return item && item->bytesWritten() >= 256 * 1024;
    }));
    reachability.setCellularInterfacePattern("lo");
    runUntil([] { return false; }, 0.3);
    const int64_t kept = manager->activeItemForItemId("v-2")->bytesWritten();
    runUntil([] { return false; }, 0.3);
    EXPECT_EQ(manager->activeItemForItemId("v-2")->bytesWritten(), kept);
    downloads->setMode(DownloadMode::normal());
    reachability.setCellularInterfacePattern("");
    ASSERT_TRUE(runUntil([&] { return manager->completedItems().size() == 2; }));
    EXPECT_TRUE(stored("v-2"));
    EXPECT_EQ(lastItemDownloadRange(), "bytes=" + std::to_string(kept) + "-");

    // Waits on the cellular route until the user allows cellular downloads.
    reachability.setCellularInterfacePattern("lo");
    const size_t asked = server->log().entries("/itemDownload").size();
    ASSERT_TRUE(manager->downloadItemWithId("v-3", "three.mp4"));
    runUntil([] { return false; }, 0.4);
    EXPECT_EQ(server->log().entries("/itemDownload").size(), asked);
    OVDownloadManager::setAllowCellularDownloads(true);
    ASSERT_TRUE(runUntil([&] { return manager->completedItems().size() == 3; }));
    EXPECT_TRUE(manager->urlSession()->configuration().allowsCellularAccess);
    EXPECT_FALSE(manager->paused());
    EXPECT_TRUE(stored("v-3"));
    EXPECT_TRUE(manager->failedItems().empty());
}

}  // namespace
