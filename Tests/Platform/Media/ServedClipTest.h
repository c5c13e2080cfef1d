#pragma once
// A fixture for playing streams cut from Clip A off the local media server, on the manual clock: the
// server with its streams, and ffmpeg's framemd5 of Clip A to check the pictures against.

#include "Platform/Foundation/Clock.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Platform/Media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace media_test {

class ServedClipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = &fnd::Clock::installManual();
        server.start();
        reference = readFrameMd5(mediaFile("Reference/Clip A.nv12.framemd5"));
        ASSERT_EQ(reference.size(), 250u);
    }
    void TearDown() override
    {
        server.stop();
        fnd::Clock::installSystem();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

    fnd::ManualClock* clock = nullptr;
    peers::MediaServer server;
    peers::MediaStreams streams{server, mediaDir()};
    std::vector<ReferenceFrame> reference;
};

}  // namespace media_test
