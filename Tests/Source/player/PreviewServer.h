#pragma once
// The local media server with its "/tethra" session and the scrubbing-preview namespace, made the current
// connection, and the shared session client connected to it; the library is the generated test media.
// For the suites of the scrubbing preview and of the program's wiring. Needs the manual clock installed.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/HttpTransport.h"
#include "Platform/UI/Alert.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVNetServiceDiscovery.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/connection/OVTethra.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVPlayerItem.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/ScrubbingPreviews.h"
#include "Tests/Peers/MediaServer/Tethra.h"
#include "Tests/Support/PlaybackServer.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace preview_test {

inline void resetShared()
{
    OVConnectionManager::resetSharedForTesting();
    OVNetServiceDiscovery::resetSharedForTesting();
    OVPasswordManager::resetForTesting();
    OVServer::resetForTesting();
    OVAppInfo::resetForTesting();
    ui::AlertPresenter::shared().reset();
}

class PreviewServer {
public:
    explicit PreviewServer(const std::string& mediaDir)
    {
        resetShared();
        net::detail::dropIdleConnections();
        peers::MediaServerConfig config;
        config.libraryDir = mediaDir;
        server = std::make_unique<peers::MediaServer>(config);
        tethra = std::make_unique<peers::TethraControl>(*server);
        library = std::make_shared<peers::Library>(mediaDir);
        previews = peers::ScrubbingPreviewControl::install(*tethra, library);
        server->start();
    }
    ~PreviewServer()
    {
        OVTethra::resetSharedForTesting();
        OVServer::setCurrentConnection(nullptr);
        tethra.reset();
        server->stop();
        fnd::RunLoop::main().runUntil([] { return false; }, 0.02);
        resetShared();
        net::detail::dropIdleConnections();
    }

    // Makes the server the current connection and waits (real time) until the session client is greeted.
    bool connect()
    {
        auto client = OVTethra::instance();
        connection = testing_support::makeCurrentConnection(*server, "conn-previews");
        return fnd::RunLoop::main().runUntil(
            [client] { return client->currentSession() && client->currentSession()->isConnected(); }, 20);
    }

    // The library's item of a file as the server describes it (with media info), changed by `edit`.
    std::shared_ptr<Orvane_OVItem> libraryItem(const std::string& relativePath,
                                               const std::function<void(Json::Value&)>& edit = {})
    {
        return testing_support::libraryItemOf(*library, relativePath, edit);
    }
    // A player item of the item, streamed from the server (type 2), or converted under a playback id (type 3).
    static std::shared_ptr<OVPlayerItem> streamed(std::shared_ptr<Orvane_OVItem> item,
                                                  std::optional<std::string> playbackId = std::nullopt)
    {
        auto playerItem = std::make_shared<OVPlayerItem>();
        playerItem->setItem(std::move(item));
        playerItem->setItemType(playbackId ? OVPlayerItem::kItemTypeConvertedStream : OVPlayerItem::kItemTypeDirectStream);
        playerItem->setPlaybackId(playbackId);
        return playerItem;
    }

    // Waits (running the main loop, real time) until the condition holds.
    static bool waitFor(const std::function<bool()>& condition, double seconds = 10)
    {
        return fnd::RunLoop::main().runUntil(condition, seconds);
    }

    std::unique_ptr<peers::MediaServer> server;
    std::unique_ptr<peers::TethraControl> tethra;
    std::shared_ptr<peers::Library> library;
    std::shared_ptr<peers::ScrubbingPreviewControl> previews;
    std::shared_ptr<OVConnectionConfiguration> connection;
};

}  // namespace preview_test
