/*
 * Keeps service announcements in memory and answers browses, TXT monitors and resolves from them.
 * Each operation that has something to report changes the tables under mutex_ and collects the
 * resulting callbacks, with copies of their data, in a Calls list. It then releases the lock and
 * runs the list on the calling thread, so a callback may call back into the registry. A resolve
 * that cannot be answered yet waits in resolves_ until a later publish or change of mode satisfies
 * it.
 */
#include "Platform/Network/DnsSdInProcess.h"

#include <algorithm>
#include <cctype>

namespace net {

namespace {

std::string lower(std::string text)
{
    // The parameter is unsigned char because tolower is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Types and domains compare without regard to case or a final dot; an empty domain is the
// local one.
std::string normalDomain(const std::string& domain)
{
    // The empty case is replaced first, so back() always has a character to look at. "Local" and
    // "" both come out as "local.".
    std::string d = lower(domain.empty() ? std::string(kDnsSdLocalDomain) : domain);
    if (d.back() != '.') d += '.';
    return d;
}

std::string normalType(const std::string& type)
{
    // Here final dots are stripped, where domains gain one: "_Example._TCP." becomes
    // "_example._tcp".
    std::string t = lower(type);
    while (!t.empty() && t.back() == '.') t.pop_back();
    return t;
}

// Instance names are compared exactly, so "Box" and "box" are two services even when type and
// domain agree.
bool sameService(const ServiceKey& a, const ServiceKey& b)
{
    return a.name == b.name && normalType(a.type) == normalType(b.type) &&
           normalDomain(a.domain) == normalDomain(b.domain);
}

ServiceKey keyOf(const DnsSdAnnouncement& a) { return ServiceKey{a.name, a.type, a.domain}; }

// Call this only after mutex_ is released. The mutex is not recursive, and a callback that
// publishes or cancels would lock it again.
void run(const std::vector<std::function<void()>>& calls)
{
    for (const auto& call : calls) call();
}

}  // namespace

TxtRecord txtRecordWithStrings(const std::map<std::string, std::string>& values)
{
    TxtRecord txt;
    for (const auto& [key, value] : values) txt[key] = fnd::Data(value.begin(), value.end());
    return txt;
}

// The pointer leads into published_, so it is good only while mutex_ is held and that entry is not
// erased.
const DnsSdAnnouncement* InProcessDnsSd::findLocked(const ServiceKey& key) const
{
    for (const auto& [id, a] : published_)
        if (sameService(keyOf(a), key)) return &a;
    return nullptr;
}

// Returns 0 when nothing matches, which publish() uses directly as a condition.
InProcessDnsSd::PublicationId InProcessDnsSd::idOfLocked(const ServiceKey& key) const
{
    for (const auto& [id, a] : published_)
        if (sameService(keyOf(a), key)) return id;
    return 0;
}

// Turns one batch of announcements into found or removed calls. `only` limits them to a single
// browse; 0 addresses all of them.
void InProcessDnsSd::collectBrowseEvents(const std::vector<DnsSdAnnouncement>& batch, bool found, Calls& calls,
                                         Token only) const
{
    for (const auto& [token, browse] : browses_) {
        if (only != 0 && token != only) continue;
        std::vector<ServiceKey> matching;
        for (const auto& a : batch) {
            if (normalType(a.type) != normalType(browse.type)) continue;
            // An empty browse domain matches every domain. It has to be tested before
            // normalDomain(), which would turn it into "local.".
            if (!browse.domain.empty() && normalDomain(browse.domain) != normalDomain(a.domain)) continue;
            matching.push_back(keyOf(a));
        }
        auto event = found ? browse.events.found : browse.events.removed;
        if (!event) continue;
        for (size_t i = 0; i < matching.size(); ++i) {
            // Counted among the matches of this browse, not over the batch. If two of three
            // announcements match, the flags are true and then false.
            bool moreComing = i + 1 < matching.size();
            // The handler and key are copied into the call, so it does not depend on the browse
            // entry once the lock is released.
            calls.push_back([event, key = matching[i], moreComing] { event(key, moreComing); });
        }
    }
}

// Answers each waiting resolve whose service is published and allowed to resolve, and leaves the
// others waiting without a report.
void InProcessDnsSd::collectResolves(Calls& calls)
{
    for (auto it = resolves_.begin(); it != resolves_.end();) {
        const DnsSdAnnouncement* a = findLocked(it->second.key);
        if (!a || a->resolveMode == DnsSdAnnouncement::ResolveMode::Never) {
            ++it;
            continue;
        }
        ResolvedService result;
        result.hostName = a->hostName;
        result.port = a->port;
        // In a mode that is neither Never nor Addresses, the resolve succeeds with host and port
        // but an empty address list.
        if (a->resolveMode == DnsSdAnnouncement::ResolveMode::Addresses) result.addresses = a->addresses;
        calls.push_back([resolved = std::move(it->second.resolved), result] { resolved(result); });
        // Erasing the entry is what makes a resolve report once; its handler has already been
        // moved into the call.
        it = resolves_.erase(it);
    }
}

std::vector<DnsSdAnnouncement> InProcessDnsSd::removeLocked(const std::vector<PublicationId>& ids, Calls& calls)
{
    std::vector<DnsSdAnnouncement> removed;
    for (PublicationId id : ids) {
        auto it = published_.find(id);
        // Unknown ids are skipped, and so is an id listed twice, since the first pass has already
        // erased it.
        if (it == published_.end()) continue;
        removed.push_back(std::move(it->second));
        published_.erase(it);
    }
    // Reported as one batch after the loop, so that moreComing is right across all the removals.
    collectBrowseEvents(removed, false, calls);
    return removed;
}

InProcessDnsSd::PublicationId InProcessDnsSd::publish(const DnsSdAnnouncement& announcement)
{
    // One announcement yields exactly one id, so front() is valid.
    return publish(std::vector<DnsSdAnnouncement>{announcement}).front();
}

std::vector<InProcessDnsSd::PublicationId> InProcessDnsSd::publish(const std::vector<DnsSdAnnouncement>& announcements)
{
    Calls calls;
    std::vector<PublicationId> ids;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<PublicationId> replaced;
        for (const auto& a : announcements)
            if (PublicationId old = idOfLocked(keyOf(a))) replaced.push_back(old);
        // A service published again replaces the old entry. Removing it before the new one is
        // added makes browsers hear removed and then found. The old id stops working, and the
        // caller gets a new one.
        removeLocked(replaced, calls);
        for (const auto& a : announcements) {
            PublicationId id = nextToken_++;
            published_[id] = a;
            ids.push_back(id);
        }
        collectBrowseEvents(announcements, true, calls);
        // Only monitors whose service is in this batch are told; the others have seen no change.
        for (const auto& [token, monitor] : monitors_)
            if (const DnsSdAnnouncement* a = findLocked(monitor.key))
                for (const auto& n : announcements)
                    if (sameService(keyOf(n), monitor.key))
                        calls.push_back([updated = monitor.updated, txt = a->txt] { updated(txt); });
        // Runs after the new entries are in the table, so resolves that were waiting for these
        // services are answered now.
        collectResolves(calls);
    }
    run(calls);
    return ids;
}

void InProcessDnsSd::unpublish(PublicationId id) { unpublish(std::vector<PublicationId>{id}); }

void InProcessDnsSd::unpublish(const std::vector<PublicationId>& ids)
{
    Calls calls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        removeLocked(ids, calls);
    }
    run(calls);
}

