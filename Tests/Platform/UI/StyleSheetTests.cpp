// Stylesheet files: reading (each error), values, precedence, device conditions and imports,
// applied to real views through the default styler.

#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Tests/Platform/UI/StyleSheetTestSupport.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <functional>
#include <vector>

using namespace ui::style;

namespace {

using stylesheet_test::knownPlatformClasses;
using stylesheet_test::parse;
using stylesheet_test::writeFile;

// Styles `view` with the stylesheet text.
void styleWith(const std::string& text, fnd::Object& item)
{
    // The sheet goes to the same file, sheets/test.vss, on each call, and opening the stream
    // truncates it, so a second call replaces the first sheet instead of adding to it. A test that
    // needs two sheets at once has to write its own files.
    std::string path = writeFile(testing_support::testHome() + "/sheets", "test.vss", text);
    fnd::ErrorPtr error;
    // ASSERT_TRUE returns from this helper only, which is why the helper is void. When the sheet
    // does not load, the item stays unstyled, the test carries on, and its own expectations fail
    // after this one, so read the first failure.
    ASSERT_TRUE(Styler::defaultStyler().setFilePath(path, &error)) << error->localizedDescription();
    // Styling runs here and now, without the run loop, so callers can check the item's properties
    // as soon as the helper returns.
    Styler::defaultStyler().styleItem(item);
}

}  // namespace

// Each row is a text that must be refused as a whole: the result has an error and no sheet, even
// when the lines before the mistake are well formed. The texts are compared word for word, so
// changing a message in the parser means changing its row.
TEST(StyleSheetErrors, EachErrorHasItsTexts)
{
    // A null `near` leaves that field unchecked for the row, while an empty `reason` is checked
    // and means that the error gives none. Lines count from 1.
    struct Case {
        const char* text;
        const char* description;
        const char* reason;
        int line;
        const char* near;
    };
    // Where `near` is given it holds the quotes as well as the text. In the NoSuchView row the
    // text is cut after 25 characters: 12 for the selector and its brace, a line break, 10 for the
    // property line, another line break, and the closing brace. The line break that ends the text
    // no longer fits, so the ` ...` mark follows the brace.
    const Case cases[] = {
        {"View\n\tLabel\n\t\talpha 1\n    alpha 2\n", "Invalid indentation",
         "You can use tabs or spaces to indent, but not both.", 4, "\"    alpha 2\n\""},
        {"View {\n  @import \"x.vss\"\n}\n", "@import cannot be used inside style selectors", "", 2, nullptr},
        {"@import\n", "@import does not specify file to import", "", 1, nullptr},
        {"View {\n  width = 3\n}\n", "Variables cannot be declared inside style selectors", "Variable: width", 2,
         nullptr},
        {"@width = 3\n", "Variables cannot begin with `@` character",
         "`@` is reserved for @media, @version and property lookup", 1, nullptr},
        {"NoSuchView {\n  alpha: 1\n}\n", "Invalid class name `NoSuchView`", "Every selector must have a objectClass", 1,
         "\"NoSuchView {\n  alpha: 1\n} ...\""},
        {".title {\n  alpha: 1\n}\n", "Invalid class name `.title`", "Every selector must have a objectClass", 1,
         nullptr},
        {"alpha: 0.5\n", "Invalid style property", "Needs to be within a style node", 1, nullptr},
        {"}\n", "Unexpected token `}`", "Token does not belong in current context", 1, nullptr},
        {"View {\n  alpha: 1\n}\n\xff\n", "Invalid style string", "Could not determine token", 1, nullptr},
    };
    // The trace prints the sheet's text with a failure, which tells the rows apart. An ASSERT
    // inside the loop ends the whole test, so the rows after a failing one are not tried.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParseResult r = parse(c.text);
        // Both checks must stand before the field comparisons: these dereference the error, which
        // is present only when parsing failed.
        ASSERT_FALSE(r.sheet);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->description, c.description);
        EXPECT_EQ(r.error->reason, c.reason);
        EXPECT_EQ(r.error->line, c.line);
        if (c.near) {
            EXPECT_EQ(r.error->near, c.near);
        }
    }
}

