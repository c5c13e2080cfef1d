#pragma once

#include "Logging/LoggingProfile.h"
#include "Server/Foundation/SpinLock.h"

#include <Poco/Timestamp.h>

#include <pthread.h>

#include <cstdint>

namespace Orvane::Brevant::Logging {

// A profile that folds repeated messages: the same message from the same thread
// within 5 s of the first is counted instead of written, and one summary
// "<text> (repeated <n> times)" is written later, before that thread's next
// different message or by a flush timer 1 s after the last folded repeat of any
// thread. Subclasses supply the output (write).
class ThrottledLoggingProfile : public LoggingProfile
{
public:
    static constexpr Poco::Timestamp::TimeDiff foldingWindow = 5000000; // microseconds
    static constexpr std::uint32_t flushDelayMilliseconds = 1000;

    // The last message of each thread and its folded repeats.
    class LastMessagesHolder
    {
    public:
        LastMessagesHolder(ThrottledLoggingProfile* owner, Orvane::Foundation::SpinLock* lock);
        virtual ~LastMessagesHolder();

        // Writes the summary of every thread that has folded repeats.
        virtual void flush();

    private:
        friend class ThrottledLoggingProfile;

        struct Entry
        {
            const Category* category = nullptr;
            Message lastMessage;
            std::int32_t count = 0;
            Poco::Timestamp windowStart;
        };

        ThrottledLoggingProfile* owner_;
        Map<pthread_t, Entry> entries_;
        Orvane::Foundation::SpinLock* lock_;
        // The pending flush timer; -1 when none was ever started.
        std::int64_t timerId_ = -1;
        // Entries whose count is above 0.
        std::int32_t pendingSummaries_ = 0;
    };

    explicit ThrottledLoggingProfile(const String& name);

    // Folding; writes what it lets through on the calling thread.
    void log(const Category* category, Message& message) final;
    // The output of one message. Must not throw.
    virtual void write(const Category* category, Message& message) = 0;

    // "<text> (repeated <count> times)" with the rest taken from the message.
    static Message summaryOf(const Message& message, std::int32_t count);

protected:
    ~ThrottledLoggingProfile() override;

    // The clock and the timer of the folding; tests replace them.
    virtual Poco::Timestamp currentTime() const;
    // Cancels the pending flush timer (when timerId names one) and schedules a
    // new one that calls flushRepeats() after flushDelayMilliseconds; stores its
    // id. False when no timer can be scheduled; the repeat is then written.
    virtual bool restartFlushTimer(std::int64_t& timerId);
    virtual void cancelFlushTimer(std::int64_t timerId);

    // What the flush timer calls.
    void flushRepeats() { holder_.flush(); }

private:
    Orvane::Foundation::SpinLock lock_;
    LastMessagesHolder holder_;

    friend class FlushTimerCall;
};

} // namespace Orvane::Brevant::Logging
