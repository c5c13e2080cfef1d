// The ranged file download, the test-data check and the speed test against the local media
// server's diagnostic endpoints.

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVFileDownload.h"
#include "Source/connection/OVLatencyBenchmark.h"
#include "Source/connection/OVTestDataClient.h"
#include "Source/connection/OVThroughputBenchmark.h"
#include "Tests/Peers/MediaServer/Diagnostics.h"
#include "Tests/Source/connection/CallTestSupport.h"
#include "Tests/Support/TestHome.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <regex>

namespace {

using Mode = peers::Diagnostics::StaticMode;

// What a download told its delegate.
struct Recorder : OVFileDownloadDelegate {
    // Kept apart from error, since a 404 is reported through its own call and leaves error unset.
    int notFound = 0;
    // Start, end and whole size, with the end inclusive: resuming at 1000 in a file of 5000 bytes
    // gives 1000, 4999, 5000.
    std::vector<std::array<int64_t, 3>> positioned;
    // The fraction and the bytes count the whole file, including what was on disk before a resume,
    // so the last entry of a finished download is 1.0 with the full size.
    std::vector<std::pair<float, int64_t>> progress;
    std::optional<int64_t> finished;
    fnd::ErrorPtr error;

    void ovFileDownloadNotFound(OVFileDownload&) override { ++notFound; }
    void ovFileDownloadStartOffset(OVFileDownload&, int64_t s, int64_t e, int64_t size) override
    {
        positioned.push_back({s, e, size});
    }
    void ovFileDownloadProgressUpdate(OVFileDownload&, float p, int64_t bytes) override { progress.emplace_back(p, bytes); }
    void ovFileDownloadDidFinishWithSize(OVFileDownload&, int64_t size) override { finished = size; }
    void ovFileDownloadDidFailWithError(OVFileDownload&, const fnd::ErrorPtr& e) override { error = e; }
    // True after any of the three ways a download can end by itself. A cancelled download makes
    // none of these calls, so waiting for this after a cancel would run into the limit.
    bool ended() const { return finished || error || notFound; }
};

// SHA-256 of a file by the system's tool.
std::string sha256sum(const std::string& path)
{
    std::string command = "sha256sum '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    char buffer[128] = {};
    // The tool prints 64 hex digits followed by the file name, and the digits alone are kept.
    // Without output the result is empty, so two failures would compare as equal; a caller can
    // rule that out by checking the length.
    std::string out = fgets(buffer, sizeof buffer, pipe) ? std::string(buffer).substr(0, 64) : std::string();
    pclose(pipe);
    return out;
}

class DiagnosticClientsTest : public call_test::CallTest {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        source = testing_support::testHome() + "/source.bin";
        // The fixed seed gives the same bytes on every run.
        std::mt19937 gen(7);
        // 3000017 bytes, an odd number, so the file does not divide evenly into blocks of an even
        // size and the last one is a short one.
        std::string bytes(3 * 1000 * 1000 + 17, '\0');
        for (char& c : bytes) c = char(gen());
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is served.
        std::ofstream(source, std::ios::binary) << bytes;
        diagnostics.addStaticFile("clip.bin", source);
        server.setVerifyMode(peers::VerifyAnswer{});
        destination = fnd::Paths::documents() + "/clip.bin";
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.port()) + "/static/clip.bin"; }

    // Runs one download to its end and returns what the delegate heard. With the default start of
    // -1 it resumes from the length of the file already at destination; a start of 0 asks for the
    // file from its first byte.
    std::shared_ptr<Recorder> download(int64_t start = -1, int64_t end = -1)
    {
        auto recorder = std::make_shared<Recorder>();
        // The member keeps the download alive while the loop runs and until the next call replaces
        // it.
        lastDownload = OVFileDownload::withURL(url(), destination, recorder, start, end);
        lastDownload->start();
        EXPECT_TRUE(waitFor([&] { return recorder->ended(); }));
        return recorder;
    }

    // Gives an empty string when no alert has been shown, so a comparison fails instead of reading
    // past an empty list.
    static std::string lastAlertMessage()
    {
        auto shown = ui::AlertPresenter::shared().shownAlerts();
        return shown.empty() ? std::string() : shown.back()->message();
    }

    peers::Diagnostics diagnostics{server};
    std::string source;
    std::string destination;
    std::shared_ptr<OVFileDownload> lastDownload;
};

