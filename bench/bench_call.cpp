// One JSON method call round trip through the server facade to the local media server over
// loopback HTTPS, on a kept-alive connection, against a bare Poco keep-alive HTTPS session that
// posts the same request to the same peer and reads the answer with JsonCpp; and reading a
// 10,000-entry "loadItems" answer, its members written in no particular order as a server writes
// them, into its values (what the call does with every answer) against simdjson's DOM with its parser
// kept, and against RapidJSON's DOM parse with UTF-8 validation of the same text.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Json.h"
#include "bench/BenchJsonPost.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/HttpTransport.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerInfo.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include "Source/connection/OVCall.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#ifdef HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include <algorithm>
#include <sstream>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include "bench/BenchHome.h"

namespace {

constexpr int kEntries = 10000;

using bench_support::home;

// Writes a value with the members of every object in an order that is not sorted (each object's members
// rotated by its size), as a server writing from its own structures does.
void writeUnsorted(const Json::Value& v, rapidjson::Writer<rapidjson::StringBuffer>& w)
{
    switch (v.type()) {
    case Json::nullValue: w.Null(); break;
    case Json::intValue: w.Int64(v.asInt64()); break;
    case Json::uintValue: w.Uint64(v.asUInt64()); break;
    case Json::realValue: w.Double(v.asDouble()); break;
    case Json::stringValue: {
        const std::string s = v.asString();
        w.String(s.data(), rapidjson::SizeType(s.size()));
        break;
    }
    case Json::booleanValue: w.Bool(v.asBool()); break;
    case Json::arrayValue:
        w.StartArray();
        for (const auto& e : v) writeUnsorted(e, w);
        w.EndArray();
        break;
    case Json::objectValue: {
        std::vector<std::string> names = v.getMemberNames();
        std::reverse(names.begin(), names.end());
        if (names.size() > 2) std::rotate(names.begin(), names.begin() + std::ptrdiff_t(names.size() / 2), names.end());
        w.StartObject();
        for (const auto& n : names) {
            w.Key(n.data(), rapidjson::SizeType(n.size()));
            writeUnsorted(v[n], w);
        }
        w.EndObject();
        break;
    }
    }
}

std::string unsortedText(const Json::Value& v)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writeUnsorted(v, writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The server's answer to "loadItems" of a folder of 10,000 videos, each with its media info,
// written as the server writes it.
const std::string& loadItemsAnswer()
{
    static const std::string text = [] {
        const std::string root = home().path + "/library";
        const std::string folder = root + "/Big Folder";
        std::filesystem::create_directories(folder);
        for (int i = 0; i < kEntries; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/Clip %05d.mp4", i);
            std::ofstream(folder + name) << "x";
        }
        peers::Library library(root);
        Json::Value params(Json::arrayValue);
        Json::Value& request = params.append(Json::Value(Json::objectValue));
        request["itemId"] = peers::Library::itemIdForPath("Big Folder", true);
        request["properties"]["ItemDetailsLoadPolicy"] = 0;
        request["properties"]["LoadChildren"] = true;
        request["properties"]["ChildrenDetailsLoadPolicy"] = 1;
        Json::Value reply(Json::objectValue);
        reply["serverInfo"] = peers::ServerInfo().toJson();
        reply["errorCode"] = 0;
        reply["result"] = library.loadItems(params).result;
        return unsortedText(reply);
    }();
    return text;
}

void BM_ReadLoadItemsAnswer(benchmark::State& state)
{
    const fnd::Data body(loadItemsAnswer().begin(), loadItemsAnswer().end());
    for (auto _ : state) {
        std::optional<fnd::Value> parsed = fnd::Json::parse(body);
        if (!parsed || !parsed->isDictionary()) {
            state.SkipWithError("the answer did not read");
            break;
        }
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
    state.counters["entries"] = double(kEntries);
    state.counters["MB"] = double(body.size()) / 1e6;
}

#ifdef HAVE_SIMDJSON
// simdjson's DOM with its parser kept from one answer to the next, from a padded copy made once.
void BM_ReadLoadItemsAnswer_Baseline(benchmark::State& state)
{
    const simdjson::padded_string body(loadItemsAnswer());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element document;
        if (parser.parse(body).get(document) != simdjson::SUCCESS || !document.is_object()) {
            state.SkipWithError("the answer did not read");
            break;
        }
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
#endif

// The same reading against RapidJSON's DOM parse with UTF-8 validation.
void BM_ReadLoadItemsAnswerVsRapidJSON(benchmark::State& state) { BM_ReadLoadItemsAnswer(state); }

void BM_ReadLoadItemsAnswerVsRapidJSON_Baseline(benchmark::State& state)
{
    const fnd::Data body(loadItemsAnswer().begin(), loadItemsAnswer().end());
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse<rapidjson::kParseValidateEncodingFlag>(reinterpret_cast<const char*>(body.data()), body.size());
        if (document.HasParseError() || !document.IsObject()) {
            state.SkipWithError("the answer did not read");
            break;
        }
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}

// The peer and the saved connection of the call benchmarks, made once.
struct CallPeer {
    peers::MediaServer server;
    std::shared_ptr<OVConnectionConfiguration> record = std::make_shared<OVConnectionConfiguration>();
    fnd::Value arguments = fnd::Value::dictionary();

    CallPeer()
    {
        home();
        server.handleMethod("echo", [](const peers::JsonCall& c) { return peers::JsonAnswer::withResult(c.params); });
        server.start();
        record->setConnectionId("generated-id-bench");
        record->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
        record->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", server.port()));
        record->setCertificateHash(server.pin());
        OVConnectionManager::instance()->addConnection(record);
        arguments["itemId"] = "root";
    }
};

CallPeer& callPeer()
{
    static CallPeer* peer = new CallPeer();  // kept to the end: the process exits with it running
    return *peer;
}

void BM_CallRoundTrip(benchmark::State& state)
{
    CallPeer& peer = callPeer();
    auto once = [&]() {
        bool done = false, failed = false;
        OVServer::callMethod(
            "echo", peer.record, peer.arguments, [&](const std::shared_ptr<OVCallResponse>&) { done = true; },
            [&](const fnd::ErrorPtr&, bool* handled) {
                *handled = true;
                failed = done = true;
            },
            nullptr, kOVCallFlagSilent | kOVCallFlagNoResolveVeil);
        fnd::RunLoop::main().runUntil([&] { return done; }, 30);
        return !failed;
    };
    if (!once()) state.SkipWithError("the call failed");  // opens the kept connection
    for (auto _ : state) {
        if (!once()) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    state.counters["keptConnections"] = double(net::detail::idleConnectionCount());
    state.counters["loadThreads"] = double(net::detail::loadThreadCount());
}

// The same request (the body the call sends, with the same client info) over one bare Poco HTTPS
// session kept alive, the answer read with JsonCpp.
void BM_CallRoundTrip_Baseline(benchmark::State& state)
{
    CallPeer& peer = callPeer();
    fnd::Value request = fnd::Value::dictionary();
    request["method"] = "echo";
    request["params"] = peer.arguments;
    request["clientInfo"] = OVCall::clientInfoForConnection(peer.record);
    const std::string body = fnd::Json::write(request);

    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "",
                                                             Poco::Net::Context::VERIFY_NONE);
    Poco::Net::HTTPSClientSession session("127.0.0.1", peer.server.port(), context);
    session.setKeepAlive(true);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    auto once = [&]() {
        bool ok = false;
        const std::string text = bench_support::postJsonCall(session, body, &ok);
        Json::Value answer;
        std::string errors;
        return ok && reader->parse(text.data(), text.data() + text.size(), &answer, &errors) && answer.isObject() &&
               answer["result"]["itemId"].asString() == "root";
    };
    if (!once()) state.SkipWithError("the call failed");  // opens the kept connection
    for (auto _ : state) {
        if (!once()) {
            state.SkipWithError("the call failed");
            break;
        }
    }
}

}  // namespace

BENCHMARK(BM_ReadLoadItemsAnswer)->Unit(benchmark::kMillisecond);
#ifdef HAVE_SIMDJSON
BENCHMARK(BM_ReadLoadItemsAnswer_Baseline)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_ReadLoadItemsAnswerVsRapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLoadItemsAnswerVsRapidJSON_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CallRoundTrip_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
