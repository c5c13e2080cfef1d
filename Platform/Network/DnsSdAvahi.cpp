/*
 * Backs browsing, TXT monitoring, resolving and publishing with the Avahi client library, whose
 * threaded poll runs an event loop on a thread of its own. connect() builds the poll, the client
 * and the thread in that order. After that each request takes the poll's lock, adds an entry to a
 * map in State and starts an Avahi object whose callback gets a raw pointer to that entry.
 * Callbacks already run under the lock, so a thread-local flag keeps State::Lock from taking it
 * again when user code calls back in. cancel() frees the Avahi object before the entry, which
 * keeps that raw pointer valid.
 */
#include "Platform/Network/DnsSdAvahi.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <atomic>
#include <cctype>
#include <optional>
#include <tuple>

namespace net {

namespace {

// Set while our code runs inside a callback on the client's thread, which already holds the
// client's lock.
thread_local bool tInCallback = false;

// Wraps the body of a callback so that the flag is cleared on every return path. The destructor
// sets false and does not restore an earlier value, so two scopes must not be nested on one
// thread.
struct CallbackScope {
    CallbackScope() { tInCallback = true; }
    ~CallbackScope() { tInCallback = false; }
};

// Brings names from Avahi into the form used by ServiceKey and ResolvedService: "local" becomes
// "local.", and "local." stays as it is. Null and empty both give "local.", which also keeps
// back() off an empty string.
std::string withTrailingDot(const char* domain)
{
    std::string d = domain ? domain : "";
    if (d.empty()) d = "local";
    if (d.back() != '.') d.push_back('.');
    return d;
}

// The opposite direction, for names handed to Avahi. It removes one dot at most and leaves an
// empty string empty.
std::string withoutTrailingDot(const std::string& domain)
{
    if (!domain.empty() && domain.back() == '.') return domain.substr(0, domain.size() - 1);
    return domain;
}

// TXT wire format: length-prefixed strings "key=value".
TxtRecord parseTxt(const uint8_t* data, size_t size)
{
    // The bytes 3 'a' '=' 'b' 1 'x' give two entries: "a" with the value "b", and "x" with an
    // empty value.
    TxtRecord out;
    size_t at = 0;
    while (at < size) {
        size_t len = data[at++];
        // A length that runs past the end stops the parse; entries read before it are kept.
        if (at + len > size) break;
        std::string entry(reinterpret_cast<const char*>(data + at), len);
        at += len;
        if (entry.empty()) continue;
        size_t eq = entry.find('=');
        // Without "=", eq is npos and substr takes the whole entry as the key.
        std::string key = entry.substr(0, eq);
        // Entries such as "=x" have no key and are dropped. When a key comes twice, the first one
        // wins.
        if (key.empty() || out.count(key)) continue;
        fnd::Data value;
        if (eq != std::string::npos) value.assign(entry.begin() + long(eq) + 1, entry.end());
        out[key] = std::move(value);
    }
    return out;
}

}  // namespace

// Everything the client's thread and the callers share. After connect() the maps are read and
// changed only with the poll's lock held, either through Lock or by being inside a callback.
struct AvahiDnsSd::State {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    std::atomic<Token> next{1};

    struct Browse {
        AvahiServiceBrowser* browser = nullptr;
        BrowseEvents events;
        std::map<std::tuple<std::string, std::string, std::string>, int> seen;  // one per interface and protocol
    };
    struct Monitor {
        AvahiRecordBrowser* browser = nullptr;
        std::function<void(const TxtRecord&)> updated;
        // Empty until the first record arrives, so a first record without any keys still counts as
        // a change and is reported.
        std::optional<TxtRecord> last;
    };
    struct Resolve {
        AvahiServiceResolver* resolver = nullptr;
        std::function<void(const ResolvedService&)> resolved;
        ServiceKey key;
        // Set at the first answer. The resolver lives on until cancel() and may report again, but
        // `resolved` must be called only once.
        bool done = false;
    };
    struct Publication {
        AvahiEntryGroup* group = nullptr;
    };
    // Every entry is reached by its token from the callbacks (the token is their user data).
    std::map<Token, std::unique_ptr<Browse>> browses;
    std::map<Token, std::unique_ptr<Monitor>> monitors;
    std::map<Token, std::unique_ptr<Resolve>> resolves;
    std::map<Token, std::unique_ptr<Publication>> publications;

