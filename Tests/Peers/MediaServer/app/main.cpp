// The local test media server as a program, for trying the client by hand:
//   vesparo-test-server --library DIR --port N [--address A] [--server-id ID] [--name NAME]
//                       [--password P] [--identity DIR] [--demo-conversions N] [--download-rate N]
//                       [--encrypt-playbacks] [--playback-idle-seconds N] [--conversion-seconds N]
//                       [--landing-page FILE] [--fail-method METHOD]... [--hold-segment N]
//                       [--hold-file-at BYTES]
// With --landing-page it serves the file's markup as the landing page (a page that tries the web
// view: a very long one, a huge box) instead of its short greeting.
// It calls itself by an id of its own ("SRV-" and twelve hexadecimal digits, or --server-id's), never
// by another server's: with --identity the id is kept there ("server-id"), made on the first start,
// and without it a new one each start.
// With --identity it presents the certificate and key kept in DIR (certificate.pem, key.pem) and
// the remote id kept there ("remote-id"), made there on the first start, so that a client's pin
// and a tracker's knowledge of the server outlast a restart; and it keeps its conversion queue
// there ("conversions.json"), so that a restart forgets no conversion a client waits for. Without
// it, a new certificate at every start and nothing kept. It plays its library: "mapItem" streams a file as it is, and
// "initPlayback" a file's encrypted HLS from the library's "HLS" folder. "/itemDownload" serves
// the library's files to the clients that queue them ("updateDownloadQueue"), and a conversion of
// one ("initConversion") a copy of it once the queue has reached and finished it (the queue moves
// on its own, a file every --conversion-seconds, 20 by default; a queued id that names nothing
// the server has is refused with 404 "File Not Found", so that a client stops waiting for it); with
// --download-rate N at most N bytes a second, so that a download can be watched. It listens on
// loopback only, prints where and with which pin, announces itself through the system's DNS-SD
// daemon when one answers, and runs until SIGINT or SIGTERM. Over TLS, "/presence" answers the
// endless chunked stream of one-space heartbeats (one at once, then one every 10 s) that tells a
// client the server is there.
// With --demo-conversions it queues N demonstration conversions and moves them on its own clock
// (a file every 30 s), queueing them again once all are done, so the client shows a live queue.
// Its message session renders scrubbing previews from the library's generated preview frames.
// Files are described as they are (read with libavformat when a client first asks for their details) and
// played converted to HLS on demand by the ffmpeg tool (a prepared cut in the library's "HLS/<name>" folder
// is played as it is); a conversion nobody fetched from for --playback-idle-seconds (60) stops, and after
// SIGUSR1 one nobody fetched from for a second (a test whose client has gone sees its conversions end at
// once, without a short idle time that a slow client's start could outlast).
// It prints the method of every JSON call it answers ("call: mapItem") and every stream request
// it answers from a file ("fetch: GET /hls/pb1/seg000.ts encrypted"), and every download it starts
// to send ("download: <id> 206 from 8986381 (Range: bytes=8986381-)").
// With --fail-method it answers every call of that JSON method with an error (-1, "Internal error"), as a
// server that runs into trouble with it does (given again for more methods).
// With --hold-segment N the segment N of every HLS playback is sent half and then held until the server
// stops, so that a client's player runs dry there and waits for data (the picture while it buffers).
// With --hold-file-at BYTES every direct stream of a file is sent up to that byte and then held the
// same way (a file played as it is). SIGUSR2 lets both holds go: the held direct streams go on with
// their bytes, a held segment is broken off (a client asks for it again and gets it whole).
// With --encrypt-playbacks every playback is encrypted, also for a client that counts as local
// (on loopback it would not ask for it), as a server reached from outside encrypts them.

#include "Tests/Peers/MediaServer/Diagnostics.h"
#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Peers/MediaServer/PlaybackMethods.h"
#include "Tests/Peers/MediaServer/Presence.h"
#include "Tests/Peers/MediaServer/ScrubbingPreviews.h"
#include "Tests/Peers/MediaServer/SharedData.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/Tethra.h"
#include "Tests/Peers/MediaServer/TlsIdentity.h"
#include "Tests/Peers/PeerProgram.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <vector>

