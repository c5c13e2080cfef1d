/*
 * Decides whether a message may go to an output: the tag filters come first, then the message's
 * priority is compared with the threshold found for its category, where a lower number is more
 * severe.
 */
#include "Logging/LoggingProfile.h"

namespace Orvane::Brevant::Logging {

LoggingProfile::LoggingProfile(const String& name) : name_(name)
{
}

LoggingProfile::~LoggingProfile() = default;

void LoggingProfile::setThreshold(const String& categoryName, Message::Priority threshold)
{
    thresholds_.insert_or_assign(categoryName.toLower(), threshold);
}

Message::Priority LoggingProfile::thresholdFor(const Category* category) const
{
    if (!thresholds_.empty()) {
        // The nearest threshold wins: with only "core" set, "core.net" gets that one and "web" the
        // default.
        for (const Category* c = category; c; c = c->parent()) {
            auto found = thresholds_.find(c->lowerName());
            if (found != thresholds_.end())
                return found->second;
        }
    }
    return threshold_;
}

bool LoggingProfile::accepts(const Category* category, const Message& message) const
{
    // A forbidden tag refuses the message even if it is also allowed.
    for (const String& tag : forbiddenTags_)
        if (tag == message.tag())
            return false;
    if (!allowedTags_.empty()) {
        bool allowed = false;
        for (const String& tag : allowedTags_)
            if (tag == message.tag()) {
                allowed = true;
                break;
            }
        if (!allowed)
            return false;
    }
    return message.priority() <= thresholdFor(category);
}

} // namespace Orvane::Brevant::Logging
