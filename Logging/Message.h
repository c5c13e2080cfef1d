#pragma once

#include "Server/Foundation/SpinLock.h"
#include "Server/Foundation/String.h"

#include <Poco/Timestamp.h>

#include <cstdarg>
#include <cstdint>

namespace Orvane::Brevant::Logging {

using Orvane::Foundation::String;

// One log message. A message made by a log statement keeps its printf format
// and arguments and is formatted only when some output asks for its text,
// during the logging call. Copies are always formatted, so they can outlive it.
class Message
{
public:
    // Smaller is more severe.
    using Priority = std::int32_t;
    static constexpr Priority Error = 1;
    static constexpr Priority Warn = 2;
    static constexpr Priority Fixme = 3;
    static constexpr Priority Info = 4;
    static constexpr Priority Debug = 5;
    static constexpr Priority Log = 6;
    static constexpr Priority Trace = 7;

    // The five-character label of a priority ("ERROR", "WARN ", ...); five
    // blanks for any other value.
    static const char* priorityLabel(Priority priority);

    // Texts longer than this are cut.
    static constexpr std::size_t maxTextLength = 1023;

    // Priority 0, empty strings, line 0, no object, empty tag and code 0, empty text.
    Message();
    // Keeps the format and the argument list, which must stay valid until the
    // text has been asked for. file is reduced to its base name.
    Message(Priority priority, const char* file, std::int32_t line, const char* function, const char* prettyFunction,
            const void* object, const String& tag, std::int32_t tagCode, const char* format, va_list arguments);
    // Formats at once.
    Message(Priority priority, const String& file, std::int32_t line, const String& function,
            const String& prettyFunction, const void* object, const String& tag, std::int32_t tagCode,
            const char* format, ...) __attribute__((format(printf, 10, 11)));
    // A ready text.
    Message(Priority priority, const String& file, std::int32_t line, const String& function,
            const String& prettyFunction, const void* object, const String& tag, std::int32_t tagCode,
            const String& text);

    Message(const Message& other);
    Message& operator=(const Message& other);
    ~Message();

    // The text, formatted first when it still holds the format.
    const String& text() const;
    bool needsFormatting() const;

    const Poco::Timestamp& time() const noexcept { return time_; }
    void setTime(const Poco::Timestamp& time) noexcept { time_ = time; }
    Priority priority() const noexcept { return priority_; }
    const String& file() const noexcept { return file_; }
    std::int32_t line() const noexcept { return line_; }
    const String& function() const noexcept { return function_; }
    const String& prettyFunction() const noexcept { return prettyFunction_; }
    const void* object() const noexcept { return object_; }
    const String& tag() const noexcept { return tag_; }
    std::int32_t tagCode() const noexcept { return tagCode_; }

    // The text after the last "/", or else after the last "\", or the whole path.
    static String baseName(const char* path);

    // Equal in priority, file, line, full signature, formatted text, object, tag
    // and tag code; the plain function name and the time do not count.
    friend bool operator==(const Message& a, const Message& b);

private:
    void copyFrom(const Message& other);
    void dropArguments();

    Poco::Timestamp time_;
    Priority priority_ = 0;
    String file_;
    std::int32_t line_ = 0;
    String function_;
    String prettyFunction_;
    const void* object_ = nullptr;
    String tag_;
    std::int32_t tagCode_ = 0;
    mutable String text_;
    mutable va_list arguments_;
    mutable bool needsFormatting_ = false;
    mutable Orvane::Foundation::SpinLock lock_;
};

} // namespace Orvane::Brevant::Logging
