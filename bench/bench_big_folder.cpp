// A folder of 1,000, 10,000 and 100,000 videos opened on the folder screen: from the tap (the screen
// coming on, which asks the local media server for the folder) to its first row laid out in the
// window, over loopback HTTPS with real time. The answer's text is made once per size, in the form the
// server writes (members in name order, the server information last) with names in no order, so the
// screen's sort has work to do. Counters: all_rows_s, the time until the whole folder is listed;
// peak_over_text, the highest resident size during the load above what it was before the tap, over
// the answer's size (first_row_peak_over_text: the same until the first row); text_bytes. Each row shown asks
// for its video's details ("loadItems" of that one item): the server answers with that item alone, as a
// server does, so that the rows' own loads cost what they cost against a real server.
//
// The baseline asks the same server for the same folder with the same request over one bare Poco HTTPS
// session and reads the text with simdjson's DOM to the first child's name: its time is the same text
// fetched and read whole with the best reader, and its peak counter the same measure.

#include "Platform/Foundation/Json.h"
#include "bench/BenchJsonPost.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVBrowseController.h"
#include "Source/connection/OVCall.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/OVLoadItemRequest.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVTableView.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "bench/BenchHome.h"
#include "bench/BenchScreens.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <benchmark/benchmark.h>
#include <json/json.h>
#ifdef HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

constexpr const char* kFolderId = "f-bigfolder";

// The process's resident size (field "VmRSS:") or its highest since the last reset ("VmHWM:"), in bytes.
size_t residentBytes(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return size_t(std::stoull(line.substr(field.size()))) * 1024;
    return 0;
}

void resetResidentPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The answer to "loadItems" of a folder with `count` videos, written as the server writes it, and where each
// child's text lies in it, by item id.
struct FolderAnswer {
    std::shared_ptr<const std::string> text;
    std::unordered_map<std::string, std::pair<size_t, size_t>> children;
};

std::string serverInfoText()
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, peers::ServerInfo().toJson());
}

FolderAnswer answerText(int count)
{
    FolderAnswer answer;
    answer.children.reserve(size_t(count));
    const std::string head = R"({"errorCode":0,"result":[{"children":[)";
    std::string children;
    children.reserve(size_t(count) * 300);
    for (int i = 0; i < count; ++i) {
        // Names in no order: a multiplicative walk over the numbers.
        const unsigned n = unsigned((uint64_t(i) * 2654435761u) % 1000003u);
        char name[48], id[24];
        std::snprintf(name, sizeof name, "Clip %07u.mp4", n);
        std::snprintf(id, sizeof id, "v-%016x", n * 40503u + unsigned(i));
        std::string sortName = name;
        sortName[0] = 'c';
        if (i) children += ',';
        const size_t start = children.size();
        children += R"({"itemClass":"FileSystemLoader:VideoFile","itemId":")";
        children += id;
        children += R"(","mediaInfo":null,"originalItemId":null,"originalResourceHash":null,"properties":{)"
                    R"("LastModified":{"__type__":"timestamp","value":"Tue, 05 Mar 2013 17:04:09 GMT"},"Name":")";
        children += name;
        children += R"(","NameSort":")";
        children += sortName;
        children += R"(","Size":)" + std::to_string(700000000 + i) + "}}";
        answer.children.emplace(id, std::make_pair(head.size() + start, children.size() - start));
    }
    answer.text = std::make_shared<const std::string>(head + children +
           R"(],"item":{"itemClass":"FileSystemLoader:Folder","itemId":")" + kFolderId +
           R"(","mediaInfo":null,"originalItemId":null,"originalResourceHash":null,"properties":{"Name":"Big","NameSort":"big"}},"properties":{}}],"serverInfo":)" +
           serverInfoText() + "}");
    return answer;
}

const FolderAnswer& answerOf(int count)
{
    static std::map<int, FolderAnswer> answers;
    auto found = answers.find(count);
    if (found == answers.end()) found = answers.emplace(count, answerText(count)).first;
    return found->second;
}

// The peer answering "loadItems" of the folder with the text of the size asked last, of one of its videos
// with that video, and the record the program calls it by.
struct Peer {
    peers::MediaServer server;
    std::shared_ptr<OVConnectionConfiguration> record = std::make_shared<OVConnectionConfiguration>();
    std::shared_ptr<const std::string> text;
    const FolderAnswer* answer = nullptr;
    std::mutex mutex;  // the answer: the test thread sets it, the server's threads read it
    const std::string info = serverInfoText();

    void use(const FolderAnswer& next)
    {
        std::lock_guard<std::mutex> lock(mutex);
        answer = &next;
        text = next.text;
    }

