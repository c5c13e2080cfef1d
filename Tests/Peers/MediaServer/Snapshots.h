#pragma once
// "getVideoItemSnapshot": the frame of an item's video nearest a time, scaled down to "maxWidth", as a JPEG
// buffer. The frame is cut by the ffmpeg tool from the library's file, so a client's picture can be compared
// with a decode made outside the client. Modes make the answer misbehave: a PNG (by MIME type, or PNG bytes
// called a JPEG), an all-black frame, a JPEG wider than twice "maxWidth", a JPEG cut short. A result that is
// not an object, an error and a held answer come from the server's own method modes and gates
// (setMethodMode, gate("json:getVideoItemSnapshot")).

#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

class SnapshotMethod {
public:
    enum class Mode {
        Frame,           // the frame as JPEG
        PngMime,         // the frame as PNG, "mimeType": "image/png"
        PngAsJpeg,       // the frame's PNG bytes, "mimeType": "image/jpeg"
        Black,           // an all-black JPEG of the frame's size
        Oversize,        // a JPEG of 2 × maxWidth + 2 by 16 pixels
        Truncated,       // the frame's JPEG, its second half cut off
    };
    struct Request {
        std::string itemId;
        double timestamp = 0;
        int64_t maxWidth = 0;
    };

    // Installs the method on the server; ids are looked up in the library (keep both alive meanwhile).
    static std::shared_ptr<SnapshotMethod> install(MediaServer& server, std::shared_ptr<Library> library);

    void setMode(Mode mode);
    std::vector<Request> requests() const;
    // The bytes of the last picture sent (before Base64).
    std::string lastPicture() const;

    // The frame of a file nearest `seconds`, at most `maxWidth` wide, as the ffmpeg tool encodes it
    // ("mjpeg" or "png"); "" when the tool fails. Frames cut before are kept while the file is unchanged.
    static std::string frameOf(const std::string& path, double seconds, int64_t maxWidth, const std::string& codec);
    // The same, always cut anew.
    static std::string cutFrame(const std::string& path, double seconds, int64_t maxWidth, const std::string& codec);

private:
    JsonAnswer answer(const JsonCall& call);

    std::shared_ptr<Library> library_;
    mutable std::mutex mutex_;
    Mode mode_ = Mode::Frame;
    std::vector<Request> requests_;
    std::string lastPicture_;
};

}  // namespace peers
