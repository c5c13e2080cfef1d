/*
 * Checks how repeated log messages are folded into a "repeated N times" summary, and how the
 * in-memory log numbers, keeps and announces its messages. The folding tests send messages through
 * log(), which decides what to hold back, and read what reaches write(); a hand-moved clock and a
 * fake flush timer make the timing exact. One later test uses the real run loop to show that a
 * summary also arrives without help. The in-memory tests mostly call write() directly, which
 * bypasses folding.
 */
#include "Logging/MemoryLoggingProfile.h"
#include "Logging/ThrottledLoggingProfile.h"

#include "Server/Foundation/RunLoop.h"

#include <Poco/Event.h>
#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Brevant::Logging;
using Orvane::Foundation::AutoPtr;
using Orvane::Foundation::String;

namespace {

// Poco measures time differences in microseconds.
constexpr Poco::Timestamp::TimeDiff second = 1000000;

// Records what folding lets through; its clock and flush timer are manual.
class RecordingProfile : public ThrottledLoggingProfile
{
public:
    RecordingProfile() : ThrottledLoggingProfile("recording") {}

    // Receives what folding lets through, both messages and summaries. The category name is put in
    // front, so that a test can see which category a summary was written under.
    void write(const Category* category, Message& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        written.push_back((category ? category->name().str() + " " : std::string()) + message.text().str());
        // Unlike the texts, the times are not cleared by take(), so an index here counts from the
        // start of the test.
        times.push_back(message.time());
    }

    // Hands over the texts and leaves the list empty, so each expectation covers only what was
    // written since the previous take().
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(written, {});
    }

    // Runs the pending flush, as the run loop would once its delay is over.
    void fireTimer()
    {
        ASSERT_TRUE(timerPending()) << "no flush timer pending";
        {
            // The lock is released before flushRepeats, because that call ends in write(), which
            // takes the same mutex. A std::mutex must not be locked twice by one thread.
            std::lock_guard<std::mutex> lock(mutex);
            pendingTimer = -1;
        }
        flushRepeats();
    }
    bool timerPending()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pendingTimer >= 0;
    }
    void advance(Poco::Timestamp::TimeDiff microseconds) { now += microseconds; }

    std::vector<Poco::Timestamp> times;

protected:
    // The clock starts at the moment the profile is made and moves only through advance(), so the
    // real time a test takes does not affect folding.
    Poco::Timestamp currentTime() const override { return now; }
    // Each restart gives out a new id, which replaces the pending one. No flush runs until a test
    // calls fireTimer().
    bool restartFlushTimer(std::int64_t& timerId) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        timerId = ++lastTimer;
        pendingTimer = timerId;
        return true;
    }
    void cancelFlushTimer(std::int64_t timerId) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Only the latest timer can be cancelled. After restarts with ids 1 and 2, cancelling 1
        // leaves 2 pending.
        if (timerId == pendingTimer)
            pendingTimer = -1;
    }

private:
    std::mutex mutex;
    std::vector<std::string> written;
    std::int64_t lastTimer = 0;
    // Ids start at 1, so a negative value can stand for no pending timer.
    std::int64_t pendingTimer = -1;
    Poco::Timestamp now;
};

// Everything but the text and the line is fixed, so two calls with the same arguments give
// messages that folding treats as repeats.
Message message(const char* text, int line = 1)
{
    return Message(Message::Info, "F.cpp", line, "f", "void f()", nullptr, "", 0, String(text));
}

class FoldingTest : public ::testing::Test
{
protected:
    void log(const char* text, Category* in = nullptr)
    {
        Message m = message(text);
        profile->log(in ? in : category, m);
    }

    // Members are initialised in the order they are declared, so the manager has to stand before
    // the category obtained from it.
    Manager manager;
    Category* category = manager.getCategory("core");
    AutoPtr<RecordingProfile> profile{new RecordingProfile};
};

} // namespace

