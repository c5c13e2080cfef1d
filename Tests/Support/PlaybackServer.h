#pragma once
// The local media server as the playback suites use it: on a library folder, with everything a
// playback asks of it (item downloads, the manager-state stream, conversions, the media streams and
// the playback methods, whose converted road serves "HLS/Clip A"); a typed connection to it made
// the current one; a parent view for the veils; the library's items as the server describes them;
// and the program's shared state a playback leaves behind, reset. Header only: the suites and
// benchmarks that include it link the application's libraries and the media server peer, which
// the shared support library does not.

#include "Platform/UI/Alert.h"
#include "Platform/UI/View.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVNetServiceDiscovery.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/connection/OVVeilManager.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVHistory.h"
#include "Source/media/OVItemPlaybackStateManager.h"
#include "Source/media/OVLastPositionManager.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Peers/MediaServer/PlaybackMethods.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <functional>
#include <memory>
#include <string>

namespace testing_support {

// The connections, discovery, stored passwords, the current server, the application's info, the
// conversion rules and profiles, the last positions, the played marks, the history and the shared
// data: a playback suite starts and ends each test without any of them.
inline void resetPlaybackState()
{
    OVConnectionManager::resetSharedForTesting();
    OVNetServiceDiscovery::resetSharedForTesting();
    OVPasswordManager::resetForTesting();
    OVServer::resetForTesting();
    OVAppInfo::resetForTesting();
    OVConversionRuleManager::resetInstanceForTesting();
    OVConversionProfileManager::resetInstanceForTesting();
    OVLastPositionManager::resetInstanceForTesting();
    OVItemPlaybackStateManager::resetInstanceForTesting();
    OVHistory::resetInstanceForTesting();
    OVSharedDataManager::resetInstanceForTesting();
}

// A custom connection named "Typed Server" to the server on loopback, trusted by its pin, added to
// the connection manager and made the current connection.
inline std::shared_ptr<OVConnectionConfiguration> makeCurrentConnection(peers::MediaServer& server,
                                                                        const std::string& connectionId)
{
    auto connection = std::make_shared<OVConnectionConfiguration>();
    connection->setConnectionId(connectionId);
    connection->setDisplayName("Typed Server");
    connection->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
    connection->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", server.port()));
    connection->setCertificateHash(server.pin());
    OVConnectionManager::instance()->addConnection(connection);
    OVServer::setCurrentConnection(connection);
    return connection;
}

// The library's item of a file, with its media info, as the server describes it (changed by
// `edit`); a failure and nullptr when the library has no such file.
inline std::shared_ptr<Orvane_OVItem> libraryItemOf(peers::Library& library, const std::string& relativePath,
                                                    const std::function<void(Json::Value&)>& edit = {})
{
    auto json = library.item(peers::Library::itemIdForPath(relativePath, false), 1);
    EXPECT_TRUE(json) << relativePath;
    if (!json) return nullptr;
    if (edit) edit(*json);
    return Orvane_OVItem::deJSONize(parseJson(Json::writeString(Json::StreamWriterBuilder(), *json)));
}

// A media server and its playback parts; a suite's fixture (or a benchmark's set-up) derives from
// it, so that its tests name the parts directly. The suite stops the server in its tear-down,
// where the order of its own steps needs it.
struct PlaybackServer {
    // Makes and starts the server on the library folder; `beforeStart` changes the server or its
    // parts before it starts.
    void startPlaybackServer(const std::string& libraryDir, const std::function<void()>& beforeStart = {})
    {
        peers::MediaServerConfig config;
        config.libraryDir = libraryDir;
        server = std::make_unique<peers::MediaServer>(config);
        downloads = std::make_unique<peers::ItemDownloads>(*server);
        library = std::make_shared<peers::Library>(libraryDir);
        managerState = std::make_unique<peers::ManagerStateControl>(*server);
        conversions = std::make_unique<peers::Conversions>(*server, *managerState, *downloads);
        streams = std::make_shared<peers::MediaStreams>(*server, libraryDir);
        methods = std::make_unique<peers::PlaybackMethods>(*server, streams, "HLS/Clip A", *conversions);
        methods->setLibrary(library);
        if (beforeStart) beforeStart();
        server->start();
    }
    // The server made the current connection, under this id.
    void connectToPlaybackServer(const std::string& connectionId)
    {
        connection = makeCurrentConnection(*server, connectionId);
    }
    // Veils show in a parent view of this size; no alert is left from before.
    void showVeilsIn(gfx::Size size)
    {
        veilParent = std::make_shared<ui::View>(gfx::Rect{{0, 0}, size});
        OVVeilManager::setVeilParentProvider([this] { return veilParent; });
        ui::AlertPresenter::shared().reset();
    }
    // Stops the server; the veils and their parent are forgotten.
    void stopPlaybackServer()
    {
        if (server) server->stop();
        OVVeilManager::resetForTesting();
        OVVeilManager::setVeilParentProvider(nullptr);
    }
    std::shared_ptr<Orvane_OVItem> libraryItem(const std::string& relativePath) const
    {
        return libraryItemOf(*library, relativePath);
    }

    std::unique_ptr<peers::MediaServer> server;
    std::unique_ptr<peers::ItemDownloads> downloads;
    std::shared_ptr<peers::Library> library;
    std::unique_ptr<peers::ManagerStateControl> managerState;
    std::unique_ptr<peers::Conversions> conversions;
    std::shared_ptr<peers::MediaStreams> streams;
    std::unique_ptr<peers::PlaybackMethods> methods;
    std::shared_ptr<OVConnectionConfiguration> connection;
    std::shared_ptr<ui::View> veilParent;
};

}  // namespace testing_support
