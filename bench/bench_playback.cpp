// From "play this item" to its first decoded picture, over the local media server: the converted
// road (an "initPlayback" call, then encrypted HLS whose key comes from the in-process key table)
// and the mapped road (a "mapItem" call, then the file over "/itemDirectStream"). Each against
// the same JSON call made with libcurl over a kept TLS connection, then libavformat opening the
// same stream with tuned probing (the HLS key of the call's answer handed over from memory through
// its I/O hook) and libavcodec decoding one picture.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioOutput.h"
#include "Platform/Media/PlayerItem.h"
#include "Source/connection/OVCall.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVPlaybackInitRequest.h"
#include "Source/media/OVSharedDataStore.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayerItem.h"
#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Peers/MediaServer/PlaybackMethods.h"
#include "Tests/Support/PlaybackServer.h"
#include "bench/BenchHome.h"
#include "bench/BenchMain.h"
#include "Platform/Foundation/Json.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <json/reader.h>
#include <json/writer.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/base64.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>

namespace {

const std::string kMedia = OV_TEST_MEDIA_DIR;

struct Setup : testing_support::PlaybackServer {
    Setup()
    {
        bench_support::home();
        av::AudioOutput::installNullForTesting();  // no sound device for a benchmark
        // The library's messages quiet for both sides from the start: the player sets this level
        // at its first open, and the reference, run before it, printed every segment it opened.
        av_log_set_level(AV_LOG_ERROR);
        startPlaybackServer(kMedia, [this] { methods->setAlwaysEncrypt(true); });
        connectToPlaybackServer("bench-playback");
        auto rules = OVConversionRuleManager::instance();
        auto rule = rules->ruleForMimeType("mpeg4-direct");
        for (const auto& v : rule->possibleValues())
            if (v->valueId() == "yes") rules->setValue(v, rule);
        manager = OVPlaybackManager::make();
    }
    std::shared_ptr<Orvane_OVItem> item(const std::string& relativePath)
    {
        auto json = library->item(peers::Library::itemIdForPath(relativePath, false), 1);
        auto value = fnd::Json::parse(Json::writeString(Json::StreamWriterBuilder(), *json), nullptr, true);
        return Orvane_OVItem::deJSONize(*value);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server->port()); }

    std::shared_ptr<OVPlaybackManager> manager;
};

Setup& setup()
{
    static Setup s;
    return s;
}

// playItem to the first picture of the current item.
void playToFirstFrame(benchmark::State& state, const std::string& file, int32_t expectedType)
{
    auto& s = setup();
    auto item = s.item(file);
    auto facade = s.manager->player();
    auto path = std::make_shared<OVItemPath>();
    auto notices = std::make_shared<av::VideoOutputDelegate>();
    auto playOnce = [&] {
        s.manager->playItem(item, path, {item}, false);
        bool ready = fnd::RunLoop::main().runUntil(
            [&] {
                auto c = facade->currentItem();
                return c && c->playerItem() && c->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay;
            },
            30);
        if (!ready || facade->currentItem()->itemType() != expectedType) return false;
        // Taken the way a picture view takes them: the first picture's notice comes on the main
        // queue and wakes the loop (the loop's own look-again interval is not what is measured),
        // and the picture asked for is the one due at the item's time for the present moment.
        // (The item's clock runs from its readiness: asked for at time zero, a picture the clock
        // had passed before the loop woke was never there, and the play waited out the limit.)
        auto out = std::make_shared<av::VideoOutput>();
        out->setDelegate(notices, nullptr);
        out->requestNotificationOfMediaDataChangeWithAdvanceInterval(0);
        auto platformItem = facade->currentItem()->playerItem();
        platformItem->addOutput(out);
        av::Time due;
        const bool shown = fnd::RunLoop::main().runUntil(
            [&] {
                due = out->itemTimeForHostTime(fnd::Clock::hostTime());
                return out->hasNewPixelBufferForItemTime(due);
            },
            30);
        if (shown) benchmark::DoNotOptimize(out->copyPixelBufferForItemTime(due, nullptr));
        platformItem->removeOutput(out);
        return shown;
    };
    // Between plays (untimed) the stop's own work is let finish: its turn of the main loop and the
    // store's writes (the play's history entry and position). The next play then starts at once,
    // as the reference's next open follows its closing call. A fixed pause here (10 ms) left the
    // machine idle before each of our plays only; the reference given the same pause took about
    // 1.8 ms more per play on this machine, a cost of waking idle processors, not of the play.
    auto stop = [&] {
        facade->stop();
        fnd::RunLoop::main().runPending();
        if (auto store = OVSharedDataStore::instanceIfOpen()) store->waitForAsyncTransactions();
        fnd::RunLoop::main().runPending();
    };
    // One play before timing: the first play of the process pays one-time costs (the connection to
    // the server, the settings store, the decoders' tables: half a second to a second here). Timed,
    // it made the library settle on one iteration per repetition, each median then a handful of
    // single plays on a busy machine; the reference spreads its own first open over hundreds.
    if (!playOnce()) {
        state.SkipWithError("the item did not show a picture on its road");
        return;
    }
    stop();
    for (auto _ : state) {
        if (!playOnce()) {
            state.SkipWithError("the item did not show a picture on its road");
            break;
        }
        state.PauseTiming();
        stop();
        state.ResumeTiming();
    }
}