// The first message is written at once and the next two are only counted, so the summary says 2,
// not 3.
TEST_F(FoldingTest, RepeatsAreSummarisedByTheFlushTimer)
{
    log("same");
    profile->advance(second / 2);
    log("same");
    log("same");
    EXPECT_EQ((std::vector<std::string>{"core same"}), profile->take());

    profile->fireTimer();
    EXPECT_EQ((std::vector<std::string>{"core same (repeated 2 times)"}), profile->take());

    // After a flush the window starts again: the next repeat is folded.
    log("same");
    EXPECT_EQ(std::vector<std::string>{}, profile->take());
    profile->fireTimer();
    EXPECT_EQ((std::vector<std::string>{"core same (repeated 1 times)"}), profile->take());
}

TEST_F(FoldingTest, ADifferentMessageWritesThePendingSummaryFirst)
{
    log("same");
    log("same");
    // The new message goes to another category, yet the summary ahead of it still carries "core",
    // where the repeats were logged.
    log("other", manager.getCategory("net"));
    EXPECT_EQ((std::vector<std::string>{"core same", "core same (repeated 1 times)", "net other"}), profile->take());
    // The summary has already been written, so the timer that was waiting to write it must be
    // gone.
    EXPECT_FALSE(profile->timerPending());

    // Without repeats there is no summary.
    log("third");
    EXPECT_EQ((std::vector<std::string>{"core third"}), profile->take());
}

// Text, file and function agree and only the line differs, 1 against 2. That is enough to make
// them separate messages.
TEST_F(FoldingTest, MessagesDifferingInPlaceAreNotFolded)
{
    Message first = message("same", 1);
    Message second = message("same", 2);
    profile->log(category, first);
    profile->log(category, second);
    EXPECT_EQ(2u, profile->take().size());
}

// The repeat at 2 s is folded. The one at 5 s is too late, so the pending summary comes out first
// and the message then follows in full.
TEST_F(FoldingTest, ARepeatAfterTheWindowOpensANewOneAndIsWritten)
{
    log("same");
    profile->advance(2 * second);
    log("same");
    profile->advance(3 * second); // 5 s after the first: too late to fold
    log("same");
    EXPECT_EQ((std::vector<std::string>{"core same", "core same (repeated 1 times)", "core same"}), profile->take());

    // The new window runs from the late message.
    profile->advance(4 * second);
    log("same");
    EXPECT_EQ(std::vector<std::string>{}, profile->take());
}

TEST_F(FoldingTest, ThreadsFoldApartAndEachSummaryIsWritten)
{
    // Thread A folds a repeat; thread B then logs a different message, which
    // must not stop the flush that A's summary is waiting for.
    log("same");
    log("same");
    // The thread is joined before anything is checked, so the order of the output is fixed. Its
    // first "same" is written in full although the main thread has just logged that text, because
    // repeats are tracked per thread.
    std::thread([&] {
        log("same");
        log("same");
        log("busy");
    }).join();
    EXPECT_EQ((std::vector<std::string>{"core same", "core same", "core same (repeated 1 times)", "core busy"}),
              profile->take());
    ASSERT_TRUE(profile->timerPending());
    profile->fireTimer();
    EXPECT_EQ((std::vector<std::string>{"core same (repeated 1 times)"}), profile->take());
}

TEST_F(FoldingTest, SummariesCarryTheTimeTheyAreWritten)
{
    Message first = message("same");
    // Sixty seconds back is far enough that a summary reusing the message's own time could not
    // pass the last check.
    first.setTime(Poco::Timestamp() - 60 * second);
    profile->log(category, first);
    Message repeat = message("same");
    repeat.setTime(first.time());
    profile->log(category, repeat);
    const Poco::Timestamp beforeFlush;
    profile->fireTimer();
    ASSERT_EQ(2u, profile->times.size());
    EXPECT_EQ(first.time(), profile->times[0]);
    EXPECT_GE(profile->times[1], beforeFlush);
}