    Peer()
    {
        bench_support::home();
        setenv("VESPARO_BUNDLE", OV_SOURCE_DIR "/Resources", 1);
        bench_support::screensReady();
        // The text goes out as it stands, not copied: only the program's own memory grows with the load.
        server.handleMethod("loadItems", [this](const peers::JsonCall& call) {
            std::lock_guard<std::mutex> lock(mutex);
            const Json::Value& request = call.params[0];
            const std::string itemId = request["itemId"].asString();
            if (itemId != kFolderId && answer) {
                auto child = answer->children.find(itemId);
                if (child == answer->children.end())
                    return peers::JsonAnswer::error(peers::kServerErrorItemNotFound, "Item not found");
                return peers::JsonAnswer::raw(R"({"errorCode":0,"result":[{"item":)" +
                                              text->substr(child->second.first, child->second.second) +
                                              R"(,"properties":{}}],"serverInfo":)" + info + "}");
            }
            peers::JsonAnswer whole = peers::JsonAnswer::raw(std::string());
            whole.sharedRawBody = text;
            return whole;
        });
        server.start();
        record->setConnectionId("bench-big-folder");
        record->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
        record->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", server.port()));
        record->setCertificateHash(server.pin());
        OVConnectionManager::instance()->addConnection(record);
        OVServer::setCurrentConnection(record);
    }
};

Peer& peer()
{
    static Peer* p = new Peer();  // kept to the end: the process exits with it running
    return *p;
}

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_TapToFirstRow(benchmark::State& state)
{
    const int count = int(state.range(0));
    Peer& p = peer();
    p.use(answerOf(count));
    double allRows = 0, peaks = 0, firstPeaks = 0;
    for (auto _ : state) {
        auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 768, 1024});
        window->makeKeyAndVisible();
        malloc_trim(0);
        fnd::RunLoop::main().runPending();
        resetResidentPeak();
        const size_t before = residentBytes("VmRSS:");

        const auto tap = Clock::now();
        auto screen = OVBrowseController::controller();
        screen->setItemPath(OVItemPath::make({OVItemPathSegment::segmentWithItemId(std::string(kFolderId), std::string("Big"))}));
        screen->setViewMode(0);
        auto view = screen->view();
        view->setFrame(window->bounds());
        window->addSubview(view);
        auto appear = std::make_shared<OVSimpleViewControllerTransition>();
        screen->willBeginAppearanceTransition(appear);
        screen->didEndAppearanceTransition(appear);
        auto table = screen->tableView();
        const bool shown = fnd::RunLoop::main().runUntil(
            [&] {
                if (table->numberOfSections() < 2 || table->numberOfRowsInSection(1) == 0) return false;
                window->layoutIfNeeded();
                return table->cellForRow({1, 0}) != nullptr;
            },
            60);
        state.SetIterationTime(secondsSince(tap));
        firstPeaks += double(residentBytes("VmHWM:")) - double(before);
        if (!shown) {
            state.SkipWithError("no first row");
            break;
        }
        auto holder = screen->itemHolder();
        const bool all = fnd::RunLoop::main().runUntil(
            [&] { return holder->items() && holder->items()->size() == size_t(count); }, 60);
        allRows += secondsSince(tap);
        peaks += double(residentBytes("VmHWM:")) - double(before);
        if (!all) {
            state.SkipWithError("the folder was not listed whole");
            break;
        }
        auto gone = std::make_shared<OVSimpleViewControllerTransition>();
        screen->willBeginDisappearanceTransition(gone);
        screen->didEndDisappearanceTransition(gone);
        view->removeFromSuperview();
        screen.reset();
        window.reset();
        fnd::RunLoop::main().runPending();
    }
    const double n = double(state.iterations());
    state.counters["all_rows_s"] = allRows / n;
    state.counters["peak_over_text"] = peaks / n / double(p.text->size());
    state.counters["first_row_peak_over_text"] = firstPeaks / n / double(p.text->size());
    state.counters["text_bytes"] = double(p.text->size());
}
BENCHMARK(BM_TapToFirstRow)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef HAVE_SIMDJSON
void BM_TapToFirstRow_Baseline(benchmark::State& state)
{
    const int count = int(state.range(0));
    Peer& p = peer();
    p.use(answerOf(count));
    auto request = OVLoadItemRequest::requestWithItemId(kFolderId);
    request->setLoadChildren(true);
    fnd::Value call = fnd::Value::dictionary();
    call["method"] = "loadItems";
    call["params"] = OVLoadItemRequest::JSONize({request});
    call["clientInfo"] = OVCall::clientInfoForConnection(p.record);
    const std::string body = fnd::Json::write(call);
    Poco::Net::Context::Ptr context =
        new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "", Poco::Net::Context::VERIFY_NONE);
    Poco::Net::HTTPSClientSession session("127.0.0.1", p.server.port(), context);
    session.setKeepAlive(true);
    simdjson::dom::parser parser;
    double peaks = 0;
    for (auto _ : state) {
        malloc_trim(0);
        resetResidentPeak();
        const size_t before = residentBytes("VmRSS:");
        const auto tap = Clock::now();
        const std::string text = bench_support::postJsonCall(session, body);
        simdjson::dom::element document;
        std::string_view first;
        if (parser.parse(text).get(document) != simdjson::SUCCESS ||
            document["result"].at(0)["children"].at(0)["properties"]["Name"].get(first) != simdjson::SUCCESS ||
            first.empty()) {
            state.SkipWithError("the answer did not read");
            break;
        }
        state.SetIterationTime(secondsSince(tap));
        peaks += double(residentBytes("VmHWM:")) - double(before);
    }
    state.counters["peak_over_text"] = peaks / double(state.iterations()) / double(p.text->size());
    state.counters["text_bytes"] = double(p.text->size());
}
BENCHMARK(BM_TapToFirstRow_Baseline)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

}  // namespace

BENCHMARK_MAIN();