void BM_PlayToFirstFrameHLS(benchmark::State& state)
{
    playToFirstFrame(state, "Movies/Clip B.mkv", OVPlayerItem::kItemTypeConvertedStream);
}
BENCHMARK(BM_PlayToFirstFrameHLS)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayToFirstFrameMapped(benchmark::State& state)
{
    playToFirstFrame(state, "Movies/Low Rate.mp4", OVPlayerItem::kItemTypeDirectStream);
}
BENCHMARK(BM_PlayToFirstFrameMapped)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- the reference: libcurl, libavformat and libavcodec alone -------------------------------------

// The reference's JSON calls: the bodies our client sends, POSTed to "/json-1.0" by libcurl on one
// handle kept across plays, so that its TLS connection serves every call as our client's does. The
// server's certificate (made at its start) is the one trust anchor, where our client trusts it by
// its pin: the chain and the address are checked.
class ReferenceCalls {
public:
    explicit ReferenceCalls(Setup& s)
        : url_("https://127.0.0.1:" + std::to_string(s.server->port()) + "/json-1.0"),
          certificate_(s.server->identity().certificatePem()), clientInfo_(OVCall::clientInfoForConnection(s.connection))
    {
        curl_ = curl_easy_init();
        headers_ = curl_slist_append(headers_, "Content-Type: application/json");
        // The body goes with the head, and no other header than ours.
        headers_ = curl_slist_append(headers_, "Expect:");
        headers_ = curl_slist_append(headers_, "Accept:");
        curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_blob ca{certificate_.data(), certificate_.size(), CURL_BLOB_COPY};
        curl_easy_setopt(curl_, CURLOPT_CAINFO_BLOB, &ca);
        curl_easy_setopt(curl_, CURLOPT_CAINFO, nullptr);  // no system bundle beside it
        curl_easy_setopt(curl_, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &ReferenceCalls::append);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 30L);
    }
    ReferenceCalls(const ReferenceCalls&) = delete;
    ReferenceCalls& operator=(const ReferenceCalls&) = delete;

    // The body our client sends for a method and its arguments.
    std::string body(const std::string& method, const fnd::Value& params) const
    {
        fnd::Value request = fnd::Value::dictionary();
        request["clientInfo"] = clientInfo_;
        request["method"] = method;
        request["params"] = params;
        return fnd::Json::write(request);
    }

    // The answer's "result"; nothing when the call failed or the server answered with an error.
    std::optional<Json::Value> call(const std::string& body)
    {
        std::string text;
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, long(body.size()));
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &text);
        long status = 0;
        if (curl_easy_perform(curl_) != CURLE_OK || curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            status != 200)
            return std::nullopt;
        Json::Value answer;
        std::string errors;
        if (!reader_->parse(text.data(), text.data() + text.size(), &answer, &errors) || !answer.isObject() ||
            !answer.isMember("result"))
            return std::nullopt;
        return answer["result"];
    }

private:
    static size_t append(char* data, size_t size, size_t count, void* to)
    {
        static_cast<std::string*>(to)->append(data, size * count);
        return size * count;
    }

    std::string url_;
    std::string certificate_;
    fnd::Value clientInfo_;
    CURL* curl_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::unique_ptr<Json::CharReader> reader_{Json::CharReaderBuilder().newCharReader()};
};

// One handle for the process, as our client keeps one connection.
ReferenceCalls& referenceCalls()
{
    static ReferenceCalls calls(setup());
    return calls;
}

struct KeyHook {
    std::string key;  // 16 bytes
    std::string keyPath;
    decltype(AVFormatContext::io_open) defaultOpen = nullptr;
    decltype(AVFormatContext::io_close2) defaultClose = nullptr;
};

