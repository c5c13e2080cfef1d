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
#include "Platform/Network/DnsSdAvahi.h"
#include "Platform/Network/DnsSdServicesFile.h"
#include "Tests/Peers/CastReceiver/CastReceiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <pthread.h>
#include <signal.h>
#include <string>

namespace {

std::optional<std::string> readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The identity kept in `dir`, made there (the key private to the user) when missing.
peers::TlsIdentity keptIdentity(const std::string& dir, const std::string& name)
{
    const std::string certificate = dir + "/certificate.pem", key = dir + "/key.pem";
    auto certificateText = readText(certificate);
    auto keyText = readText(key);
    if (certificateText && keyText) return peers::TlsIdentity::fromPem(*certificateText, *keyText);
    ::mkdir(dir.c_str(), 0700);
    peers::TlsIdentity::Options options;
    options.commonName = name;
    peers::TlsIdentity identity = peers::TlsIdentity::generate(options);
    int fd = ::open(key.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + key);
    const std::string& pem = identity.privateKeyPem();
    bool written = ::write(fd, pem.data(), pem.size()) == ssize_t(pem.size());
    ::close(fd);
    std::ofstream out(certificate, std::ios::binary | std::ios::trunc);
    out << identity.certificatePem();
    if (!written || !out.flush()) throw std::runtime_error("cannot write the identity in " + dir);
    return identity;
}

}  // namespace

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
    if (config.address != "::1" && config.address.rfind("127.", 0) != 0) {
        std::cerr << "the receiver listens on loopback addresses only\n";
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        peers::CastReceiver receiver(config);
        if (!identityDir.empty()) receiver.setIdentity(keptIdentity(identityDir, receiver.friendlyName()));
        const net::DnsSdAnnouncement a = receiver.announcement();
        std::cout << "listening on " << config.address << ":" << receiver.port() << "\n"
                  << "instance: " << a.name << "\n"
                  << "device id: " << receiver.deviceId() << "\n"
                  << "friendly name: " << receiver.friendlyName() << "\n"
                  << "model: " << config.modelName << std::endl;
        std::string why;
        std::shared_ptr<net::AvahiDnsSd> dnssd = net::AvahiDnsSd::connect(&why);
        if (dnssd && dnssd->publish(a) != 0)
            std::cout << "announced through the DNS-SD daemon" << std::endl;
        else
            std::cout << "not announced: " << (dnssd ? std::string("the daemon refused the service") : why) << std::endl;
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
    } catch (const std::exception& e) {
        std::cerr << "cannot serve: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
