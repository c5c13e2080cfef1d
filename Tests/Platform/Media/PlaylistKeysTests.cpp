// Key URLs of HLS playlists rewritten into marker URLs and back.

#include "Platform/Media/PlaylistKeys.h"

#include <gtest/gtest.h>

namespace {

const std::string kMarker = "http://kmarker.invalid/";

// Only a URL whose scheme is a scheme is rewritten: any other text before "://" could not be told
// apart from the rest again, and would come back as another URL.
TEST(PlaylistKeys, OnlyKeyUrlsWithARealSchemeBecomeMarkerUrlsThatTurnBack)
{
    struct Case {
        const char* uri;
        const char* rewritten;  // nullptr: left as it is
    };
    for (const Case& c : {Case{"key://k1/a", "http://kmarker.invalid/key/k1/a"},
                          Case{"skd+v1.x-y://h/p?q", "http://kmarker.invalid/skd+v1.x-y/h/p?q"},
                          Case{"key/x://y", nullptr}, Case{"1key://y", nullptr}, Case{"k y://y", nullptr},
                          Case{"://y", nullptr}}) {
        SCOPED_TRACE(c.uri);
        const std::string line = std::string("#EXT-X-KEY:METHOD=AES-128,URI=\"") + c.uri + "\"";
        const std::string out = av::detail::rewriteKeyUris(line + "\n#EXTINF:2.0,\n", kMarker, [](std::string_view) { return true; });
        const std::string expected =
            c.rewritten ? std::string("#EXT-X-KEY:METHOD=AES-128,URI=\"") + c.rewritten + "\"" : line;
        EXPECT_EQ(out, expected + "\n#EXTINF:2.0,\n");
        if (c.rewritten) {
            EXPECT_EQ(av::detail::keyUrlFromMarker(c.rewritten, kMarker), std::string(c.uri));
        }
    }
}

}  // namespace
