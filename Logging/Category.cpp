/*
 * Looks up dotted log categories and hands their messages to the sinks of their manager. A
 * category caches the highest priority its sinks let through, together with the filter generation
 * it was computed under, so a statement asks the sinks again only after that generation moves.
 * Adding a sink publishes a fresh list through an atomic pointer, which lets logging walk it
 * without the lock that guards the categories and sinks.
 */
#include "Logging/Category.h"

#include <algorithm>
#include <limits>

namespace Orvane::Brevant::Logging {

using Orvane::Foundation::ScopedSpinLock;

Sink::~Sink() = default;

Message::Priority Sink::mostVerbosePriority(const Category*) const
{
    return std::numeric_limits<Message::Priority>::max();
}

namespace {
// Starts at 1 so that a category's initial 0 never matches.
std::atomic<std::uint32_t> gFilterGeneration{1};
} // namespace

void changedFilters() noexcept
{
    gFilterGeneration.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t Category::filterGeneration() noexcept
{
    return gFilterGeneration.load(std::memory_order_acquire);
}

Message::Priority Category::refreshVerbosity() const noexcept
{
    // Read before the sinks are asked: if a filter changes midway, the answer is stored under the
    // older number and fails the next comparison. Read afterwards, an outdated answer could be
    // stored as current.
    const std::uint32_t generation = gFilterGeneration.load(std::memory_order_acquire);
    Message::Priority most = std::numeric_limits<Message::Priority>::min();
    if (const Manager::SinkArray* sinks = manager_->sinkSnapshot_.load(std::memory_order_acquire))
        for (Sink* sink : *sinks) {
            try {
                most = std::max(most, sink->mostVerbosePriority(this));
            } catch (...) {
                // A sink that throws counts as wanting everything, so no message is dropped on its
                // account; the exception must not leave this noexcept function.
                most = std::numeric_limits<Message::Priority>::max();
            }
        }
    // A change meanwhile bumped the generation: the next statement asks again.
    verbosity_.store(std::uint64_t(generation) << 32 | std::uint32_t(most), std::memory_order_release);
    return most;
}

Category::Category(const String& name, const String& lowerName, Category* parent, Manager* manager)
    : name_(name), lowerName_(lowerName), parent_(parent), manager_(manager)
{
}

void Category::log(Message& message) const
{
    const Manager::SinkArray* sinks = manager_->sinkSnapshot_.load(std::memory_order_acquire);
    if (!sinks)
        return;
    for (Sink* sink : *sinks)
        sink->log(this, message);
}

namespace {
// Made before the program entry runs.
[[maybe_unused]] Manager& processManager = Manager::instance();
} // namespace

Manager& Manager::instance()
{
    static Manager* theManager = new Manager;
    return *theManager;
}

Manager::Manager() = default;

Manager::~Manager()
{
    for (auto& entry : categories_)
        delete entry.second;
    for (Sink* sink : sinks_)
        sink->release();
    for (const SinkArray* snapshot : oldSnapshots_)
        delete snapshot;
    delete sinkSnapshot_.load();
}

Category* Manager::getCategory(const String& name)
{
    ScopedSpinLock guard(lock_);
    return getCategoryLocked(name);
}

Category* Manager::getCategoryLocked(const String& name)
{
    const String key = name.toLower();
    auto found = categories_.find(key);
    if (found != categories_.end())
        return found->second;

    Category* parent = nullptr;
    const std::size_t dot = name.str().rfind('.');
    // For "a.b.c" the parent is "a.b", whose own call makes "a", all under the lock getCategory
    // took. With its last dot at the very start or end, as in ".x" or "x.", a name gets no parent.
    if (dot != std::string::npos && dot != 0 && dot != name.size() - 1)
        parent = getCategoryLocked(String(name, 0, dot));

    auto* category = new Category(name, key, parent, this);
    categories_[key] = category;
    return category;
}

void Manager::addSink(Sink* sink)
{
    if (!sink || !sink->retain())
        return;
    ScopedSpinLock guard(lock_);
    sinks_.push_back(sink);
    const SinkArray* old = sinkSnapshot_.load(std::memory_order_relaxed);
    sinkSnapshot_.store(new SinkArray(sinks_.begin(), sinks_.end()), std::memory_order_release);
    // A message being logged may still walk the old list; it is small and
    // sinks are added a handful of times in a process, so keep it.
    if (old)
        oldSnapshots_.push_back(old);
    // Comes after the new list is stored: a category that sees the new generation then also sees
    // the new sink, instead of caching an answer without it.
    changedFilters();
}

std::size_t Manager::sinkCount() const
{
    ScopedSpinLock guard(lock_);
    return sinks_.size();
}

} // namespace Orvane::Brevant::Logging
