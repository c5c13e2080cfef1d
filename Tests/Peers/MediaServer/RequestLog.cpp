/*
 * Keeps requests in arrival order and lets the server complete an entry after it was logged.
 * append() hands out an id, and the setters use it to find the entry again. One mutex guards both
 * lists, and readers get copies, so a snapshot stays as it was while requests keep coming.
 */
#include "Tests/Peers/MediaServer/RequestLog.h"

#include "Tests/Peers/MediaServer/Locked.h"

namespace peers {

uint64_t RequestLog::append(LoggedRequest entry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The id is the index plus one: the third entry gets id 3 and sits at index 2. After clear()
    // numbering starts at 1 again.
    entry.id = entries_.size() + 1;
    if (entry.body.size() > kBodyLimit) entry.body.resize(kBodyLimit);
    entries_.push_back(std::move(entry));
    return entries_.back().id;
}

void RequestLog::setBody(uint64_t id, const std::string& body)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Id 0 names no entry and would wrap around in `id - 1`; ids past the end are ignored as well.
    if (id == 0 || id > entries_.size()) return;
    entries_[id - 1].body = body.substr(0, kBodyLimit);
}

void RequestLog::setJson(uint64_t id, Json::Value json)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (id == 0 || id > entries_.size()) return;
    entries_[id - 1].json = std::move(json);
}

void RequestLog::addEvent(uint64_t id, std::string event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (id == 0 || id > entries_.size()) return;
    entries_[id - 1].events.push_back(std::move(event));
}

void RequestLog::addFault(std::string fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(std::move(fault));
}

std::vector<LoggedRequest> RequestLog::entries() const { return lockedCopy(mutex_, entries_); }

std::vector<LoggedRequest> RequestLog::entries(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LoggedRequest> matching;
    for (const auto& e : entries_)
        if (e.path == path) matching.push_back(e);
    return matching;
}

size_t RequestLog::count(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& e : entries_)
        if (e.path == path) ++n;
    return n;
}

std::optional<LoggedRequest> RequestLog::last(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Searched from the back, so the newest match is found first.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->path == path) return *it;
    return std::nullopt;
}

std::vector<std::string> RequestLog::faults() const { return lockedCopy(mutex_, faults_); }

void RequestLog::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    faults_.clear();
}

}  // namespace peers