TEST_F(DiagnosticClientsTest, ResumesAfterACutConnectionByteExact)
{
    // The server cuts the connection after 1000000 of the 3000017 bytes.
    diagnostics.setStaticMode(Mode::DropAt, 1000 * 1000);
    auto first = download();
    ASSERT_TRUE(first->error);
    const int64_t partial = int64_t(*fnd::File::size(destination));
    // How much reached the disk before the cut can vary, so the test accepts a range and takes the
    // actual size as the offset to expect in the second request.
    EXPECT_GT(partial, 0);
    EXPECT_LE(partial, 1000 * 1000);

    diagnostics.setStaticMode(Mode::Normal);
    auto second = download();
    ASSERT_TRUE(second->finished) << (second->error ? second->error->localizedDescription() : "");
    auto sent = server.log().last("/static/clip.bin");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->header("Range"), "bytes=" + std::to_string(partial) + "-");
    ASSERT_EQ(second->positioned.size(), 1u);
    EXPECT_EQ(second->positioned[0][0], partial);
    EXPECT_EQ(second->positioned[0][2], 3000017);
    EXPECT_EQ(*second->finished, 3000017);
    EXPECT_EQ(sha256sum(destination), sha256sum(source));
    // Rules out that the comparison above held merely because both digests were empty.
    EXPECT_EQ(sha256sum(source).size(), 64u);
}

TEST_F(DiagnosticClientsTest, PositionsAtTheRangeAndReportsTheWholeSize)
{
    // The served file is rewritten after it was registered, and the 5000 bytes reported below show
    // that the new content is what the server sends. The destination holds its first 1000 bytes,
    // so 4000 are left to fetch.
    std::ofstream(source, std::ios::binary) << std::string(5000, 'a');
    std::ofstream(destination, std::ios::binary) << std::string(1000, 'a');
    auto r = download();
    ASSERT_TRUE(r->finished);
    ASSERT_EQ(r->positioned.size(), 1u);
    EXPECT_EQ(r->positioned[0], (std::array<int64_t, 3>{1000, 4999, 5000}));
    // The whole size and not the 4000 bytes that this download transferred.
    EXPECT_EQ(*r->finished, 5000);
    ASSERT_FALSE(r->progress.empty());
    EXPECT_FLOAT_EQ(r->progress.back().first, 1.0f);
    EXPECT_EQ(r->progress.back().second, 5000);
}

