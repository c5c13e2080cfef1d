// Picture subtitles' bitmaps as decoders hand them over: palette colours premultiplied, an index past the
// palette transparent, the canvas stated or else the bitmaps' extent, the caps on parts, sides and pixels, the
// composition on the canvas, and the memory a track's pictures may hold.

#include "Platform/Media/SubtitlePicture.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// A decoded subtitle made by hand: rects of one palette, each filled with one index (or a pattern).
struct HandMade {
    std::vector<std::vector<uint8_t>> indices;
    std::vector<std::array<uint32_t, 4>> palettes;
    std::vector<AVSubtitleRect> rects;
    std::vector<AVSubtitleRect*> pointers;
    AVSubtitle subtitle{};

    void add(int x, int y, int w, int h, uint8_t index)
    {
        indices.emplace_back(size_t(std::max(w, 1)) * size_t(std::max(h, 1)), index);
        palettes.push_back({0x00000000u, 0xFFFF0000u, 0x80FFFFFFu, 0xFF0000FFu});
        AVSubtitleRect r{};
        r.type = SUBTITLE_BITMAP;
        r.x = x;
        r.y = y;
        r.w = w;
        r.h = h;
        r.nb_colors = 3;  // the fourth colour lies past the palette's stated end
        r.linesize[0] = std::max(w, 1);
        rects.push_back(r);
    }
    const AVSubtitle& done()
    {
        pointers.clear();
        for (size_t i = 0; i < rects.size(); ++i) {
            rects[i].data[0] = indices[i].data();
            rects[i].data[1] = reinterpret_cast<uint8_t*>(palettes[i].data());
            pointers.push_back(&rects[i]);
        }
        subtitle.num_rects = unsigned(rects.size());
        subtitle.rects = pointers.data();
        return subtitle;
    }
};

std::array<int, 4> bgra(const gfx::Image& image, int x, int y)
{
    const auto& bm = image.bitmap();
    const uint8_t* p = bm->bytes() + size_t(y) * size_t(bm->bytesPerRow()) + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(SubtitlePicture, PaletteColoursArePremultipliedAndAnIndexPastThePaletteIsTransparent)
{
    HandMade m;
    m.add(10, 20, 4, 2, 1);
    m.indices[0] = {1, 2, 3, 0, 1, 2, 3, 0};
    const auto picture = av::detail::subtitlePictureOf(m.done(), 320, 180);
    ASSERT_EQ(picture.parts.size(), 1u);
    EXPECT_EQ(picture.canvas, (gfx::Size{320, 180}));
    EXPECT_EQ(picture.parts[0].frame, gfx::Rect(10, 20, 4, 2));
    const auto& image = *picture.parts[0].image;
    EXPECT_EQ(bgra(image, 0, 0), (std::array<int, 4>{0, 0, 255, 255}));      // opaque red
    EXPECT_EQ(bgra(image, 1, 0), (std::array<int, 4>{128, 128, 128, 128}));  // half-transparent white
    EXPECT_EQ(bgra(image, 2, 0), (std::array<int, 4>{0, 0, 0, 0}));          // index 3: past the palette
    EXPECT_EQ(bgra(image, 3, 0), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(picture.bytes(), size_t(image.bitmap()->bytesPerRow()) * 2);
}

TEST(SubtitlePicture, TheCanvasIsTheStatedOneElseTheBitmapsExtent)
{
    struct Case {
        int w, h;
        gfx::Size canvas;
    };
    for (const Case& c : {Case{720, 576, {720, 576}}, Case{0, 0, {130, 60}}, Case{-5, 10, {130, 60}},
                          Case{av::kMaxSubtitlePictureSide + 1, 576, {130, 60}}}) {
        HandMade m;
        m.add(10, 20, 100, 40, 1);
        m.add(100, 50, 30, 10, 1);
        EXPECT_EQ(av::detail::subtitlePictureOf(m.done(), c.w, c.h).canvas, c.canvas) << c.w << "x" << c.h;
    }
}

TEST(SubtitlePicture, PartsSidesAndPixelsAreCapped)
{
    {
        HandMade m;
        for (int i = 0; i < 20; ++i) m.add(i * 3, 0, 2, 2, 1);
        EXPECT_EQ(av::detail::subtitlePictureOf(m.done(), 320, 180).parts.size(), av::kMaxSubtitlePictureParts);
    }
    {
        HandMade m;
        m.add(0, 0, av::kMaxSubtitlePictureSide + 1, 1, 1);  // too wide
        m.add(0, 0, 8, 8, 0);                                // nothing visible
        m.add(-1, 0, 8, 8, 1);                               // before the canvas
        m.add(0, 0, 0, 8, 1);                                // empty
        m.add(4, 4, 8, 8, 1);
        const auto picture = av::detail::subtitlePictureOf(m.done(), 320, 180);
        ASSERT_EQ(picture.parts.size(), 1u);
        EXPECT_EQ(picture.parts[0].frame, gfx::Rect(4, 4, 8, 8));
    }
    {
        // Three bitmaps of 4096 x 1000: the third would pass the pixels of a 4K picture.
        HandMade m;
        for (int i = 0; i < 3; ++i) m.add(0, i * 1000, 4096, 1000, 1);
        const auto picture = av::detail::subtitlePictureOf(m.done(), 4096, 3000);
        ASSERT_EQ(picture.parts.size(), 2u);
        EXPECT_LE(4096u * 1000u * 2u, av::kMaxSubtitlePicturePixels);
    }
}

TEST(SubtitlePicture, CuesAreComposedOnTheFirstCanvasAndCutToIt)
{
    HandMade a;
    a.add(0, 0, 2, 2, 1);        // red, top left
    a.add(318, 178, 10, 10, 3);  // past the palette: nothing; and partly outside the canvas
    a.add(316, 176, 10, 10, 1);  // red, cut at the canvas's corner
    HandMade b;
    b.add(80, 45, 1, 1, 2);  // half white on a canvas of half the size: 2 x 2 at (160, 90)
    const std::vector<av::SubtitlePicture> cues = {av::detail::subtitlePictureOf(a.done(), 320, 180),
                                                   av::detail::subtitlePictureOf(b.done(), 160, 90)};
    auto composed = av::composedSubtitlePicture(cues);
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->pixelWidth(), 320);
    EXPECT_EQ(composed->pixelHeight(), 180);
    EXPECT_EQ(bgra(*composed, 1, 1), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(bgra(*composed, 2, 2), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(bgra(*composed, 319, 179), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(bgra(*composed, 161, 91), (std::array<int, 4>{128, 128, 128, 128}));
    EXPECT_EQ(bgra(*composed, 162, 92), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(av::composedSubtitlePicture({}));
}

TEST(SubtitlePicture, ATracksPicturesStayWithinTheirMemory)
{
    constexpr size_t MB = size_t(1) << 20;
    struct Case {
        std::vector<size_t> kept;
        size_t incoming, budget, drop;
    };
    const Case cases[] = {
        {{MB, MB}, MB, 3 * MB, 0},
        {{MB, MB}, MB, 2 * MB, 1},
        {{MB, 2 * MB, MB}, 2 * MB, 3 * MB, 2},
        {{MB}, 5 * MB, 4 * MB, 1},  // all kept go, and the new one is still kept
        {std::vector<size_t>(70, MB), MB, av::kMaxSubtitlePictureBytesPerTrack, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(av::detail::subtitlePicturesToDrop(c.kept, c.incoming, c.budget), c.drop) << c.kept.size();
}
