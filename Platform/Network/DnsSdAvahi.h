#pragma once
// DNS-SD through the system's daemon (Avahi), reached over D-Bus on the system bus (the
// environment's DBUS_SYSTEM_BUS_ADDRESS when set). Browsing, TXT monitoring and resolution as
// the backend interface asks, and publishing, so that programs started separately on one
// machine find each other. Callbacks come on the client's own thread.

#include "Platform/Network/DnsSd.h"
#include "Platform/Network/DnsSdInProcess.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace net {

class AvahiDnsSd : public DnsSdBackend, public std::enable_shared_from_this<AvahiDnsSd> {
public:
    // Connects to the daemon; null (and the reason in *error) when it does not answer.
    static std::shared_ptr<AvahiDnsSd> connect(std::string* error = nullptr);
    ~AvahiDnsSd() override;

    Token browse(const std::string& type, const std::string& domain, BrowseEvents events) override;
    Token monitorTxt(const ServiceKey& service, std::function<void(const TxtRecord&)> updated) override;
    Token resolve(const ServiceKey& service, std::function<void(const ResolvedService&)> resolved) override;
    // Also withdraws a publication.
    void cancel(Token token) override;

    // Announces a service (its name, type, domain, port and TXT record; the daemon's own host
    // name and addresses). 0 when the daemon refused it.
    Token publish(const DnsSdAnnouncement& announcement);

    AvahiDnsSd(const AvahiDnsSd&) = delete;
    AvahiDnsSd& operator=(const AvahiDnsSd&) = delete;

    struct State;

private:
    AvahiDnsSd();
    std::unique_ptr<State> state_;
};

// Installs the daemon's backend when the daemon answers; otherwise keeps the one in use.
// Returns whether the daemon is used.
bool useSystemDnsSdIfAvailable();

}  // namespace net
