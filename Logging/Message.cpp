/*
 * Holds one log message and puts off formatting its text until somebody asks for it. A message
 * built from a va_list keeps the format in text_ and the arguments in arguments_, with
 * needsFormatting_ set; the first text() call replaces the format with the result and clears the
 * flag. The other constructors have their final text from the start. Copying goes through text(),
 * so a copy carries finished text and no arguments.
 */
#include "Logging/Message.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Orvane::Brevant::Logging {

using Orvane::Foundation::ScopedSpinLock;

namespace {

String formatText(const char* format, va_list arguments)
{
    char buffer[Message::maxTextLength + 1];
    // vsnprintf() returns the length the whole text would need, even when it cuts it off, so the
    // length is capped below to what the buffer holds.
    const int length = std::vsnprintf(buffer, sizeof buffer, format ? format : "", arguments);
    if (length < 0)
        return String();
    return String(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), Message::maxTextLength));
}

} // namespace

const char* Message::priorityLabel(Priority priority)
{
    // Each label is five characters wide, as is the blank for priorities out of range, so columns
    // line up.
    static const char* const labels[] = {"ERROR", "WARN ", "FIXME", "INFO ", "DEBUG", "LOG  ", "TRACE"};
    if (priority >= Error && priority <= Trace)
        return labels[priority - 1];
    return "     ";
}

String Message::baseName(const char* path)
{
    if (!path)
        return String();
    const char* slash = std::strrchr(path, '/');
    // Backslashes count only when there is no "/": "src\net\a.cpp" gives "a.cpp".
    if (!slash)
        slash = std::strrchr(path, '\\');
    return String(slash ? slash + 1 : path);
}

Message::Message() = default;

Message::Message(Priority priority, const char* file, std::int32_t line, const char* function,
                 const char* prettyFunction, const void* object, const String& tag, std::int32_t tagCode,
                 const char* format, va_list arguments)
    : priority_(priority), file_(baseName(file)), line_(line), function_(function), prettyFunction_(prettyFunction),
      object_(object), tag_(tag), tagCode_(tagCode), text_(format), needsFormatting_(true)
{
    // The values themselves aren't saved: text() must be called while the caller's arguments, and
    // the strings they point to, still exist.
    va_copy(arguments_, arguments);
}

Message::Message(Priority priority, const String& file, std::int32_t line, const String& function,
                 const String& prettyFunction, const void* object, const String& tag, std::int32_t tagCode,
                 const char* format, ...)
    : priority_(priority), file_(baseName(file.c_str())), line_(line), function_(function),
      prettyFunction_(prettyFunction), object_(object), tag_(tag), tagCode_(tagCode)
{
    va_list arguments;
    va_start(arguments, format);
    text_ = formatText(format, arguments);
    va_end(arguments);
}

// The text is taken as it is, so a "%" in it has no special meaning.
Message::Message(Priority priority, const String& file, std::int32_t line, const String& function,
                 const String& prettyFunction, const void* object, const String& tag, std::int32_t tagCode,
                 const String& text)
    : priority_(priority), file_(baseName(file.c_str())), line_(line), function_(function),
      prettyFunction_(prettyFunction), object_(object), tag_(tag), tagCode_(tagCode), text_(text)
{
}

Message::Message(const Message& other)
{
    copyFrom(other);
}

Message& Message::operator=(const Message& other)
{
    if (this != &other) {
        // Fetched before taking this message's lock, because text() locks the other one. Holding
        // both could deadlock two threads that assign a to b and b to a.
        const String& text = other.text();
        ScopedSpinLock guard(lock_);
        // Clears the flag as well; otherwise the copied text would later be used as a format.
        dropArguments();
        time_ = other.time_;
        priority_ = other.priority_;
        file_ = other.file_;
        line_ = other.line_;
        function_ = other.function_;
        prettyFunction_ = other.prettyFunction_;
        object_ = other.object_;
        tag_ = other.tag_;
        tagCode_ = other.tagCode_;
        text_ = text;
    }
    return *this;
}

Message::~Message()
{
    dropArguments();
}

void Message::copyFrom(const Message& other)
{
    time_ = other.time_;
    priority_ = other.priority_;
    file_ = other.file_;
    line_ = other.line_;
    function_ = other.function_;
    prettyFunction_ = other.prettyFunction_;
    object_ = other.object_;
    tag_ = other.tag_;
    tagCode_ = other.tagCode_;
    text_ = other.text();
}

void Message::dropArguments()
{
    // The flag ensures one va_end() for each va_copy(). This method takes no lock: assignment
    // already holds it, and the destructor has the message to itself.
    if (needsFormatting_) {
        va_end(arguments_);
        needsFormatting_ = false;
    }
}

const String& Message::text() const
{
    // Under the lock, threads asking at the same time get the text formatted once.
    ScopedSpinLock guard(lock_);
    if (needsFormatting_) {
        va_list arguments;
        va_copy(arguments, arguments_);
        // The result is complete before it is assigned, so text_ can be both the format and the
        // target.
        text_ = formatText(text_.c_str(), arguments);
        va_end(arguments);
        va_end(arguments_);
        needsFormatting_ = false;
    }
    return text_;
}

bool Message::needsFormatting() const
{
    ScopedSpinLock guard(lock_);
    return needsFormatting_;
}

bool operator==(const Message& a, const Message& b)
{
    if (&a == &b)
        return true;
    // time_ and function_ don't count towards equality. The texts come last, as comparing them may
    // trigger formatting.
    return a.priority_ == b.priority_ && a.line_ == b.line_ && a.object_ == b.object_ && a.tagCode_ == b.tagCode_ &&
           a.file_ == b.file_ && a.prettyFunction_ == b.prettyFunction_ && a.tag_ == b.tag_ &&
           a.text() == b.text();
}

} // namespace Orvane::Brevant::Logging
