#pragma once

#include "Logging/Category.h"
#include "Logging/Message.h"

#include <atomic>

namespace Orvane::Brevant::Logging {

// What a log statement knows before it formats anything.
class MessageContext
{
public:
    MessageContext(Category* category, Message::Priority priority, const char* file, std::int32_t line,
                   const char* function, const char* prettyFunction, const void* object, const String& tag,
                   std::int32_t tagCode);

    // Hands a message with this context, the format and its arguments to the
    // category. The text is formatted only if some output asks for it.
    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    Category* category;
    Message::Priority priority;
    // The statement's own texts (the compiler's, which live as long as the program): the message copies them.
    const char* file;
    std::int32_t line;
    const char* function;
    const char* prettyFunction;
    const void* object;
    String tag;
    std::int32_t tagCode;
};

namespace Private {
// The category of one source file, looked up on first use.
Category* fileCategory(std::atomic<Category*>& slot, Orvane::Foundation::SpinLock& lock, const char* name);
inline bool wanted(const Category* category, Message::Priority priority) noexcept
{
    return category && category->isEnabledFor(priority);
}
} // namespace Private

} // namespace Orvane::Brevant::Logging

// Names the category of the statements of this source file (once per file, at
// namespace scope):  OV_LOG_CATEGORY("core.trackerService.retriever")
#define OV_LOG_CATEGORY(dottedName)                                                                                \
    namespace {                                                                                                    \
    [[maybe_unused]] ::Orvane::Brevant::Logging::Category* ovLogFileCategory()                                     \
    {                                                                                                              \
        static std::atomic<::Orvane::Brevant::Logging::Category*> slot{nullptr};                                   \
        static ::Orvane::Foundation::SpinLock lock;                                                                \
        return ::Orvane::Brevant::Logging::Private::fileCategory(slot, lock, dottedName);                          \
    }                                                                                                              \
    }

// A log statement: OV_LOG(Message::Warn, this, "cannot reach %s", host.c_str()).
// object may be null; it only tells messages of different objects apart. The level is checked
// first: a statement no sink wants evaluates none of its arguments and builds nothing.
#define OV_LOG(priority, object, ...)                                                                              \
    (::Orvane::Brevant::Logging::Private::wanted(ovLogFileCategory(), (priority))                                  \
         ? ::Orvane::Brevant::Logging::MessageContext(ovLogFileCategory(), (priority), __FILE__, __LINE__,         \
                                                      __func__, __PRETTY_FUNCTION__, (object),                     \
                                                      ::Orvane::Foundation::String(), 0)                           \
               .log(__VA_ARGS__)                                                                                   \
         : void())

#define OV_LOG_ERROR(object, ...) OV_LOG(::Orvane::Brevant::Logging::Message::Error, object, __VA_ARGS__)
#define OV_LOG_WARN(object, ...) OV_LOG(::Orvane::Brevant::Logging::Message::Warn, object, __VA_ARGS__)
#define OV_LOG_INFO(object, ...) OV_LOG(::Orvane::Brevant::Logging::Message::Info, object, __VA_ARGS__)
#define OV_LOG_DEBUG(object, ...) OV_LOG(::Orvane::Brevant::Logging::Message::Debug, object, __VA_ARGS__)
#define OV_LOG_TRACE(object, ...) OV_LOG(::Orvane::Brevant::Logging::Message::Trace, object, __VA_ARGS__)
