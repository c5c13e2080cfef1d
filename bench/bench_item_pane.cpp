// The item pane's track rows for a media info of 40 streams (H.264 and MPEG-2 video of several
// sizes, pixel aspects and frame rates; audio of several layouts and rates; all with bitrates):
// every stream's rows made as the pane makes them on a reload. The baseline reads the same values
// from the same property dictionaries and formats the same texts with snprintf into plain pairs of
// strings, with the aspect reduced by std::gcd and matched in double precision.

#include "Source/media/OVCodecUtil.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/player/OVItemSettingsController.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {

// Times two ways of turning the same forty streams into titled text rows, and reports rows per
// pass beside the time. mediaInfo() builds the input for both; one benchmark calls the controller,
// the other runs baselineRows(), which looks values up with find() and tidies decimals with
// trim(). Before its timed loop the second benchmark compares both outputs pair by pair and gives
// up on a difference, so a change in the pane's texts has to be mirrored in baselineRows().
constexpr int kStreams = 40;

// Even indices become video and odd ones audio, twenty of each. The values depend on the index
// alone, so separate calls give both benchmarks equal input.
std::shared_ptr<OVMediaInfo> mediaInfo()
{
    struct Size {
        int w, h, parN, parD;
    };
    static const Size kSizes[] = {{1920, 1080, 1, 1}, {720, 576, 16, 15}, {1998, 1080, 1, 1}, {720, 480, 32, 27}, {1280, 544, 1, 1}};
    static const std::pair<int, int> kRates[] = {{24000, 1001}, {30000, 1001}, {25, 1}, {50, 1}, {60000, 1001}};
    static const char* const kProfiles[] = {"high", "main", "constrained-baseline", "high-10"};
    static const char* const kLevels[] = {"4.1", "3.1", "5.1", "4"};
    auto info = std::make_shared<OVMediaInfo>();
    std::vector<std::shared_ptr<OVMediaInfoStream>> streams;
    for (int i = 0; i < kStreams; ++i) {
        auto s = std::make_shared<OVMediaInfoStream>();
        s->setName(std::to_string(i));
        auto p = std::make_shared<OVDictionary>();
        if (i % 2 == 0) {
            // Codecs alternate while sizes and rates step through their five entries together, so
            // ten video streams pair every size with both codecs. Stream 2 is MPEG-2 at 720 by 576
            // and 30000/1001; stream 12 is H.264 with the same size and rate.
            const Size& size = kSizes[(i / 2) % 5];
            const bool h264 = i % 4 == 0;
            s->setType(OVMediaInfoStream::kVideo);
            (*p)[kOVPropertyCodecDescription] = OVValue(h264 ? "H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10" : "MPEG-2 video");
            (*p)[kOVPropertyMimeType] = OVValue(h264 ? "video/x-h264" : "video/mpeg");
            (*p)[kOVPropertyProfile] = OVValue(kProfiles[i % 4]);
            (*p)[kOVPropertyLevel] = OVValue(kLevels[(i / 4) % 4]);
            (*p)[kOVPropertyWidth] = OVValue(int64_t(size.w));
            (*p)[kOVPropertyHeight] = OVValue(int64_t(size.h));
            // Square pixels are expressed by leaving the property out, which takes the baseline
            // through the path where width and height stay unscaled.
            if (size.parN != size.parD)
                (*p)[kOVPropertyPixelAspectRatio] = OVValue(std::make_shared<OVFraction>(size.parN, size.parD));
            const auto& rate = kRates[(i / 2) % 5];
            (*p)[kOVPropertyFramerate] = OVValue(std::make_shared<OVFraction>(rate.first, rate.second));
            (*p)[kOVPropertyNumRefFrames] = OVValue(int64_t(1 + i % 16));
            (*p)[kOVPropertyAverageBitrate] = OVValue(int64_t(2500000 + 7919 * i));
        } else {
            // The same test, i % 3, picks codec text and channel count, so AAC goes with 2
            // channels and AC-3 with 6.
            s->setType(OVMediaInfoStream::kAudio);
            (*p)[kOVPropertyCodecDescription] = OVValue(i % 3 ? "AAC (Advanced Audio Coding)" : "ATSC A/52A (AC-3)");
            (*p)[kOVPropertyMimeType] = OVValue("audio/mpeg");
            (*p)[kOVPropertyChannels] = OVValue(int64_t(i % 3 ? 2 : 6));
            (*p)[kOVPropertySampleRate] = OVValue(int64_t(i % 5 ? 48000 : 44100));
            (*p)[kOVPropertyAverageBitrate] = OVValue(int64_t(96000 + 1000 * i));
        }
        s->setProperties(p);
        s->setMediaInfo(info);
        streams.push_back(s);
    }
    info->setStreams(streams);
    return info;
}

