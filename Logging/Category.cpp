#include "Logging/Category.h"

namespace Orvane::Brevant::Logging {

using Orvane::Foundation::ScopedSpinLock;

Sink::~Sink() = default;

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
}

std::size_t Manager::sinkCount() const
{
    ScopedSpinLock guard(lock_);
    return sinks_.size();
}

} // namespace Orvane::Brevant::Logging
