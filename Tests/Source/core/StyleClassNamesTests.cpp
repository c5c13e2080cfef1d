// One naming rule for the class names stylesheets select by: every class answers its C++ class
// name (the platform's without "ui::", the application's "OV..." names), the stylesheet engine
// knows each of them, and the application's own stylesheet names nothing else.

#include "Source/core/OVStyleClasses.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/BlurView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/CollectionCell.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/ProgressBar.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/SearchBar.h"
#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/StyleSheet.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/TableHeaderFooterView.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Toolbar.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Tests/Platform/UI/UiTestFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One row of the table: the name expected from an object, and a factory that makes the object when
// the loop reaches the row.
struct Named {
    const char* name;
    // Returning the common base lets one table hold unrelated classes; the checks then see the
    // object only through its virtual className and the engine's run-time lookup.
    std::function<std::shared_ptr<fnd::Object>()> make;
};

class StyleClassNamesTest : public ui_test::UiTest {};

TEST_F(StyleClassNamesTest, EveryViewClassAnswersItsOwnNameAndTheEngineKnowsIt)
{
    // Registration comes before any lookup by name. Each test does it for itself, so neither
    // relies on the other having run first and both can be run alone.
    ovRegisterStyleClasses();
    const Named table[] = {
        {"View", [] { return std::make_shared<ui::View>(); }},
        {"Window", [] { return std::make_shared<ui::Window>(); }},
        {"Label", [] { return std::make_shared<ui::Label>(); }},
        {"Button", [] { return ui::Button::withType(ui::Button::Type::Custom); }},
        {"ImageView", [] { return std::make_shared<ui::ImageView>(); }},
        {"ScrollView", [] { return std::make_shared<ui::ScrollView>(); }},
        {"TableView", [] { return std::make_shared<ui::TableView>(); }},
        {"TableCell", [] { return std::make_shared<ui::TableCell>(); }},
        {"TableHeaderFooterView", [] { return std::make_shared<ui::TableHeaderFooterView>(); }},
        {"CollectionCell", [] { return std::make_shared<ui::CollectionCell>(); }},
        {"NavigationBar", [] { return std::make_shared<ui::NavigationBar>(); }},
        {"Switch", [] { return std::make_shared<ui::Switch>(); }},
        {"Slider", [] { return std::make_shared<ui::Slider>(); }},
        {"Stepper", [] { return std::make_shared<ui::Stepper>(); }},
        {"SegmentedControl", [] { return std::make_shared<ui::SegmentedControl>(); }},
        {"ProgressBar", [] { return std::make_shared<ui::ProgressBar>(); }},
        {"ActivityIndicator", [] { return std::make_shared<ui::ActivityIndicator>(); }},
        {"BlurView", [] { return std::make_shared<ui::BlurView>(); }},
        {"TextField", [] { return std::make_shared<ui::TextField>(); }},
        {"SearchBar", [] { return std::make_shared<ui::SearchBar>(); }},
        {"Toolbar", [] { return std::make_shared<ui::Toolbar>(); }},
        {"ViewController", [] { return std::make_shared<ui::ViewController>(); }},
    };
    for (const auto& n : table) {
        SCOPED_TRACE(n.name);
        auto object = n.make();
        // Compares the characters, not the pointers, since className returns a C string.
        EXPECT_STREQ(object->className(), n.name);
        // The name has to work in two ways: as an entry the engine can look up without an object,
        // and as a match for the live object. A new class that answers a name but is not known to
        // the engine passes the check above and fails here.
        EXPECT_TRUE(ui::style::classExists(n.name));
        EXPECT_TRUE(ui::style::isKindOfClass(*object, n.name));
        // Whatever the cast shows to be a view must also match the base name "View", so the engine
        // has to follow inheritance and not just compare names. Objects that are not views skip
        // this check.
        if (dynamic_cast<ui::View*>(object.get())) { EXPECT_TRUE(ui::style::isKindOfClass(*object, "View")); }
    }
}

TEST_F(StyleClassNamesTest, TheApplicationsStylesheetNamesOnlyKnownClasses)
{
    ovRegisterStyleClasses();
    const std::string path = fnd::Bundle::main().pathForResource("stylesheet", "vss");
    // A missing resource stops the test here, so the parser is not run on an empty path.
    ASSERT_FALSE(path.empty());
    ui::style::ParseOptions options;
    // The parser gets its class check as a callback. Passing the engine's own lookup ties the
    // stylesheet to the registered names, the same lookup that the test above checks class by
    // class.
    options.classExists = ui::style::classExists;
    auto result = ui::style::parseFile(path, options);
    // The parser's full message goes into the failure output; fullText is reached only when there
    // is an error to ask.
    EXPECT_FALSE(result.error) << (result.error ? result.error->fullText() : "");
}

}  // namespace
