/*
 * Reads a media file with FFmpeg and turns what it finds into a JSON description plus a list of
 * streams, and keeps the results in a bounded cache. describe is the entry for repeated use: it
 * compares the file's size and times with the cached entry and calls read only when they differ.
 * read hashes the file, opens it under a time limit, converts each video, audio and subtitle
 * stream, and then adds subtitle files lying beside it. A failure does not throw from the parsing
 * steps but ends in the result's error text and the JSON "errors". The cache and its counters are
 * shared between threads under one mutex, which is not held while a file is read.
 */
#include "Tests/Peers/MediaServer/MediaProbe.h"

#include "Tests/Peers/MediaServer/Locked.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

namespace fs = std::filesystem;

namespace peers {

namespace {

// A file that takes longer than this to open and read is given up (a stalled network folder).
constexpr auto kReadLimit = std::chrono::seconds(20);
// Files beyond this size are identified by their first and last bytes and their size.
constexpr uint64_t kWholeHashLimit = uint64_t(1) << 30;
// Taken from each end of a large file. It has to stay below kWholeHashLimit, or the subtraction
// that finds the start of the last part could go below zero.
constexpr uint64_t kPartHash = uint64_t(16) << 20;
constexpr size_t kMaxExternalSubtitles = 32;
// Counts positions in the container, so skipped streams use up the limit too.
constexpr int kMaxStreams = 64;

// The cast matters: std::tolower is undefined for negative values, which a plain char beyond ASCII
// can have.
std::string lower(std::string text)
{
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Why a file of `size` bytes could not be parsed, in words for the listing (the library's own text,
// "Invalid data found when processing input", says nothing to a person).
std::string parseFailureWords(int code, uint64_t size)
{
    if (size == 0) return "the file is empty";
    switch (code) {
    case AVERROR_INVALIDDATA:
        return "the file is damaged or not a video";
    case AVERROR_EOF:
        return "the file ends too early";
    case AVERROR_EXIT:
        return "reading it took too long";
    case AVERROR(ENOMEM):
        return "out of memory";
    case AVERROR(EACCES):
    case AVERROR(EPERM):
        return "the server may not read it";
    default:
        return "the file could not be read";
    }
}

// Keeps a ratio exact where a decimal would round it, such as 24000/1001 for a frame rate. The
// denominator is not checked here; the callers pass only positive parts.
Json::Value fraction(int num, int den)
{
    Json::Value v(Json::objectValue);
    v["__type__"] = "fraction";
    v["num"] = num;
    v["den"] = den;
    return v;
}

// The first 16 hex digits of the SHA-1 of the file (of its ends and size when it is very large).
std::string resourceHash(const std::string& path, uint64_t size)
{
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    std::vector<char> buffer(64 * 1024);
    // Hashes up to `limit` bytes from the current position in blocks of at most 64 KiB. The last
    // block is usually short: the read then fails, but gcount still tells how many bytes arrived,
    // and they are hashed before the loop ends.
    auto feed = [&](uint64_t limit) {
        uint64_t left = limit;
        while (in && left > 0) {
            in.read(buffer.data(), std::streamsize(std::min<uint64_t>(buffer.size(), left)));
            if (in.gcount() <= 0) break;
            EVP_DigestUpdate(ctx, buffer.data(), size_t(in.gcount()));
            left -= uint64_t(in.gcount());
        }
    };
    if (size <= kWholeHashLimit) {
        // One byte more than the measured size, so the read runs into the end of the file; if the
        // file has grown since it was measured, at most one new byte counts.
        feed(size + 1);
    } else {
        feed(kPartHash);
        // Seeking fails while the stream is in a failed state, which the first part leaves behind
        // if the file has become shorter than it.
        in.clear();
        in.seekg(std::streamoff(size - kPartHash));
        feed(kPartHash);
        // The size goes in as decimal text, so two large files with equal ends but different
        // lengths still get different input to the hash.
        const std::string length = std::to_string(size);
        EVP_DigestUpdate(ctx, length.data(), length.size());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    static const char* kHex = "0123456789abcdef";
    std::string text;
    // Each byte gives two digits, high half first, so 8 of the 20 digest bytes are used: a byte
    // 0x3f adds "3f".
    for (unsigned int i = 0; i < length && text.size() < 16; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

// Both pointers refer to string literals, so the struct can be copied freely; null in both means
// the demuxer is not one of those listed.
struct Container {
    const char* mimeType;
    const char* shortName;
};

// The container as the protocol names it, from the demuxer's name (and the file's extension, which
// tells MP4 from MOV and 3GP within one demuxer).
Container containerOf(const std::string& demuxer, const std::string& extension)
{
    // FFmpeg names this demuxer with a comma-separated list that holds both words, hence a search
    // instead of a comparison. The extension must already be in lower case.
    if (demuxer.find("mp4") != std::string::npos || demuxer.find("mov") != std::string::npos) {
        if (extension == ".mov") return {"video/quicktime", "MOV"};
        if (extension == ".3gp") return {"application/x-3gp", "3GP"};
        return {"video/quicktime", "MP4"};
    }
    if (demuxer.find("matroska") != std::string::npos)
        return extension == ".webm" ? Container{"video/webm", "WEBM"} : Container{"video/x-matroska", "MKV"};
    if (demuxer == "avi") return {"video/x-msvideo", "AVI"};
    // Has to come before the search for "mpeg", which "mpegts" contains as well; in the other
    // order a transport stream would be reported as MPEG.
    if (demuxer == "mpegts") return {"video/mp2t", "TS"};
    if (demuxer.find("mpeg") != std::string::npos) return {"video/mpeg", "MPEG"};
    if (demuxer == "asf") return {"video/x-ms-wmv", "WMV"};
    if (demuxer == "flv") return {"video/x-flv", "FLV"};
    return {nullptr, nullptr};
}

// The mime type a container would have by the file's extension alone (for files that cannot be read).
const char* mimeTypeOfExtension(const std::string& extension)
{
    // Expects the lower-case extension with its dot. Whatever is not listed, ".mp4" and ".mov"
    // included, gets the type at the end, so a file that cannot be read still has a mime type.
    if (extension == ".mkv" || extension == ".mka") return "video/x-matroska";
    if (extension == ".avi") return "video/x-msvideo";
    if (extension == ".ts") return "video/mp2t";
    if (extension == ".3gp") return "application/x-3gp";
    if (extension == ".mpg" || extension == ".mpeg") return "video/mpeg";
    if (extension == ".wmv") return "video/x-ms-wmv";
    return "video/quicktime";
}

// "High" -> "high", "Constrained Baseline" -> "constrained-baseline", "High 4:2:2" -> "high-4:2:2".
std::string profileId(const char* name)
{
    std::string id = lower(name ? name : "");
    std::replace(id.begin(), id.end(), ' ', '-');
    return id;
}

// H.264 levels: 30 -> "3", 31 -> "3.1", 9 -> "1b".
std::string h264Level(int level)
{
    if (level == 9) return "1b";
    // An unknown level is zero or negative; the empty text makes videoProperties leave "Level"
    // out.
    if (level <= 0) return {};
    return level % 10 == 0 ? std::to_string(level / 10) : std::to_string(level / 10) + "." + std::to_string(level % 10);
}

// Looks a metadata entry up regardless of case. A missing entry and an empty one both give an
// empty string, which callers take as "leave it out"; long values are cut to 256 bytes.
std::string tag(AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? std::string(entry->value).substr(0, 256) : std::string();
}

// "und" is the standard code for an undetermined language, so it is treated like no code and
// neither key is set.
void setLanguage(Json::Value& p, const std::string& code)
{
    if (code.empty() || code == "und") return;
    p["LanguageCode"] = code;
    p["LanguageName"] = languageNameOf(code);
}

// Whether the first pictures of an H.264 stream (at most kFieldProbePackets of its packets) include a field
// coded as a picture of its own. Reads the file on from where the stream information was read.
constexpr int kFieldProbePackets = 64;
// Bounds the packets of all streams together. Without it, a file whose video packets are rare
// would be read on and on in search of 64 of them.
constexpr int kFieldProbeReads = 1024;
// Runs packets through FFmpeg's parser, which reads the picture headers without decoding pictures.
// It moves the read position of `ctx` forward, so nothing after it may count on reading from the
// start. A missing decoder or parser, a failed allocation and an early end of the file all give
// false unless a field was found before.
bool codesFieldPictures(AVFormatContext* ctx, AVStream* st)
{
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecParserContext* parser = av_parser_init(st->codecpar->codec_id);
    AVCodecContext* avctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    bool fields = false;
    if (parser && avctx && packet && avcodec_parameters_to_context(avctx, st->codecpar) >= 0) {
        // The demuxer's packets are taken as whole frames, so the parser looks at each one
        // directly and does not wait for the next to find where a frame ends.
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        int seen = 0;
        for (int reads = 0; reads < kFieldProbeReads && seen < kFieldProbePackets && !fields; ++reads) {
            // Ends at the end of the file and also when the deadline set in read passes, since the
            // interrupt callback covers these reads too.
            if (av_read_frame(ctx, packet) < 0) break;
            if (packet->stream_index == st->index) {
                ++seen;
                uint8_t* out = nullptr;
                int outSize = 0;
                av_parser_parse2(parser, avctx, &out, &outSize, packet->data, packet->size, packet->pts, packet->dts,
                                 packet->pos);
                fields = parser->picture_structure == AV_PICTURE_STRUCTURE_TOP_FIELD ||
                         parser->picture_structure == AV_PICTURE_STRUCTURE_BOTTOM_FIELD;
            }
            // Needed for packets of other streams as well: every successful read hands over a new
            // reference to packet data.
            av_packet_unref(packet);
        }
    }
    // Reached after failed allocations too; these two functions accept a pointer that is null.
    av_packet_free(&packet);
    avcodec_free_context(&avctx);
    if (parser) av_parser_close(parser);
    return fields;
}

// Builds the "properties" of one video stream and, for the first one with a width, also fills the
// size and frame rate of `file`. Values the container does not give are left out instead of being
// written as zero.
Json::Value videoProperties(AVFormatContext* ctx, AVStream* st, ProbedFile& file)
{
    const AVCodecParameters* par = st->codecpar;
    Json::Value p(Json::objectValue);
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
    if (descriptor && descriptor->long_name) p["CodecDescription"] = descriptor->long_name;
    const std::string codec = avcodec_get_name(par->codec_id);
    const uint32_t fourcc = par->codec_tag;
    // The tag holds its first character in the lowest byte: 0x44495658 gives 0x58, 0x56, 0x49,
    // 0x44, which is "XVID" and then "xvid" in lower case. The fifth element ends the string.
    char tagText[5] = {char(fourcc & 0xff), char((fourcc >> 8) & 0xff), char((fourcc >> 16) & 0xff),
                       char((fourcc >> 24) & 0xff), 0};
    const std::string codecTag = lower(tagText);
    switch (par->codec_id) {
    case AV_CODEC_ID_H264:
        p["MimeType"] = "video/x-h264";
        p["CodecDescriptionShort"] = "H.264";
        if (const char* name = avcodec_profile_name(par->codec_id, par->profile)) p["Profile"] = profileId(name);
        if (!h264Level(par->level).empty()) p["Level"] = h264Level(par->level);
        // Every file the server reads starts its pictures with a key frame of its own.
        p["IDRFramePresent"] = true;
        break;
    case AV_CODEC_ID_HEVC:
        p["MimeType"] = "video/x-h265";
        p["CodecDescriptionShort"] = "HEVC";
        if (const char* name = avcodec_profile_name(par->codec_id, par->profile)) p["Profile"] = profileId(name);
        break;
    case AV_CODEC_ID_MPEG4:
        // Several encoders share this codec id, and only the container's tag tells them apart.
        if (codecTag == "xvid") {
            p["MimeType"] = "video/x-xvid";
            p["CodecDescriptionShort"] = "XviD";
        } else if (codecTag == "divx" || codecTag == "dx50") {
            p["MimeType"] = "video/x-divx";
            p["DivXVersion"] = 5;
            p["CodecDescriptionShort"] = "DivX";
        } else {
            p["MimeType"] = "video/mpeg";
            p["MpegVersion"] = 4;
            p["CodecDescriptionShort"] = "MPEG-4";
        }
        break;
    case AV_CODEC_ID_MPEG2VIDEO:
        p["MimeType"] = "video/mpeg";
        p["MpegVersion"] = 2;
        p["CodecDescriptionShort"] = "MPEG-2";
        break;
    default:
        p["MimeType"] = "video/x-" + codec;
        p["CodecDescriptionShort"] = descriptor ? descriptor->name : codec;
        break;
    }
    // The picture as it is shown: a display matrix that turns it by a quarter swaps its sides.
    int width = par->width, height = par->height;
    size_t sideSize = 0;
    if (const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &sideSize);
        matrix && sideSize >= 9 * sizeof(int32_t)) {
        // The angle is in degrees counterclockwise, and not a number when the matrix cannot be
        // inverted, which the check below leaves out.
        const double rotation = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        if (std::isfinite(rotation)) {
            // Counts quarter turns without their direction: 90 and -90 give 1 and swap the sides,
            // 180 gives 2 and does not. With an angle of -90 a picture coded as 1920x1080 is
            // reported as 1080x1920 with "Rotation" 90; the sign is turned because the JSON counts
            // clockwise.
            const long quarter = std::lround(std::fabs(rotation) / 90.0);
            if (quarter % 2 == 1) std::swap(width, height);
            p["Rotation"] = int(std::lround(-rotation)) % 360;
        }
    }
    p["Width"] = width;
    p["Height"] = height;
    AVRational sar = av_guess_sample_aspect_ratio(ctx, st, nullptr);
    // An unknown ratio comes back with a zero in it; square pixels are assumed then.
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
    p["PixelAspectRatio"] = fraction(sar.num, sar.den);
    AVRational rate = st->r_frame_rate;
    // Falls back to the average rate when no base rate was found. If that is missing too,
    // "Framerate" is left out and the file's frame rate stays 0.
    if (rate.num <= 0 || rate.den <= 0) rate = st->avg_frame_rate;
    if (rate.num > 0 && rate.den > 0) p["Framerate"] = fraction(rate.num, rate.den);
    // Picture-adaptive frame/field coding: fields coded as pictures of their own. Interlaced frames coded
    // whole (macroblock-adaptive, as the x264 encoder makes them) are not that.
    const bool interlaced = par->field_order != AV_FIELD_PROGRESSIVE && par->field_order != AV_FIELD_UNKNOWN;
    // The order of the conditions keeps the costly one last: only interlaced H.264 makes
    // codesFieldPictures read packets from the file.
    p["PAFF"] = interlaced && par->codec_id == AV_CODEC_ID_H264 && codesFieldPictures(ctx, st);
    // The depth of the first component stands for the whole picture. An unknown pixel format has
    // no descriptor, and the key is then left out.
    if (const AVPixFmtDescriptor* pix = av_pix_fmt_desc_get(AVPixelFormat(par->format)))
        p["BitDepth"] = pix->comp[0].depth;
    if (par->color_primaries != AVCOL_PRI_UNSPECIFIED)
        if (const char* name = av_color_primaries_name(par->color_primaries)) p["ColorPrimaries"] = name;
    if (par->color_trc != AVCOL_TRC_UNSPECIFIED)
        if (const char* name = av_color_transfer_name(par->color_trc)) p["ColorTransfer"] = name;
    if (par->bit_rate > 0) p["AverageBitrate"] = Json::Int64(par->bit_rate);
    // A width of 0 means no earlier stream has filled these in, so a second video stream does not
    // replace the first one's values. The sides are those after the rotation.
    if (file.width == 0) {
        file.width = width;
        file.height = height;
        file.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    }
    return p;
}

Json::Value audioProperties(AVStream* st)
{
    const AVCodecParameters* par = st->codecpar;
    Json::Value p(Json::objectValue);
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
    if (descriptor && descriptor->long_name) p["CodecDescription"] = descriptor->long_name;
    const std::string codec = avcodec_get_name(par->codec_id);
    // AAC, MP3 and MP2 share one mime type; "MpegVersion" and "Mpeg1Layer" tell them apart, so
    // they have to be set together with it. Other codecs get a type made from FFmpeg's name for
    // them.
    switch (par->codec_id) {
    case AV_CODEC_ID_AAC:
        p["MimeType"] = "audio/mpeg";
        p["MpegVersion"] = 4;
        p["CodecDescriptionShort"] = "AAC";
        break;
    case AV_CODEC_ID_MP3:
        p["MimeType"] = "audio/mpeg";
        p["MpegVersion"] = 1;
        p["Mpeg1Layer"] = 3;
        p["CodecDescriptionShort"] = "MP3";
        break;
    case AV_CODEC_ID_MP2:
        p["MimeType"] = "audio/mpeg";
        p["MpegVersion"] = 1;
        p["Mpeg1Layer"] = 2;
        p["CodecDescriptionShort"] = "MP2";
        break;
    case AV_CODEC_ID_AC3:
        p["MimeType"] = "audio/x-ac3";
        p["CodecDescriptionShort"] = "AC-3";
        break;
    case AV_CODEC_ID_EAC3:
        p["MimeType"] = "audio/x-eac3";
        p["CodecDescriptionShort"] = "E-AC-3";
        break;
    case AV_CODEC_ID_DTS:
        p["MimeType"] = "audio/x-dts";
        p["CodecDescriptionShort"] = "DTS";
        break;
    default:
        p["MimeType"] = "audio/x-" + codec;
        p["CodecDescriptionShort"] = descriptor ? descriptor->name : codec;
        break;
    }
    p["Channels"] = par->ch_layout.nb_channels;
    char layout[128] = {0};
    // A result above zero means a description was written; an unknown channel count or an error
    // leaves "ChannelLayout" out.
    if (par->ch_layout.nb_channels > 0 && av_channel_layout_describe(&par->ch_layout, layout, sizeof layout) > 0)
        p["ChannelLayout"] = layout;
    p["SampleRate"] = par->sample_rate;
    if (par->bit_rate > 0) p["AverageBitrate"] = Json::Int64(par->bit_rate);
    return p;
}

// Tells subtitles made of pictures from those made of text by the codec's properties, so it also
// covers codecs not named in subtitleProperties.
bool isBitmapSubtitle(AVCodecID id)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
}

Json::Value subtitleProperties(AVStream* st)
{
    const AVCodecParameters* par = st->codecpar;
    Json::Value p(Json::objectValue);
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
    if (descriptor && descriptor->long_name) p["CodecDescription"] = descriptor->long_name;
    switch (par->codec_id) {
    case AV_CODEC_ID_DVD_SUBTITLE:
        p["MimeType"] = "subpicture/x-dvd";
        break;
    case AV_CODEC_ID_HDMV_PGS_SUBTITLE:
        p["MimeType"] = "subpicture/x-pgs";
        break;
    default:
        // Text formats share one mime type whatever their syntax; picture formats other than the
        // two above are named after their codec.
        p["MimeType"] = isBitmapSubtitle(par->codec_id) ? "subpicture/x-" + std::string(avcodec_get_name(par->codec_id))
                                                          : std::string("text/x-raw");
        break;
    }
    p["CodecDescriptionShort"] = descriptor ? descriptor->name : avcodec_get_name(par->codec_id);
    p["External"] = false;
    return p;
}

// Lives on the stack of read and is reached through a bare pointer in the format context, so the
// context has to be closed before read returns.
struct Deadline {
    std::chrono::steady_clock::time_point end;
};

// FFmpeg calls this while it waits for input; a result other than 0 makes it give up with
// AVERROR_EXIT, which parseFailureWords reports as taking too long.
int interrupted(void* opaque)
{
    return std::chrono::steady_clock::now() > static_cast<Deadline*>(opaque)->end ? 1 : 0;
}

// Subtitle files beside the video: "<stem>[.<language>].srt|vtt|ass", by name.
void addExternalSubtitles(const std::string& path, ProbedFile& file, int firstIndex)
{
    const fs::path video(path);
    const std::string stem = video.stem().string();
    static const std::regex pattern(R"(^(?:\.([A-Za-z]{2,3}))?\.(srt|vtt|ass)$)", std::regex::icase);
    std::vector<std::pair<std::string, std::string>> found;  // name, language
    std::error_code ec;
    // The error code forms do not throw: a folder that cannot be listed just ends the loop, and
    // the video is described without external subtitles.
    for (fs::directory_iterator it(video.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The name must start with the video's stem, in the same case, and have something after
        // it. For "Film.mkv" both "Film.srt" and "Film.en.srt" go on to the pattern and match;
        // "Film 2.srt" goes on with " 2.srt" and is refused there.
        if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
        std::smatch m;
        const std::string rest = name.substr(stem.size());
        if (!std::regex_match(rest, m, pattern) || !it->is_regular_file(ec)) continue;
        found.emplace_back(name, lower(m[1].str()));
        if (found.size() >= kMaxExternalSubtitles) break;
    }
    // A folder is listed in no fixed order; sorting by name gives the same files the same stream
    // indexes on every read.
    std::sort(found.begin(), found.end());
    int index = firstIndex;
    for (const auto& [name, language] : found) {
        ProbedStream stream;
        stream.index = index++;
        stream.type = 4;
        const std::string extension = lower(fs::path(name).extension().string());
        // The pattern lets only three extensions through, so the last case can only be ".ass".
        stream.codec = extension == ".srt" ? "subrip" : extension == ".vtt" ? "webvtt" : "ass";
        stream.externalPath = (video.parent_path() / name).string();
        file.streams.push_back(stream);
        Json::Value json(Json::objectValue);
        json["name"] = std::to_string(stream.index);
        json["type"] = 4;
        // A reference into `json`, so it has to be filled before the append at the end of the
        // loop, which copies the object.
        Json::Value& p = json["properties"];
        p["MimeType"] = "text/x-raw";
        p["CodecDescriptionShort"] = stream.codec;
        p["External"] = true;
        p["FileName"] = name;
        setLanguage(p, language);
        file.mediaInfo["streams"].append(json);
    }
}

}  // namespace

// The pointer leads into the vector, so it holds only as long as the file object lives and its
// streams are not changed. An unknown index gives null.
const ProbedStream* ProbedFile::stream(int index) const
{
    for (const auto& s : streams)
        if (s.index == index) return &s;
    return nullptr;
}

// Streams from the container come before those from files beside it, so an embedded subtitle is
// found before an external one.
const ProbedStream* ProbedFile::firstOfType(int type) const
{
    for (const auto& s : streams)
        if (s.type == type) return &s;
    return nullptr;
}

// Knows the two-letter codes and both three-letter forms where they differ, as with "ger" and
// "deu", in either case. A code outside the table is returned as given, so the caller has
// something to show.
std::string languageNameOf(const std::string& code)
{
    static const std::pair<const char*, const char*> kNames[] = {
        {"eng", "English"}, {"en", "English"},  {"ger", "German"},     {"deu", "German"},    {"de", "German"},
        {"fre", "French"},  {"fra", "French"},  {"fr", "French"},      {"spa", "Spanish"},   {"es", "Spanish"},
        {"ita", "Italian"}, {"it", "Italian"},  {"jpn", "Japanese"},   {"ja", "Japanese"},   {"dut", "Dutch"},
        {"nld", "Dutch"},   {"nl", "Dutch"},    {"por", "Portuguese"}, {"pt", "Portuguese"}, {"rus", "Russian"},
        {"ru", "Russian"},  {"swe", "Swedish"}, {"sv", "Swedish"},     {"pol", "Polish"},    {"pl", "Polish"},
        {"chi", "Chinese"}, {"zho", "Chinese"}, {"zh", "Chinese"},     {"kor", "Korean"},    {"ko", "Korean"},
        {"cze", "Czech"},   {"ces", "Czech"},   {"cs", "Czech"},       {"dan", "Danish"},    {"da", "Danish"},
        {"fin", "Finnish"}, {"fi", "Finnish"},  {"nor", "Norwegian"},  {"no", "Norwegian"},  {"tur", "Turkish"},
        {"tr", "Turkish"},  {"ara", "Arabic"},  {"ar", "Arabic"},      {"hun", "Hungarian"}, {"hu", "Hungarian"},
        {"gre", "Greek"},   {"ell", "Greek"},   {"el", "Greek"},       {"heb", "Hebrew"},    {"he", "Hebrew"},
    };
    const std::string key = lower(code);
    for (const auto& [c, name] : kNames)
        if (key == c) return name;
    return code;
}

// Returns an object in every case. `error` is set and `readable` stays false when the file is
// missing or cannot be parsed; the JSON then still has its mime type, from the extension, and an
// empty stream list.
std::shared_ptr<ProbedFile> MediaProbe::read(const std::string& path)
{
    auto file = std::make_shared<ProbedFile>();
    const std::string extension = lower(fs::path(path).extension().string());
    Json::Value& info = file->mediaInfo;
    info = Json::Value(Json::objectValue);
    // Videos are media of type 0: what the client keeps and lists as downloaded videos.
    info["mediaInfoType"] = 0;
    // Stays null when nothing goes wrong; the first append turns it into an array.
    info["errors"] = Json::Value();
    info["properties"] = Json::Value(Json::objectValue);
    info["streams"] = Json::Value(Json::arrayValue);
    struct stat st {};
    // A folder or a device counts as not found as well: only regular files go on.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        file->error = "File not found";
        info["resourceHash"] = Json::Value();
        info["errors"].append(file->error);
        info["properties"]["MimeType"] = mimeTypeOfExtension(extension);
        return file;
    }
    file->size = uint64_t(st.st_size);
    file->modified = st.st_mtime;
    // Comes before parsing, so a damaged file has a hash too. The time limit starts only after it.
    info["resourceHash"] = resourceHash(path, file->size);

    // What the libraries think of a bad file goes into its errors, not onto the server's output.
    static const bool quiet = [] {
        // The level holds for the whole process. Being inside the initializer of a static, this
        // runs once, even when several threads read files at the same time.
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)quiet;
    Deadline deadline{std::chrono::steady_clock::now() + kReadLimit};
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) {
        file->error = "Could not parse file: out of memory";
    } else {
        // The context is allocated by hand because the callback must be in place before the file
        // is opened; the opening itself can already stall.
        ctx->interrupt_callback.callback = interrupted;
        ctx->interrupt_callback.opaque = &deadline;
        int rc = avformat_open_input(&ctx, path.c_str(), nullptr, nullptr);  // frees ctx on failure
        if (rc < 0) {
            ctx = nullptr;
            file->error = "Could not parse file: " + parseFailureWords(rc, file->size);
        } else if ((rc = avformat_find_stream_info(ctx, nullptr)) < 0) {
            file->error = "Could not parse file: " + parseFailureWords(rc, file->size);
        }
    }
    if (!file->error.empty()) {
        // Still set only when the file opened but its stream information could not be read.
        if (ctx) avformat_close_input(&ctx);
        info["errors"].append(file->error);
        info["properties"]["MimeType"] = mimeTypeOfExtension(extension);
        return file;
    }

    const std::string demuxer = ctx->iformat && ctx->iformat->name ? ctx->iformat->name : "";
    Container container = containerOf(demuxer, extension);
    Json::Value& properties = info["properties"];
    if (container.mimeType) {
        properties["MimeType"] = container.mimeType;
        properties["FormatDescriptionShort"] = container.shortName;
    } else {
        // Takes the first name when the demuxer has several: "a,b" gives "a". Without a comma,
        // find returns npos and the whole name is used.
        const std::string name = demuxer.substr(0, demuxer.find(','));
        properties["MimeType"] = "video/x-" + name;
        std::string upper = name;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        properties["FormatDescriptionShort"] = upper;
    }
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) {
        // The container's duration counts in units of 1/AV_TIME_BASE, that is microseconds:
        // 90500000 becomes 90.5 seconds.
        file->duration = double(ctx->duration) / AV_TIME_BASE;
        properties["Duration"] = file->duration;
    }
    if (ctx->bit_rate > 0) properties["AverageBitrate"] = Json::Int64(ctx->bit_rate);
    const std::string title = tag(ctx->metadata, "title");
    if (!title.empty()) properties["Title"] = title;

    // The highest index among the streams that are kept. With none it stays -1, and external
    // subtitles are numbered from 0.
    int lastIndex = -1;
    for (unsigned i = 0; i < ctx->nb_streams && int(i) < kMaxStreams; ++i) {
        AVStream* s = ctx->streams[i];
        // Cover art is stored as a video stream; leaving it out keeps it from setting the file's
        // size and from making an audio file count as a video.
        if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        ProbedStream stream;
        stream.index = s->index;
        stream.codec = avcodec_get_name(s->codecpar->codec_id);
        Json::Value p;
        switch (s->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            stream.type = 1;
            stream.interlaced = s->codecpar->field_order != AV_FIELD_PROGRESSIVE &&
                                s->codecpar->field_order != AV_FIELD_UNKNOWN;
            p = videoProperties(ctx, s, *file);
            file->hasVideo = true;
            break;
        case AVMEDIA_TYPE_AUDIO:
            stream.type = 2;
            p = audioProperties(s);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            stream.type = 4;
            stream.bitmap = isBitmapSubtitle(s->codecpar->codec_id);
            p = subtitleProperties(s);
            break;
        default:
            // Moves on to the next stream of the loop, so data streams and attachments leave no
            // entry.
            continue;
        }
        lastIndex = std::max(lastIndex, s->index);
        setLanguage(p, tag(s->metadata, "language"));
        const std::string streamTitle = tag(s->metadata, "title");
        if (!streamTitle.empty()) p["Title"] = streamTitle;
        p["Default"] = (s->disposition & AV_DISPOSITION_DEFAULT) != 0;
        double delay = 0;
        // The start time counts in the stream's own time base: 4500 at 1/90000 gives a delay of
        // 0.05 seconds. A stream without a start time gets 0.
        if (s->start_time != AV_NOPTS_VALUE && s->time_base.den > 0) delay = double(s->start_time) * av_q2d(s->time_base);
        p["DataDelay"] = std::isfinite(delay) ? delay : 0.0;
        Json::Value json(Json::objectValue);
        json["name"] = std::to_string(stream.index);
        json["type"] = stream.type;
        json["properties"] = p;
        info["streams"].append(json);
        file->streams.push_back(stream);
    }
    avformat_close_input(&ctx);
    file->readable = true;
    addExternalSubtitles(path, *file, lastIndex + 1);
    return file;
}

// Returns the cached description while the file and its folder look unchanged. The result is
// shared and constant, so a caller may keep it after its entry has been replaced or evicted. Two
// threads that miss on the same path at once both read the file, and the later one's entry stays.
std::shared_ptr<const ProbedFile> MediaProbe::describe(const std::string& path)
{
    struct stat st {};
    const bool present = ::stat(path.c_str(), &st) == 0;
    // Subtitle files added beside the video change its folder.
    struct stat dir {};
    const std::string folder = fs::path(path).parent_path().string();
    ::stat(folder.c_str(), &dir);
    // A stamp for comparison, not a time: it folds the file's nanoseconds together with the
    // folder's seconds and nanoseconds, so a change in any of them normally gives another value.
    const long nanoseconds = long(st.st_mtim.tv_nsec) ^ (long(dir.st_mtim.tv_sec) << 1) ^ long(dir.st_mtim.tv_nsec);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = cache_.find(path);
        // Asks for presence first, so a file that has been deleted is not answered from the cache.
        if (present && it != cache_.end() && it->second.size == uint64_t(st.st_size) &&
            it->second.modified == st.st_mtime && it->second.modifiedNanoseconds == nanoseconds) {
            // A rising counter serves as the time of last use, which the eviction below compares.
            it->second.use = ++uses_;
            return it->second.file;
        }
    }
    // Runs without the mutex, so a slow file does not hold up requests for others.
    std::shared_ptr<const ProbedFile> file = read(path);
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts actual reads, those of missing files included; an answer from the cache does not
    // change it.
    ++reads_;
    if (!present) {
        cache_.erase(path);
        return file;
    }
    // Room is made only for a new path; refreshing a path already in the cache replaces its entry
    // and evicts nothing. The entry with the lowest use count is the one asked for longest ago.
    if (cache_.size() >= capacity_ && !cache_.count(path)) {
        auto oldest = std::min_element(cache_.begin(), cache_.end(),
                                       [](const auto& a, const auto& b) { return a.second.use < b.second.use; });
        if (oldest != cache_.end()) cache_.erase(oldest);
    }
    // Stored with the size and times taken before the read: if the file changed meanwhile, the
    // next call sees a difference and reads again. Files that could not be parsed are kept in the
    // same way until they change.
    cache_[path] = Cached{uint64_t(st.st_size), st.st_mtime, nanoseconds, ++uses_, file};
    return file;
}

uint64_t MediaProbe::reads() const { return lockedCopy(mutex_, reads_); }

}  // namespace peers