TEST_F(DiagnosticClientsTest, StatusesOtherThan200And206NeverTouchTheFile)
{
    struct Case {
        const char* name;
        Mode mode;
        std::string partial;          // the file before
        bool finishes;
        bool fileDeleted;
        std::optional<int64_t> code;  // the status the error carries
    };
    // Longer than the source by 500 bytes. If the file were overwritten from the start without
    // being cut, those 500 would remain at the end and the digests would differ.
    const std::string longer(3000017 + 500, 'z');
    const Case cases[] = {
        {"range ignored over a longer file", Mode::IgnoreRange, longer, true, false, std::nullopt},
        {"server error", Mode::Status500, "partial", false, false, 500},
        {"unsatisfiable", Mode::Unsatisfiable, "partial", false, false, 416},
        {"not found", Mode::Status404, "partial", false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Truncated and rewritten for each case, because the case before may have replaced or
        // deleted the file.
        std::ofstream(destination, std::ios::binary | std::ios::trunc) << c.partial;
        diagnostics.setStaticMode(c.mode);
        auto r = download();
        EXPECT_EQ(bool(r->finished), c.finishes);
        if (c.finishes) {
            EXPECT_EQ(sha256sum(destination), sha256sum(source));  // cut to the whole answer
        } else if (c.fileDeleted) {
            // A 404 means that the file is gone from the server, so the partial copy goes as well.
            // After a 500 or a 416 it is left byte for byte, ready for another attempt.
            EXPECT_EQ(r->notFound, 1);
            EXPECT_FALSE(fnd::File::exists(destination));
        } else {
            ASSERT_TRUE(r->error);
            EXPECT_EQ(r->error->userInfo[fnd::kHTTPResponseStatusCodeKey].asInt(), *c.code);
            EXPECT_EQ(fnd::File::readString(destination), c.partial);
        }
    }
}

TEST_F(DiagnosticClientsTest, APartialAnswerMustStartWhereTheRangeAsked)
{
    struct Case {
        const char* name;
        std::string contentRange;  // as the server sends it; none when empty
        int64_t bodyStart;         // where the bytes it sends come from
        std::string message;
    };
    const std::string whole = "/3000017";
    const Case cases[] = {
        {"no Content-Range", "", 1000, "Partial answer without a readable Content-Range"},
        {"no number in it", "bytes", 1000, "Partial answer without a readable Content-Range"},
        {"no total after the star", "bytes */", 1000, "Partial answer without a readable Content-Range"},
        {"further on", "bytes 2000-3000016" + whole, 2000,
         "Partial answer starts at byte 2000, not at the requested byte 1000"},
        {"from the beginning", "bytes 0-3000016" + whole, 0,
         "Partial answer starts at byte 0, not at the requested byte 1000"},
    };
    // The true first 1000 bytes of the source, so each case asks for byte 1000 onwards.
    const std::string partial = fnd::File::readString(source).value_or("").substr(0, 1000);
    // Stops here if the source could not be read, as an empty partial file would leave nothing to
    // resume.
    ASSERT_EQ(partial.size(), 1000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(destination, std::ios::binary | std::ios::trunc) << partial;
        diagnostics.setStaticMode(Mode::ForgedRange);
        // In the last two cases header and body agree with each other, so the start is all that
        // gives them away. Appending the bytes from 2000 would leave out 1000 bytes, and appending
        // those from 0 would repeat the first 1000.
        diagnostics.setForgedRange(c.contentRange, c.bodyStart);
        auto r = download();
        EXPECT_FALSE(r->finished);
        // The range is checked before the delegate is told a position, so a refused answer never
        // looks like a started one.
        EXPECT_TRUE(r->positioned.empty());
        ASSERT_TRUE(r->error);
        EXPECT_EQ(r->error->localizedDescription(), c.message);
        // The status is attached although 206 is a success: the answer failed by its content.
        EXPECT_EQ(r->error->userInfo[fnd::kHTTPResponseStatusCodeKey].asInt(), 206);
        EXPECT_EQ(fnd::File::readString(destination), partial);  // kept as it was, to resume later
    }
}

TEST_F(DiagnosticClientsTest, AWriteErrorFailsTheDownload)
{
    // Every write to this device fails for want of space.
    destination = "/dev/full";
    if (!fnd::File::exists(destination)) GTEST_SKIP() << "no /dev/full";
    auto r = download(0, -1);
    // The position is reported once, so the answer was accepted and it was the write that failed.
    ASSERT_EQ(r->positioned.size(), 1u);
    EXPECT_FALSE(r->finished);
    ASSERT_TRUE(r->error);
    EXPECT_EQ(r->error->localizedDescription(), "Cannot write /dev/full: No space left on device");
}

TEST_F(DiagnosticClientsTest, AFileThatCannotBeOpenedFails)
{
    destination = testing_support::testHome() + "/no/such/folder/clip.bin";
    auto r = download(0, -1);
    ASSERT_TRUE(r->error);
    EXPECT_FALSE(r->finished);
    // Opening fails on the missing folders before a position can be reported, unlike the write
    // error above.
    EXPECT_TRUE(r->positioned.empty());
}

TEST_F(DiagnosticClientsTest, ProgressAtMostOnceASecondPlusTheEnd)
{
    diagnostics.setStaticMode(Mode::HoldBlock);
    // Closed before the start, so the server stops partway through the body and the download
    // cannot finish ahead of the checks.
    server.gate("static.block").close();
    auto recorder = std::make_shared<Recorder>();
    auto d = OVFileDownload::withURL(url(), destination, recorder);
    d->start();
    ASSERT_TRUE(waitFor([&] { return server.gate("static.block").waiting() == 1 && !recorder->progress.empty(); }));
    // Time stands still on the manual clock, so data still arriving in this pause must not add a
    // second report.
    settle(0.1);
    EXPECT_EQ(recorder->progress.size(), 1u);
    // More than the one second between reports, so the next data after the release is reported
    // again.
    fnd::Clock::manual()->advance(1.5);
    server.gate("static.block").release();
    ASSERT_TRUE(waitFor([&] { return recorder->ended(); }));
    ASSERT_TRUE(recorder->finished);
    // One report before the pause, one for the first data after 1.5 s, and one for the end.
    EXPECT_EQ(recorder->progress.size(), 3u);
}

TEST_F(DiagnosticClientsTest, HandleOutlivingItsDownloadDoesNothing)
{
    auto recorder = std::make_shared<Recorder>();
    auto d = OVFileDownload::withURL(url(), destination, recorder);
    auto handle = d->start();
    handle->cancel();
    // Waits for a late delegate call: a cancelled download must report neither an end nor an
    // error.
    settle(0.2);
    EXPECT_FALSE(recorder->ended());
    d.reset();
    handle->cancel();  // the download is gone
}

TEST_F(DiagnosticClientsTest, TestDataCheck)
{
    struct Case {
        const char* name;
        peers::Diagnostics::TestDataMode mode;
        uint32_t at;
        // Compared as a prefix, since the average block size and the text of the connection error
        // can differ between runs.
        std::string message;  // the start of the alert's text
    };
    // The test data are numbers of four bytes, each one higher than the last. Repeating at number
    // 1000 puts 999 where 1000 belongs, at offset 1000 * 4 = 4000.
    const Case cases[] = {
        {"unbroken", peers::Diagnostics::TestDataMode::Normal, 0, "Test passed\nLength: 1048576 bytes\nAverage block size: "},
        {"repeated value", peers::Diagnostics::TestDataMode::RepeatAt, 1000,
         "Unexpected data at offset: 4000.\nExpected: 1000, received: 999"},
        {"dropped", peers::Diagnostics::TestDataMode::Drop, 0, "Connection did fail with error: '"},
    };
    // The check works on the current connection, so this has to be set before run.
    OVServer::setCurrentConnection(discoveredRecord());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An alert left from the previous case would satisfy the wait below before this case had
        // produced its own.
        ui::AlertPresenter::shared().reset();
        diagnostics.setTestDataMode(c.mode, c.at);
        OVTestDataClient::run();
        ASSERT_TRUE(waitFor([] { return !ui::AlertPresenter::shared().shownAlerts().empty(); }));
        // rfind with position 0 looks at the start of the text alone, so a result of 0 means that
        // the message begins with the expected words.
        EXPECT_EQ(lastAlertMessage().rfind(c.message, 0), 0u) << lastAlertMessage();
        EXPECT_FALSE(ui::AlertPresenter::shared().shownAlerts().back()->title());
    }
    EXPECT_GE(verifyRequests(), 1u);
}

