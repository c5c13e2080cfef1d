#pragma once

#include "Logging/ThrottledLoggingProfile.h"
#include "Server/Foundation/List.h"
#include "Server/Foundation/Vector.h"

#include <Poco/Mutex.h>

#include <cstdint>

namespace Orvane::Brevant::Logging {

using Orvane::Foundation::List;

// The last messages of a profile, kept in memory for readers in the process.
class MemoryLog
{
public:
    struct MessageItem
    {
        const Category* category;
        Message message;
        // 0 for the first message the log kept, then one more for each.
        std::int32_t number;
    };

    class Delegate
    {
    public:
        // Called, under the log's lock, each time the log has kept a message;
        // the lock is recursive, so the delegate may read the log.
        virtual void memoryLogChanged(MemoryLog* log) = 0;

    protected:
        virtual ~Delegate() = default;
    };

    // The same delegate may be added twice.
    virtual void addDelegate(Delegate* delegate) = 0;
    // Removes every occurrence.
    virtual void removeDelegate(Delegate* delegate) = 0;
    virtual String name() = 0;
    // Copies of the kept items numbered from number on, oldest first.
    virtual List<MessageItem> messagesSince(std::int32_t number) = 0;
    virtual std::int32_t capacity() = 0;

    // Every memory log of the process, in the order they were made.
    static Vector<MemoryLog*> registeredLogs();

protected:
    virtual ~MemoryLog() = default;
    static void registerLog(MemoryLog* log);
    static void unregisterLog(MemoryLog* log);
};

// A profile that keeps the last capacity messages in memory.
class MemoryLoggingProfile : public ThrottledLoggingProfile, public MemoryLog
{
public:
    MemoryLoggingProfile(const String& name, std::int32_t capacity);

    void write(const Category* category, Message& message) override;

    void addDelegate(Delegate* delegate) override;
    void removeDelegate(Delegate* delegate) override;
    String name() override;
    List<MessageItem> messagesSince(std::int32_t number) override;
    std::int32_t capacity() override;

protected:
    ~MemoryLoggingProfile() override;

private:
    std::int32_t capacity_;
    std::int32_t size_ = 0;
    List<MessageItem> items_;
    List<Delegate*> delegates_;
    Poco::Mutex mutex_;
    std::int32_t nextNumber_ = 0;
};

} // namespace Orvane::Brevant::Logging