namespace {

int usage(const char* program)
{
    std::cerr << "usage: " << program
              << " --library DIR --port N [--address 127.0.0.1|::1] [--server-id ID] [--name NAME]"
                 " [--password PASSWORD] [--identity DIR] [--demo-conversions N] [--download-rate BYTES]"
                 " [--encrypt-playbacks] [--playback-idle-seconds N] [--conversion-seconds N]"
                 " [--landing-page FILE] [--fail-method METHOD]... [--hold-segment N] [--hold-file-at BYTES]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    peers::MediaServerConfig config;
    std::optional<std::string> password;
    std::optional<std::string> identityDir;
    bool haveServerId = false;
    bool havePort = false;
    int demoConversions = 0;
    long long downloadRate = 0;
    bool encryptPlaybacks = false;
    double idleSeconds = 60;
    double conversionSeconds = 20;
    std::optional<std::string> landingPage;
    std::vector<std::string> failingMethods;
    int heldSegment = -1;
    long long heldFileByte = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--encrypt-playbacks") {
            encryptPlaybacks = true;
            continue;
        }
        if (i + 1 >= argc) return usage(argv[0]);
        const std::string value = argv[++i];
        if (arg == "--library") {
            config.libraryDir = value;
        } else if (arg == "--port") {
            char* end = nullptr;
            long port = std::strtol(value.c_str(), &end, 10);
            if (!end || *end || port < 0 || port > 65535) return usage(argv[0]);
            config.port = uint16_t(port);
            havePort = true;
        } else if (arg == "--address") {
            if (!peers::isLoopback(value)) {
                std::cerr << "only loopback addresses are served\n";
                return 2;
            }
            config.addresses = {value};
        } else if (arg == "--server-id") {
            config.info.id = value;
            haveServerId = true;
        } else if (arg == "--name") {
            config.info.name = value;
        } else if (arg == "--password") {
            password = value;
        } else if (arg == "--identity") {
            identityDir = value;
        } else if (arg == "--demo-conversions") {
            char* end = nullptr;
            long count = std::strtol(value.c_str(), &end, 10);
            if (!end || *end || count < 0 || count > 50) return usage(argv[0]);
            demoConversions = int(count);
        } else if (arg == "--playback-idle-seconds") {
            char* end = nullptr;
            idleSeconds = std::strtod(value.c_str(), &end);
            if (!end || *end || !(idleSeconds >= 0.1 && idleSeconds <= 86400)) return usage(argv[0]);
        } else if (arg == "--conversion-seconds") {
            char* end = nullptr;
            conversionSeconds = std::strtod(value.c_str(), &end);
            if (!end || *end || !(conversionSeconds >= 0.5 && conversionSeconds <= 86400)) return usage(argv[0]);
        } else if (arg == "--landing-page") {
            std::ifstream file(value, std::ios::binary);
            if (!file) return usage(argv[0]);
            landingPage = std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        } else if (arg == "--fail-method") {
            if (value.empty() || value.size() > 64) return usage(argv[0]);
            failingMethods.push_back(value);
        } else if (arg == "--hold-segment") {
            char* end = nullptr;
            long index = std::strtol(value.c_str(), &end, 10);
            if (!end || *end || index < 0 || index > 100000) return usage(argv[0]);
            heldSegment = int(index);
        } else if (arg == "--hold-file-at") {
            char* end = nullptr;
            heldFileByte = std::strtoll(value.c_str(), &end, 10);
            if (!end || *end || heldFileByte < 1 || heldFileByte > (1ll << 40)) return usage(argv[0]);
        } else if (arg == "--download-rate") {
            char* end = nullptr;
            downloadRate = std::strtoll(value.c_str(), &end, 10);
            if (!end || *end || downloadRate < 1 || downloadRate > (1ll << 40)) return usage(argv[0]);
        } else {
            return usage(argv[0]);
        }
    }
    if (config.libraryDir.empty() || !havePort) return usage(argv[0]);

    // Wait for the stop signal synchronously; block it before any thread starts.
    sigset_t signals = peers::blockStopSignals();
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    return peers::serveReportingFailure([&] {
        // The remote id is part of the kept identity: a tracker given the same one answers states
        // this server's clients can read.
        if (identityDir) config.info.remoteId = peers::keptRemoteId(*identityDir);
        // Records of a server found by DNS-SD or added by PIN are named by its id: two servers by one
        // id would take each other's records.
        if (!haveServerId) config.info.id = identityDir ? peers::keptServerId(*identityDir) : peers::newServerId();
        peers::MediaServer server(config);
        for (const auto& method : failingMethods)
            server.setMethodMode(method, peers::JsonAnswer::error(-1, std::string("Internal error")));
        if (identityDir) server.setIdentity(peers::TlsIdentity::keptIn(*identityDir));
        server.setPassword(password);
        // Downloads first: the library installed next takes "loadItems" over.
        peers::ItemDownloads downloads(server);
        downloads.setRefusesUnknownItems(true);
        auto library = std::make_shared<peers::Library>(config.libraryDir);
        peers::installLibraryMethods(server, library);
        // Downloads of the library's files, and of conversions made from them.
        peers::serveLibraryFiles(downloads, library);
        if (downloadRate > 0) downloads.setMode(peers::DownloadMode::rateLimit(downloadRate));
        peers::ManagerStateControl managerState(server);
        // The presence stream: a client reads the server as present while a heartbeat comes every 10 s.
        peers::PresenceControl presence(server);
        // Playback: files direct through mapped ids, and each playable file's HLS.
        peers::Conversions conversions(server, managerState, downloads);
        auto streams = std::make_shared<peers::MediaStreams>(server, config.libraryDir);
        peers::PlaybackMethods playback(server, streams, "HLS/Clip A", conversions);
        playback.setLibrary(library);
        playback.setAlwaysEncrypt(encryptPlaybacks);
        if (identityDir) {
            std::string problem;
            if (!conversions.keepIn(*identityDir + "/conversions.json", problem))
                std::cerr << "conversions: " << problem << "; starting with an empty queue" << std::endl;
            playback.adoptKeptConversions();
        }
        // The users' shared data, announced through the manager state.
        auto sharedData = std::make_shared<peers::SharedData>();
        sharedData->setPublisher([&managerState](const Json::Value& changed) { return managerState.publish(changed); });
        peers::installSharedDataMethods(server, sharedData);
        // The WebSocket message session, with a heartbeat every 10 s.
        peers::TethraControl tethra(server);
        tethra.setOptions(peers::TethraControl::Options{.pingInterval = 10});
        // Scrubbing previews from the library's generated preview frames; a transcoding id must name an
        // open playback.
        auto previews = peers::ScrubbingPreviewControl::install(tethra, library);
        previews->setPlaybackCheck([&playback](const std::string& id) {
            const auto open = playback.openPlaybacks();
            return std::find(open.begin(), open.end(), id) != open.end();
        });
        // Every preview message on the output, for the end-to-end runs that read it.
        previews->setLog([](const std::string& line) {
            static std::mutex mutex;
            std::lock_guard<std::mutex> lock(mutex);
            std::cout << "scrubbing preview " << line << std::endl;
        });
        // The plain-HTTP diagnostics: the speed test's "/benchmark", "/styleSheet", "/test-data", and the
        // landing page "/landing/landing1" that the program shows before a server is chosen.
        peers::Diagnostics diagnostics(server);
        if (landingPage) diagnostics.setLandingPage(*landingPage);
        // Every call it answers, one line each ("call: initPlayback"), so that a run can be followed.
        std::mutex printing;
        server.setCallObserver([&printing](const std::string& method) {
            std::lock_guard<std::mutex> lock(printing);
            std::cout << "call: " << method << std::endl;
        });
        downloads.setObserver([&printing](const std::string& line) {
            std::lock_guard<std::mutex> lock(printing);
            std::cout << "download: " << line << std::endl;
        });
        streams->setFetchObserver([&printing](const std::string& line) {
            std::lock_guard<std::mutex> lock(printing);
            std::cout << "fetch: " << line << std::endl;
        });
        streams->converter()->setIdleSeconds(idleSeconds);
        streams->converter()->setLog([&printing](const std::string& line) {
            std::lock_guard<std::mutex> lock(printing);
            std::cout << line << std::endl;
        });
        server.start();
        // The hold closes its gate, which a start opens again: set once the server runs.
        if (heldSegment >= 0) streams->setSegmentHold(heldSegment);
        if (heldFileByte > 0) streams->setDirectStallAt(heldFileByte);
        // The queue moves in every mode, a file every conversionSeconds (in ticks of at most half a
        // second); the demonstration adds a set of its own.
        const int ticksPerFile = std::max(1, int(conversionSeconds / 0.5 + 0.5));
        const double tick = conversionSeconds / ticksPerFile;
        if (demoConversions > 0) conversions.startDemonstration(demoConversions, tick, ticksPerFile);
        else conversions.startWorking(tick, ticksPerFile);
        std::cout << "listening on " << config.addresses.front() << ":" << server.port() << "\n"
                  << "server id: " << server.serverId() << "\n"
                  << "certificate pin: " << server.pin() << std::endl;
        // Announced through the system's DNS-SD daemon when one answers, so that a client
        // started apart on this machine finds the server (on its loopback address).
        std::shared_ptr<net::AvahiDnsSd> dnssd = peers::announceThroughDaemon(server.announcement());
        int received = 0;
        while (sigwait(&signals, &received) == 0 && (received == SIGUSR1 || received == SIGUSR2)) {
            if (received == SIGUSR1) {
                streams->converter()->setIdleSeconds(1);
                continue;
            }
            streams->setSegmentHold(-1);
            server.gate("segment").release();
            streams->setDirectStallAt(-1);
            server.gate(peers::MediaStreams::kStallGate).release();
        }
        dnssd.reset();
        server.stop();
        // No conversion outlives the server (nor writes to the output once it ends).
        streams->converter()->setLog(nullptr);
        streams->converter()->stopAll();
    });
}
