/*
 * Checks the path of a log statement from the category it names, through the message built for it,
 * to the sinks of the category's manager. Much of it concerns when text is formatted: a message
 * may hold a format and its arguments, which stay valid only during the logging call, and copying
 * it turns them into finished text. The statement tests go one step earlier and show that
 * arguments are not even evaluated when no sink wants the priority. Most tests make a manager of
 * their own, so their sinks do not outlast them.
 */
#include "Logging/Category.h"
#include "Logging/Message.h"
#include "Logging/MessageContext.h"

#include "Server/Foundation/AutoPtr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Brevant::Logging;
using Orvane::Foundation::AutoPtr;
using Orvane::Foundation::String;

namespace {

// Keeps what it is given; optionally asks for the text.
class RecordingSink : public Sink
{
public:
    // The journal belongs to the test and is held by reference, so several sinks can write into
    // one list and show the order in which they were called. It has to outlive the sinks' last
    // message.
    RecordingSink(std::vector<std::string>& journal, std::string name, bool wantsText)
        : journal(journal), name(std::move(name)), wantsText(wantsText)
    {
    }
    void log(const Category* category, Message& message) override
    {
        // Text is requested only if the sink was told to want it; otherwise a dash stands in, and
        // the message is left as it came.
        journal.push_back(name + ":" + category->name().str() + ":" +
                          (wantsText ? message.text().str() : std::string("-")));
        // Looks at the message after the possible text() call, and stays true once a message has
        // gone by unformatted.
        sawUnformatted = sawUnformatted || message.needsFormatting();
    }
    std::vector<std::string>& journal;
    std::string name;
    bool wantsText;
    bool sawUnformatted = false;
};

// Builds a message whose text is already finished. File, line and priority are fixed, so the tests
// vary only text, object and function.
Message readyMessage(const char* text, const void* object = nullptr, const char* function = "f")
{
    return Message(Message::Info, "/src/File.cpp", 10, function, "void f()", object, "", 0, String(text));
}

// The attribute lets the compiler check the arguments against the format, as it does for printf.
Message formatLater(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Keeps the message unformatted and hands it a copy made while the arguments are valid.
Message formatLater(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Message message(Message::Info, "/src/File.cpp", 10, "f", "void f()", nullptr, "", 0, format, arguments);
    EXPECT_TRUE(message.needsFormatting());
    // The copy has to be made before va_end, since copying formats the text from the argument
    // list. The first message still refers to that list and must not be returned in its place.
    Message copy(message);
    va_end(arguments);
    return copy;
}

} // namespace

// Lookup ignores case, and the first spelling is the one that stays as the display name. Comparing
// pointers shows that the second call made no new category.
TEST(CategoryTest, NamesDifferingInCaseGiveOneCategoryKeepingTheFirstSpelling)
{
    Manager manager;
    Category* first = manager.getCategory("Core.Tracker");
    EXPECT_EQ(first, manager.getCategory("core.tracker"));
    EXPECT_EQ("Core.Tracker", first->name().str());
    EXPECT_EQ("core.tracker", first->lowerName().str());
    EXPECT_EQ(&manager, first->manager());
}

// Asking for "a.b.c" also creates "a.b" and "a", linked upwards until the parent is null.
TEST(CategoryTest, PrefixesBecomeParents)
{
    Manager manager;
    Category* abc = manager.getCategory("a.b.c");
    ASSERT_NE(nullptr, abc->parent());
    EXPECT_EQ("a.b", abc->parent()->name().str());
    ASSERT_NE(nullptr, abc->parent()->parent());
    EXPECT_EQ("a", abc->parent()->parent()->name().str());
    EXPECT_EQ(nullptr, abc->parent()->parent()->parent());
    // The parent made along the way is an ordinary category, found again by name and in any case.
    EXPECT_EQ(abc->parent(), manager.getCategory("A.B"));

    // A dot at the very start or end separates nothing, so these names get no parent.
    for (const char* name : {"core.", ".core", "core"})
        EXPECT_EQ(nullptr, manager.getCategory(name)->parent()) << name;
}

TEST(CategoryTest, MessagesReachEverySinkInTheOrderAdded)
{
    Manager manager;
    std::vector<std::string> journal;
    AutoPtr<RecordingSink> first(new RecordingSink(journal, "1", true));
    AutoPtr<RecordingSink> second(new RecordingSink(journal, "2", false));
    manager.addSink(first.get());
    manager.addSink(second.get());
    // One reference is held by the test's AutoPtr and one by the manager.
    EXPECT_EQ(2, first->referenceCount()); // the manager keeps its own reference
    Message message = readyMessage("hello");
    manager.getCategory("core.x")->log(message);
    EXPECT_EQ((std::vector<std::string>{"1:core.x:hello", "2:core.x:-"}), journal);
}

// Short names are padded with blanks so that columns line up. Numbers outside 1 to 7 give five
// blanks, not an error.
TEST(MessageTest, PriorityLabelsHaveFiveCharacters)
{
    const std::pair<Message::Priority, const char*> labels[] = {
        {1, "ERROR"}, {2, "WARN "}, {3, "FIXME"}, {4, "INFO "}, {5, "DEBUG"},
        {6, "LOG  "}, {7, "TRACE"}, {0, "     "}, {8, "     "}, {-1, "     "},
    };
    for (const auto& [priority, label] : labels)
        EXPECT_STREQ(label, Message::priorityLabel(priority)) << priority;
}

// Both slashes count as separators and the last one decides, so "/a\\b/c.cpp" gives "c.cpp". A
// path ending in a separator leaves an empty name.
TEST(MessageTest, FilePathsAreReducedToTheirBaseNames)
{
    const std::pair<const char*, const char*> paths[] = {
        {"/x/y/File.cpp", "File.cpp"}, {"C:\\src\\File.cpp", "File.cpp"}, {"File.cpp", "File.cpp"},
        {"/a\\b/c.cpp", "c.cpp"},      {"dir/", ""},
    };
    for (const auto& [path, base] : paths)
        EXPECT_EQ(base, Message::baseName(path).str()) << path;
    EXPECT_EQ("File.cpp", readyMessage("x").file().str());
}

// The limit applies to text made from a format, hence formatLater: 2000 characters come out as the
// first 1023, while a short text is unchanged.
TEST(MessageTest, FormattingCutsAt1023Bytes)
{
    const std::string longText(2000, 'x');
    EXPECT_EQ(std::string(1023, 'x'), formatLater("%s", longText.c_str()).text().str());
    EXPECT_EQ("7 items", formatLater("%d %s", 7, "items").text().str());
}

TEST(MessageTest, CopiesAreFormattedAndKeepEveryField)
{
    int object = 0;
    const Message original(Message::Warn, "/p/A.cpp", 12, "fn", "int fn(int)", &object, "tag", 0x1234,
                           "%d-%s", 5, "five");
    // Copying formats even from a const original, whose own format and arguments stay as they
    // were.
    Message copy(original);
    EXPECT_FALSE(copy.needsFormatting());
    EXPECT_EQ("5-five", copy.text().str());
    EXPECT_EQ(original.time(), copy.time());
    EXPECT_TRUE(copy == original);

    Message assigned;
    assigned = copy;
    EXPECT_TRUE(assigned == original);
    // The function is checked by itself because equality ignores it; the comparison above would
    // pass without it.
    EXPECT_EQ("fn", assigned.function().str());
    EXPECT_EQ(0x1234, assigned.tagCode());
}

// The two messages differ in function and by one second in time, and still count as equal. Objects
// are compared by address, so a and b differ although both are 0.
TEST(MessageTest, EqualityIgnoresFunctionAndTimeButNotObject)
{
    int a = 0, b = 0;
    Message one = readyMessage("same", &a, "first");
    Message other = readyMessage("same", &a, "second");
    other.setTime(one.time() + 1000000);
    EXPECT_TRUE(one == other);
    EXPECT_FALSE(readyMessage("same", &a) == readyMessage("same", &b));
    EXPECT_FALSE(readyMessage("same") == readyMessage("different"));
    // Formatted and ready texts compare by their text.
    EXPECT_TRUE(formatLater("%s", "same") == readyMessage("same"));
}

TEST(MessageTest, DefaultMessageIsEmpty)
{
    const Message message;
    EXPECT_EQ(0, message.priority());
    EXPECT_EQ(0, message.line());
    EXPECT_EQ(nullptr, message.object());
    EXPECT_TRUE(message.text().empty());
    EXPECT_TRUE(message.file().empty());
    EXPECT_FALSE(message.needsFormatting());
}

// Gives the statements in this file their category, which ovLogFileCategory() returns further
// down.
OV_LOG_CATEGORY("tests.logging.statements")

TEST(MessageContextTest, AStatementNobodyReadsIsNeverFormatted)
{
    // The statement's category belongs to the process manager; a sink there
    // would stay for the rest of the tests, so look at the context directly.
    Manager manager;
    std::vector<std::string> journal;
    AutoPtr<RecordingSink> sink(new RecordingSink(journal, "s", false));
    manager.addSink(sink.get());
    // Built by hand with the local manager's category, in place of the statement macro, so the
    // message goes to the sink above.
    MessageContext context(manager.getCategory("core.quiet"), Message::Debug, __FILE__, __LINE__, __func__,
                           __PRETTY_FUNCTION__, nullptr, "", 0);
    // The only sink does not ask for the text, so the message must still be unformatted when the
    // sink has finished with it.
    context.log("%s", "never formatted");
    EXPECT_TRUE(sink->sawUnformatted);
    // Shows that the message did reach the sink, so the check above was made on a real delivery.
    ASSERT_EQ(1u, journal.size());

    // The statement form finds its file's category in the process manager.
    EXPECT_EQ(Manager::instance().getCategory("TESTS.logging.statements"), ovLogFileCategory());
    OV_LOG_DEBUG(nullptr, "a statement %d", 1);
}

TEST(MessageContextTest, ContextFieldsReachTheMessage)
{
    Manager manager;
    struct Capture : Sink
    {
        // The assignment has to leave finished text behind, because the test reads the copy after
        // the logging call, when the arguments are no longer valid.
        void log(const Category*, Message& message) override { copy = message; }
        Message copy;
    };
    AutoPtr<Capture> sink(new Capture);
    manager.addSink(sink.get());
    int object = 0;
    MessageContext(manager.getCategory("core"), Message::Error, "/deep/path/Here.cpp", 77, "run", "void X::run()",
                   &object, "t", 3)
        .log("%s=%d", "n", 4);
    EXPECT_EQ(Message::Error, sink->copy.priority());
    // The context was given a full path; the message keeps only the base name.
    EXPECT_EQ("Here.cpp", sink->copy.file().str());
    EXPECT_EQ(77, sink->copy.line());
    EXPECT_EQ("run", sink->copy.function().str());
    EXPECT_EQ("void X::run()", sink->copy.prettyFunction().str());
    EXPECT_EQ(&object, sink->copy.object());
    EXPECT_EQ("t", sink->copy.tag().str());
    EXPECT_EQ(3, sink->copy.tagCode());
    EXPECT_EQ("n=4", sink->copy.text().str());
}

TEST(MessageContextTest, AStatementNoSinkWantsEvaluatesNothing)
{
    Manager manager;
    struct Limited : Sink
    {
        void log(const Category*, Message& message) override { texts.push_back(message.text().str()); }
        // Tells the category how far down this sink wants messages. Larger numbers are more
        // verbose, so a limit of Warn shuts out Debug.
        Message::Priority mostVerbosePriority(const Category*) const override { return limit; }
        Message::Priority limit = Message::Warn;
        std::vector<std::string> texts;
    };
    AutoPtr<Limited> sink(new Limited);
    manager.addSink(sink.get());
    Category* category = manager.getCategory("core.levels");
    // The statements below find this category as their file's.
    auto ovLogFileCategory = [category] { return category; };

    // Counts how often a statement evaluates its argument. The value also goes into the text, so
    // the output shows which evaluation it came from.
    int evaluated = 0;
    auto argument = [&evaluated] { return ++evaluated; };
    OV_LOG_DEBUG(nullptr, "debug %d", argument());
    // The statement has to check the priority before it touches its arguments; a call that merely
    // dropped the message would already have counted 1.
    EXPECT_EQ(0, evaluated);
    EXPECT_TRUE(sink->texts.empty());
    OV_LOG_WARN(nullptr, "warn %d", argument());
    EXPECT_EQ(1, evaluated);
    EXPECT_EQ(std::vector<std::string>{"warn 1"}, sink->texts);

    // A sink whose filters change says so; the next statement asks again.
    sink->limit = Message::Trace;
    // Announces the new limit. Without this, a category could go on using the answer it got while
    // the limit was Warn.
    changedFilters();
    OV_LOG_DEBUG(nullptr, "debug %d", argument());
    // The number is 2, not 3, since the first debug statement evaluated nothing.
    EXPECT_EQ((std::vector<std::string>{"warn 1", "debug 2"}), sink->texts);

    // Without sinks nothing is wanted; a sink that does not say lets everything through.
    Manager open;
    // With no sink, even the Error priority is off.
    EXPECT_FALSE(open.getCategory("any")->isEnabledFor(Message::Error));
    std::vector<std::string> journal;
    AutoPtr<RecordingSink> all(new RecordingSink(journal, "all", false));
    open.addSink(all.get());
    // RecordingSink does not override mostVerbosePriority, so the default of Sink applies, which
    // admits even Trace.
    EXPECT_TRUE(open.getCategory("any")->isEnabledFor(Message::Trace));
}
