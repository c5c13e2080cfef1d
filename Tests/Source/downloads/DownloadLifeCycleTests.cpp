// A download manager's life: what it observes while it lives, and its end when its connection is
// removed.

#include "Source/downloads/OVDownloadManager.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Source/connection/OVConnectionManager.h"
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

}  // namespace
