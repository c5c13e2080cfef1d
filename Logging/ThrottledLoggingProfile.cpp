#include "Logging/ThrottledLoggingProfile.h"

#include "Server/Foundation/Callback.h"
#include "Server/Foundation/RunLoop.h"

#include <Poco/Exception.h>

#include <typeinfo>
#include <utility>
#include <vector>

namespace Orvane::Brevant::Logging {

using Orvane::Foundation::ScopedSpinLock;

// The flush timer's call. It holds a reference to the profile, so a profile
// cannot be destroyed while its timer is pending.
class FlushTimerCall final : public Orvane::Foundation::CallbackImpl<void, Orvane::Foundation::NullType>
{
public:
    explicit FlushTimerCall(ThrottledLoggingProfile* profile) : profile_(profile, true) {}

    void invoke() override
    {
        if (profile_)
            profile_->flushRepeats();
    }
    bool isMemberFunctionHandler() const override { return false; }
    const std::type_info& targetType() const override { return typeid(ThrottledLoggingProfile); }
    const void* targetObject() const override { return profile_.get(); }
    bool isValid() const override { return true; }
    void afterCall() override {}

private:
    Orvane::Foundation::AutoPtr<ThrottledLoggingProfile> profile_;
};

namespace {
using Pending = std::vector<std::pair<const Category*, Message>>;
}

ThrottledLoggingProfile::LastMessagesHolder::LastMessagesHolder(ThrottledLoggingProfile* owner,
                                                                Orvane::Foundation::SpinLock* lock)
    : owner_(owner), lock_(lock)
{
}

ThrottledLoggingProfile::LastMessagesHolder::~LastMessagesHolder() = default;

void ThrottledLoggingProfile::LastMessagesHolder::flush()
{
    Pending summaries;
    {
        ScopedSpinLock guard(lock_);
        const Poco::Timestamp now = owner_->currentTime();
        for (auto& [thread, entry] : entries_) {
            if (entry.count <= 0)
                continue;
            summaries.emplace_back(entry.category, summaryOf(entry.lastMessage, entry.count));
            entry.count = 0;
            entry.windowStart = now;
        }
        pendingSummaries_ = 0;
    }
    for (auto& [category, message] : summaries)
        owner_->write(category, message);
}

ThrottledLoggingProfile::ThrottledLoggingProfile(const String& name) : LoggingProfile(name), holder_(this, &lock_)
{
}

// No flush timer can be pending here: a pending timer holds a reference.
ThrottledLoggingProfile::~ThrottledLoggingProfile() = default;

Message ThrottledLoggingProfile::summaryOf(const Message& message, std::int32_t count)
{
    return Message(message.priority(), message.file(), message.line(), message.function(), message.prettyFunction(),
                   message.object(), message.tag(), message.tagCode(), "%s (repeated %d times)",
                   message.text().c_str(), count);
}

Poco::Timestamp ThrottledLoggingProfile::currentTime() const
{
    return Poco::Timestamp();
}

bool ThrottledLoggingProfile::restartFlushTimer(std::int64_t& timerId)
{
    try {
        Orvane::Foundation::RunLoop& loop = Orvane::Foundation::RunLoop::instance();
        if (timerId >= 0)
            loop.cancelTimer(timerId);
        Orvane::Foundation::Callback<void> call(new FlushTimerCall(this));
        loop.executeAfter(call, flushDelayMilliseconds, &timerId);
        return true;
    } catch (const Poco::Exception&) {
        // No run loop (yet): nothing could write the summary later.
        return false;
    }
}

void ThrottledLoggingProfile::cancelFlushTimer(std::int64_t timerId)
{
    if (timerId < 0)
        return;
    try {
        Orvane::Foundation::RunLoop::instance().cancelTimer(timerId);
    } catch (const Poco::Exception&) {
    }
}

void ThrottledLoggingProfile::log(const Category* category, Message& message)
{
    // Format outside the lock; comparing needs the text.
    message.text();
    const Poco::Timestamp now = currentTime();

    Pending toWrite;
    {
        ScopedSpinLock guard(lock_);
        // Found before made: a new entry holds a whole message, and most calls come from a known thread.
        auto it = holder_.entries_.find(pthread_self());
        if (it == holder_.entries_.end()) {
            it = holder_.entries_.emplace(pthread_self(), LastMessagesHolder::Entry()).first;
            it->second.windowStart = now;
        }
        LastMessagesHolder::Entry& entry = it->second;

        if (message == entry.lastMessage && now - entry.windowStart < foldingWindow &&
            restartFlushTimer(holder_.timerId_)) {
            if (entry.count++ == 0)
                ++holder_.pendingSummaries_;
            return;
        }

        if (entry.count > 0) {
            toWrite.emplace_back(entry.category, summaryOf(entry.lastMessage, entry.count));
            --holder_.pendingSummaries_;
        }
        entry.count = 0;
        entry.windowStart = now;
        entry.category = category;
        entry.lastMessage = message;

        // Other threads' folded repeats still need the timer.
        if (holder_.pendingSummaries_ == 0)
            cancelFlushTimer(holder_.timerId_);
    }
    for (auto& [summaryCategory, summary] : toWrite)
        write(summaryCategory, summary);
    // The message itself, also when it repeats the last one after its window
    // ended: it opens the new window.
    write(category, message);
}

} // namespace Orvane::Brevant::Logging