TEST_F(DiagnosticClientsTest, TestDataWithoutServer)
{
    // The alert is read straight after run without turning the loop, so a missing server has to be
    // reported inside the call.
    OVTestDataClient::run();
    EXPECT_EQ(lastAlertMessage(), "URL Resolver error");
}

// --- speed test --------------------------------------------------------------------------------------

struct SpeedOutcome {
    std::optional<double> measured;
    fnd::ErrorPtr error;
    int calls = 0;
};

TEST_F(DiagnosticClientsTest, LatencyAgainstThePeer)
{
    SpeedOutcome out;
    auto test = OVLatencyBenchmark::benchmarkLatencyOfConnection(
        typedRecord(), 5, true, [&](int64_t ms) { out.measured = double(ms), ++out.calls; },
        [&](const fnd::ErrorPtr& e) { out.error = e, ++out.calls; });
    ASSERT_TRUE(waitFor([&] { return out.calls > 0; }));
    // Gives a second outcome the time to arrive before the count is checked.
    settle(0.1);
    EXPECT_EQ(out.calls, 1);
    ASSERT_TRUE(out.measured) << out.error->localizedDescription();
    EXPECT_EQ(*out.measured, 0);  // the manual clock stands still
    EXPECT_EQ(test->measurements().size(), 20u);
    auto requests = server.log().entries("/benchmark");
    ASSERT_EQ(requests.size(), 20u);
    EXPECT_EQ(requests[0].queryParams["type"], "latency");
    EXPECT_EQ(requests[0].queryParams["id"], OVAppInfo::instance()->clientId());
    EXPECT_TRUE(std::regex_match(requests[0].queryParams["timeStamp"],
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
    EXPECT_NE(requests[0].query.find("%20"), std::string::npos);  // the blank is escaped
}

TEST_F(DiagnosticClientsTest, LatencyMeanOfWholeMilliseconds)
{
    // Each answer is held while the clock moves 12 or 13 ms: the mean of 250 ms over 20 samples
    // is 12 in whole milliseconds.
    fnd::Clock::manual()->setNow(1700000000.0);
    // Closed before the benchmark starts, so that even the first answer is held.
    server.gate("benchmark").close();
    SpeedOutcome out;
    auto test = OVLatencyBenchmark::benchmarkLatencyOfConnection(
        typedRecord(), 5, true, [&](int64_t ms) { out.measured = double(ms), ++out.calls; },
        [&](const fnd::ErrorPtr& e) { out.error = e, ++out.calls; });
    for (int i = 0; i < 20; ++i) {
        // Waits until request i + 1 has been logged and is held at the gate. The clock then moves
        // while exactly that request is under way, and the step counts towards its sample and no
        // other.
        ASSERT_TRUE(waitFor([&] {
            return server.log().count("/benchmark") == size_t(i + 1) && server.gate("benchmark").waiting() == 1;
        })) << i;
        // Even samples take 12 ms and odd ones 13 ms, which gives 10 * 12 + 10 * 13 = 250 ms.
        // Divided by 20 that is 12.5, reported as 12.
        fnd::Clock::manual()->advance(i % 2 ? 0.013 : 0.012);
        server.gate("benchmark").release();
        // Closed again directly after the release, so that the next request is held in its turn.
        server.gate("benchmark").close();
    }
    ASSERT_TRUE(waitFor([&] { return out.calls > 0; }));
    ASSERT_TRUE(out.measured) << out.error->localizedDescription();
    EXPECT_EQ(test->measurements(), (std::vector<int64_t>{12, 13, 12, 13, 12, 13, 12, 13, 12, 13,
                                                          12, 13, 12, 13, 12, 13, 12, 13, 12, 13}));
    EXPECT_EQ(*out.measured, 12);
}

TEST_F(DiagnosticClientsTest, LatencyFailures)
{
    using B = peers::Diagnostics::BenchmarkMode;
    struct Case {
        const char* name;
        B mode;
        std::string message;
        double advance;  // manual time moved before the end
    };
    const Case cases[] = {
        {"404 ends at the time-out without samples", B::Status404, "Not able to finish measurements!", 5},
        // A readable time stamp behind another prefix, and the right prefix without a time stamp.
        {"wrong prefix", B::WrongPrefix, "Incorrect data received: \nprefix 'timeStamp' not found", 0},
        {"no time stamp", B::BadStamp, "Incorrect data received: \nprefix 'timeStamp' not found", 0},
        {"oversize", B::Oversize, "Too much data received, benchmark failed!", 0},
    };
    auto record = typedRecord();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        diagnostics.setBenchmarkMode(c.mode);
        SpeedOutcome out;
        auto test = OVLatencyBenchmark::benchmarkLatencyOfConnection(
            record, 5, false, [&](int64_t ms) { out.measured = double(ms), ++out.calls; },
            [&](const fnd::ErrorPtr& e) { out.error = e, ++out.calls; });
        // A 404 does not fail the benchmark at once. The test first makes sure that nothing has
        // been reported, then moves the clock by the 5 s limit to bring the error out. The other
        // cases fail on the data they receive and need no time to pass.
        if (c.advance > 0) {
            ASSERT_TRUE(waitFor([&] { return server.log().count("/benchmark") > 0; }));
            settle(0.2);
            EXPECT_EQ(out.calls, 0);
            EXPECT_EQ(server.log().count("/benchmark"), 1u);  // no further request after a 404
            fnd::Clock::manual()->advance(c.advance);
        }
        ASSERT_TRUE(waitFor([&] { return out.calls > 0; }));
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->localizedDescription(), c.message);
        EXPECT_EQ(out.error->code, 1);
        // The log is shared by the cases, and the check for a single request needs each of them to
        // start from zero.
        server.log().clear();
    }
}

