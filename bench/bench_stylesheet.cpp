// Reading a hostile 4 MiB stylesheet, one shape per argument: 0 a run of dashes, 1 a chain of
// unary minus, 2 opened parentheses, 3 long descendant selectors. The reader parses it or refuses
// it at a cap; either way its time should stay a small multiple of the baseline, a plain loop that
// only splits the same bytes into tokens by the class of each character and counts them.

#include "Platform/UI/StyleSheet.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

std::string repeat(const std::string& piece, size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string hostileSheet(int64_t shape)
{
    const size_t size = ui::style::kMaxStyleSheetBytes;
    std::string body;
    switch (shape) {
    case 0: body = "View {\n  alpha: " + repeat("-", size - 100); break;
    case 1: body = "View {\n  alpha: " + repeat("- ", (size - 100) / 2); break;
    case 2: body = "View {\n  alpha: " + repeat("(", size - 100); break;
    default: body = repeat("Button" + repeat(" View", 19) + " Label { alpha: 0.1 }\n", 18000); break;
    }
    body += "\n";
    body.append(size - body.size(), ' ');
    return body;
}

enum class CharClass : uint8_t { Blank, Line, Word, Digit, Punct };

CharClass classOf(unsigned char c)
{
    if (c == ' ' || c == '\t') return CharClass::Blank;
    if (c == '\n' || c == '\r') return CharClass::Line;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80) return CharClass::Word;
    if (c >= '0' && c <= '9') return CharClass::Digit;
    return CharClass::Punct;
}

void BM_StyleSheetHostile(benchmark::State& state)
{
    const std::string text = hostileSheet(state.range(0));
    ui::style::ParseOptions options;
    options.classExists = [](const std::string&) { return true; };
    for (auto _ : state) {
        ui::style::ParseResult r = ui::style::parseText(text, options);
        benchmark::DoNotOptimize(r.sheet);
        benchmark::DoNotOptimize(r.error);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_StyleSheetHostile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// One token per run of word, digit, blank or line characters, one per punctuation character.
void BM_StyleSheetHostile_Baseline(benchmark::State& state)
{
    const std::string text = hostileSheet(state.range(0));
    for (auto _ : state) {
        size_t tokens = 0;
        CharClass previous = CharClass::Punct;
        for (size_t i = 0; i < text.size(); ++i) {
            CharClass c = classOf(static_cast<unsigned char>(text[i]));
            if (c != previous || c == CharClass::Punct) ++tokens;
            previous = c;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_StyleSheetHostile_Baseline)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
