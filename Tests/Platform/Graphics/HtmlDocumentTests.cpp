// Web pages laid out and drawn: every cap on a page from outside is reached, and a page within
// them draws its text and boxes where its CSS puts them.

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/HtmlDocument.h"

#include "Tests/Support/PixelProbe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using gfx::HtmlDocument;
using testing_support::near;
using testing_support::pixelAt;
using testing_support::pixelOf;

std::string repeat(const std::string& s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(HtmlDocumentTest, PagesOverACapAreRefusedAndPagesAtItAreRead)
{
    struct Case {
        const char* name;
        std::string page;
        const char* why;  // nullptr: read
    };
    const std::string filler = "<p>" + std::string(HtmlDocument::kMaxBytes - 3, 'x');
    const Case cases[] = {
        {"bytes at the cap", filler, nullptr},
        {"a byte over", filler + "x", "page too large"},
        {"tags at the cap", repeat("<br>", HtmlDocument::kMaxTags), nullptr},
        {"a tag over", repeat("<br>", HtmlDocument::kMaxTags + 1), "too many elements"},
        {"nesting at the cap", repeat("<div>", HtmlDocument::kMaxDepth), nullptr},
        {"a level deeper", repeat("<div>", HtmlDocument::kMaxDepth + 1), "nested too deeply"},
        // Closing tags that name nothing open close nothing.
        {"stray closing tags", repeat("<div></b>", HtmlDocument::kMaxDepth + 1), "nested too deeply"},
        {"closed levels", repeat("<div></div>", HtmlDocument::kMaxDepth + 1), nullptr},
        // Markup inside a script is its text.
        {"tags in a script", "<script>" + repeat("<div>", HtmlDocument::kMaxDepth + 1) + "</script><p>x</p>", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        auto page = HtmlDocument::parse(c.page, &why);
        if (c.why) {
            EXPECT_FALSE(page);
            EXPECT_EQ(why, c.why);
        } else {
            ASSERT_TRUE(page) << why;
            EXPECT_GT(page->layout(300).width, 0);
        }
    }
}

TEST(HtmlDocumentTest, DrawsBoxesAndTextWhereTheStyleSaysAtTheWidthGiven)
{
    auto page = HtmlDocument::parse(
        "<html><head><title>T</title><style>body{margin:0;background:#ffffff}"
        ".box{margin:10px;height:40px;background:#ff0000;border-left:5px solid #0000ff}"
        "p{margin:0 10px;color:#008000;font-size:20px}</style></head>"
        "<body><div class=box></div><p>Green words that wrap at a narrow width and so make the page taller</p></body></html>");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "T");
    const gfx::Size wide = page->layout(400);
    EXPECT_EQ(wide.width, 400);
    auto context = gfx::Context::makeImage({400, 200});
    page->draw(*context, {0, 0}, {{0, 0}, {400, 200}});
    EXPECT_TRUE(near(pixelAt(*context, 12, 30), pixelOf({0, 0, 1})));     // the left border
    EXPECT_TRUE(near(pixelAt(*context, 200, 30), pixelOf({1, 0, 0})));    // the box
    EXPECT_TRUE(near(pixelAt(*context, 200, 5), pixelOf({1, 1, 1})));     // the margin above it
    int green = 0;
    for (int y = 60; y < 90; ++y)
        for (int x = 10; x < 390; ++x)
            if (near(pixelAt(*context, x + 0.5, y + 0.5), pixelOf({0, 128 / 255.0, 0}), 30)) ++green;
    EXPECT_GT(green, 50);

    const gfx::Size narrow = page->layout(150);
    EXPECT_EQ(narrow.width, 150);
    EXPECT_GT(narrow.height, wide.height);
    // Widths out of range are laid out at the nearest one that is in.
    EXPECT_EQ(page->layout(1e9).width, HtmlDocument::kMaxWidth);
}

// However large a box a page asks for, the page is at most kMaxWidth x kMaxHeight; within them it
// keeps its own size, and what is inside the caps still draws.
TEST(HtmlDocumentTest, APageIsNoLargerThanItsCapsWhateverItsBoxesAsk)
{
    struct Case {
        const char* name;
        const char* box;  // the style of the page's one box
        gfx::Size size;   // at a layout width of 300
    };
    const Case cases[] = {
        {"a box wider and taller than a picture can be", "width:23000px;height:23000px", {HtmlDocument::kMaxWidth, 23000}},
        {"a box taller than the height cap", "height:900000px", {300, HtmlDocument::kMaxHeight}},
        {"a box within both", "width:1000px;height:5000px", {1000, 5000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = HtmlDocument::parse(std::string("<html><body style=\"margin:0\"><div style=\"background:#ff0000;") + c.box +
                                        "\"></div></body></html>");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->layout(300), c.size);
        EXPECT_EQ(page->size(), c.size);
        // Its far corner, within the caps, draws.
        auto context = gfx::Context::makeImage({20, 20});
        page->draw(*context, {-(c.size.width - 20), -(c.size.height - 20)}, {{0, 0}, {20, 20}});
        EXPECT_TRUE(near(pixelAt(*context, 10, 10), pixelOf({1, 0, 0})));
    }
}

}  // namespace