void BM_TrackDetailRows(benchmark::State& state)
{
    auto info = mediaInfo();
    size_t rows = 0;
    for (auto _ : state) {
        for (const auto& stream : info->streams()) {
            auto records = OVItemSettingsController::propertiesForStream(*stream);
            rows += records.size();
            benchmark::DoNotOptimize(records.data());
        }
    }
    // An average per pass. The baseline makes seven rows for each of ten H.264 streams, five for
    // each of ten MPEG-2 streams and four for each of twenty audio streams: 70 + 50 + 80 = 200.
    state.counters["rows"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_TrackDetailRows)->Unit(benchmark::kMicrosecond);

// --- the baseline -----------------------------------------------------------------------------------

const std::string kCodec = kOVPropertyCodecDescription, kMime = kOVPropertyMimeType, kProfile = kOVPropertyProfile,
                  kLevel = kOVPropertyLevel, kWidth = kOVPropertyWidth, kHeight = kOVPropertyHeight,
                  kPar = kOVPropertyPixelAspectRatio, kRate = kOVPropertyFramerate, kRefs = kOVPropertyNumRefFrames,
                  kChannels = kOVPropertyChannels, kSampleRate = kOVPropertySampleRate,
                  kBitrate = kOVPropertyAverageBitrate;

// Returns a borrowed pointer into the stream's dictionary, or null for a missing key. The
// dictionary itself must be set, as mediaInfo() does for every stream.
const OVValue* find(const OVMediaInfoStream& s, const std::string& key)
{
    auto it = s.properties()->find(key);
    return it == s.properties()->end() ? nullptr : &it->second;
}

// Trailing zeros and point dropped in place.
void trim(char* text)
{
    // Text without a point is left alone; otherwise the zeros of a whole number such as "50" would
    // be eaten.
    char* point = std::strchr(text, '.');
    if (!point) return;
    char* end = text + std::strlen(text);
    while (end > point + 1 && end[-1] == '0') --end;
    // With no decimals left the point goes too: "25.00" becomes "25", while "1.50" stops at "1.5".
    if (end == point + 1) --end;
    *end = 0;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Appends rows in the pane's order, which matters because the comparison is by position. One
// buffer serves every row, since emplace_back copies its text into a string before the next
// snprintf.
void baselineRows(const OVMediaInfoStream& s, Pairs& out)
{
    char buffer[96];
    if (s.type() == OVMediaInfoStream::kVideo) {
        const OVValue* codec = find(s, kCodec);
        out.emplace_back("Codec", codec ? std::string(codec->asString()) : std::string());
        const OVValue* mime = find(s, kMime);
        // The MIME type decides, not the codec text; a stream without one is treated as not H.264.
        const bool h264 = mime && mime->asString() == "video/x-h264";
        if (h264) {
            const OVValue* profile = find(s, kProfile);
            const OVValue* level = find(s, kLevel);
            std::snprintf(buffer, sizeof buffer, "%s %s",
                          OVCodecUtil::h264ProfileDisplayName(
                              OVCodecUtil::h264ProfileFromId(profile ? std::string(profile->asString()) : ""), true)
                              .c_str(),
                          OVCodecUtil::h264LevelDisplayName(
                              OVCodecUtil::h264LevelFromId(level ? std::string(level->asString()) : ""))
                              .c_str());
            out.emplace_back("Level and Profile", buffer);
        }
        const OVValue* w = find(s, kWidth);
        const OVValue* h = find(s, kHeight);
        const long long width = w ? w->asInt() : 0, height = h ? h->asInt() : 0;
        std::snprintf(buffer, sizeof buffer, "%lld\u00d7%lld", width, height);
        out.emplace_back("Resolution", buffer);
        // Display aspect is width times the pixel numerator against height times its denominator.
        // For 720 by 576 at 16/15 that is 11520:8640, which the gcd of 2880 reduces to 4:3.
        long long n = width, d = height;
        if (const OVValue* par = find(s, kPar); par && par->isFraction()) {
            n *= par->fraction()->numerator();
            d *= par->fraction()->denominator();
        }
        // The gcd is zero only when both terms are zero, so the test prevents a division by zero.
        if (long long g = std::gcd(n, d)) n /= g, d /= g;
        static const int kRefsTable[][2] = {{1, 1},     {4, 3},     {16, 9},    {16, 10},   {185, 100}, {186, 100},
                                            {221, 100}, {225, 100}, {235, 100}, {239, 100}, {5, 4}};
        // The first entry within 0.01 wins, so order counts: 1.855 lies near both 1.85 and 1.86
        // and takes 1.85. A size of 1280 by 544 is about 2.353 and becomes 235:100. Without a
        // match the reduced ratio stays.
        for (const auto& r : kRefsTable)
            if (d && std::fabs(double(n) / double(d) - double(r[0]) / r[1]) < 0.01) {
                n = r[0], d = r[1];
                break;
            }
        // Brings a denominator of 100 or 10 down to 1: 185:100 prints as "1.85:1" and 16:10 as
        // "1.6:1", while 4:3 keeps its terms.
        const long long divisor = d >= 1 && d % 100 == 0 ? 100 : d >= 1 && d % 10 == 0 ? 10 : 1;
        std::snprintf(buffer, sizeof buffer, "%.2f", double(n) / double(divisor));
        // Has to run before the second term is appended, because trim() works back from the end of
        // the text.
        trim(buffer);
        const size_t at = std::strlen(buffer);
        std::snprintf(buffer + at, sizeof buffer - at, ":%lld", d / divisor);
        out.emplace_back("Aspect Ratio", buffer);
        if (const OVValue* rate = find(s, kRate); rate && rate->isFraction()) {
            const int rn = rate->fraction()->numerator(), rd = rate->fraction()->denominator();
            // A zero or negative term gives no row at all, which also keeps the division below
            // defined.
            if (rn >= 1 && rd >= 1) {
                // Only 24000/1001 gets three decimals, "23.976"; 30000/1001 gives "29.97" and 25/1
                // is trimmed to "25".
                std::snprintf(buffer, sizeof buffer, "%.*f", rn == 24000 && rd == 1001 ? 3 : 2, double(rn) / double(rd));
                trim(buffer);
                out.emplace_back("Framerate", buffer);
            }
        }
        if (h264) {
            const OVValue* refs = find(s, kRefs);
            std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(refs ? refs->asInt() : 0));
            out.emplace_back("Reference Frames", buffer);
        }
    } else if (s.type() == OVMediaInfoStream::kAudio) {
        const OVValue* codec = find(s, kCodec);
        out.emplace_back("Codec", codec ? std::string(codec->asString()) : std::string());
        const OVValue* channels = find(s, kChannels);
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(channels ? channels->asInt() : 0));
        out.emplace_back("Channels", buffer);
        const OVValue* rate = find(s, kSampleRate);
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(rate ? rate->asInt() : 0));
        out.emplace_back("Sample Rate", buffer);
    }
    const OVValue* bitrate = find(s, kBitrate);
    // Shared by video and audio. A missing or non-positive bitrate gives no row, and the division
    // truncates: 2515838 prints as "2515 kbit/s".
    if (const long long b = bitrate ? bitrate->asInt() : 0; b >= 1) {
        std::snprintf(buffer, sizeof buffer, "%lld kbit/s", b / 1000);
        out.emplace_back("Bitrate", buffer);
    }
}

void BM_TrackDetailRows_Baseline(benchmark::State& state)
{
    auto info = mediaInfo();
    // Both sides make the same texts.
    for (const auto& stream : info->streams()) {
        Pairs expected;
        baselineRows(*stream, expected);
        Pairs made;
        for (const auto& r : OVItemSettingsController::propertiesForStream(*stream)) made.emplace_back(r->title(), r->value());
        // Titles, values and order must all agree. Returning before the timed loop means no time
        // is reported for a baseline that does different work.
        if (made != expected) {
            state.SkipWithError(("rows differ for stream " + stream->name().value_or("")).c_str());
            return;
        }
    }
    size_t rows = 0;
    for (auto _ : state) {
        for (const auto& stream : info->streams()) {
            Pairs pairs;
            // Seven is the most baselineRows() can add, reached by an H.264 stream with a frame
            // rate and a bitrate, so the vector does not regrow.
            pairs.reserve(7);
            baselineRows(*stream, pairs);
            rows += pairs.size();
            benchmark::DoNotOptimize(pairs.data());
        }
    }
    state.counters["rows"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_TrackDetailRows_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