    // A new entry in `entries` under the next token.
    template <class Entry>
    std::pair<Token, Entry*> add(std::map<Token, std::unique_ptr<Entry>>& entries)
    {
        // One counter serves all four maps, so a token is found in at most one of them and
        // cancel() needs no hint of its kind. It starts at 1, which leaves 0 free to mean failure
        // in publish().
        const Token token = next++;
        auto& slot = entries[token];
        slot = std::make_unique<Entry>();
        // The entry is held by unique_ptr, so this address stays the same while the map grows or
        // shrinks. Avahi keeps it as user data until the entry is cancelled.
        return {token, slot.get()};
    }

    // Holds the client's lock unless the caller is a callback on the client's thread.
    struct Lock {
        State& s;
        bool held;
        // `held` is fixed at construction so that the destructor undoes exactly what was done
        // here. The poll's lock must not be taken from its own thread, where the callbacks run.
        explicit Lock(State& state) : s(state), held(!tInCallback)
        {
            if (held) avahi_threaded_poll_lock(s.poll);
        }
        ~Lock()
        {
            if (held) avahi_threaded_poll_unlock(s.poll);
        }
    };
};

namespace {

struct CallbackData {
    AvahiDnsSd::State* state;
    DnsSdBackend::Token token;
};

}  // namespace

AvahiDnsSd::AvahiDnsSd() : state_(std::make_unique<State>()) {}

// Also cleans up after a connect() that failed halfway, hence the checks for a missing poll or
// client. The thread is stopped first so that no callback runs while the client is freed, and the
// poll goes last because the client is attached to it.
AvahiDnsSd::~AvahiDnsSd()
{
    if (!state_->poll) return;
    avahi_threaded_poll_stop(state_->poll);
    // Freeing the client frees every browser, resolver and entry group it made.
    if (state_->client) avahi_client_free(state_->client);
    avahi_threaded_poll_free(state_->poll);
}

std::shared_ptr<AvahiDnsSd> AvahiDnsSd::connect(std::string* error)
{
    // The constructor is private, so make_shared cannot be used. From here on an early return
    // releases whatever exists so far through the destructor.
    std::shared_ptr<AvahiDnsSd> backend(new AvahiDnsSd);
    State& s = *backend->state_;
    s.poll = avahi_threaded_poll_new();
    if (!s.poll) {
        if (error) *error = "cannot make the client's event loop";
        return nullptr;
    }
    int code = 0;
    // Made before the thread starts, so no lock is needed yet. With no flags set, the call fails
    // when the daemon is not running instead of waiting for it to appear.
    s.client = avahi_client_new(avahi_threaded_poll_get(s.poll), AvahiClientFlags(0), nullptr, nullptr, &code);
    if (!s.client) {
        if (error) *error = avahi_strerror(code);
        return nullptr;
    }
    if (avahi_threaded_poll_start(s.poll) < 0) {
        if (error) *error = "cannot start the client's thread";
        return nullptr;
    }
    return backend;
}

DnsSdBackend::Token AvahiDnsSd::browse(const std::string& type, const std::string& domain, BrowseEvents events)
{
    State& s = *state_;
    // Held until the browser exists, so the client's thread cannot run the callback on an entry
    // that is still being filled in.
    State::Lock lock(s);
    auto [token, raw] = s.add(s.browses);
    raw->events = std::move(events);
    auto callback = [](AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char* name,
                       const char* type, const char* domain, AvahiLookupResultFlags, void* user) {
        CallbackScope scope;
        auto* b = static_cast<State::Browse*>(user);
        // Events that are not about one service, such as the end of the cached results or a
        // failure, carry no name and end here.
        if (!name || !type) return;
        ServiceKey key{name, type, withTrailingDot(domain)};
        auto id = std::make_tuple(key.name, key.type, key.domain);
        if (event == AVAHI_BROWSER_NEW) {
            // Avahi reports a service once for each interface and protocol. Seen over IPv4 and
            // IPv6 on two interfaces, it counts up to 4, yet `found` is called only on the step
            // from 0 to 1. moreComing is always false, as each event is passed on by itself.
            if (b->seen[id]++ == 0 && b->events.found) b->events.found(key, false);
        } else if (event == AVAHI_BROWSER_REMOVE) {
            auto it = b->seen.find(id);
            if (it == b->seen.end()) return;
            // The counterpart: `removed` is called when the last sighting goes. With a count of 4,
            // the first three removals are silent.
            if (--it->second == 0) {
                b->seen.erase(it);
                if (b->events.removed) b->events.removed(key, false);
            }
        }
    };
    // Asks on all interfaces and both protocols; a null domain selects Avahi's default. If this
    // fails, browser stays null and the token is still returned: the browse then reports nothing,
    // and cancel() checks for null.
    raw->browser = avahi_service_browser_new(s.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(),
                                             domain.empty() ? nullptr : withoutTrailingDot(domain).c_str(),
                                             AvahiLookupFlags(0), callback, raw);
    return token;
}

DnsSdBackend::Token AvahiDnsSd::monitorTxt(const ServiceKey& service, std::function<void(const TxtRecord&)> updated)
{
    State& s = *state_;
    State::Lock lock(s);
    auto [token, raw] = s.add(s.monitors);
    raw->updated = std::move(updated);
    char full[AVAHI_DOMAIN_NAME_MAX];
    // Builds the full, escaped record name from the three parts. If they do not fit or are not
    // valid, the token is returned with no browser behind it, so the monitor stays silent but can
    // be cancelled as usual.
    if (avahi_service_name_join(full, sizeof full, service.name.c_str(), service.type.c_str(),
                                withoutTrailingDot(service.domain.empty() ? kDnsSdLocalDomain : service.domain).c_str()) < 0)
        return token;
    auto callback = [](AvahiRecordBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char*, uint16_t,
                       uint16_t, const void* rdata, size_t size, AvahiLookupResultFlags, void* user) {
        CallbackScope scope;
        auto* m = static_cast<State::Monitor*>(user);
        // Removals are ignored, so the last known record stays in place when the service
        // disappears.
        if (event != AVAHI_BROWSER_NEW || !rdata) return;
        TxtRecord txt = parseTxt(static_cast<const uint8_t*>(rdata), size);
        // The same record arrives once per interface and protocol; only a record that differs from
        // the last one is passed on.
        if (m->last && *m->last == txt) return;
        m->last = txt;
        if (m->updated) m->updated(txt);
    };
    raw->browser = avahi_record_browser_new(s.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, full, AVAHI_DNS_CLASS_IN,
                                            AVAHI_DNS_TYPE_TXT, AvahiLookupFlags(0), callback, raw);
    return token;
}

DnsSdBackend::Token AvahiDnsSd::resolve(const ServiceKey& service,
                                        std::function<void(const ResolvedService&)> resolved)
{
    State& s = *state_;
    State::Lock lock(s);
    auto [token, raw] = s.add(s.resolves);
    raw->resolved = std::move(resolved);
    raw->key = service;
    auto callback = [](AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                       const char*, const char*, const char* host, const AvahiAddress* address, uint16_t port,
                       AvahiStringList*, AvahiLookupResultFlags, void* user) {
        CallbackScope scope;
        auto* r = static_cast<State::Resolve*>(user);
        // A failure is silence: the front end owns the time-out.
        if (event != AVAHI_RESOLVER_FOUND || r->done) return;
        r->done = true;
        ResolvedService result;
        result.hostName = withTrailingDot(host);
        result.port = port;
        // One event carries one address at most, so the result holds either a single address or
        // none.
        if (address) {
            char text[AVAHI_ADDRESS_STR_MAX];
            avahi_address_snprint(text, sizeof text, address);
            result.addresses.push_back(ServiceAddress{
                address->proto == AVAHI_PROTO_INET6 ? ServiceAddress::Family::IPv6 : ServiceAddress::Family::IPv4, text});
        }
        if (r->resolved) r->resolved(result);
    };
    raw->resolver = avahi_service_resolver_new(
        s.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, service.name.c_str(), service.type.c_str(),
        withoutTrailingDot(service.domain.empty() ? kDnsSdLocalDomain : service.domain).c_str(), AVAHI_PROTO_UNSPEC,
        AvahiLookupFlags(0), callback, raw);
    return token;
}

DnsSdBackend::Token AvahiDnsSd::publish(const DnsSdAnnouncement& a)
{
    State& s = *state_;
    State::Lock lock(s);
    AvahiEntryGroup* group = avahi_entry_group_new(s.client, [](AvahiEntryGroup*, AvahiEntryGroupState, void*) {}, nullptr);
    // No entry has been added yet, so 0 can be returned without any clean-up.
    if (!group) return 0;
    AvahiStringList* txt = nullptr;
    // Each call returns the new head of the list, which must replace the old one. Values are
    // passed with their length, so they may contain zero bytes.
    for (const auto& [key, value] : a.txt)
        txt = avahi_string_list_add_pair_arbitrary(txt, key.c_str(), value.data(), value.size());
    std::string domain = withoutTrailingDot(a.domain.empty() ? kDnsSdLocalDomain : a.domain);
    // With addresses of its own (a server on loopback), the service gets a host name of its own
    // that stands for exactly those addresses; otherwise it is the daemon's host.
    std::string host;
    int rc = 0;
    if (!a.addresses.empty()) {
        // Letters and digits are lowered and every other byte becomes "-": "My Box" in "local."
        // gives the host "dnssd-my-box.local". Cutting at 40 characters keeps the first label at
        // 46 or fewer, below the DNS limit of 63.
        for (char c : a.name) host.push_back(std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '-');
        host = "dnssd-" + host.substr(0, 40) + "." + domain;
        for (const ServiceAddress& address : a.addresses) {
            AvahiAddress parsed;
            if (!avahi_address_parse(address.address.c_str(), AVAHI_PROTO_UNSPEC, &parsed)) continue;
            rc = avahi_entry_group_add_address(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AVAHI_PUBLISH_NO_REVERSE,
                                               host.c_str(), &parsed);
            if (rc < 0) break;
        }
    }
    // rc is still 0 when there were no addresses to add. A negative rc from the loop skips this
    // step and falls through to the shared failure branch below.
    if (rc >= 0)
        rc = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                  a.name.c_str(), a.type.c_str(), domain.c_str(),
                                                  host.empty() ? nullptr : host.c_str(), a.port, txt);
    // Freed before the result is checked, so success and failure both release the list.
    avahi_string_list_free(txt);
    if (rc < 0 || avahi_entry_group_commit(group) < 0) {
        avahi_entry_group_free(group);
        return 0;
    }
    // The entry is added only after the commit succeeded, so a refused publication leaves nothing
    // behind in the map.
    auto [token, publication] = s.add(s.publications);
    publication->group = group;
    return token;
}

void AvahiDnsSd::cancel(Token token)
{
    State& s = *state_;
    // With the lock held no callback is running on the client's thread, so the Avahi object and
    // its entry can go together. A token that is in none of the maps is ignored.
    State::Lock lock(s);
    if (auto it = s.browses.find(token); it != s.browses.end()) {
        if (it->second->browser) avahi_service_browser_free(it->second->browser);
        s.browses.erase(it);
    } else if (auto it = s.monitors.find(token); it != s.monitors.end()) {
        if (it->second->browser) avahi_record_browser_free(it->second->browser);
        s.monitors.erase(it);
    } else if (auto it = s.resolves.find(token); it != s.resolves.end()) {
        if (it->second->resolver) avahi_service_resolver_free(it->second->resolver);
        s.resolves.erase(it);
    } else if (auto it = s.publications.find(token); it != s.publications.end()) {
        if (it->second->group) avahi_entry_group_free(it->second->group);
        s.publications.erase(it);
    }
}

bool useSystemDnsSdIfAvailable()
{
    // The reason for a failed connection is dropped here; a caller that needs it uses connect()
    // directly.
    auto backend = AvahiDnsSd::connect();
    if (!backend) return false;
    DnsSd::setBackend(backend);
    return true;
}

}  // namespace net