TEST_F(DiagnosticClientsTest, ThroughputAgainstThePeer)
{
    SpeedOutcome out;
    auto test = OVThroughputBenchmark::benchmarkThroughputOfConnection(
        typedRecord(), 5, true, [&](double bps) { out.measured = bps, ++out.calls; },
        [&](const fnd::ErrorPtr& e) { out.error = e, ++out.calls; });
    ASSERT_TRUE(waitFor([&] { return out.calls > 0; }));
    ASSERT_TRUE(out.measured) << out.error->localizedDescription();
    // The manual clock stands still: each download counts as 1 ms.
    EXPECT_DOUBLE_EQ(*out.measured, 1048576.0 * 8 / 0.001);
    auto requests = server.log().entries("/benchmark");
    ASSERT_EQ(requests.size(), 5u);
    // The samples follow one another over one kept connection, as a client measuring a link would.
    for (const auto& request : requests) EXPECT_EQ(request.client, requests[0].client);
    EXPECT_EQ(requests[0].queryParams["dataLength"], "1048576");
    EXPECT_EQ(requests[0].queryParams["blockSize"], "32768");
    EXPECT_EQ(requests[0].queryParams["type"], "throughput");
}

TEST_F(DiagnosticClientsTest, ThroughputTimeOutCountsThePartialDownload)
{
    diagnostics.setBenchmarkMode(peers::Diagnostics::BenchmarkMode::HoldBlock);
    server.gate("benchmark.block").close();
    SpeedOutcome out;
    auto test = OVThroughputBenchmark::benchmarkThroughputOfConnection(
        typedRecord(), 5, false, [&](double bps) { out.measured = bps, ++out.calls; },
        [&](const fnd::ErrorPtr& e) { out.error = e, ++out.calls; });
    // One block of 32768 bytes has arrived and the rest is held, so the amount counted at the
    // time-out is known exactly.
    ASSERT_TRUE(waitFor([&] { return test->receivedBytes() == 32768; }));
    fnd::Clock::manual()->advance(5);
    ASSERT_TRUE(waitFor([&] { return out.calls > 0; }));
    ASSERT_TRUE(out.measured);
    // 32768 * 8 = 262144 bits over the full 5 s, or 52428.8 bits per second. An unfinished
    // download therefore counts as a result and not as an error.
    EXPECT_DOUBLE_EQ(*out.measured, 32768.0 * 8 / 5);
    // Lets the rest of the body go after the result is out. It must not lead to a second call.
    server.gate("benchmark.block").release();
    settle(0.1);
    EXPECT_EQ(out.calls, 1);
}

