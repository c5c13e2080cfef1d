// The "loadItems" answer read while it arrives, over any text a server may send, cut into pieces at places the
// input's first byte chooses: the children taken out one by one and the rest must mean what the whole text
// means to the JSON reader (both read, with the same value, or neither), never a crash.
// fuzz-link: platform_foundation app_media
#include "Platform/Foundation/Json.h"
#include "Source/media/OVLoadItemsAnswerReader.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const size_t piece = size_t(data[0] % 61) + 1;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    // An element that does not read breaks the whole answer, even when the member it was in is named again.
    std::vector<fnd::Value> children;
    bool broken = false;
    OVLoadItemsAnswerScanner scanner(
        [&](std::string_view element) {
            if (auto child = fnd::Json::parse(element, nullptr, true))
                children.push_back(std::move(*child));
            else
                broken = true;
        },
        [&] { children.clear(); });
    bool ok = true;
    for (size_t at = 0; at < text.size() && ok; at += piece) ok = scanner.feed(text.substr(at, piece));
    const std::optional<std::string> rest = scanner.finish();

    std::optional<fnd::Value> read;
    if (ok && rest && !broken) read = fnd::Json::parse(*rest);
    if (read && scanner.childrenAreArray()) {
        fnd::Value list = fnd::Value::array();
        for (const auto& child : children) list.append(child);
        (*read)["result"].mutableArray()[0]["children"] = list;
    }
    const std::optional<fnd::Value> whole = fnd::Json::parse(text);
    if (whole.has_value() != read.has_value()) std::abort();
    if (whole && !(*whole == *read)) std::abort();
    return 0;
}