TEST(StyleSheetErrors, NearTextIsCutAfter25Characters)
{
    ParseResult r = parse("View {\n  alpha: 1\n}\nSomethingUnknownWithALongName {\n}\n");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->near, "\"SomethingUnknownWithALong ...\"");
    EXPECT_EQ(r.error->line, 4);
}

// An absent file and an empty one give the same error, with the path as the caller passed it. The
// empty file shows that a sheet with no content counts as a failure and not as a sheet without
// nodes.
TEST(StyleSheetErrors, MissingOrEmptyFile)
{
    std::string empty = writeFile(testing_support::testHome(), "empty.vss", "");
    for (const std::string& path : {testing_support::testHome() + "/absent.vss", empty}) {
        ParseResult r = parseFile(path, knownPlatformClasses());
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->description, "File does not exist or is empty");
        EXPECT_EQ(r.error->reason, "Could not parse file");
        EXPECT_EQ(r.error->path, path);
    }
    // The same failure seen through the styler: setFilePath returns false and fills the error
    // pointer, and the parser's description arrives as the localized description.
    fnd::ErrorPtr error;
    EXPECT_FALSE(Styler::defaultStyler().setFilePath(empty, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "File does not exist or is empty");
}

TEST(StyleSheetValues, ColoursUnitsInsetsAndVariables)
{
    // Three, six and eight f digits give the same opaque white; units are ignored; 4 8 insets.
    auto label = std::make_shared<ui::Label>();
    // The label gets the `^View` properties because `^` lets the selector match subclasses too.
    // `half` is 12 / 2 = 6, so alpha is 6 / 12 = 0.5. The text mixes the accepted spellings on
    // purpose: variables with and without `$`, and properties with and without the colon.
    styleWith("$pad = 4\n"
              "half = 12pt / 2\n"
              "^View\n"
              "  background-color: #fff\n"
              "  border-color: #ffffffff\n"
              "  tint-color #ffffff\n"
              "  layout-margins: $pad 8\n"
              "  corner-radius: 12px\n"
              "  border-width: 12\n"
              "  alpha: half / 12\n"
              "Label\n"
              "  text-color rgba(255, 0, 51, 0.5)\n"
              "  highlighted-text-color: light-gray\n"
              "  font: \"Helvetica-Bold\" 12%\n",
              *label);
    const gfx::Color white(1, 1, 1, 1);
    EXPECT_EQ(*label->backgroundColor(), white);
    EXPECT_EQ(*label->layer()->borderColor(), white);
    EXPECT_EQ(label->tintColor(), white);
    // Two numbers are spread over four sides: the first is used for top and bottom, the second for
    // left and right, so `$pad 8` becomes 4, 8, 4, 8.
    EXPECT_EQ(label->layoutMargins(), (gfx::EdgeInsets{4, 8, 4, 8}));
    EXPECT_DOUBLE_EQ(label->layer()->cornerRadius(), 12);
    EXPECT_DOUBLE_EQ(label->layer()->borderWidth(), 12);
    EXPECT_DOUBLE_EQ(label->alpha(), 0.5);
    // Colour channels are written from 0 to 255 but alpha from 0 to 1: 51 / 255 is 0.2, while 0.5
    // is taken as it stands.
    EXPECT_EQ(label->textColor(), gfx::Color(1, 0, 0.2, 0.5));
    EXPECT_EQ(*label->highlightedTextColor(), gfx::Color::white(2.0 / 3));
    EXPECT_EQ(label->font().name(), "Helvetica-Bold");
    EXPECT_DOUBLE_EQ(label->font().pointSize(), 12);
}

