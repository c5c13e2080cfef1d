// fuzz-link: platform_ui
// fuzz-max-len: 4194304
// Stylesheet text from a server or a file: tokens, indentation, selectors, conditions and
// values, with every class name accepted so that the parser goes past the selectors. Inputs run up
// to the reader's own size cap (4 MiB), so the worst shapes at full size are tried too.

#include "Platform/UI/StyleSheet.h"
#include "Platform/UI/Styler.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > ui::style::kMaxStyleSheetBytes) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    // An input that starts with the byte 0xFF (never the start of a readable sheet) is a shape
    // repeated to a length: two bytes give the length in units of 64 bytes (up to the 4 MiB cap),
    // the rest is the piece repeated. So the worst shapes are tried at full size without the fuzzer
    // having to grow inputs to megabytes byte by byte.
    if (size > 3 && data[0] == 0xFF) {
        const size_t length = std::min<size_t>(ui::style::kMaxStyleSheetBytes, size_t(data[1] << 8 | data[2]) * 64);
        const std::string piece = text.substr(3);
        text.clear();
        text.reserve(length);
        while (text.size() + piece.size() <= length) text += piece;
    }
    ui::style::ParseOptions options;
    options.classExists = [](const std::string&) { return true; };
    options.variables["$outside"] = "12 + 3";
    ui::style::ParseResult result = ui::style::parseText(text, options);
    if (result.error) {
        (void)result.error->fullText();
        return 0;
    }
    for (const auto& node : result.sheet->nodes) {
        for (const auto& selector : node.selectors) {
            (void)selector.precedence();
            // The parts' names view the sheet's text: read every byte of them.
            size_t sum = 0;
            for (const auto& part : selector.parts)
                for (char c : std::string(part.className()) + std::string(part.styleClass())) sum += size_t(uint8_t(c));
            if (sum == SIZE_MAX) std::abort();
        }
        (void)ui::style::conditionsHold(node.conditions);
        for (const auto& property : node.properties) {
            ui::style::PropertyValue value(property.values);
            (void)value.numbers();
            (void)value.color();
            (void)value.font();
            (void)value.insets();
            (void)value.string();
        }
    }
    return 0;
}
