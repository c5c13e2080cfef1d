// Stylesheet text comes from a server and is kept across restarts: the reader is tried at every
// cap (size, tokens, nesting, imports) with the exact error it gives, and with 4 MiB sheets of the
// worst shapes (dash runs, unary chains, parentheses, long selectors against a deep view tree),
// each of which parses or is refused with its error rather than running out of stack or time.

#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/View.h"
#include "Tests/Platform/UI/StyleSheetTestSupport.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

using namespace ui::style;

namespace {

using stylesheet_test::knownPlatformClasses;
using stylesheet_test::parse;
using stylesheet_test::writeFile;

std::string repeat(const std::string& piece, size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The text followed by a comment that makes it exactly `size` bytes long.
std::string paddedTo(std::string text, size_t size = kMaxStyleSheetBytes)
{
    const std::string open = "\n/*", close = "*/\n";
    EXPECT_LE(text.size() + open.size() + close.size(), size);
    text += open;
    text.append(size - text.size() - close.size(), 'x');
    text += close;
    return text;
}

void expectError(const ParseResult& r, const std::string& description, const std::string& reason)
{
    ASSERT_FALSE(r.sheet);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->description, description);
    EXPECT_EQ(r.error->reason, reason);
}

// Gives the styler the text as its file and styles every view of the tree.
void styleTreeWith(const std::string& text, ui::View& root)
{
    std::string path = writeFile(testing_support::testHome() + "/sheets", "limits.vss", text);
    fnd::ErrorPtr error;
    ASSERT_TRUE(Styler::defaultStyler().setFilePath(path, &error))
        << error->localizedDescription() << " (" << error->userInfo["reason"].asString() << ")";
    Styler::defaultStyler().markTreeForRestyling(root);
    Styler::defaultStyler().restyleTreeNow(root);
}

// Runs `work` on a thread of its own whose stack holds `bytes`: work that needs more ends the
// test program rather than passing.
void onStackOf(size_t bytes, const std::function<void()>& work)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

}  // namespace

TEST(StyleSheetLimits, SizeCapOfTextFilesAndImports)
{
    const std::string node = "Label { alpha: 0.5 }\n";
    const std::string atCap = paddedTo(node);
    ASSERT_EQ(atCap.size(), 4u * 1024 * 1024);
    const std::string overCap = atCap + "\n";

    EXPECT_TRUE(parse(atCap).sheet);
    expectError(parse(overCap), "File is too large", "A style sheet and its imports may hold at most 4 MiB");

    const std::string folder = testing_support::testHome() + "/sheets";
    const std::string big = writeFile(folder, "big.vss", atCap);
    const std::string bigger = writeFile(folder, "bigger.vss", overCap);
    ParseResult fromFile = parseFile(big, knownPlatformClasses());
    ASSERT_TRUE(fromFile.sheet);
    EXPECT_EQ(fromFile.sheet->nodes.size(), 1u);
    ParseResult tooLarge = parseFile(bigger, knownPlatformClasses());
    expectError(tooLarge, "File is too large", "A style sheet and its imports may hold at most 4 MiB");
    EXPECT_EQ(tooLarge.error->path, bigger);

    // The cap holds for a file and its imports together: 3 MiB importing 1.5 MiB is refused at the
    // import, though each alone would be read.
    const std::string part = writeFile(folder, "part.vss", paddedTo(node, 3 * 512 * 1024));
    const std::string main = writeFile(folder, "main.vss", paddedTo(node + "@import part.vss\n", 3 * 1024 * 1024));
    EXPECT_TRUE(parseFile(part, knownPlatformClasses()).sheet);
    ParseResult together = parseFile(main, knownPlatformClasses());
    expectError(together, "File is too large", "A style sheet and its imports may hold at most 4 MiB");
    EXPECT_EQ(together.error->path, part);
    EXPECT_EQ(together.error->line, 2);
}