TEST(StyleSheetValues, ExpressionsAndHsl)
{
    struct Case {
        const char* value;
        double expected;
    };
    // Numbers as written: a sign, no leading digit, units, and digits past what a double holds (the
    // largest is infinite, the smallest zero).
    const std::string huge = "1" + std::string(400, '0'), tiny = "0." + std::string(400, '0') + "1";
    // The table keeps bare pointers into `huge` and `tiny`, so both strings are named and outlive
    // it. `2 ** 3 ** 2` is 512 because the power groups from the right, 2 ** 9; from the left it
    // would be 64. A percent sign is dropped like other units, so `12.25pt + 50%` is 62.25.
    const Case cases[] = {{"2 + 3 * 4", 14},      {"(2 + 3) * 4", 20},  {"2 ** 3 ** 2", 512}, {"floor(7 / 2)", 3},
                          {"ceiling(3.2)", 4},    {"abs(0 - 5)", 5},    {"10 % 4", 2},        {"-(3)", -3},
                          {"-.5", -0.5},          {"12.25pt + 50%", 62.25},
                          {huge.c_str(), HUGE_VAL}, {tiny.c_str(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The expression is read as the value of a property and taken straight from the parsed
        // node. No view is styled, so a range limit on a real alpha can't hide the computed
        // number.
        ParseResult r = parse(std::string("View\n  alpha: ") + c.value + "\n");
        ASSERT_TRUE(r.sheet) << r.error->fullText();
        PropertyValue v(r.sheet->nodes.at(0).properties.at(0).values);
        ASSERT_TRUE(v.number());
        // EXPECT_DOUBLE_EQ allows a few units in the last place, and the largest finite double is
        // one such step from infinity. It would accept that number here, so infinity is compared
        // exactly.
        if (std::isinf(c.expected))
            EXPECT_EQ(*v.number(), c.expected);
        else
            EXPECT_DOUBLE_EQ(*v.number(), c.expected);
    }
    ParseResult r = parse("View\n  c: hsla(120, 100%, 50%, 0.25)\n  s: uppercase('abc')\n");
    ASSERT_TRUE(r.sheet);
    EXPECT_EQ(*PropertyValue(r.sheet->nodes[0].properties[0].values).color(), gfx::Color(0, 0.5, 0, 0.25));
    EXPECT_EQ(*PropertyValue(r.sheet->nodes[0].properties[1].values).string(), "ABC");
}

TEST(StyleSheetSelectors, PrecedenceByParts)
{
    struct Case {
        const char* selector;
        int precedence;
    };
    // The rows fit a sum over the parts. The last part gives 4, or 3 with `^`, and 3000 more for a
    // style class. A part before it gives 2, or 1 with `^`, and 1000 for a style class; if it
    // follows a `>` itself, it gives 1 more and its style class counts 2000. So `Window >
    // ^View.box Label` is 4 + 1 + 1 + 2000 + 2 = 2008.
    const Case cases[] = {
        {"View", 4},
        {"^View", 3},
        {"Label.title", 3004},
        {"View Label", 6},
        {"View > Label", 6},
        {"^View > Label", 5},
        {"View.box Label", 1006},
        {"View.box > Label.title", 4006},
        {"Window > View Label", 9},
        {"Window > ^View.box Label", 2008},
        {"Window View > Label", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // The selector is read from a complete node because an empty or missing body is not what
        // is under test. Only the parsed selector's own number is checked; the next test shows its
        // effect on a view.
        ParseResult r = parse(std::string(c.selector) + " {\n  alpha: 1\n}\n");
        ASSERT_TRUE(r.sheet) << r.error->fullText();
        EXPECT_EQ(r.sheet->nodes.at(0).selectors.at(0).precedence(), c.precedence);
    }
}

TEST(StyleSheetSelectors, HigherPrecedenceWinsThenFileOrder)
{
    auto box = std::make_shared<ui::View>();
    auto label = std::make_shared<ui::Label>();
    box->addSubview(label);
    setStyleClass(*box, "box");
    // One string can carry several style classes separated by spaces; `Label.title` has to match
    // although `other` is there as well.
    setStyleClass(*label, "title other");
    // The nodes that match the label give alpha 0.3 at 1006, 0.4 at 3004 and 0.9 at 4, so 0.4 wins
    // although 0.9 comes later in the file. `numberOfLines` and `number-of-lines` name one
    // property; otherwise the two Label nodes would not compete. `Window Label` would outrank
    // `^View > Label` by 6 to 5, so a hidden label shows that it did not match.
    styleWith("View.box Label { alpha: 0.3 }\n"   // 1006
              "Label.title { alpha: 0.4 }\n"         // 3004: wins over the first
              "Label { alpha: 0.9; numberOfLines: 1 }\n"
              "Label { number-of-lines: 3 }\n"        // equal precedence: the later one wins
              "Label.missing { alpha: 0.1 }\n"
              "^View > Label { hidden: YES }\n"
              "Window Label { hidden: NO }\n",       // the label is in no window
              *label);
    EXPECT_DOUBLE_EQ(label->alpha(), 0.4);
    EXPECT_EQ(label->numberOfLines(), 3);
    EXPECT_TRUE(label->isHidden());
}

TEST(StyleSheetSelectors, NestedNodesAndJoinedParts)
{
    auto box = std::make_shared<ui::View>();
    auto button = std::make_shared<ui::Button>();
    box->addSubview(button);
    setStyleClass(*box, "box");
    setStyleClass(*button, "primary");
    // A node nested by indentation is a descendant of the one around it, so `Button` here stands
    // for `View.box Button`. The `&` joins its part to the enclosing selector instead, which gives
    // `View.box Button.primary`. The state in brackets may stand on a property or on a selector;
    // on the selector it holds for the properties within.
    styleWith("View.box\n"
              "  alpha: 0.5\n"
              "  Button\n"
              "    title-color[state: highlighted]: #ff0000\n"
              "    &.primary[state: selected]\n"
              "      title-color: #00ff00\n",
              *button);
    EXPECT_EQ(button->titleColorForState(ui::Control::StateHighlighted), gfx::Color(1, 0, 0, 1));
    EXPECT_EQ(button->titleColorForState(ui::Control::StateSelected), gfx::Color(0, 1, 0, 1));
    EXPECT_DOUBLE_EQ(button->alpha(), 1);  // the box's own property is not the button's
}

TEST(StyleSheetSelectors, ControllerAndAlternativeParentInTheChain)
{
    // The parser refuses selectors with unknown class names, so the test's controller has to be
    // registered, together with its base class, before the sheet is read. The name must equal what
    // className() returns.
    ui::style::registerClass("TestScreenController", "ViewController");
    struct TestScreen : ui::ViewController {
        const char* className() const override { return "TestScreenController"; }
    };
    auto controller = std::make_shared<TestScreen>();
    auto label = std::make_shared<ui::Label>();
    controller->view()->addSubview(label);
    auto floating = std::make_shared<ui::Label>();
    // This label has no superview. The alternative parent takes that place in the chain, so the
    // controller counts as its direct parent and `TestScreenController > Label` matches without a
    // view in between.
    setAlternativeStyleParent(*floating, controller);
    const char* sheet = "TestScreenController > View > Label { alpha: 0.25 }\n"
                        "TestScreenController > Label { alpha: 0.75 }\n";
    // The first label sits in the controller's view, so its chain is label, view, controller. The
    // `>` of the second rule asks for a direct parent, which keeps 0.75 away from it. The floating
    // label is then styled from the sheet that is already loaded.
    styleWith(sheet, *label);
    Styler::defaultStyler().styleItem(*floating);
    EXPECT_DOUBLE_EQ(label->alpha(), 0.25);
    EXPECT_DOUBLE_EQ(floating->alpha(), 0.75);
}

TEST(StyleSheetConditions, DeviceConditionsFollowTheProfile)
{
    // Conditions come with and without braces; without them they cover the Label node that
    // follows. A comma means "or": the third rule holds for the phone by its name and for the
    // newer tablet by its version.
    const char* sheet = "@media pad\n"
                        "Label { alpha: 0.1 }\n"
                        "@media phone and (screen-width: 320) { Label { number-of-lines: 2 } }\n"
                        "@device iphone, (version >= 8.10) { Label { hidden: YES } }\n"
                        "@media (screen-height < 500) { Label { tint-color: #000 } }\n";
    struct Case {
        ui::DeviceProfile profile;
        double alpha;
        int lines;
        bool hidden;
    };
    ui::DeviceProfile phone = ui::DeviceProfile::phone();
    phone.portraitScreenSize = {320, 480};
    ui::DeviceProfile tablet = ui::DeviceProfile::tablet();  // 768 x 1024, "8.4" (less than 8.10)
    ui::DeviceProfile newer = tablet;
    newer.systemVersion = "8.10";
    // Versions are compared part by part, so 8.4 is below 8.10 because 4 is below 10; read as
    // decimals, the order would be reversed. This is why the plain tablet is not hidden while the
    // newer one is. The values 1, 1 and false are what a label has when no rule applies.
    const Case cases[] = {{phone, 1, 2, true}, {tablet, 0.1, 1, false}, {newer, 0.1, 1, true}};
    for (const Case& c : cases) {
        // The profile has to be current before the sheet is loaded and the label styled, since the
        // conditions look at the current profile and not at anything held by the label. Each case
        // takes a fresh label, so no value from the case before remains.
        ui::DeviceProfile::setCurrent(c.profile);
        auto label = std::make_shared<ui::Label>();
        styleWith(sheet, *label);
        EXPECT_DOUBLE_EQ(label->alpha(), c.alpha);
        EXPECT_EQ(label->numberOfLines(), c.lines);
        EXPECT_EQ(label->isHidden(), c.hidden);
    }
    // On a tablet the width is the long side: 1024 wide, 768 high.
    ui::DeviceProfile::setCurrent(tablet);
    ParseResult r = parse("@media (screen-width: 1024) and (screen-height: 768) { View { alpha: 1 } }\n");
    ASSERT_TRUE(r.sheet);
    // Parsing keeps the conditions on the node; conditionsHold then weighs them against the
    // current profile. The same parsed sheet can therefore give another answer once the profile
    // changes.
    EXPECT_TRUE(conditionsHold(r.sheet->nodes.at(0).conditions));
}

TEST(StyleSheetImports, ImportedNodesStandWhereTheImportIs)
{
    const std::string folder = testing_support::testHome() + "/sheets";
    writeFile(folder + "/parts", "colours.vss", "accent = #00ff00\nLabel { alpha: 0.2 }\n");
    writeFile(folder, "name.vss", "Label { number-of-lines: 4 }\n");
    // The two imports differ in form: a quoted path into a subfolder, and a variable that holds an
    // unquoted file name. Both are looked up from the folder of the importing file. `accent` is
    // used after the import that declares it.
    std::string main = writeFile(folder, "main.vss",
                                 "Label { alpha: 0.9 }\n"
                                 "@import \"parts/colours.vss\"\n"
                                 "$file = name.vss\n"
                                 "@import $file\n"
                                 "Label { text-color: accent }\n");
    ASSERT_TRUE(Styler::defaultStyler().setFilePath(main));
    auto label = std::make_shared<ui::Label>();
    Styler::defaultStyler().styleItem(*label);
    // The three alpha and text rules have the same selector and so the same precedence, and only
    // the order decides. Were the imported nodes put before the whole file, 0.9 would win; here
    // the import stands after it and 0.2 wins.
    EXPECT_DOUBLE_EQ(label->alpha(), 0.2);  // the imported node comes after the first
    EXPECT_EQ(label->numberOfLines(), 4);
    EXPECT_EQ(label->textColor(), gfx::Color(0, 1, 0, 1));  // the imported variable
}

TEST(StyleSheetSelectors, PartsKeepTheirNamesAfterTheTextAndTheFirstCopyOfTheSheetAreGone)
{
    // An imported file's selectors and the importing text's, the latter's text overwritten after the
    // read and the sheet read through a copy that outlives the first.
    const std::string folder = testing_support::testHome() + "/kept";
    writeFile(folder, "part.vss", "^Button.primary > Label.small { alpha: 0.2 }\n");
    std::string text = "@import \"part.vss\"\nView.box Label\n  alpha: 0.3\n  &.title { alpha: 0.4 }\n";
    // Declared outside the block so that it outlives the parse result. At the end of the block the
    // first sheet is destroyed, and whatever the copy merely borrowed from it would be gone.
    StyleSheet copy;
    {
        ParseResult r = parseText(text, knownPlatformClasses(), folder);
        ASSERT_TRUE(r.sheet) << r.error->fullText();
        // The letters are overwritten in place, without a new allocation. A name that still
        // pointed into the text would now read as a run of `x`, which makes such a link show up as
        // a plain mismatch.
        std::fill(text.begin(), text.end(), 'x');
        copy = *r.sheet;
    }
    struct Expected {
        std::string className, styleClass;
        bool subclasses, child;
    };
    // The imported node comes first, then the outer node, then the one nested in it, whose `&` has
    // joined `.title` to `Label` without adding a part. The names stand without `^`, the dot and
    // `>`, which are kept as the two flags. In a row, `child` tells how the part hangs on the one
    // before it, so it is false for a first part.
    const std::vector<std::vector<Expected>> expected = {
        {{"Button", "primary", true, false}, {"Label", "small", false, true}},
        {{"View", "box", false, false}, {"Label", "", false, false}},
        {{"View", "box", false, false}, {"Label", "title", false, false}},
    };
    ASSERT_EQ(copy.nodes.size(), expected.size());
    for (size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n);
        const auto& parts = copy.nodes[n].selectors.at(0).parts;
        ASSERT_EQ(parts.size(), expected[n].size());
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].className(), expected[n][i].className);
            EXPECT_EQ(parts[i].styleClass(), expected[n][i].styleClass);
            EXPECT_EQ(parts[i].includeSubclasses(), expected[n][i].subclasses);
            EXPECT_EQ(parts[i].childOfPrevious(), expected[n][i].child);
        }
    }
}

