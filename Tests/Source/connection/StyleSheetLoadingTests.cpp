// The stylesheet chosen at start, and the reload from the local media server.

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Window.h"
#include "Source/connection/OVStyleSheet.h"
#include "Tests/Peers/MediaServer/Diagnostics.h"
#include "Tests/Source/connection/CallTestSupport.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <filesystem>
#include <fstream>

namespace {

using ui::style::Styler;

// Checks which stylesheet is chosen at start and what a reload from the connected server does to
// the stored copy. Two files compete: the built-in sheet, in a bundle folder inside the test home,
// and the alternative one, which a reload overwrites. OVStyleSheet::load() weighs them by age and
// validity, while reload() fetches a sheet, stores it as the alternative and applies it. Results
// are read from the styler's file path, the captured console, the alerts and the recorded flash
// messages.
class StyleSheetLoadingTest : public call_test::CallTest {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        bundle = testing_support::testHome() + "/bundle";
        std::filesystem::create_directories(bundle);
        // Makes the built-in sheet a file that each test writes for itself. builtIn() must name
        // the same place.
        setenv("VESPARO_BUNDLE", bundle.c_str(), 1);
        alternative = OVStyleSheet::instance()->pathForAlternativeStylesheet();
    }
    void TearDown() override
    {
        // If it stayed set, the later test of the project's own stylesheet would look in this
        // temporary folder.
        unsetenv("VESPARO_BUNDLE");
        window.reset();
        ui::Application::setShared(nullptr);
        CallTest::TearDown();
    }

    // Writes a file whose modification time lies `age` seconds in the past.
    static void write(const std::string& path, const std::string& text, int age)
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the time is set. A later flush would replace the chosen modification time with the
        // current one.
        std::ofstream(path) << text;
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age));
    }
    std::string builtIn() const { return bundle + "/stylesheet.vss"; }

    // A label in the key window of a shared application of its own; the flash messages shown are
    // recorded.
    std::shared_ptr<ui::Label> labelOnScreen()
    {
        auto app = std::make_shared<ui::Application>();
        ui::Application::setShared(app);
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
        app->setKeyWindow(window);
        auto label = std::make_shared<ui::Label>();
        // The label hangs in the key window so that a newly applied sheet can be observed through
        // its alpha.
        window->addSubview(label);
        OVServerUIHooks::shared().showFlashMessage = [this](const std::string& text) { flashes.push_back(text); };
        return label;
    }

    std::string bundle;
    std::string alternative;
    // Members of the base class are constructed first, so `server` is ready to be passed on here.
    peers::Diagnostics diagnostics{server};
    std::shared_ptr<ui::Window> window;
    std::vector<std::string> flashes;
};

