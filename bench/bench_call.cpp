// One JSON method call round trip through the server facade to the local media server over
// loopback HTTPS, on a kept-alive connection; and reading a 10,000-entry "loadItems" answer
// into its values (what the call does with every answer) against JsonCpp's bare parse of the
// same text.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/HttpTransport.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerInfo.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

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
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        return Json::writeString(builder, reply);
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
        auto info = OVServerInfo::deJSONize((*parsed)["serverInfo"]);
        fnd::Value result = std::move((*parsed)["result"]);
        benchmark::DoNotOptimize(info);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
    state.counters["entries"] = double(kEntries);
    state.counters["MB"] = double(body.size()) / 1e6;
}

void BM_ReadLoadItemsAnswer_Baseline(benchmark::State& state)
{
    const std::string& text = loadItemsAnswer();
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state) {
        Json::Value value;
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
            state.SkipWithError("the answer did not read");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_CallRoundTrip(benchmark::State& state)
{
    home();
    peers::MediaServer server;
    server.handleMethod("echo", [](const peers::JsonCall& c) { return peers::JsonAnswer::withResult(c.params); });
    server.start();
    auto record = std::make_shared<OVConnectionConfiguration>();
    record->setConnectionId("generated-id-bench");
    record->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
    record->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", server.port()));
    record->setCertificateHash(server.pin());
    OVConnectionManager::instance()->addConnection(record);

    fnd::Value arguments = fnd::Value::dictionary();
    arguments["itemId"] = "root";
    auto once = [&]() {
        bool done = false, failed = false;
        OVServer::callMethod(
            "echo", record, arguments, [&](const std::shared_ptr<OVCallResponse>&) { done = true; },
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
    server.stop();
    net::detail::dropIdleConnections();
}

}  // namespace

BENCHMARK(BM_ReadLoadItemsAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLoadItemsAnswer_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
