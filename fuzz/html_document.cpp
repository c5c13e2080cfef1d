// Web pages from a server (the landing page): parsed within the caps or refused, never a crash;
// what parses lays out at two widths, within the page's size caps, and draws.
// fuzz-link: platform_graphics
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/HtmlDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// The font machinery builds its caches once, on first use: before the first input, so that they are
// never taken for what an input leaked.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (auto page = gfx::HtmlDocument::parse("<h1>A</h1><p><b>b</b> <i>c</i> d</p><ul><li>e</li></ul>")) {
        page->layout(200);
        auto context = gfx::Context::makeImage({20, 20});
        page->draw(*context, {0, 0}, {{0, 0}, {20, 20}});
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto page = gfx::HtmlDocument::parse(text);
    if (!page) return 0;
    if (size > gfx::HtmlDocument::kMaxBytes) std::abort();
    const gfx::Size narrow = page->layout(120);
    if (narrow.width < 0 || narrow.height < 0) std::abort();
    const gfx::Size wide = page->layout(480);
    for (const gfx::Size& s : {narrow, wide})
        if (s.width > gfx::HtmlDocument::kMaxWidth || s.height > gfx::HtmlDocument::kMaxHeight) std::abort();
    auto context = gfx::Context::makeImage({160, 120});
    page->draw(*context, {0, -10}, {{0, 0}, {160, 120}});
    return 0;
}