TEST_F(StyleSheetLoadingTest, StartUpChoice)
{
    struct Case {
        const char* name;
        const char* builtInText;
        int builtInAge;
        const char* alternativeText;  // nullptr: none
        int alternativeAge;
        // The words stand for paths that are known only at run time; the loop below translates
        // them.
        std::string expectedPath;  // "" none set, "alt", "builtIn"
        std::vector<std::string> logLines;
    };
    // Ages are seconds in the past, so the smaller number is the newer file: 10 against 5 picks
    // the alternative, 5 against 10 the built-in sheet. A malformed alternative falls back to the
    // built-in one even though it is newer, and when both are malformed no path is set.
    const Case cases[] = {
        {"no alternative", "View { alpha: 1 }\n", 10, nullptr, 0, "", {}},
        {"newer alternative", "View { alpha: 1 }\n", 10, "View { alpha: 0.5 }\n", 5, "alt", {}},
        {"older alternative", "View { alpha: 1 }\n", 5, "View { alpha: 0.5 }\n", 10, "builtIn",
         {"Alternative stylesheet file too old. Ignoring"}},
        {"malformed alternative", "View { alpha: 1 }\n", 10, "NoView { alpha: 0.5 }\n", 5, "builtIn",
         {"Error parsing custom stylesheet: Invalid class name `NoView`",
          "Parsing alternative stylesheet failed - Will try default stylesheet"}},
        {"both malformed", "}\n", 10, "NoView { alpha: 0.5 }\n", 5, "",
         {"Error parsing custom stylesheet: Invalid class name `NoView`",
          "Parsing alternative stylesheet failed - Will try default stylesheet",
          "Parsing default stylesheet failed as well"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The styler is shared by the whole process, so a path set by the case before would
        // otherwise pass for this one's result.
        Styler::resetForTesting();
        // A sheet left over from an earlier case or test would take part in the choice.
        std::filesystem::remove(alternative);
        write(builtIn(), c.builtInText, c.builtInAge);
        if (c.alternativeText) write(alternative, c.alternativeText, c.alternativeAge);
        // Created before load(), so that the lines it logs are caught, and anew for each case, so
        // that they don't mix.
        testing_support::ConsoleCapture console;
        OVStyleSheet::load();
        std::string expected = c.expectedPath == "alt" ? alternative : c.expectedPath == "builtIn" ? builtIn() : "";
        EXPECT_EQ(Styler::defaultStyler().filePath(), expected);
        for (const auto& line : c.logLines) EXPECT_TRUE(console.contains(line)) << line;
        // Cases without expected lines must stay silent about stylesheets altogether.
        if (c.logLines.empty()) {
            EXPECT_FALSE(console.contains("stylesheet"));
        }
        if (c.alternativeText) {
            EXPECT_TRUE(fnd::File::exists(alternative));  // never deleted at start
        }
    }
}

TEST_F(StyleSheetLoadingTest, ReloadWithoutServerOnlyAlerts)
{
    OVStyleSheet::instance()->reload();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->title().value_or(""), "Error");
    EXPECT_EQ(alerts()[0]->message(), "Connect to a server in order to reload style sheet");
    // The missing connection is noticed before anything is requested from the server.
    EXPECT_EQ(server.log().count("/styleSheet"), 0u);
}

TEST_F(StyleSheetLoadingTest, ReloadStoresAppliesAndFlashes)
{
    auto label = labelOnScreen();

    const std::string text = "Label { alpha: 0.25 }\n";
    diagnostics.setStyleSheet(text);
    OVServer::setCurrentConnection(discoveredRecord());
    OVStyleSheet::instance()->reload();
    // Either result ends the wait, so a failed reload shows its alert text in the next line
    // instead of running into the limit.
    ASSERT_TRUE(waitFor([&] { return !flashes.empty() || !alerts().empty(); }));
    ASSERT_TRUE(alerts().empty()) << alerts()[0]->title().value_or("") << ": " << alerts()[0]->message();
    EXPECT_EQ(flashes, std::vector<std::string>{"Style sheet successfully applied"});
    // The fetched text is stored unchanged as the alternative sheet, where the next start will
    // find it.
    EXPECT_EQ(fnd::File::readString(alternative), text);
    EXPECT_DOUBLE_EQ(label->alpha(), 0.25);
    EXPECT_GE(verifyRequests(), 1u);  // fetched from a verified address
}

TEST_F(StyleSheetLoadingTest, ReloadFailures)
{
    struct Case {
        const char* name;
        peers::Diagnostics::StyleSheetMode mode;
        std::string text;
        std::vector<std::pair<std::string, std::string>> alerts;  // title, start of the message
        // These two tell three endings apart: the old sheet is removed, replaced by the new text,
        // or left exactly as it was.
        bool alternativeKept;
        bool alternativeUnchanged;
    };
    // An empty sheet and a 404 are treated alike: two alerts, and the alternative is removed.
    // Malformed text replaces the old sheet although it can't be applied. A sheet one byte over
    // the limit and a dropped transfer leave the old one untouched.
    const Case cases[] = {
        {"empty", peers::Diagnostics::StyleSheetMode::Empty, "",
         {{"", "The server's style sheet file is empty."},
          {"", "Current custom stylesheet was reset to default. Please restart application to apply"}},
         false, false},
        {"missing", peers::Diagnostics::StyleSheetMode::Status404, "",
         {{"", "The server's style sheet file is empty."},
          {"", "Current custom stylesheet was reset to default. Please restart application to apply"}},
         false, false},
        // Stored before it is read: the next start falls back to the built-in one.
        {"malformed", peers::Diagnostics::StyleSheetMode::Normal, "}\n",
         {{"Style Sheet Parsing Error", "Unexpected token `}`"}}, true, false},
        {"too large", peers::Diagnostics::StyleSheetMode::Normal,
         std::string(OVStyleSheet::kMaxStylesheetBytes + 1, ' '),
         {{"Error loading style sheet", "The resource exceeds the maximum size."}}, true, true},
        // The transfer's own failure text, not an empty message.
        {"dropped", peers::Diagnostics::StyleSheetMode::Drop, "",
         {{"Error loading style sheet", "The network connection was lost."}}, true, true},
    };
    OVServer::setCurrentConnection(typedRecord());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The presenter is shared, so alerts from the case before would count towards this one.
        ui::AlertPresenter::shared().reset();
        // Known old content, put back for each case because some of them delete or overwrite it.
        write(alternative, "View { alpha: 0.5 }\n", 0);
        diagnostics.setStyleSheetMode(c.mode);
        diagnostics.setStyleSheet(c.text);
        OVStyleSheet::instance()->reload();
        ASSERT_TRUE(waitFor([&] { return alerts().size() >= c.alerts.size(); }));
        // The wait above ends at the expected number; this gives a surplus alert time to appear
        // before the exact count is checked.
        settle(0.05);
        ASSERT_EQ(alerts().size(), c.alerts.size());
        for (size_t i = 0; i < c.alerts.size(); ++i) {
            EXPECT_EQ(alerts()[i]->title().value_or(""), c.alerts[i].first);
            // Compares only the start of the message, since a parser may add details after it.
            EXPECT_EQ(alerts()[i]->message().rfind(c.alerts[i].second, 0), 0u) << alerts()[i]->message();
        }
        EXPECT_EQ(fnd::File::exists(alternative), c.alternativeKept);
        if (c.alternativeUnchanged) {
            EXPECT_EQ(fnd::File::readString(alternative), "View { alpha: 0.5 }\n");
        }
    }
}

