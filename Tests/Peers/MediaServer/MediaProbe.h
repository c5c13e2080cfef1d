#pragma once
// What the media server knows about a file of its library: read once with libavformat (in this
// process) when a client first asks for its details, and kept while the file keeps its size and
// modification time. Listing a folder never reads the files in it; only details do.
//
// The description is the media info as the server's protocol sends it ("mediaInfoType",
// "resourceHash", "errors", "properties", "streams"), less what depends on the item id (the
// subtitle references) and on pictures (the snapshot hash): the library adds those. A file the
// libraries cannot read is described with the reason in "errors" and no streams.
//
// Subtitle files beside the video join its streams as external text streams: "<stem>.srt",
// ".vtt" or ".ass", with a language between the stem and the extension ("Film.de.srt",
// "Film.ger.vtt"). They are named after the file's own streams (numbers go on from the last
// embedded stream) and come last.

#include <json/value.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

struct ProbedStream {
    int index = 0;       // the stream's number in the file; for external subtitles the number it is named by
    int type = 0;        // 1 video, 2 audio, 4 subtitles (others are not listed)
    std::string codec;   // the decoder's name ("h264", "aac", "subrip", "hdmv_pgs_subtitle")
    bool bitmap = false;         // picture subtitles
    bool interlaced = false;     // pictures of two fields (any field order other than progressive)
    std::string externalPath;    // a subtitle file beside the video; empty for the file's own streams
};

struct ProbedFile {
    bool readable = false;
    std::string error;           // why not, when not
    double duration = 0;         // seconds
    bool hasVideo = false;
    int width = 0, height = 0;   // of the first video stream, after its display matrix
    double frameRate = 0;
    std::vector<ProbedStream> streams;
    Json::Value mediaInfo;       // see above
    uint64_t size = 0;
    std::time_t modified = 0;

    const ProbedStream* stream(int index) const;
    const ProbedStream* firstOfType(int type) const;
};

class MediaProbe {
public:
    // At most this many files are kept described; older descriptions make room.
    explicit MediaProbe(size_t capacity = 20000) : capacity_(capacity) {}

    // The description of the file at `path` (absolute): from the cache while the file is unchanged,
    // else read now. Never throws; a missing file gives a description with its error.
    std::shared_ptr<const ProbedFile> describe(const std::string& path);
    // How many times a file was read (for tests of the cache).
    uint64_t reads() const;

    // Reads a file without the cache.
    static std::shared_ptr<ProbedFile> read(const std::string& path);

private:
    struct Cached {
        uint64_t size = 0;
        std::time_t modified = 0;
        long modifiedNanoseconds = 0;
        uint64_t use = 0;
        std::shared_ptr<const ProbedFile> file;
    };
    size_t capacity_;
    mutable std::mutex mutex_;
    std::map<std::string, Cached> cache_;
    uint64_t uses_ = 0;
    uint64_t reads_ = 0;
};

// The English name of a two- or three-letter language code ("ger", "deu", "de" -> "German"); the
// code itself when unknown.
std::string languageNameOf(const std::string& code);

}  // namespace peers
