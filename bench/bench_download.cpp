// A ranged download of a 256 MiB file from the local media server over loopback into a file:
// the file download on the main loop against libcurl fetching the same range from the same
// server into a file.
// A 256 MiB download of the media server's "/itemDownload" over loopback HTTPS through the
// background transfer service into its partial file, against libcurl fetching the same item from
// the same server into a file; once at the loopback's pace and once from a server paced at a
// gigabit network's rate.

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DownloadSession.h"
#include "Source/connection/OVFileDownload.h"
#include "Tests/Peers/MediaServer/Diagnostics.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "bench/BenchHome.h"
#include "bench/BenchCurl.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t kFileSize = 256ll * 1024 * 1024;

struct Fixture {
    peers::MediaServer server;
    peers::Diagnostics diagnostics{server};
    std::string url;
    std::string destination;

    Fixture()
    {
        const std::string& root = bench_support::home().path;
        const std::string source = root + "/source.bin";
        std::vector<char> block(1024 * 1024);
        std::mt19937 gen(3);
        for (char& c : block) c = char(gen());
        std::ofstream out(source, std::ios::binary);
        for (int64_t written = 0; written < kFileSize; written += int64_t(block.size()))
            out.write(block.data(), std::streamsize(block.size()));
        out.close();
        diagnostics.addStaticFile("big.bin", source);
        server.start();
        url = "http://127.0.0.1:" + std::to_string(server.port()) + "/static/big.bin";
        destination = root + "/download.bin";
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

struct Done : OVFileDownloadDelegate {
    bool ended = false;
    int64_t size = -1;
    void ovFileDownloadDidFinishWithSize(OVFileDownload&, int64_t s) override { ended = true, size = s; }
    void ovFileDownloadDidFailWithError(OVFileDownload&, const fnd::ErrorPtr&) override { ended = true; }
    void ovFileDownloadNotFound(OVFileDownload&) override { ended = true; }
};

void BM_RangedDownload(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        std::remove(f.destination.c_str());
        auto delegate = std::make_shared<Done>();
        auto download = OVFileDownload::withURL(f.url, f.destination, delegate, 0, -1);
        download->start();
        fnd::RunLoop::main().runUntil([&] { return delegate->ended; }, 120);
        if (delegate->size != kFileSize) state.SkipWithError("download incomplete");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

size_t writeToFile(char* data, size_t size, size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// The reference's writes: curl hands its pieces (some 16 KiB each) to the write callback, and a stream
// with a buffer of this size turns them into writes of 1 MiB, what the transfer service writes at a time
// (the file download writes the connection's pieces, up to 256 KiB).
constexpr size_t kWriteBytes = 1 << 20;

// Runs the request set up on `curl` into a new file at `path`, each connection made afresh, with
// curl's best settings for it (large reads, and writes of kWriteBytes); answers the HTTP status, 0 when it failed.
long curlDownload(CURL* curl, const std::string& path)
{
    std::remove(path.c_str());
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return 0;
    // The stream's own buffer: glibc writes a full buffer, and a piece that finds it full, in whole buffers.
    std::setvbuf(file, nullptr, _IOFBF, kWriteBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    std::fclose(file);
    return rc == CURLE_OK ? status : 0;
}

void BM_RangedDownload_Baseline(benchmark::State& state)
{
    Fixture& f = fixture();
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        curl_easy_setopt(curl, CURLOPT_URL, f.url.c_str());
        curl_easy_setopt(curl, CURLOPT_RANGE, "0-");
        if (curlDownload(curl, f.destination) != 206) state.SkipWithError("curl download failed");
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

BENCHMARK(BM_RangedDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_RangedDownload_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The transfer service against libcurl, both over HTTPS from the same server's "/itemDownload".
// The server runs in a process of its own (this program, started again as the server), so that
// the processor time measured, the process's, is the client's alone. The second pair takes the
// file from a server paced at a gigabit network's rate: the time is then the network's, and the
// processor time tells what each piece costs the client when the body arrives piece by piece.
constexpr const char* kServerRateVariable = "BENCH_TRANSFER_SERVER_RATE";
// What a gigabit Ethernet link carries of a TCP stream's payload, in bytes a second.
constexpr int64_t kGigabitRate = 118'000'000;

// The server side: serves the item until the parent closes its standard input; the port goes to
// standard output.
int serveTransfers(int64_t bytesPerSecond)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    peers::MediaServer server;
    peers::ItemDownloads downloads{server};
    downloads.addVirtualItem("v-bench", uint64_t(kFileSize));
    downloads.setQueue("bench", {"v-bench"});
    if (bytesPerSecond > 0) downloads.setMode(peers::DownloadMode::rateLimit(bytesPerSecond));
    server.start();
    const std::string port = std::to_string(server.port()) + "\n";
    if (::write(1, port.data(), port.size()) != ssize_t(port.size())) return 1;
    for (char c;;) {
        const ssize_t n = ::read(0, &c, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    server.stop();
    bench_support::exitWithoutStaticDestructors();
}

struct TransferFixture {
    pid_t pid = -1;
    int control = -1;  // the server's standard input: closing it ends the server
    std::string url;
    std::string destination;

    explicit TransferFixture(int64_t bytesPerSecond, const std::string& name)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back(std::string(kServerRateVariable) + "=" + std::to_string(bytesPerSecond));
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = "/proc/self/exe";
        char* argv[] = {exe.data(), nullptr};
        if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        control = in[1];
        std::string line;
        char c;
        while (pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        if (line.empty()) return;
        url = "https://127.0.0.1:" + line + "/itemDownload?userName=&password=&clientId=bench&clientVersion=1.000000";
        destination = bench_support::home().path + "/" + name + ".bin";
    }
};

TransferFixture& transferFixture(bool gigabit)
{
    static TransferFixture full(0, "transfer");
    static TransferFixture paced(kGigabitRate, "transfer-gigabit");
    return gigabit ? paced : full;
}

struct TransferDone : net::DownloadSessionDelegate {
    bool ended = false;
    int64_t size = -1;
    std::string destination;
    void didReceiveChallenge(net::DownloadSession&, net::DownloadTask&,
                             std::shared_ptr<net::AuthenticationChallenge> challenge) override
    {
        challenge->useCredential();
    }
    void didFinishDownloadingTo(net::DownloadSession&, net::DownloadTask&, const std::string& location) override
    {
        size = int64_t(fnd::File::size(location).value_or(0));
        fnd::File::replace(location, destination);
    }
    void didComplete(net::DownloadSession&, net::DownloadTask&, const fnd::ErrorPtr& error) override
    {
        if (error) size = -1;
        ended = true;
    }
};

void transferServiceDownload(benchmark::State& state, bool gigabit)
{
    TransferFixture& f = transferFixture(gigabit);
    if (f.url.empty()) {
        state.SkipWithError("no server");
        return;
    }
    auto delegate = std::make_shared<TransferDone>();
    delegate->destination = f.destination;
    auto session = net::DownloadSession::make(net::DownloadSessionConfiguration::background("bench-transfer"), delegate,
                                              fnd::OperationQueue::main());
    for (auto _ : state) {
        std::remove(f.destination.c_str());
        delegate->ended = false;
        delegate->size = -1;
        auto task = session->downloadTask(f.url);
        task->resume();
        fnd::RunLoop::main().runUntil([&] { return delegate->ended; }, 120);
        if (delegate->size != kFileSize) state.SkipWithError("transfer incomplete");
    }
    session->invalidateAndCancel();
    fnd::RunLoop::main().runUntil([&] { return session->tasks().empty(); }, 10);
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void transferBaseline(benchmark::State& state, bool gigabit)
{
    TransferFixture& f = transferFixture(gigabit);
    if (f.url.empty()) {
        state.SkipWithError("no server");
        return;
    }
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        curl_easy_setopt(curl, CURLOPT_URL, f.url.c_str());
        // The server's certificate is made at its start: like the service, accept it as presented.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        if (curlDownload(curl, f.destination) != 200) state.SkipWithError("curl download failed");
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_TransferServiceDownload(benchmark::State& state) { transferServiceDownload(state, false); }
void BM_TransferServiceDownload_Baseline(benchmark::State& state) { transferBaseline(state, false); }
void BM_TransferServiceDownloadGigabit(benchmark::State& state) { transferServiceDownload(state, true); }
void BM_TransferServiceDownloadGigabit_Baseline(benchmark::State& state) { transferBaseline(state, true); }

// Real time, with the processor time of the whole (client) process beside it.
BENCHMARK(BM_TransferServiceDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(BM_TransferServiceDownload_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(BM_TransferServiceDownloadGigabit)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(BM_TransferServiceDownloadGigabit_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv)
{
    if (const char* rate = std::getenv(kServerRateVariable)) return serveTransfers(std::atoll(rate));
    return bench_support::curlBenchmarkMain(argc, argv);
}