TEST(StyleSheetImports, ImportsStayInsideTheirFolder)
{
    // The file outside the folder is a sheet that parses: only the confinement refuses it.
    const std::string folder = testing_support::testHome() + "/sheets";
    // The path is also used as an absolute import below, so it must be the full path of the file
    // and not just its name.
    const std::string outside = writeFile(testing_support::testHome(), "outside.vss", "Label { alpha: 0.2 }\n");
    ASSERT_TRUE(parseFile(outside, knownPlatformClasses()).sheet);
    std::filesystem::create_directories(folder);
    // create_symlink throws when the link already exists, so the test needs a home folder in which
    // it has not yet been made.
    std::filesystem::create_symlink(outside, folder + "/link.vss");
    const std::string outsideError = "@import of a file outside the stylesheet's folder";
    const std::string cycleError = "@import nested too deeply or in a cycle";
    // The first three rows reach one and the same outside file: by `..`, by an absolute path, and
    // by a link whose own name lies inside the folder. The link shows that the target counts, not
    // the spelling. The last row makes the sheet import itself, which has to end in an error
    // instead of endless reading.
    const std::pair<std::string, std::string> cases[] = {
        {"../outside.vss", outsideError}, {outside, outsideError}, {"link.vss", outsideError}, {"self.vss", cycleError}};
    for (const auto& [import, description] : cases) {
        SCOPED_TRACE(import);
        // The sheet is rewritten for each row and its import stands on the second line, hence the
        // line number 2 below. The reason must repeat the path as written in the sheet, not the
        // resolved one.
        std::string path = writeFile(folder, "self.vss", "Label { alpha: 0.5 }\n@import " + import + "\n");
        fnd::ErrorPtr error;
        EXPECT_FALSE(Styler::defaultStyler().setFilePath(path, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedDescription(), description);
        EXPECT_EQ(error->userInfo["reason"].asString(), "Imported file: " + import);
        EXPECT_EQ(error->userInfo["line"].asInt(), 2);
    }
}

TEST(StyleSheetStyler, BuiltInSheetOnFirstStylingAndDeferredRestyling)
{
    const std::string bundle = testing_support::testHome() + "/bundle";
    writeFile(bundle, "stylesheet.vss", "Label.title\n  alpha: 0.5\n");
    // With no setFilePath in this test, the styler has to find stylesheet.vss in this folder by
    // itself. The variable must be set before the first styling, which is when the built-in sheet
    // is read.
    setenv("VESPARO_BUNDLE", bundle.c_str(), 1);
    auto root = std::make_shared<ui::View>();
    auto label = std::make_shared<ui::Label>();
    root->addSubview(label);
    setStyleClass(*label, "title");
    Styler& styler = Styler::defaultStyler();
    // Marking only notes that the tree has to be styled; the label keeps its alpha until
    // restyleTreeNow, which styles the root's whole tree and takes the marks away.
    styler.markTreeForRestyling(*root);
    EXPECT_TRUE(styler.isStylingPending(*root));
    styler.restyleTreeNow(*root);
    EXPECT_FALSE(styler.isStylingPending(*root));
    EXPECT_DOUBLE_EQ(label->alpha(), 0.5);

    addStyleClass(*label, "big");
    removeStyleClass(*label, "title");
    EXPECT_EQ(styleClass(*label), "big");
    // Alpha is put back by hand so that a wrong match shows: if the label still counted as
    // `title`, the deferred styling would set 0.5 again. With only `big` left no rule matches, and
    // the value set here stays.
    label->setAlpha(1);
    styler.setNeedsUpdateStyling(*label);
    // setNeedsUpdateStyling leaves the work to the main run loop. Running what is pending stands
    // in for the end of the turn and must clear the mark.
    fnd::RunLoop::main().runPending();
    EXPECT_FALSE(styler.needsUpdateStyling(*label));
    EXPECT_DOUBLE_EQ(label->alpha(), 1);  // no longer "title"
    unsetenv("VESPARO_BUNDLE");
}

// A tree waits for styling exactly while one of its views is marked and not styled or cancelled
// since; views marked in another tree, or taken out of this one, do not count.
TEST(StyleSheetStyler, ATreeWaitsWhileOneOfItsViewsIsMarked)
{
    const std::string bundle = testing_support::testHome() + "/bundle-pending";
    writeFile(bundle, "stylesheet.vss", "Label.title\n  alpha: 0.5\n");
    setenv("VESPARO_BUNDLE", bundle.c_str(), 1);
    Styler& styler = Styler::defaultStyler();
    // The struct holds a reference to each view, so a view taken out of its tree lives on until
    // the case is over. Then all the views go together and no case sees those of another.
    struct Trees {
        std::shared_ptr<ui::View> root = std::make_shared<ui::View>();
        std::shared_ptr<ui::View> child = std::make_shared<ui::View>();
        std::shared_ptr<ui::Label> grandchild = std::make_shared<ui::Label>();
        std::shared_ptr<ui::View> other = std::make_shared<ui::View>();
        std::vector<std::shared_ptr<ui::View>> otherParts;
    };
    struct Case {
        const char* name;
        std::function<void(Trees&)> act;
        bool rootWaits;
        bool otherWaits;
    };
    const Case cases[] = {
        {"nothing marked", [](Trees&) {}, false, false},
        {"a view deep in the tree marked", [&](Trees& t) { styler.setNeedsUpdateStyling(*t.grandchild); }, true, false},
        {"the root itself marked", [&](Trees& t) { styler.setNeedsUpdateStyling(*t.root); }, true, false},
        {"marked twice, then styled",
         [&](Trees& t) {
             // The second mark must not count separately. If it did, one styling would take back
             // only half, and the tree would seem to wait although the view is styled.
             styler.setNeedsUpdateStyling(*t.grandchild);
             styler.setNeedsUpdateStyling(*t.grandchild);
             styler.restyleTreeNow(*t.root);
         },
         false, false},
        {"marked, then cancelled",
         [&](Trees& t) {
             styler.setNeedsUpdateStyling(*t.child);
             styler.cancelUpdateStyling(*t.child);
         },
         false, false},
        {"marked, then taken out of the tree",
         [&](Trees& t) {
             styler.setNeedsUpdateStyling(*t.grandchild);
             t.grandchild->removeFromSuperview();
         },
         false, false},
        {"marked, then moved to the other tree",
         [&](Trees& t) {
             // The mark belongs to the view and not to the tree in which it was set: addSubview
             // takes the label out of its first tree, so from then on the other tree waits and the
             // first does not.
             styler.setNeedsUpdateStyling(*t.grandchild);
             t.other->addSubview(t.grandchild);
         },
         false, true},
        {"marked before the styler was reset",
         [&](Trees& t) {
             // The mark has to outlast the reset. The check after it goes through the reference
             // taken before it, so the reset must leave the styler object in place.
             styler.setNeedsUpdateStyling(*t.child);
             Styler::resetForTesting();
         },
         true, false},
        {"many views of the other tree marked", [&](Trees& t) { styler.markTreeForRestyling(*t.other); }, false, true},
        {"many views of the other tree and one of this tree marked",
         [&](Trees& t) {
             styler.markTreeForRestyling(*t.other);
             styler.setNeedsUpdateStyling(*t.grandchild);
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trees t;
        t.root->addSubview(t.child);
        t.child->addSubview(t.grandchild);
        // Forty children give the other tree far more marks than the first tree has views. An
        // answer drawn from the total number of marks would then be wrong for the first tree.
        for (int i = 0; i < 40; ++i) {
            t.otherParts.push_back(std::make_shared<ui::View>());
            t.other->addSubview(t.otherParts.back());
        }
        c.act(t);
        EXPECT_EQ(styler.isStylingPending(*t.root), c.rootWaits);
        EXPECT_EQ(styler.isStylingPending(*t.other), c.otherWaits);
        // The marks of this case are styled at the end of the turn, and the views are let go.
        fnd::RunLoop::main().runPending();
        EXPECT_FALSE(styler.isStylingPending(*t.other));
    }
    unsetenv("VESPARO_BUNDLE");
}

TEST(StyleSheetImages, SchemesStayInsideTheirFolders)
{
    // The scheme maps to the caches folder, and a file is put there for the first value. Its
    // content is a single letter, because only the resolved path and the insets are checked and
    // the picture is never drawn.
    std::filesystem::create_directories(fnd::Paths::caches() + "/art");
    std::ofstream(fnd::Paths::caches() + "/art/a.png") << "x";
    // The second value climbs out of its folder by `..`, and the third has an absolute path after
    // the scheme. Both still parse as strings; the refusal comes later, when image() resolves them
    // and returns nothing.
    ParseResult r = parse("View\n"
                          "  a: \"caches://art/a.png\" 1 2\n"
                          "  b: \"caches://../Preferences/x.png\"\n"
                          "  c: \"documents:///etc/passwd\"\n");
    ASSERT_TRUE(r.sheet);
    auto a = PropertyValue(r.sheet->nodes[0].properties[0].values).image();
    ASSERT_TRUE(a);
    // The expected path is resolved in the same way as the result. Compared with the plain text,
    // it would differ wherever the home folder is reached through a link.
    EXPECT_EQ(a->path, std::filesystem::weakly_canonical(fnd::Paths::caches() + "/art/a.png").string());
    EXPECT_EQ(a->capInsets, (gfx::EdgeInsets{1, 2, 1, 2}));
    EXPECT_FALSE(PropertyValue(r.sheet->nodes[0].properties[1].values).image());
    EXPECT_FALSE(PropertyValue(r.sheet->nodes[0].properties[2].values).image());
}

TEST(StyleSheetReading, TokensAndPropertiesKeepTheirLinesPastCommentsAndStringsOverLines)
{
    // Line numbers counted by hand: a token's line is the one it ends on, a property's the line of
    // its name.
    const std::string text = "View {\n"                 // 1
                             "  /* a\n"                  // 2
                             "     b */ alpha: 1\n"      // 3
                             "\n"                        // 4
                             "  // only a comment\n"     // 5
                             "  title: \"x\n"            // 6
                             "y\"\n"                     // 7
                             "  width: 2\n"              // 8
                             "}\n";                      // 9
    TokenizeResult lexed = tokenize(text);
    ASSERT_FALSE(lexed.error);
    struct Expected {
        TokenKind kind;
        std::string text;
        int line;
    };
    const Expected expected[] = {
        {TokenKind::Name, "View", 1},  {TokenKind::Name, "alpha", 3},   {TokenKind::Number, "1", 3},
        {TokenKind::Name, "title", 6}, {TokenKind::String, "x\ny", 7}, {TokenKind::Name, "width", 8},
        {TokenKind::Number, "2", 8},   {TokenKind::CloseCurly, "}", 9},
    };
    // The expected tokens are looked for in order, and tokens that are not listed, such as colons
    // and the opening brace, are passed over. When one is missing, `next` stays on it for the rest
    // of the loop, so the count after the loop catches what the line checks alone would miss.
    size_t next = 0;
    for (const Token& t : lexed.tokens) {
        if (next < std::size(expected) && t.kind == expected[next].kind && t.text == expected[next].text) {
            EXPECT_EQ(t.line, expected[next].line) << t.text;
            ++next;
        }
    }
    EXPECT_EQ(next, std::size(expected));

    ParseResult r = parse(text);
    ASSERT_TRUE(r.sheet) << r.error->fullText();
    ASSERT_EQ(r.sheet->nodes.size(), 1u);
    const auto& properties = r.sheet->nodes[0].properties;
    ASSERT_EQ(properties.size(), 3u);
    EXPECT_EQ(properties[0].line, 3);
    EXPECT_EQ(properties[1].line, 6);
    EXPECT_EQ(properties[2].line, 8);
    ASSERT_EQ(properties[1].values.size(), 1u);
    EXPECT_EQ(properties[1].values[0].line, 7);
}
