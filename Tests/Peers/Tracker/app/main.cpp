// The tracker peer as a program, for the demo (`make run`): it knows one media server by its PIN
// and tells a client where that server listens.
//
//   vesparo-test-tracker --server-pin PIN --server-id ID --certificate-hash HASH --port N
//                        (--remote-id ID | --remote-id-file FILE)
//
// The remote id must be the server's own (the media server keeps it in its identity folder, the
// file "remote-id"): a client decrypts the server's state with the remote id the server told it,
// so a tracker that encrypted with another one would answer with states nobody can read.
//
// It listens on loopback only (configuration host, HTTP and HTTPS on kernel-picked ports) and
// prints, one per line: "configuration url: ...", "http port: N", "https port: N" and
// "authority: FILE" (the certificate authority a client must trust for the HTTPS port; it lies
// under $TMPDIR). It stops on SIGINT or SIGTERM.

#include "Tests/Peers/Tracker/Tracker.h"
#include "Tests/Peers/Tracker/TrackerTls.h"
#include "Tests/Peers/PeerProgram.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

int usage(const char* program)
{
    std::cerr << "usage: " << program
              << " --server-pin PIN --server-id ID --certificate-hash HASH --port N"
                 " (--remote-id ID | --remote-id-file FILE)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    peers::TrackerServerRecord record;
    long port = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage(argv[0]);
        const std::string value = argv[++i];
        if (arg == "--server-pin") {
            record.serverPin = value;
        } else if (arg == "--server-id") {
            record.serverId = value;
        } else if (arg == "--certificate-hash") {
            record.certificateHash = value;
        } else if (arg == "--remote-id") {
            record.remoteId = value;
        } else if (arg == "--remote-id-file") {
            // The first line of a small file.
            std::ifstream in(value, std::ios::binary);
            std::string line;
            if (!in || !std::getline(in, line) || line.size() > 128) {
                std::cerr << "cannot read a remote id from " << value << "\n";
                return 2;
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            record.remoteId = line;
        } else if (arg == "--port") {
            char* end = nullptr;
            port = std::strtol(value.c_str(), &end, 10);
            if (!end || *end || port < 1 || port > 65535) return usage(argv[0]);
        } else {
            return usage(argv[0]);
        }
    }
    if (record.serverPin.empty() || record.serverId.empty() || record.certificateHash.empty() || port < 0)
        return usage(argv[0]);
    // Its first 16 bytes are the key of the encrypted state.
    if (record.remoteId.size() < 16) {
        std::cerr << "the remote id needs at least 16 characters\n";
        return 2;
    }
    record.addresses = {{"127.0.0.1", port, false}};
    record.addressesHash = "demo-" + std::to_string(port);

    // Wait for the stop signal synchronously; block it before any thread starts.
    const sigset_t signals = peers::blockStopSignals();

    return peers::serveReportingFailure([&] {
        peers::Tracker tracker;
        tracker.addServer(record);
        std::cout << "configuration url: " << tracker.configurationUrl() << "\n"
                  << "http port: " << tracker.httpPort() << "\n"
                  << "https port: " << tracker.httpsPort() << "\n"
                  << "authority: " << peers::TrackerTls::authorityFile() << std::endl;
        int received = 0;
        sigwait(&signals, &received);
        tracker.stop();
    });
}
