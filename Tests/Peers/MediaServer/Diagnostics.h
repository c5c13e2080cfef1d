#pragma once
// The media server's plain-HTTP diagnostic endpoints: "/styleSheet" (the stylesheet text the
// test sets), "/benchmark" (latency echoes and throughput downloads), "/test-data" (the stream
// of little-endian 32-bit counters) and "/static/<name>" (files with single byte ranges, for
// ranged downloads) and "/landing/landing1" (a small web page greeting new users). Each has modes
// that provoke the client's failure paths.
//
// Holds (gates of the server): "styleSheet" and "benchmark" before answering; "benchmark.block"
// after the first block of a throughput download; "static.block" after the first 64 KiB of a
// static file; "landing" before the landing page.

#include "Tests/Peers/MediaServer/MediaServer.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace peers {

class Diagnostics {
public:
    // Registers the routes on the server (before or after start()).
    explicit Diagnostics(MediaServer& server);

    enum class StyleSheetMode { Normal, Empty, Status404, NonUtf8, Drop };
    void setStyleSheet(std::string text);
    void setStyleSheetMode(StyleSheetMode mode);

    enum class BenchmarkMode {
        Normal,
        Status404,    // every answer 404
        Status500,    // every answer 500
        EmptyBody,    // 200 without a body
        WrongPrefix,  // latency: the time stamp after another prefix of the same length ("timeStump = ")
        BadStamp,     // latency: "timeStamp = " followed by no time stamp
        Oversize,     // latency: 1025 bytes; throughput: one byte more than asked
        Short,        // throughput: one byte less than asked, then the connection closes
        HoldBlock,    // throughput: passes the gate "benchmark.block" after the first block
    };
    void setBenchmarkMode(BenchmarkMode mode);

    enum class TestDataMode { Normal, RepeatAt, Drop, Empty };
    // RepeatAt: the value at index `at` repeats the one before it.
    void setTestDataMode(TestDataMode mode, uint32_t at = 0);
    void setTestDataCount(uint32_t values);

    // "/static/<name>" serves the file at `path`.
    void addStaticFile(const std::string& name, const std::string& path);
    enum class StaticMode {
        Normal,         // 200, or 206 for "bytes=a-", "a-b", "-n"
        IgnoreRange,    // 200 with the whole file whatever the range
        Unsatisfiable,  // 416 "Content-Range: bytes */T"
        Status404,
        Status500,      // with a body
        DropAt,         // the body stops after `dropAt` bytes and the connection closes
        HoldBlock,      // passes the gate "static.block" after the first 64 KiB
        ForgedRange,    // a ranged request: 206 with the head and body of setForgedRange
    };
    void setStaticMode(StaticMode mode, uint64_t dropAt = 0);
    // What ForgedRange answers: the file's bytes from `bodyStart` on, and the Content-Range
    // text as it stands (no such header when empty).
    void setForgedRange(std::string contentRange, int64_t bodyStart);

    // The landing page's markup (a short greeting by default).
    void setLandingPage(std::string html);
    enum class LandingMode {
        Normal,
        Status404,
        Drop,       // the connection closes without an answer
        Oversize,   // a page of 1 MiB and one byte of markup
    };
    void setLandingMode(LandingMode mode);
    static const char* defaultLandingPage();

private:
    void serveStyleSheet(Exchange& e);
    void serveLanding(Exchange& e);
    void serveBenchmark(Exchange& e);
    void serveTestData(Exchange& e);
    void serveStatic(Exchange& e, const std::string& name);

    MediaServer& server_;
    mutable std::mutex mutex_;
    std::string styleSheet_;
    std::string landingPage_ = defaultLandingPage();
    LandingMode landingMode_ = LandingMode::Normal;
    StyleSheetMode styleSheetMode_ = StyleSheetMode::Normal;
    BenchmarkMode benchmarkMode_ = BenchmarkMode::Normal;
    TestDataMode testDataMode_ = TestDataMode::Normal;
    uint32_t testDataAt_ = 0;
    uint32_t testDataCount_ = 262144;
    std::map<std::string, std::string> staticFiles_;
    StaticMode staticMode_ = StaticMode::Normal;
    uint64_t dropAt_ = 0;
    std::string forgedContentRange_;
    int64_t forgedBodyStart_ = 0;
};

}  // namespace peers
