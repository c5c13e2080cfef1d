#pragma once
// What the peers' standalone programs share: the stop signals waited for, the loopback check of an
// address to listen on, the announcement through the system's DNS-SD daemon, and a failure to serve
// reported on the error output.

#include "Platform/Network/DnsSdAvahi.h"

#include <Poco/Exception.h>

#include <signal.h>

#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

namespace peers {

// SIGINT and SIGTERM blocked in this thread (and the threads it starts from now on), for sigwait or
// sigtimedwait: call before any thread starts.
inline sigset_t blockStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

inline bool isLoopback(const std::string& address) { return address == "::1" || address.rfind("127.", 0) == 0; }

// Publishes the announcement through the system's DNS-SD daemon when one answers, saying on the
// output whether it did; the announcement lasts as long as the connection returned (or none).
inline std::shared_ptr<net::AvahiDnsSd> announceThroughDaemon(const net::DnsSdAnnouncement& announcement)
{
    std::string why;
    std::shared_ptr<net::AvahiDnsSd> dnssd = net::AvahiDnsSd::connect(&why);
    if (dnssd && dnssd->publish(announcement) != 0)
        std::cout << "announced through the DNS-SD daemon" << std::endl;
    else
        std::cout << "not announced: " << (dnssd ? std::string("the daemon refused the service") : why) << std::endl;
    return dnssd;
}

// Runs `serve`; an exception it ends with is said on the error output. The program's exit code.
inline int serveReportingFailure(const std::function<void()>& serve)
{
    try {
        serve();
    } catch (const Poco::Exception& e) {
        std::cerr << "cannot serve: " << e.displayText() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "cannot serve: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace peers
