#pragma once
// A DNS-SD registry inside the process: services published here are found by the browsers,
// TXT monitors and resolutions of this process only. It is the default backend, and the
// local test peers announce themselves through it. Thread-safe; publishers may call from
// any thread.

#include "Platform/Network/DnsSd.h"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace net {

// A service as it is announced.
struct DnsSdAnnouncement {
    enum class ResolveMode {
        Addresses,    // resolves to the host name, port and addresses
        NoAddresses,  // resolves, but without any address
        Never,        // never answers (the resolver times out)
    };

    std::string name;
    std::string type;
    std::string domain = kDnsSdLocalDomain;
    std::string hostName;
    uint16_t port = 0;
    std::vector<ServiceAddress> addresses;
    TxtRecord txt;
    ResolveMode resolveMode = ResolveMode::Addresses;
};

// TXT helpers: a record of UTF-8 texts.
TxtRecord txtRecordWithStrings(const std::map<std::string, std::string>& values);

class InProcessDnsSd : public DnsSdBackend {
public:
    using PublicationId = uint64_t;  // never 0

    InProcessDnsSd() = default;

    // Announces a service; browsers of its type hear of it (more coming: no). A service with the
    // same name, type and domain is withdrawn first.
    PublicationId publish(const DnsSdAnnouncement& announcement);
    // Several services in one batch: each browser hears of them in this order, "more coming"
    // set on all but the last.
    std::vector<PublicationId> publish(const std::vector<DnsSdAnnouncement>& announcements);
    // Withdraws services (one batch, as above). Unknown ids are skipped.
    void unpublish(PublicationId id);
    void unpublish(const std::vector<PublicationId>& ids);
    // Replaces the TXT record; monitors hear of it.
    bool updateTxt(PublicationId id, TxtRecord txt);
    // Waiting resolutions of the service are answered when the new mode allows.
    bool setResolveMode(PublicationId id, DnsSdAnnouncement::ResolveMode mode);
    std::optional<DnsSdAnnouncement> announcement(PublicationId id) const;
    std::vector<DnsSdAnnouncement> announcements() const;

    // Counts of what the front ends hold open (tests check that nothing leaks).
    size_t browseCount() const;
    size_t monitorCount() const;
    size_t pendingResolveCount() const;

    Token browse(const std::string& type, const std::string& domain, BrowseEvents events) override;
    Token monitorTxt(const ServiceKey& service, std::function<void(const TxtRecord&)> updated) override;
    Token resolve(const ServiceKey& service, std::function<void(const ResolvedService&)> resolved) override;
    void cancel(Token token) override;

private:
    struct Browse {
        std::string type;
        std::string domain;
        BrowseEvents events;
    };
    struct Monitor {
        ServiceKey key;
        std::function<void(const TxtRecord&)> updated;
    };
    struct Resolve {
        ServiceKey key;
        std::function<void(const ResolvedService&)> resolved;
    };
    using Calls = std::vector<std::function<void()>>;

    // Under mutex_: the calls that announce a batch of services found or removed (to every
    // browse, or to `only`).
    void collectBrowseEvents(const std::vector<DnsSdAnnouncement>& batch, bool found, Calls& calls,
                             Token only = 0) const;
    void collectResolves(Calls& calls);
    const DnsSdAnnouncement* findLocked(const ServiceKey& key) const;
    PublicationId idOfLocked(const ServiceKey& key) const;
    std::vector<DnsSdAnnouncement> removeLocked(const std::vector<PublicationId>& ids, Calls& calls);

    mutable std::mutex mutex_;
    Token nextToken_ = 1;
    std::map<PublicationId, DnsSdAnnouncement> published_;
    std::map<Token, Browse> browses_;
    std::map<Token, Monitor> monitors_;
    std::map<Token, Resolve> resolves_;
};

}  // namespace net