TEST_F(StyleSheetLoadingTest, ReloadThatCannotStoreTheSheetAlertsAndKeepsTheStyling)
{
    // The alternative path is taken by a folder with a file in it: the new text cannot replace it.
    auto label = labelOnScreen();
    write(builtIn(), "Label { alpha: 0.75 }\n", 0);
    // Puts a valid sheet in use first, so that the check further down can tell whether the failed
    // reload replaced it.
    ASSERT_TRUE(Styler::defaultStyler().setFilePath(builtIn()));
    // An earlier test may have left a plain file here. The folder gets content because an empty
    // one could still be replaced by a rename on some systems.
    std::filesystem::remove_all(alternative);
    std::filesystem::create_directories(alternative);
    write(alternative + "/keep", "kept", 0);

    diagnostics.setStyleSheet("Label { alpha: 0.25 }\n");
    OVServer::setCurrentConnection(typedRecord());
    OVStyleSheet::instance()->reload();
    ASSERT_TRUE(waitFor([&] { return !alerts().empty() || !flashes.empty(); }));
    settle(0.05);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->title().value_or(""), "Error loading style sheet");
    EXPECT_EQ(alerts()[0]->message(), "cannot write " + alternative + ": Is a directory");
    EXPECT_TRUE(flashes.empty());
    EXPECT_EQ(Styler::defaultStyler().filePath(), builtIn());  // the sheet in use stays
    EXPECT_EQ(fnd::File::readString(alternative + "/keep"), "kept");
    // With the dot added, the stem matches files named after the sheet with a further suffix, such
    // as a temporary copy, but not the folder itself.
    const std::string stem = std::filesystem::path(alternative).filename().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(alternative).parent_path()))
        EXPECT_NE(entry.path().filename().string().rfind(stem, 0), 0u) << "left beside it: " << entry.path();
    // Later tests need a plain file at this path, and removing a folder that isn't empty with
    // remove() would fail.
    std::filesystem::remove_all(alternative);
}

TEST_F(StyleSheetLoadingTest, ImportsOfAServerSheetStayInCaches)
{
    // The imported sheet exists and is well formed, so the parsing error can't come from a missing
    // or broken file; it has to come from where the import leads.
    write(testing_support::testHome() + "/secret.vss", "Label { alpha: 0.1 }\n", 0);
    diagnostics.setStyleSheet("@import ../../secret.vss\n");
    OVServer::setCurrentConnection(typedRecord());
    OVStyleSheet::instance()->reload();
    ASSERT_TRUE(waitFor([&] { return !alerts().empty(); }));
    EXPECT_EQ(alerts()[0]->title().value_or(""), "Style Sheet Parsing Error");
}

// Uses no fixture, so the bundle variable is not redirected and the sheet shipped with the
// application is parsed.
TEST(ProjectStyleSheet, ParsesWithTheApplicationsClasses)
{
    // The bundle's own stylesheet (the Resources folder one level above the test binary).
    OVStyleSheet::instance();
    std::string path = OVStyleSheet::pathForBuiltInStylesheet();
    ASSERT_TRUE(fnd::File::exists(path)) << path;
    fnd::ErrorPtr error;
    // The text after << is evaluated only when parsing has failed, which is when `error` is
    // expected to be set.
    EXPECT_TRUE(Styler::defaultStyler().setFilePath(path, &error)) << error->localizedDescription() << " line "
                                                                  << error->userInfo["line"].asInt();
}

}  // namespace
