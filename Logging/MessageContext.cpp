/*
 * Turns what a log statement captured into a message for its category, and finds the category that
 * the statements of one source file share.
 */
#include "Logging/MessageContext.h"

namespace Orvane::Brevant::Logging {

MessageContext::MessageContext(Category* category, Message::Priority priority, const char* file, std::int32_t line,
                               const char* function, const char* prettyFunction, const void* object,
                               const String& tag, std::int32_t tagCode)
    : category(category), priority(priority), file(file), line(line), function(function),
      prettyFunction(prettyFunction), object(object), tag(tag), tagCode(tagCode)
{
}

void MessageContext::log(const char* format, ...) const
{
    if (!category)
        return;
    va_list arguments;
    va_start(arguments, format);
    Message message(priority, file, line, function, prettyFunction, object, tag, tagCode, format, arguments);
    category->log(message);
    // The message reads the argument list only when an output asks for its text, which happens
    // inside category->log, so the list may be ended only after that call.
    va_end(arguments);
}

namespace Private {

Category* fileCategory(std::atomic<Category*>& slot, Orvane::Foundation::SpinLock& lock, const char* name)
{
    Category* category = slot.load(std::memory_order_acquire);
    if (category)
        return category;
    Orvane::Foundation::ScopedSpinLock guard(lock);
    // Another thread may have filled the slot while this one waited for the lock. A null result
    // leaves the slot empty, so the next call looks again.
    category = slot.load(std::memory_order_relaxed);
    if (!category) {
        category = Manager::instance().getCategory(name);
        slot.store(category, std::memory_order_release);
    }
    return category;
}

} // namespace Private

} // namespace Orvane::Brevant::Logging
