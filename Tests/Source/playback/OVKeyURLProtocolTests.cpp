// The stream-key protocol answers "key" URLs from its table through the URL-protocol registry.

#include "Source/playback/OVKeyURLProtocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Loading through the registry keeps two outcomes apart: `handled` says whether a protocol took
// the request, `error` whether the load then failed.
net::ProtocolLoad load(const std::string& url) { return net::loadThroughProtocol(net::Request(url)); }

TEST(OVKeyURLProtocol, AnswersKnownPathsAndFailsUnknownOnes)
{
    // Sixteen different bytes starting with zero, so a copy that is cut at a zero byte, shortened
    // or reordered compares unequal.
    const fnd::Data key{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    OVKeyURLProtocol::setKey(key, "kp1");
    auto l = load("key://kp1");
    ASSERT_TRUE(l.handled);
    EXPECT_FALSE(l.error);
    EXPECT_EQ(l.data->bytes(), key);
    EXPECT_EQ(l.response.expectedContentLength(), 16);
    EXPECT_EQ(l.response.mimeType(), "");

    // An unknown path is an error, never an empty success.
    l = load("key://unknown");
    ASSERT_TRUE(l.handled);
    ASSERT_TRUE(l.error);
    EXPECT_TRUE(l.data->bytes().empty());

    // Only the exact scheme "key".
    EXPECT_FALSE(OVKeyURLProtocol::canInitWithRequest(net::Request("KEY://kp1")));
    EXPECT_FALSE(OVKeyURLProtocol::canInitWithRequest(net::Request("http://kp1/")));
    EXPECT_FALSE(load("KEY://kp1").handled);

    // Replacing and removing; removing an unknown path changes nothing.
    const fnd::Data other(16, 0xee);
    OVKeyURLProtocol::setKey(other, "kp1");
    EXPECT_EQ(load("key://kp1").data->bytes(), other);
    OVKeyURLProtocol::removeKeyForPath("never-set");
    // The path and query play no part in the lookup, and the entry for kp1 has survived the
    // removal of another name.
    EXPECT_EQ(load("key://kp1/ignored?x=1").data->bytes(), other);
    OVKeyURLProtocol::removeKeyForPath("kp1");
    EXPECT_TRUE(load("key://kp1").error);
}

TEST(OVKeyURLProtocol, KeyPathIsTheHost)
{
    struct Case {
        const char* url;
        const char* path;
    } cases[] = {{"key://kp1", "kp1"},        {"key://kp1/a/b", "kp1"}, {"key://u@kp1:99?q", "kp1"},
                 {"key://[::1]/x", "::1"},    {"key:kp1", ""},          {"key://", ""}};
    for (auto& c : cases) EXPECT_EQ(OVKeyURLProtocol::keyPathOfURL(c.url), c.path) << c.url;
}

TEST(OVKeyURLProtocol, ReadersSeeWholeKeysWhileTheTableChanges)
{
    // Each key repeats a single byte, so a mixture of the two equals neither.
    const fnd::Data a(16, 0xaa), b(16, 0xbb);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    OVKeyURLProtocol::setKey(a, "race");  // registers the protocol before any reader asks
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                auto l = load("key://race");
                ++reads;
                // An error is expected here, as the writer removes the key on every third round.
                if (l.error) continue;
                if (l.data->bytes() != a && l.data->bytes() != b) ++bad;
            }
        });
    for (int i = 0; i < 3000; ++i) {
        // Round 0 sets b and removes it, round 1 leaves a, round 2 leaves b, round 3 sets a and
        // removes it. The last round, 2999, leaves a in place.
        OVKeyURLProtocol::setKey(i % 2 ? a : b, "race");
        if (i % 3 == 0) OVKeyURLProtocol::removeKeyForPath("race");
    }
    while (reads < 100) std::this_thread::yield();
    stop = true;
    // The readers hold references to this test's locals, so they must end before the result is
    // read and the locals go.
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad, 0);
    OVKeyURLProtocol::removeKeyForPath("race");
}

}  // namespace