TEST(StyleSheetLimits, TokenCapCountsTheTextTheVariablesPutInAndCopiedSelectorParts)
{
    // ";" + "v =" + " 1" x m + "\n" is: the semicolon, v, a blank, "=", m pairs of a blank and a number,
    // the line break and the end: 2m + 6 tokens. Each further ";" is one more.
    const size_t m = 499997;
    const std::string numbers = "v =" + repeat(" 1", m) + "\n";
    ParseResult atCap = parse(";" + numbers);  // 1,000,000 tokens
    ASSERT_TRUE(atCap.sheet) << atCap.error->fullText();
    expectError(parse(";;" + numbers), "Invalid style string", "Too many tokens");  // 1,000,001

    // A variable of 200,001 tokens (100,000 numbers, the blanks between them and the group's
    // parentheses) put into four properties: the fourth use, on line 6, goes past the cap.
    const std::string variable = "v =" + repeat(" 1", 100000) + "\nView {\n";
    ParseResult threeUses = parse(variable + repeat("  a: v\n", 3) + "}\n");
    ASSERT_TRUE(threeUses.sheet);
    ParseResult fourUses = parse(variable + repeat("  a: v\n", 4) + "}\n");
    expectError(fourUses, "Invalid style string", "Too many tokens");
    EXPECT_EQ(fourUses.error->line, 6);

    // A selector of 50,000 parts (100,000 tokens) over nested nodes that each copy it: the
    // eighteenth nested node, on line 19, goes past the cap.
    const std::string selector = "View" + repeat(" View", 49999) + " {\n";
    ParseResult copies = parse(selector + repeat("  Label { alpha: 1 }\n", 18) + "}\n");
    expectError(copies, "Invalid style string", "Too many tokens");
    EXPECT_EQ(copies.error->line, 19);
}

TEST(StyleSheetLimits, NestingCapOfBlocks)
{
    auto curly = [](int depth) { return repeat("View {\n", size_t(depth)) + "alpha: 1\n" + repeat("}\n", size_t(depth)); };
    auto indented = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += std::string(size_t(i), '\t') + "View\n";
        return s + std::string(size_t(depth), '\t') + "alpha: 1\n";
    };
    for (const auto& make : {std::function<std::string(int)>(curly), std::function<std::string(int)>(indented)}) {
        ParseResult atCap = parse(make(kMaxNestingDepth));
        ASSERT_TRUE(atCap.sheet) << atCap.error->fullText();
        EXPECT_EQ(atCap.sheet->nodes.size(), size_t(kMaxNestingDepth));
        expectError(parse(make(kMaxNestingDepth + 1)), "Invalid style string", "Style nodes nested too deeply");
    }
    // The same for a 4 MiB sheet of nothing but opened blocks (240,000 of them: 960,000 tokens).
    expectError(parse(paddedTo(repeat("View {\n", 240000))), "Invalid style string", "Style nodes nested too deeply");
}

TEST(StyleSheetLimits, ImportCapOfEightLevels)
{
    // main.vss imports level1.vss, which imports level2.vss ... each file parses when read alone.
    const std::string folder = testing_support::testHome() + "/chain";
    auto chain = [&](int levels) {
        std::filesystem::remove_all(folder);
        for (int i = levels; i >= 0; --i) {
            std::string text = "Label { alpha: 0." + std::to_string(i) + " }\n";
            if (i < levels) text += "@import level" + std::to_string(i + 1) + ".vss\n";
            writeFile(folder, i == 0 ? "main.vss" : "level" + std::to_string(i) + ".vss", text);
        }
        return folder + "/main.vss";
    };
    ParseResult atCap = parseFile(chain(kMaxImportDepth), knownPlatformClasses());
    ASSERT_TRUE(atCap.sheet) << atCap.error->fullText();
    EXPECT_EQ(atCap.sheet->nodes.size(), size_t(kMaxImportDepth) + 1);

    ParseResult overCap = parseFile(chain(kMaxImportDepth + 1), knownPlatformClasses());
    expectError(overCap, "@import nested too deeply or in a cycle", "Imported file: level9.vss");
    EXPECT_EQ(overCap.error->path, folder + "/level8.vss");
    EXPECT_EQ(overCap.error->line, 2);
    EXPECT_TRUE(parseFile(folder + "/level9.vss", knownPlatformClasses()).sheet);
}

