/*
 * Keeps a profile's latest messages in memory, tells delegates about each new one, and lists the
 * process's memory logs. write() numbers and stores a message, drops the oldest when full and then
 * calls the delegates; readers fetch copies with messagesSince(). Each log has its own recursive
 * mutex, while a separate one guards the registry.
 */
#include "Logging/MemoryLoggingProfile.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace Orvane::Brevant::Logging {

namespace {

struct Registry
{
    Poco::FastMutex mutex;
    Vector<MemoryLog*> logs;
};

Registry& registry()
{
    // Never destroyed, so a log destroyed late in exit still finds it.
    static Registry* theRegistry = new Registry;
    return *theRegistry;
}

} // namespace

Vector<MemoryLog*> MemoryLog::registeredLogs()
{
    Registry& r = registry();
    Poco::FastMutex::ScopedLock lock(r.mutex);
    // The pointers hold no reference, so the caller must make sure a log still exists when using
    // it.
    return r.logs;
}

void MemoryLog::registerLog(MemoryLog* log)
{
    Registry& r = registry();
    Poco::FastMutex::ScopedLock lock(r.mutex);
    r.logs.push_back(log);
}

void MemoryLog::unregisterLog(MemoryLog* log)
{
    Registry& r = registry();
    Poco::FastMutex::ScopedLock lock(r.mutex);
    auto& logs = r.logs.container();
    logs.erase(std::remove(logs.begin(), logs.end(), log), logs.end());
}

MemoryLoggingProfile::MemoryLoggingProfile(const String& name, std::int32_t capacity)
    : ThrottledLoggingProfile(name), capacity_(capacity)
{
    registerLog(this);
}

MemoryLoggingProfile::~MemoryLoggingProfile()
{
    unregisterLog(this);
}

void MemoryLoggingProfile::write(const Category* category, Message& message)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    items_.push_back(MessageItem{category, message, nextNumber_++});
    // With capacity 3, the fourth message raises size_ to 4, then the oldest goes and size_ is 3
    // again.
    if (size_++ >= capacity_) {
        items_.pop_front();
        --size_;
    }
    if (delegates_.empty())
        return;
    // A copy, so that a delegate may remove itself.
    for (Delegate* delegate : List<Delegate*>(delegates_)) {
        // One delegate's exception must not keep the others from being called.
        try {
            delegate->memoryLogChanged(this);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Memory log delegate failed: %s\n", e.what());
        }
    }
}

void MemoryLoggingProfile::addDelegate(Delegate* delegate)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    // Only the pointer is kept; a delegate must be removed before it is destroyed.
    delegates_.push_back(delegate);
}

void MemoryLoggingProfile::removeDelegate(Delegate* delegate)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    delegates_.remove(delegate);
}

String MemoryLoggingProfile::name()
{
    // Qualified, since a plain name() would call this method again.
    return LoggingProfile::name();
}

List<MemoryLog::MessageItem> MemoryLoggingProfile::messagesSince(std::int32_t number)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    List<MessageItem> result;
    // After five messages at capacity 3, items 2, 3 and 4 remain, and asking from 0 returns just
    // those. A reader that has seen 4 asks from 5.
    for (const MessageItem& item : items_)
        if (item.number >= number)
            result.push_back(item);
    return result;
}

std::int32_t MemoryLoggingProfile::capacity()
{
    return capacity_;
}

} // namespace Orvane::Brevant::Logging