// Writes 1001 messages into a log that holds 1000. Number 0 drops out, and the rest keep their
// numbers, 1 to 1000, instead of being renumbered.
TEST(MemoryLogTest, KeepsTheNewestMessagesNumberedFromZero)
{
    Manager manager;
    Category* category = manager.getCategory("core");
    AutoPtr<MemoryLoggingProfile> log(new MemoryLoggingProfile("memory.test", 1000));
    for (int i = 0; i <= 1000; ++i) {
        Message m = message(std::to_string(i).c_str());
        log->write(category, m);
    }
    auto items = log->messagesSince(0);
    ASSERT_EQ(1000u, items.size());
    EXPECT_EQ(1, items.front().number);
    EXPECT_EQ("1", items.front().message.text().str());
    EXPECT_EQ(1000, items.back().number);
    EXPECT_EQ(category, items.back().category);

    // The given number is included: from 998 there are 998, 999 and 1000. A number past the newest
    // gives an empty list.
    EXPECT_EQ(3u, log->messagesSince(998).size());
    EXPECT_TRUE(log->messagesSince(1001).empty());
}

TEST(MemoryLogTest, DelegatesHearOfEachMessageAndMayReadTheLog)
{
    struct Listener : MemoryLog::Delegate
    {
        // Reads the log from inside the callback, so the log must not call its delegates while
        // holding a lock that messagesSince needs.
        void memoryLogChanged(MemoryLog* log) override { seen.push_back(log->messagesSince(0).back().number); }
        std::vector<int> seen;
    };
    Manager manager;
    AutoPtr<MemoryLoggingProfile> log(new MemoryLoggingProfile("memory.test", 5));
    Listener listener;
    log->addDelegate(&listener);
    // Adding a delegate twice makes it hear each message twice, so one message numbered 0 yields
    // {0, 0}. A single removal ends both registrations.
    log->addDelegate(&listener);
    Message m = message("a");
    log->write(manager.getCategory("core"), m);
    EXPECT_EQ((std::vector<int>{0, 0}), listener.seen);
    log->removeDelegate(&listener);
    log->write(manager.getCategory("core"), m);
    EXPECT_EQ(2u, listener.seen.size());
}

TEST(MemoryLogTest, MemoryLogsAreRegisteredWhileTheyLive)
{
    // Kept only to be compared as an address; after the inner block the object is gone and must
    // not be dereferenced.
    MemoryLog* address = nullptr;
    {
        AutoPtr<MemoryLoggingProfile> log(new MemoryLoggingProfile("memory.registered", 5));
        address = log.get();
        const auto logs = MemoryLog::registeredLogs();
        EXPECT_NE(logs.end(), std::find(logs.begin(), logs.end(), address));
    }
    const auto logs = MemoryLog::registeredLogs();
    EXPECT_EQ(logs.end(), std::find(logs.begin(), logs.end(), address));
}

TEST(MemoryLogTest, TheRunLoopFlushesFoldedRepeats)
{
    try {
        Orvane::Foundation::RunLoop::initialize();
    } catch (const Poco::IllegalStateException&) {
        // Already running.
    }
    struct Waiter : MemoryLog::Delegate
    {
        void memoryLogChanged(MemoryLog* log) override
        {
            // Number 0 is the first "again", so a single message from number 1 onwards is the
            // summary.
            if (log->messagesSince(1).size() == 1)
                summaryArrived.set();
        }
        Poco::Event summaryArrived;
    };
    Manager manager;
    AutoPtr<MemoryLoggingProfile> log(new MemoryLoggingProfile("memory.flush", 10));
    Waiter waiter;
    log->addDelegate(&waiter);
    for (int i = 0; i < 3; ++i) {
        Message m = message("again");
        log->log(manager.getCategory("core"), m);
    }
    // Poco counts this wait in milliseconds. The 20 s are an upper limit; the wait ends as soon as
    // the event is set.
    ASSERT_TRUE(waiter.summaryArrived.tryWait(20000));
    auto items = log->messagesSince(0);
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ("again (repeated 2 times)", items.back().message.text().str());
    // The waiter is declared after the log and so is destroyed before it; it has to be removed
    // while it still exists.
    log->removeDelegate(&waiter);
}