struct Memory {
    std::string bytes;
    size_t at = 0;
};

int readMemory(void* opaque, uint8_t* buf, int size)
{
    auto* m = static_cast<Memory*>(opaque);
    size_t n = std::min(size_t(size), m->bytes.size() - m->at);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, m->bytes.data() + m->at, n);
    m->at += n;
    return int(n);
}

AVIOContext* memoryIo(std::string bytes)
{
    auto* m = new Memory{std::move(bytes), 0};
    auto* buffer = static_cast<uint8_t*>(av_malloc(4096));
    return avio_alloc_context(buffer, 4096, 0, m, &readMemory, nullptr, nullptr);
}

// The key from memory; everything else as the demuxer would open it.
int hookOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options)
{
    auto* hook = static_cast<KeyHook*>(s->opaque);
    if (std::string(url).find("key.invalid/") != std::string::npos) {
        *pb = memoryIo(hook->key);
        return 0;
    }
    return hook->defaultOpen(s, pb, url, flags, options);
}

void freeMemoryIo(AVIOContext* pb)
{
    delete static_cast<Memory*>(pb->opaque);
    av_freep(&pb->buffer);
    avio_context_free(&pb);
}

int hookClose(AVFormatContext* s, AVIOContext* pb)
{
    if (!pb) return 0;
    if (pb->read_packet == &readMemory) {
        freeMemoryIo(pb);
        return 0;
    }
    return static_cast<KeyHook*>(s->opaque)->defaultClose(s, pb);
}

// The playlist, read once, with its "key" URI naming a URL the demuxer asks the hook for.
std::optional<std::string> playlist(const std::string& url, const std::string& keyPath)
{
    AVIOContext* in = nullptr;
    if (avio_open(&in, url.c_str(), AVIO_FLAG_READ) < 0) return std::nullopt;
    std::string text;
    uint8_t buf[16384];
    for (int n; (n = avio_read(in, buf, sizeof buf)) > 0;) text.append(reinterpret_cast<char*>(buf), size_t(n));
    avio_closep(&in);
    const std::string from = "key://" + keyPath;
    if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), "http://key.invalid/k");
    return text;
}

bool decodeFirstFrame(const std::string& url, KeyHook* hook)
{
    AVFormatContext* ctx = avformat_alloc_context();
    AVDictionary* options = nullptr;
    AVIOContext* top = nullptr;
    const AVInputFormat* format = nullptr;
    if (hook) {
        auto text = playlist(url, hook->keyPath);
        if (!text) {
            avformat_free_context(ctx);
            return false;
        }
        top = memoryIo(std::move(*text));
        ctx->pb = top;
        format = av_find_input_format("hls");
        ctx->opaque = hook;
        hook->defaultOpen = ctx->io_open;
        hook->defaultClose = ctx->io_close2;
        ctx->io_open = &hookOpen;
        ctx->io_close2 = &hookClose;
    }
    // Probing tuned as a player that wants its first picture soon would tune it: a small probe, a
    // tenth of a second of analysis and no frame-rate estimate (the timestamps say when to show).
    av_dict_set(&options, "probesize", "32768", 0);
    av_dict_set(&options, "analyzeduration", "100000", 0);
    ctx->fps_probe_size = 0;
    bool got = false;
    if (avformat_open_input(&ctx, url.c_str(), format, &options) == 0 && avformat_find_stream_info(ctx, nullptr) >= 0) {
        int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) {
            const AVCodec* codec = avcodec_find_decoder(ctx->streams[video]->codecpar->codec_id);
            AVCodecContext* dec = avcodec_alloc_context3(codec);
            avcodec_parameters_to_context(dec, ctx->streams[video]->codecpar);
            if (avcodec_open2(dec, codec, nullptr) == 0) {
                AVPacket* pkt = av_packet_alloc();
                AVFrame* frame = av_frame_alloc();
                while (!got && av_read_frame(ctx, pkt) >= 0) {
                    if (pkt->stream_index == video && avcodec_send_packet(dec, pkt) >= 0)
                        got = avcodec_receive_frame(dec, frame) == 0;
                    av_packet_unref(pkt);
                }
                av_frame_free(&frame);
                av_packet_free(&pkt);
            }
            avcodec_free_context(&dec);
        }
        avformat_close_input(&ctx);
    } else {
        avformat_free_context(ctx);  // a failed open has freed it already and left it null
    }
    if (top) freeMemoryIo(top);  // custom I/O stays the caller's
    av_dict_free(&options);
    return got;
}