TEST(StyleSheetLimits, HostileDashRuns)
{
    // Every dash of a run that leads to no name is an operator of its own: a 4 MiB run is refused
    // at the token cap, a run under it reads as that many operators.
    expectError(parse(paddedTo("View {\n  alpha: " + repeat("-", 4 * 1024 * 1024 - 100) + "\n}\n")),
                "Invalid style string", "Too many tokens");
    TokenizeResult run = tokenize(repeat("-", 900000) + "x " + repeat("-", 90000) + "1\n");
    ASSERT_FALSE(run.error);
    // 900,000 dashes before "x" are one name; then a blank, 89,999 operators, the number -1, the
    // line break and the end.
    ASSERT_EQ(run.tokens.size(), 1u + 1 + 89999 + 1 + 1 + 1);
    EXPECT_EQ(run.tokens[0].kind, TokenKind::Name);
    EXPECT_EQ(run.tokens[0].text.size(), 900001u);
    EXPECT_EQ(run.tokens[2].kind, TokenKind::Operator);
    EXPECT_EQ(run.tokens[2].text, "-");
    EXPECT_EQ(run.tokens[90001].kind, TokenKind::Number);
    EXPECT_EQ(run.tokens[90001].number, -1);
    // A 4 MiB sheet of short runs between names.
    ParseResult shortRuns = parse(paddedTo("View {\n  alpha: 1" + repeat(" ---a", 190000) + "\n}\n"));
    ASSERT_TRUE(shortRuns.sheet) << shortRuns.error->fullText();
}

TEST(StyleSheetLimits, HostileManyProperties)
{
    // 190,000 properties in one node (950,000 tokens), padded to 4 MiB: each keeps its line.
    ParseResult r = parse(paddedTo("View {\n" + repeat("  alpha: 1\n", 190000) + "}\n"));
    ASSERT_TRUE(r.sheet) << r.error->fullText();
    ASSERT_EQ(r.sheet->nodes.size(), 1u);
    const auto& properties = r.sheet->nodes[0].properties;
    ASSERT_EQ(properties.size(), 190000u);
    EXPECT_EQ(properties.front().line, 2);
    EXPECT_EQ(properties.back().line, 190001);
}

