// A 256 MiB file fetched in 1 MiB ranges by libcurl (one kept-alive connection) from the
// embedded file server, against libmicrohttpd serving the same ranges of the same file.

#include "Platform/Network/HttpFileServer.h"
#include "bench/BenchHome.h"
#include "bench/BenchCurl.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <microhttpd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Times full passes over one generated file, 256 requests of 1 MiB each per iteration. Both
// benchmarks start their server outside the timed loop, build a URL with the same path and hand it
// to the same client routine, so the two differ only in the serving side. The client counts the
// bytes it throws away, and a pass counts only if each range came back as 206 and the total equals
// the file size. The first failure marks the benchmark as skipped and ends its loop.
constexpr int64_t kFileSize = 256ll * 1024 * 1024;
constexpr int64_t kRange = 1024 * 1024;

const std::string& sourceFile()
{
    // Made on the first call and shared by both benchmarks. The file is one pseudo-random block
    // repeated 256 times, and the fixed seed gives the same bytes on each run.
    static const std::string path = [] {
        const std::string p = bench_support::home().path + "/source.mp4";
        std::vector<char> block(kRange);
        std::mt19937 gen(5);
        for (char& c : block) c = char(gen());
        std::ofstream out(p, std::ios::binary);
        for (int64_t written = 0; written < kFileSize; written += kRange) out.write(block.data(), kRange);
        return p;
    }();
    return path;
}

size_t discard(char*, size_t size, size_t count, void* counter)
{
    *static_cast<int64_t*>(counter) += int64_t(size * count);
    // Anything other than the full count would make curl abort the transfer with a write error.
    return size * count;
}

// Every range of the file once, over one connection.
bool fetchAll(benchmark::State& state, const std::string& url)
{
    // The handle lives for one pass: its requests share the kept-alive connection, and the next
    // pass connects anew.
    CURL* curl = curl_easy_init();
    int64_t received = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    bool ok = true;
    for (int64_t first = 0; first < kFileSize && ok; first += kRange) {
        // Both ends are inclusive, hence the -1: the first range is "0-1048575", the last
        // "267386880-268435455".
        const std::string range = std::to_string(first) + "-" + std::to_string(first + kRange - 1);
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
        long status = 0;
        ok = curl_easy_perform(curl) == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
             status == 206;
    }
    curl_easy_cleanup(curl);
    if (!ok || received != kFileSize) state.SkipWithError("a range failed");
    return ok;
}

void BM_FileServerRanges(benchmark::State& state)
{
    const std::string file = sourceFile();
    net::HttpFileServer server([file](const std::string& path) -> std::optional<std::string> {
        if (path == "/file/TOKEN") return file;
        return std::nullopt;
    });
    if (!server.start("127.0.0.1")) return state.SkipWithError("no server");
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/file/TOKEN";
    for (auto _ : state)
        if (!fetchAll(state, url)) break;
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// libmicrohttpd with the same work: the path decides the file, a single range is served from
// the file descriptor.
MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t*, void**)
{
    // The address given to MHD_start_daemon, so the string must outlive the daemon.
    const std::string& file = *static_cast<const std::string*>(cls);
    if (std::strcmp(method, "GET") != 0 || std::strcmp(url, "/file/TOKEN") != 0) {
        MHD_Response* none = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        MHD_Result r = MHD_queue_response(connection, 404, none);
        MHD_destroy_response(none);
        return r;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    const uint64_t size = uint64_t(st.st_size);
    uint64_t first = 0, last = size - 1;
    unsigned status = 200;
    if (const char* range = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Range")) {
        unsigned long long a = 0, b = 0;
        // Only a range with both ends is honoured; "bytes=0-", a reversed range or a start past
        // the end keeps the defaults, the whole file with 200. An end past the file is cut:
        // "bytes=268435400-268435999" gives last = 268435455, 56 bytes.
        if (std::sscanf(range, "bytes=%llu-%llu", &a, &b) == 2 && a <= b && a < size) {
            first = a;
            last = std::min<uint64_t>(b, size - 1);
            status = 206;
        }
    }
    // The response takes over the descriptor and closes it when it is itself freed, so there is no
    // close here.
    MHD_Response* response = MHD_create_response_from_fd_at_offset64(last - first + 1, fd, first);
    MHD_add_response_header(response, "Accept-Ranges", "bytes");
    MHD_add_response_header(response, "Content-Type", "video/mp4");
    if (status == 206) {
        const std::string cr = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
        MHD_add_response_header(response, "Content-Range", cr.c_str());
    }
    MHD_Result r = MHD_queue_response(connection, status, response);
    // Drops only this function's reference; the queued response keeps its own until it is sent.
    MHD_destroy_response(response);
    return r;
}

void BM_FileServerRanges_Baseline(benchmark::State& state)
{
    std::string file = sourceFile();
    // Port 0 lets the system choose a free port, which is asked for below.
    MHD_Daemon* daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION, 0, nullptr,
                                          nullptr, &answer, &file, MHD_OPTION_END);
    if (!daemon) return state.SkipWithError("no daemon");
    const uint16_t port = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)->port;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/file/TOKEN";
    for (auto _ : state)
        if (!fetchAll(state, url)) break;
    state.SetBytesProcessed(state.iterations() * kFileSize);
    // Ends the daemon's threads before `file`, which they read, goes out of scope.
    MHD_stop_daemon(daemon);
}

// Wall time, because the client thread's processor time would leave out its waits for the server.
BENCHMARK(BM_FileServerRanges)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FileServerRanges_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) { return bench_support::curlBenchmarkMain(argc, argv); }
