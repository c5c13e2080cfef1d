#pragma once

#include "Logging/Message.h"
#include "Server/Foundation/List.h"
#include "Server/Foundation/Map.h"
#include "Server/Foundation/RefCountedObject.h"
#include "Server/Foundation/SpinLock.h"
#include "Server/Foundation/String.h"

#include <atomic>
#include <vector>

namespace Orvane::Brevant::Logging {

class Category;
class Manager;

// Receives every message of the categories of its manager.
class Sink : public Orvane::Foundation::RefCountedObject
{
public:
    // The message is the caller's and valid only during the call; a sink that
    // keeps it keeps a copy.
    virtual void log(const Category* category, Message& message) = 0;

    // The most verbose priority this sink may let through for the category (an upper bound: it may
    // still drop some of those messages). A log statement of a priority above it, for every sink, is
    // dropped before anything is built. A sink whose answer changes calls changedFilters().
    virtual Message::Priority mostVerbosePriority(const Category* category) const;

protected:
    ~Sink() override;
};

// Makes every category ask the sinks again on its next statement.
void changedFilters() noexcept;

// A named category of messages ("core.trackerService.retriever"). Made only by
// its manager and kept for the manager's life; others keep plain pointers.
class Category
{
public:
    // The name as first asked for.
    const String& name() const noexcept { return name_; }
    // The name with its ASCII letters lower-cased: the key of thresholds.
    const String& lowerName() const noexcept { return lowerName_; }
    // The category named by the text before the last ".", or null.
    Category* parent() const noexcept { return parent_; }
    Manager* manager() const noexcept { return manager_; }

    // Hands the message to every sink of the manager, in the order they were added.
    void log(Message& message) const;

    // Whether some sink may want a message of this priority: a load and a compare while nothing has
    // changed since the last statement of the category.
    bool isEnabledFor(Message::Priority priority) const noexcept
    {
        const std::uint64_t cached = verbosity_.load(std::memory_order_acquire);
        if ((cached >> 32) == filterGeneration())
            return priority <= Message::Priority(std::uint32_t(cached));
        return priority <= refreshVerbosity();
    }

private:
    friend class Manager;
    Category(const String& name, const String& lowerName, Category* parent, Manager* manager);
    static std::uint64_t filterGeneration() noexcept;
    Message::Priority refreshVerbosity() const noexcept;

    // The generation of the sinks' filters (high half) and the most verbose priority they let through.
    mutable std::atomic<std::uint64_t> verbosity_{0};
    String name_;
    String lowerName_;
    Category* parent_;
    Manager* manager_;
};

// Holds the categories and the sinks. The process has one, made before the
// program entry and never destroyed; tests may make their own.
class Manager
{
public:
    static Manager& instance();

    Manager();
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // The category of a dotted name, made with the categories of its shorter
    // prefixes on first use. Names differing only in ASCII case give one category.
    Category* getCategory(const String& name);
    // Retains the sink and appends it; sinks are never removed.
    void addSink(Sink* sink);
    std::size_t sinkCount() const;

private:
    friend class Category;
    using SinkArray = std::vector<Sink*>;

    Category* getCategoryLocked(const String& name);

    Orvane::Foundation::List<Sink*> sinks_;
    Orvane::Foundation::Map<String, Category*> categories_;
    // What Category::log walks: replaced as a whole when a sink is added, so a
    // message logged meanwhile walks a complete list without taking the lock.
    std::atomic<const SinkArray*> sinkSnapshot_{nullptr};
    std::vector<const SinkArray*> oldSnapshots_;
    mutable Orvane::Foundation::SpinLock lock_;
};

} // namespace Orvane::Brevant::Logging