TEST(StyleSheetLimits, ExpressionNestingCap)
{
    // 32 levels of unary minus, of parentheses or of powers evaluate; 33 leave the value unset.
    struct Case {
        std::string value;
        double alpha;
    };
    auto minus = [](int n) { return repeat("- ", size_t(n)) + "0.5"; };
    auto parens = [](int n) { return repeat("(", size_t(n)) + "0.5" + repeat(")", size_t(n)); };
    auto powers = [](int n) { return "0.5" + repeat(" ** 1", size_t(n)); };
    const Case cases[] = {
        {minus(2), 0.5},  {minus(kMaxNestingDepth), 0.5},  {minus(kMaxNestingDepth + 1), 1},
        {parens(kMaxNestingDepth), 0.5}, {parens(kMaxNestingDepth + 1), 1},
        {powers(kMaxNestingDepth), 0.5}, {powers(kMaxNestingDepth + 1), 1},
        {"-(" + minus(kMaxNestingDepth - 2) + ")", -0.5}, {"-(" + minus(kMaxNestingDepth - 1) + ")", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto root = std::make_shared<ui::View>();
        auto label = std::make_shared<ui::Label>();
        root->addSubview(label);
        styleTreeWith("Label { alpha: " + c.value + " }\n", *root);
        EXPECT_DOUBLE_EQ(label->alpha(), c.alpha);
    }
}

TEST(StyleSheetLimits, HostileUnaryChainsAndParentheses)
{
    // At 4 MiB both shapes are refused at the token cap.
    expectError(parse(paddedTo("Label {\n  alpha: " + repeat("- ", 2 * 1024 * 1024 - 100) + "1\n}\n")),
                "Invalid style string", "Too many tokens");
    expectError(parse(paddedTo("Label {\n  alpha: " + repeat("(", 2 * 1024 * 1024 - 100) + "\n}\n")),
                "Invalid style string", "Too many tokens");
    // Under the token cap (400,000 tokens each) they parse, padded to 4 MiB, and styling a view
    // with them leaves the values unset instead of exhausting the stack.
    auto root = std::make_shared<ui::View>();
    auto label = std::make_shared<ui::Label>();
    root->addSubview(label);
    styleTreeWith(paddedTo("Label {\n  alpha: " + repeat("- ", 200000) + "0.5\n"
                           "  number-of-lines: " + repeat("(", 200000) + "3" + repeat(")", 200000) + "\n}\n"),
                  *root);
    EXPECT_DOUBLE_EQ(label->alpha(), 1);
    EXPECT_EQ(label->numberOfLines(), 1);
    EXPECT_TRUE(Styler::defaultStyler().isStyled(*label));
}

TEST(StyleSheetLimits, LongSelectorsAgainstADeepTree)
{
    // 40 views, each inside the one before (the outermost has the style class "top"), and a label
    // in the innermost: the label has 40 ancestors.
    auto root = std::make_shared<ui::View>();
    setStyleClass(*root, "top");
    auto parent = root;
    for (int i = 1; i < 40; ++i) {
        auto child = std::make_shared<ui::View>();
        parent->addSubview(child);
        parent = child;
    }
    auto label = std::make_shared<ui::Label>();
    parent->addSubview(label);

    // 18,000 selectors of 21 parts that fail only at their first part (no Button in the chain):
    // trying every way to place the other 20 parts on 40 ancestors would take C(40, 20) steps
    // each. Then selectors that match or fail on the order and joins of their parts.
    std::string sheet = repeat("Button" + repeat(" View", 19) + " Label { alpha: 0.1 }\n", 18000);
    sheet += repeat("View ", 39) + "Label { number-of-lines: 3 }\n";       // 39 of the 40 ancestors
    sheet += repeat("View > ", 40) + "Label { text-color: #f00 }\n";        // every parent in turn
    sheet += "View.top View > View > Label { hidden: YES }\n";          // mixed joins
    sheet += repeat("View ", 41) + "Label { alpha: 0.2 }\n";               // one ancestor too many
    sheet += "View.top > View > Label { alpha: 0.3 }\n";                 // top is not 2 levels up
    sheet += repeat("View > ", 39) + "View.top Label { alpha: 0.4 }\n";  // top is not 40th parent
    sheet += "View.top > " + repeat("View > ", 39) + "Label { tint-color: #00f }\n";
    styleTreeWith(paddedTo(sheet), *root);
    EXPECT_DOUBLE_EQ(label->alpha(), 1);
    EXPECT_EQ(label->numberOfLines(), 3);
    EXPECT_EQ(label->textColor(), gfx::Color(1, 0, 0, 1));
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(label->tintColor(), gfx::Color(0, 0, 1, 1));
    EXPECT_TRUE(Styler::defaultStyler().isStyled(*root));
}

TEST(StyleSheetLimits, WorstShapesAtTheSizeCapNeedOnlyASmallStack)
{
    // Each worst shape at 4 MiB, read and its values worked out on a 256 KiB stack (a thirty-second
    // of the main thread's): nesting, unary and power chains and parentheses are refused at their
    // caps without recursing past them.
    struct Case {
        std::string name;
        std::string text;
        std::string reason;  // empty: the sheet reads
        std::optional<double> number = std::nullopt;  // of every property of a sheet that reads
    };
    const Case cases[] = {
        {"opened blocks", paddedTo(repeat("View {\n", 240000)), "Style nodes nested too deeply"},
        {"indented blocks", paddedTo([] {
             std::string s;
             for (size_t i = 0; i < 2000; ++i) s += std::string(i, ' ') + "View\n";
             return s;
         }()),
         "Style nodes nested too deeply"},
        {"dashes", paddedTo("View {\n  alpha: " + repeat("-", 4 * 1024 * 1024 - 100) + "\n}\n"), "Too many tokens"},
        {"parentheses", paddedTo("Label {\n  alpha: " + repeat("(", 4 * 1024 * 1024 - 100) + "\n}\n"), "Too many tokens"},
        {"unary minus under the token cap",
         paddedTo("Label {\n  alpha: " + repeat("- ", 400000) + "0.5\n  width: " + repeat("-", 90000) + "1\n}\n"), ""},
        {"parentheses under the token cap",
         paddedTo("Label {\n  alpha: " + repeat("(", 400000) + "3" + repeat(")", 400000) + "\n}\n"), ""},
        {"powers under the token cap", paddedTo("Label {\n  alpha: 0.5" + repeat(" ** 1", 240000) + "\n}\n"), ""},
        {"long selectors", paddedTo(repeat("Button" + repeat(" View", 19) + " Label { alpha: 0.1 }\n", 18000)), "", 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.text.size(), kMaxStyleSheetBytes);
        EXPECT_GT(c.text.size(), kMaxStyleSheetBytes - 100);
        onStackOf(256 * 1024, [&] {
            ParseResult r = parse(c.text);
            if (!c.reason.empty()) {
                expectError(r, "Invalid style string", c.reason);
                return;
            }
            ASSERT_TRUE(r.sheet) << r.error->fullText();
            // The values are moved out of the sheet: a copy of each is a hundred megabytes.
            for (StyleNode& node : r.sheet->nodes) {
                for (Property& property : node.properties) {
                    PropertyValue value(std::move(property.values));
                    EXPECT_EQ(value.number(), c.number);  // none past the expression nesting cap
                }
            }
        });
    }
}