// The answer of "initPlayback" as the reference reads it.
struct ReferencePlayback {
    std::string playbackId;
    std::string url;
    std::string key;
    std::string keyPath;
};

std::optional<ReferencePlayback> initPlayback(ReferenceCalls& calls, const std::string& body, const std::string& base)
{
    auto result = calls.call(body);
    if (!result || !result->isObject() || !(*result)["playbackId"].isString() || !(*result)["playbackURL"].isString())
        return std::nullopt;
    ReferencePlayback pb;
    pb.playbackId = (*result)["playbackId"].asString();
    pb.url = base + (*result)["playbackURL"].asString();
    if ((*result)["encryptionKey"].isString() && (*result)["encryptionKeyPath"].isString()) {
        const std::string encoded = (*result)["encryptionKey"].asString();
        std::string key(AV_BASE64_DECODE_SIZE(encoded.size()), '\0');
        const int n = av_base64_decode(reinterpret_cast<uint8_t*>(key.data()), encoded.c_str(), int(key.size()));
        if (n < 0) return std::nullopt;
        key.resize(size_t(n));
        pb.key = std::move(key);
        pb.keyPath = (*result)["encryptionKeyPath"].asString();
    }
    return pb;
}

// Made as our client makes them when nothing else plays: no playback to keep.
std::string initPlaybackBody(ReferenceCalls& calls, const std::shared_ptr<Orvane_OVItem>& item)
{
    auto request = OVPlaybackInitRequest::requestForItem(item);
    request->keepPlaybackIds = std::vector<std::string>{};
    return calls.body("initPlayback", request->JSONize());
}

std::string idBody(ReferenceCalls& calls, const std::string& method, const char* name, const std::string& id)
{
    fnd::Value params = fnd::Value::dictionary();
    params[name] = id;
    return calls.body(method, params);
}

// The call, the stream's first picture, and (untimed, as our side's stop) the call that ends it.
void BM_PlayToFirstFrameHLS_Baseline(benchmark::State& state)
{
    auto& s = setup();
    auto& calls = referenceCalls();
    const std::string body = initPlaybackBody(calls, s.item("Movies/Clip B.mkv"));
    auto close = [&](const std::string& id) { return calls.call(idBody(calls, "closePlayback", "playbackId", id)); };
    // One call before timing: it opens the kept connection (our side's first play does).
    if (auto pb = initPlayback(calls, body, s.base()); !pb || !close(pb->playbackId)) {
        state.SkipWithError("the server's calls failed");
        return;
    }
    for (auto _ : state) {
        auto pb = initPlayback(calls, body, s.base());
        if (!pb || pb->keyPath.empty()) {
            state.SkipWithError("no encrypted playback");
            break;
        }
        KeyHook hook{pb->key, pb->keyPath};
        if (!decodeFirstFrame(pb->url, &hook)) {
            state.SkipWithError("no picture");
            break;
        }
        state.PauseTiming();
        close(pb->playbackId);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlayToFirstFrameHLS_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayToFirstFrameMapped_Baseline(benchmark::State& state)
{
    auto& s = setup();
    auto& calls = referenceCalls();
    auto item = s.item("Movies/Low Rate.mp4");
    const std::string body = idBody(calls, "mapItem", "itemId", item->itemId().value_or(""));
    auto map = [&]() -> std::optional<std::string> {
        auto result = calls.call(body);
        if (!result || !result->isString()) return std::nullopt;
        return result->asString();
    };
    auto unmap = [&](const std::string& id) { return calls.call(idBody(calls, "unmapItem", "mappedId", id)); };
    if (auto id = map(); !id || !unmap(*id)) {
        state.SkipWithError("the server's calls failed");
        return;
    }
    for (auto _ : state) {
        auto id = map();
        if (!id || !decodeFirstFrame(s.base() + "/itemDirectStream?mappedId=" + *id, nullptr)) {
            state.SkipWithError("no picture");
            break;
        }
        state.PauseTiming();
        unmap(*id);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlayToFirstFrameMapped_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The benchmarks leave the server's, the engines' and the stores' background threads running;
// destroying the statics under them at exit corrupted the heap (an abort, which failed the run).
// The program ends without those destructors once the sandbox home is removed.
int main(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);  // once, before any thread: not safe on the benchmarks' own
    if (!bench_support::runBenchmarks(argc, argv)) return 1;
    const std::string home = bench_support::home().path;
    std::error_code ec;
    if (home != "/tmp") std::filesystem::remove_all(home, ec);
    bench_support::exitWithoutStaticDestructors();
}