TEST_F(DiagnosticClientsTest, ThroughputFailures)
{
    using B = peers::Diagnostics::BenchmarkMode;
    struct Case {
        B mode;
        std::string message;
    };
    // Unlike a 404 in the latency test, these end the benchmark without the clock being moved. The
    // short body is 1 KB less than the 1 MB asked for.
    const Case cases[] = {
        {B::Status500, "Throughput benchmark failed,\nHTTP error code 500"},
        {B::Oversize, "Too much data received, benchmark failed!"},
        {B::Short, "Throughput benchmark failed,\nthe download ended after 1023 KB of 1 MB"},
    };
    auto record = typedRecord();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        diagnostics.setBenchmarkMode(c.mode);
        SpeedOutcome out;
        auto test = OVThroughputBenchmark::benchmarkThroughputOfConnection(
            record, 5, true, [&](double bps) { out.measured = bps, ++out.calls; },
            [&](const fnd::ErrorPtr& e) { out.error = e, ++out.calls; });
        ASSERT_TRUE(waitFor([&] { return out.calls > 0; }));
        ASSERT_TRUE(out.error);
        // A body cut short by a closed connection reads as a short download, however the transport ends it.
        EXPECT_EQ(out.error->localizedDescription(), c.message);
        EXPECT_EQ(out.error->code, 1);
    }
}

TEST_F(DiagnosticClientsTest, CancelWhileResolvingCallsNoBlock)
{
    SpeedOutcome out;
    auto test = OVLatencyBenchmark::benchmarkLatencyOfConnection(
        typedRecord(), 5, false, [&](int64_t) { ++out.calls; }, [&](const fnd::ErrorPtr&) { ++out.calls; });
    // Cancelled before the loop has turned, so the address is still being resolved and no
    // benchmark request has gone out.
    test->cancel();
    settle(0.3);
    // Goes past the 5 s limit, so a timer that had outlived the cancel would be due.
    fnd::Clock::manual()->advance(6);
    EXPECT_EQ(out.calls, 0);
    EXPECT_EQ(server.log().count("/benchmark"), 0u);
}

}  // namespace