bool InProcessDnsSd::updateTxt(PublicationId id, TxtRecord txt)
{
    Calls calls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = published_.find(id);
        if (it == published_.end()) return false;
        it->second.txt = std::move(txt);
        // Monitors are told even when the new record equals the old one.
        for (const auto& [token, monitor] : monitors_)
            if (sameService(keyOf(it->second), monitor.key))
                calls.push_back([updated = monitor.updated, txt = it->second.txt] { updated(txt); });
    }
    run(calls);
    return true;
}

bool InProcessDnsSd::setResolveMode(PublicationId id, DnsSdAnnouncement::ResolveMode mode)
{
    Calls calls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = published_.find(id);
        if (it == published_.end()) return false;
        it->second.resolveMode = mode;
        // Leaving Never answers the resolves that were held back. Going to Never affects only
        // those not yet answered.
        collectResolves(calls);
    }
    run(calls);
    return true;
}

// Hands out a copy, since a pointer into the table would not be protected once the lock is gone.
std::optional<DnsSdAnnouncement> InProcessDnsSd::announcement(PublicationId id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = published_.find(id);
    if (it == published_.end()) return std::nullopt;
    return it->second;
}

std::vector<DnsSdAnnouncement> InProcessDnsSd::announcements() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DnsSdAnnouncement> all;
    for (const auto& [id, a] : published_) all.push_back(a);
    return all;
}

size_t InProcessDnsSd::browseCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return browses_.size();
}

size_t InProcessDnsSd::monitorCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return monitors_.size();
}

// Counts resolves that are neither answered nor cancelled.
size_t InProcessDnsSd::pendingResolveCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return resolves_.size();
}

DnsSdBackend::Token InProcessDnsSd::browse(const std::string& type, const std::string& domain, BrowseEvents events)
{
    Calls calls;
    Token token;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        token = nextToken_++;
        browses_[token] = Browse{type, domain, std::move(events)};
        // Only this browse hears of what is already there.
        std::vector<DnsSdAnnouncement> present;
        for (const auto& [id, a] : published_) present.push_back(a);
        collectBrowseEvents(present, true, calls, token);
    }
    // Services already present are reported here, before the caller has received its token.
    run(calls);
    return token;
}

DnsSdBackend::Token InProcessDnsSd::monitorTxt(const ServiceKey& service, std::function<void(const TxtRecord&)> updated)
{
    Calls calls;
    Token token;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        token = nextToken_++;
        monitors_[token] = Monitor{service, updated};
        // If the service is not published yet, nothing is reported now; publish() tells the
        // monitor later.
        if (const DnsSdAnnouncement* a = findLocked(service))
            calls.push_back([updated, txt = a->txt] { updated(txt); });
    }
    run(calls);
    return token;
}

DnsSdBackend::Token InProcessDnsSd::resolve(const ServiceKey& service,
                                            std::function<void(const ResolvedService&)> resolved)
{
    Calls calls;
    Token token;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        token = nextToken_++;
        resolves_[token] = Resolve{service, std::move(resolved)};
        // The new entry is already in the table, so a service that is ready resolves within this
        // call. Its token is then spent, and cancelling it does nothing.
        collectResolves(calls);
    }
    run(calls);
    return token;
}

// Tokens come from one counter, so at most one of these erases finds something. Publications are
// not touched; they are withdrawn with unpublish().
void InProcessDnsSd::cancel(Token token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    browses_.erase(token);
    monitors_.erase(token);
    resolves_.erase(token);
}

}  // namespace net
