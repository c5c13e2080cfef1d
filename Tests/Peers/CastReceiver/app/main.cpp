// The local cast receiver as a program, for trying the client by hand:
//   vesparo-test-receiver [--address 127.0.0.1] [--port N] [--number N] [--name NAME] [--model MODEL]
//                         [--services-file PATH] [--identity DIR]
// With --identity it presents the certificate and key kept in DIR (certificate.pem, key.pem), made
// there on the first start, so that a sender that remembered it still accepts it after a restart.
// It listens on loopback only, prints where and as which device, announces itself through the
// system's DNS-SD daemon when one answers, else (with --services-file) writes its announcement to
// that file, which the program reads at start where no daemon answers; it plays loads on its virtual clock, moved on in real
// time (one step a second) so that a cast seems to play. Runs until SIGINT or SIGTERM.

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Network/DnsSdServicesFile.h"
#include "Tests/Peers/CastReceiver/CastReceiver.h"
#include "Tests/Peers/MediaServer/TlsIdentity.h"
#include "Tests/Peers/PeerProgram.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <pthread.h>
#include <signal.h>
#include <string>

int main(int argc, char** argv)
{
    peers::CastReceiverConfig config;
    std::string servicesFile;
    std::string identityDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value of " << arg << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--address") config.address = next();
        else if (arg == "--port") config.port = uint16_t(std::atoi(next().c_str()));
        else if (arg == "--number") config.number = std::atoi(next().c_str());
        else if (arg == "--name") config.friendlyName = next();
        else if (arg == "--model") config.modelName = next();
        else if (arg == "--services-file") servicesFile = next();
        else if (arg == "--identity") identityDir = next();
        else {
            std::cerr << "usage: " << argv[0]
                      << " [--address 127.0.0.1|::1] [--port N] [--number N] [--name NAME] [--model MODEL]\n";
            return 2;
        }
    }
    if (!peers::isLoopback(config.address)) {
        std::cerr << "the receiver listens on loopback addresses only\n";
        return 2;
    }
    const sigset_t signals = peers::blockStopSignals();
    return peers::serveReportingFailure([&] {
        peers::CastReceiver receiver(config);
        if (!identityDir.empty()) {
            peers::TlsIdentity::Options options;
            options.commonName = receiver.friendlyName();
            receiver.setIdentity(peers::TlsIdentity::keptIn(identityDir, options));
        }
        const net::DnsSdAnnouncement a = receiver.announcement();
        std::cout << "listening on " << config.address << ":" << receiver.port() << "\n"
                  << "instance: " << a.name << "\n"
                  << "device id: " << receiver.deviceId() << "\n"
                  << "friendly name: " << receiver.friendlyName() << "\n"
                  << "model: " << config.modelName << std::endl;
        std::shared_ptr<net::AvahiDnsSd> dnssd = peers::announceThroughDaemon(a);
        if (!servicesFile.empty()) {
            if (fnd::File::writeAtomically(servicesFile, net::writeDnsSdServicesFile({a}), 0600))
                std::cout << "listed in " << servicesFile << std::endl;
            else
                std::cout << "could not write " << servicesFile << std::endl;
        }
        // The virtual clock follows real time; what the receiver did goes to the output.
        size_t shownMessages = 0, shownEvents = 0;
        for (;;) {
            timespec wait{1, 0};
            int received = sigtimedwait(&signals, nullptr, &wait);
            if (received == SIGINT || received == SIGTERM) break;
            receiver.advance(1.0);
            auto messages = receiver.messages();
            for (; shownMessages < messages.size(); ++shownMessages) {
                const auto& m = messages[shownMessages];
                if (m.ns == peers::castns::kHeartbeat) continue;
                std::cout << (m.incoming ? "received " : "sent ") << (m.type.empty() ? "?" : m.type) << " on " << m.ns
                          << std::endl;
            }
            auto events = receiver.events();
            for (; shownEvents < events.size(); ++shownEvents) std::cout << events[shownEvents] << std::endl;
        }
        dnssd.reset();
        receiver.stop();
    });
}
