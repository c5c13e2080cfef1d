#pragma once
// A call test whose server answers a playback too: item downloads, the manager-state stream,
// conversions, the media streams of a folder and the playback methods, with a typed connection to
// the server made the current one.

#include "Source/connection/OVServer.h"
#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Peers/MediaServer/PlaybackMethods.h"
#include "Tests/Source/connection/CallTestSupport.h"

#include <memory>
#include <string>

namespace call_test {

class PlaybackCallTest : public CallTest {
protected:
    // The streams serve `mediaDir`; the converted road serves `hlsFolder` below it.
    void servePlayback(const std::string& mediaDir, const std::string& hlsFolder)
    {
        streams = std::make_shared<peers::MediaStreams>(server, mediaDir);
        methods = std::make_unique<peers::PlaybackMethods>(server, streams, hlsFolder, conversions);
        record = typedRecord();
        OVServer::setCurrentConnection(record);
    }
    void TearDown() override
    {
        OVServer::setCurrentConnection(nullptr);
        CallTest::TearDown();
    }

    peers::ItemDownloads downloads{server};
    peers::ManagerStateControl managerState{server};
    peers::Conversions conversions{server, managerState, downloads};
    std::shared_ptr<peers::MediaStreams> streams;
    std::unique_ptr<peers::PlaybackMethods> methods;
    std::shared_ptr<OVConnectionConfiguration> record;
};

}  // namespace call_test
