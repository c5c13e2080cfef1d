/*
 * Answers plain HTTP requests with payloads a test chooses, and misbehaves on demand. Setters
 * store content and modes under one mutex. Each handler copies what it needs under that mutex and
 * works from the copy, so no lock is held during a gate wait or a transfer. Small answers go
 * through the exchange's own send. Large bodies announce their length with sendHead and are then
 * written straight to the socket, which lets a handler stop short of the announced length. A body
 * cut short must be followed by closing the connection.
 */
#include "Tests/Peers/MediaServer/Diagnostics.h"

#include "Tests/Peers/MediaServer/Locked.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace peers {

namespace {

// The last value wins when a parameter is repeated. A URI that cannot be parsed yields whatever
// was collected so far, normally an empty map, so callers see missing parameters rather than an
// exception.
std::map<std::string, std::string> queryOf(Exchange& e)
{
    std::map<std::string, std::string> out;
    try {
        for (const auto& [k, v] : Poco::URI(e.request.getURI()).getQueryParameters()) out[k] = v;
    } catch (const Poco::Exception&) {
    }
    return out;
}

// Writes all of `data` to the socket; false when the client went away.
bool writeAll(Exchange& e, const char* data, size_t length)
{
    // The raw descriptor bypasses the response stream, so the head must have been flushed before
    // this is called.
    int fd = int(e.socket().impl()->sockfd());
    while (length > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error return; without it SIGPIPE could end the whole process.
        ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

// Sends the head of a response whose body the caller writes to the socket itself.
void sendHead(Exchange& e, int status, const std::string& contentType, int64_t length,
              const std::vector<std::pair<std::string, std::string>>& headers = {})
{
    e.response.setStatus(Poco::Net::HTTPResponse::HTTPStatus(status));
    e.response.setContentType(contentType);
    // A negative length leaves Content-Length out.
    if (length >= 0) e.response.setContentLength64(length);
    for (const auto& [k, v] : headers) e.response.set(k, v);
    // The flush pushes the head out before the caller writes to the socket directly. Without it,
    // body bytes could overtake the head.
    e.response.send().flush();
}

// Single ranges: "bytes=a-b", "bytes=a-", "bytes=-n". nullopt when the header is not one.
std::optional<std::pair<int64_t, int64_t>> parseRange(const std::string& header, int64_t total, bool& unsatisfiable)
{
    // A nullopt result has two meanings, told apart by this flag: set, the range cannot be served
    // (416); clear, the header is not a supported single range and serveStatic sends the whole
    // file with 200.
    unsatisfiable = false;
    if (header.compare(0, 6, "bytes=") != 0) return std::nullopt;
    std::string spec = header.substr(6);
    size_t dash = spec.find('-');
    if (dash == std::string::npos || spec.find(',') != std::string::npos) return std::nullopt;
    std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    auto digits = [](const std::string& s) {
        // At most 18 digits always fit an int64_t, so the std::stoll calls below cannot throw.
        return !s.empty() && s.size() < 19 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    int64_t first, last;
    if (a.empty()) {
        if (!digits(b)) return std::nullopt;
        int64_t n = std::stoll(b);
        if (n == 0 || total == 0) {
            unsatisfiable = true;
            return std::nullopt;
        }
        // A suffix longer than the file means the whole file: with total 200, "bytes=-500" gives
        // max(0, -300) = 0 to 199, and "bytes=-50" gives 150 to 199.
        first = std::max<int64_t>(0, total - n);
        last = total - 1;
    } else {
        if (!digits(a) || (!b.empty() && !digits(b))) return std::nullopt;
        first = std::stoll(a);
        // The end is inclusive and clamped to the last byte: with total 200, "bytes=150-999" gives
        // 150 to 199. A start of 200 is already past the end and is refused below.
        last = b.empty() ? total - 1 : std::min<int64_t>(std::stoll(b), total - 1);
        if (first >= total || last < first) {
            unsatisfiable = true;
            return std::nullopt;
        }
    }
    return std::make_pair(first, last);
}

}  // namespace

// The handlers capture this object, so it must stay alive as long as the server can still call
// them.
Diagnostics::Diagnostics(MediaServer& server) : server_(server)
{
    server_.route("GET", "/styleSheet", [this](Exchange& e) { serveStyleSheet(e); });
    server_.route("GET", "/benchmark", [this](Exchange& e) { serveBenchmark(e); });
    server_.route("GET", "/test-data", [this](Exchange& e) { serveTestData(e); });
    server_.route("GET", "/landing/landing1", [this](Exchange& e) { serveLanding(e); });
}

const char* Diagnostics::defaultLandingPage()
{
    // A string literal lives for the whole program, so the returned pointer never dangles, and the
    // function can initialise landingPage_ while the object is still being built.
    return R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Welcome</title>
<style>
body { margin: 0; padding: 48px 40px; background: #ffffff; color: #333333; font-family: sans-serif; font-size: 17px; }
h1 { margin: 0 0 16px 0; color: #1d5fb4; font-size: 30px; font-weight: bold; }
p { margin: 0 0 14px 0; line-height: 1.4; }
.steps { margin-top: 24px; padding: 14px 18px; background: #eef4fb; border: 1px solid #b9d0ec; }
.steps ul { margin: 0; }
.steps li { margin: 6px 0; }
</style></head>
<body>
<h1>Welcome</h1>
<p>Browse and play the videos of your media server, wherever you are.</p>
<div class="steps"><ul>
<li>Start the media server on your computer.</li>
<li>Open the menu and add your server.</li>
<li>Choose a folder to see its videos.</li>
</ul></div>
</body></html>
)HTML";
}

void Diagnostics::setLandingPage(std::string html) { setLocked(mutex_, landingPage_, std::move(html)); }

void Diagnostics::setLandingMode(LandingMode mode) { setLocked(mutex_, landingMode_, mode); }

void Diagnostics::serveLanding(Exchange& e)
{
    // The gate comes before the settings are read, so a page or mode set while a request is held
    // here applies to that request.
    if (!server_.gate("landing").pass()) return e.closeConnection();
    std::string page;
    LandingMode mode;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        page = landingPage_;
        mode = landingMode_;
    }
    switch (mode) {
    case LandingMode::Normal: return e.send(200, "text/html; charset=utf-8", page);
    case LandingMode::Status404: return e.send(404, "text/html", "<html><body><h1>Not Found</h1></body></html>");
    case LandingMode::Drop: return e.closeConnection();
    case LandingMode::Oversize: {
        std::string big = "<html><body><p>";
        // resize counts the markup already in the string, so the page is exactly 1,048,577 bytes.
        big.resize((size_t(1) << 20) + 1, 'x');
        return e.send(200, "text/html; charset=utf-8", big);
    }
    }
}

void Diagnostics::setStyleSheet(std::string text) { setLocked(mutex_, styleSheet_, std::move(text)); }

void Diagnostics::setStyleSheetMode(StyleSheetMode mode) { setLocked(mutex_, styleSheetMode_, mode); }

void Diagnostics::setBenchmarkMode(BenchmarkMode mode) { setLocked(mutex_, benchmarkMode_, mode); }

void Diagnostics::setTestDataMode(TestDataMode mode, uint32_t at)
{
    // Mode and index change under one lock, so a request never sees the new mode with the old
    // index.
    std::lock_guard<std::mutex> lock(mutex_);
    testDataMode_ = mode;
    testDataAt_ = at;
}

void Diagnostics::setTestDataCount(uint32_t values) { setLocked(mutex_, testDataCount_, values); }

void Diagnostics::addStaticFile(const std::string& name, const std::string& path)
{
    {
        // The lock covers only the map and is released before the server is called. The handler
        // captures the name, not the path, and looks the path up at each request.
        std::lock_guard<std::mutex> lock(mutex_);
        staticFiles_[name] = path;
    }
    // GET, and HEAD (the head alone) as a cast receiver sends before it loads.
    server_.route("", "/static/" + name, [this, name](Exchange& e) { serveStatic(e, name); });
}

void Diagnostics::setStaticMode(StaticMode mode, uint64_t dropAt)
{
    std::lock_guard<std::mutex> lock(mutex_);
    staticMode_ = mode;
    dropAt_ = dropAt;
}

void Diagnostics::setForgedRange(std::string contentRange, int64_t bodyStart)
{
    std::lock_guard<std::mutex> lock(mutex_);
    forgedContentRange_ = std::move(contentRange);
    forgedBodyStart_ = bodyStart;
}

void Diagnostics::serveStyleSheet(Exchange& e)
{
    if (!server_.gate("styleSheet").pass()) return e.closeConnection();
    std::string text;
    StyleSheetMode mode;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        text = styleSheet_;
        mode = styleSheetMode_;
    }
    switch (mode) {
    case StyleSheetMode::Normal: return e.send(200, "text/plain; charset=utf-8", text);
    case StyleSheetMode::Empty: return e.send(200, "text/plain; charset=utf-8", "");
    case StyleSheetMode::Status404: return e.send(404, "text/plain", "Not Found");
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so the text fails to decode although
    // the header declares utf-8.
    case StyleSheetMode::NonUtf8: return e.send(200, "text/plain; charset=utf-8", "View { alpha: 1 }\n\xff\xfe");
    case StyleSheetMode::Drop: return e.closeConnection();
    }
}

void Diagnostics::serveBenchmark(Exchange& e)
{
    if (!server_.gate("benchmark").pass()) return e.closeConnection();
    BenchmarkMode mode;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mode = benchmarkMode_;
    }
    // Looking up a missing key in this map creates an empty string, so an absent parameter reads
    // as "" below.
    auto q = queryOf(e);
    // These three modes apply whatever the type parameter says, so they are settled before it is
    // looked at.
    if (mode == BenchmarkMode::Status404) return e.send(404, "text/plain", "Not Found");
    if (mode == BenchmarkMode::Status500) return e.send(500, "text/plain", "Internal Server Error");
    if (mode == BenchmarkMode::EmptyBody) return e.send(200, "text/plain", "");
    if (q["type"] == "latency") {
        if (mode == BenchmarkMode::WrongPrefix) return e.send(200, "text/plain", "timeStump = " + q["timeStamp"]);
        if (mode == BenchmarkMode::BadStamp) return e.send(200, "text/plain", "timeStamp = yesterday");
        if (mode == BenchmarkMode::Oversize) return e.send(200, "text/plain", std::string(1025, 'x'));
        return e.send(200, "text/plain", "timeStamp = " + q["timeStamp"]);
    }
    if (q["type"] != "throughput") return e.send(400, "text/plain", "Bad Request");
    int64_t length = 0, block = 32768;
    try {
        // A missing or non-numeric dataLength makes std::stoll throw and ends in a 400, while a
        // missing blockSize keeps the default of 32768.
        length = std::stoll(q["dataLength"]);
        if (!q["blockSize"].empty()) block = std::stoll(q["blockSize"]);
    } catch (const std::exception&) {
        return e.send(400, "text/plain", "Bad Request");
    }
    // The caps bound the transfer to 1 GiB and the buffer to 16 MiB. A positive block size also
    // guarantees that the send loop advances.
    if (length < 0 || length > (int64_t(1) << 30) || block <= 0 || block > (1 << 24))
        return e.send(400, "text/plain", "Bad Request");
    int64_t send = length;
    if (mode == BenchmarkMode::Oversize) send = length + 1;
    if (mode == BenchmarkMode::Short) send = std::max<int64_t>(0, length - 1);
    // Oversize announces the extra byte, so its response is consistent HTTP that is merely longer
    // than requested. Short announces the full length and then sends one byte less: for 1000, the
    // head says 1000 and 999 follow.
    sendHead(e, 200, "application/octet-stream", mode == BenchmarkMode::Oversize ? send : length);
    std::vector<char> buffer(size_t(block), 'b');
    int64_t sent = 0;
    while (sent < send) {
        size_t n = size_t(std::min<int64_t>(block, send - sent));
        if (!writeAll(e, buffer.data(), n)) return;
        sent += int64_t(n);
        // The total sent equals the size of the latest block only after the first one, so the gate
        // is passed once per download.
        if (mode == BenchmarkMode::HoldBlock && sent == int64_t(n) && !server_.gate("benchmark.block").pass())
            return e.closeConnection();
    }
    if (mode == BenchmarkMode::Short) e.closeConnection();
}

void Diagnostics::serveTestData(Exchange& e)
{
    TestDataMode mode;
    uint32_t at, count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mode = testDataMode_;
        at = testDataAt_;
        count = testDataCount_;
    }
    if (mode == TestDataMode::Empty) return e.send(200, "application/octet-stream", "");
    std::vector<char> body(size_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i) {
        // With `at` = 3 the values run 0, 1, 2, 2, 4. Index 0 has no predecessor, so `at` = 0
        // changes nothing.
        uint32_t v = (mode == TestDataMode::RepeatAt && i == at && i > 0) ? i - 1 : i;
        // The low byte goes first whatever the host's byte order: 258 becomes 2, 1, 0, 0.
        for (int b = 0; b < 4; ++b) body[size_t(i) * 4 + size_t(b)] = char((v >> (8 * b)) & 0xFF);
    }
    sendHead(e, 200, "application/octet-stream", int64_t(body.size()));
    // Pieces of seeded random sizes, each sent on its own, so values split anywhere.
    std::mt19937 gen(12345);
    // The generator starts from the same seed at every request, so a failure caused by a
    // particular split can be reproduced.
    std::uniform_int_distribution<size_t> sizes(1, 8191);
    size_t sent = 0;
    // The head has announced the full size, so Drop leaves the client with half: at the default
    // count, 524,288 of 1,048,576 bytes.
    const size_t stopAt = mode == TestDataMode::Drop ? body.size() / 2 : body.size();
    while (sent < stopAt) {
        size_t n = std::min(sizes(gen), stopAt - sent);
        if (!writeAll(e, body.data() + sent, n)) return;
        sent += n;
    }
    if (mode == TestDataMode::Drop) e.closeConnection();
}

void Diagnostics::serveStatic(Exchange& e, const std::string& name)
{
    std::string path;
    StaticMode mode;
    uint64_t dropAt;
    std::string forgedContentRange;
    int64_t forgedBodyStart;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = staticFiles_.find(name);
        // An unknown name leaves the path empty, which is answered with 404 below.
        if (it != staticFiles_.end()) path = it->second;
        mode = staticMode_;
        dropAt = dropAt_;
        forgedContentRange = forgedContentRange_;
        forgedBodyStart = forgedBodyStart_;
    }
    if (path.empty() || mode == StaticMode::Status404) return e.send(404, "text/plain", "Not Found");
    if (mode == StaticMode::Status500) return e.send(500, "text/plain", "Internal Server Error: this is no file");
    // From here on every way out has to close the descriptor.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return e.send(404, "text/plain", "Not Found");
    struct stat st {};
    ::fstat(fd, &st);
    const int64_t total = st.st_size;
    int64_t first = 0, last = total - 1;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{{"Accept-Ranges", "bytes"}};
    if (e.request.has("Range") && mode == StaticMode::ForgedRange) {
        // The body runs from this offset to the end of the file and its length is computed from
        // that, so only the Content-Range text can disagree with what is sent. An offset at or
        // past the end gives an empty body.
        first = std::clamp<int64_t>(forgedBodyStart, 0, total);
        status = 206;
        if (!forgedContentRange.empty()) headers.emplace_back("Content-Range", forgedContentRange);
    } else if (e.request.has("Range") && mode != StaticMode::IgnoreRange) {
        bool unsatisfiable = false;
        auto range = parseRange(e.request.get("Range"), total, unsatisfiable);
        if (unsatisfiable || mode == StaticMode::Unsatisfiable) {
            ::close(fd);
            e.response.set("Content-Range", "bytes */" + std::to_string(total));
            return e.send(416, "text/plain", "");
        }
        if (range) {
            first = range->first, last = range->second;
            status = 206;
            headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                      std::to_string(total));
        }
    } else if (mode == StaticMode::Unsatisfiable) {
        ::close(fd);
        e.response.set("Content-Range", "bytes */" + std::to_string(total));
        return e.send(416, "text/plain", "");
    }
    // Both ends are inclusive: 200 to 299 is 100 bytes.
    const int64_t length = total == 0 ? 0 : last - first + 1;
    sendHead(e, status, "application/octet-stream", length, headers);
    // HEAD gets the same status, length and range headers as GET, but no body.
    if (e.request.getMethod() == "HEAD") {
        ::close(fd);
        return;
    }
    int64_t limit = length;
    // A drop point at or beyond the length has no effect: the body is complete and the connection
    // is not closed below.
    if (mode == StaticMode::DropAt) limit = std::min<int64_t>(length, int64_t(dropAt));
    // sendfile advances this offset itself by the bytes it sent, so each round continues where the
    // last one ended.
    off_t offset = off_t(first);
    int64_t sent = 0;
    int sock = int(e.socket().impl()->sockfd());
    bool held = false;
    while (sent < limit) {
        int64_t want = limit - sent;
        // Only the piece before the gate is capped at 64 KiB. Once released, the rest goes out in
        // calls of up to 1 GiB.
        if (mode == StaticMode::HoldBlock && !held) want = std::min<int64_t>(want, 65536);
        ssize_t n = ::sendfile(sock, fd, &offset, size_t(std::min<int64_t>(want, 1 << 30)));
        // Either the client is gone or the file ended sooner than its measured size; both leave
        // the body short.
        if (n <= 0) break;
        sent += n;
        if (mode == StaticMode::HoldBlock && !held) {
            held = true;
            if (!server_.gate("static.block").pass()) break;
        }
    }
    ::close(fd);
    // A dropped, held or failed transfer has sent less than its Content-Length. Closing shows the
    // client the body is over; on an open connection it would keep waiting, or take the next
    // response for the missing bytes.
    if (sent < length) e.closeConnection();
}

}  // namespace peers
