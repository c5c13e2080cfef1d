/*
 * Answers "getVideoItemSnapshot" with one picture of a library item, made by running ffmpeg as a
 * child process and reading the image from a pipe. A request is logged, its item resolved to a
 * file, and the current mode decides whether the frame is sent as asked or replaced, mislabelled
 * or cut short. Frames of files pass through a process-wide cache that is keyed by the file's
 * state as well as by the request. No mutex is held while ffmpeg runs, so slow pictures do not
 * block each other or the accessors.
 */
#include "Tests/Peers/MediaServer/Snapshots.h"

#include "Tests/Peers/MediaServer/Locked.h"

#include "Tests/Peers/MediaServer/Pictures.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <list>
#include <optional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

namespace {

// Runs the ffmpeg tool with these arguments (no shell) and returns what it wrote to its standard output.
std::string runFfmpeg(const std::vector<std::string>& args)
{
    // Built before the fork: the child of a threaded process may only call async-signal-safe functions.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("ffmpeg"));
    argv.push_back(const_cast<char*>("-nostdin"));
    // The pointers lead into args, which outlives the fork and the exec.
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execvp("ffmpeg", argv.data());
        // Reached only when the exec fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and the non-zero status makes the parent return an empty string.
        _exit(127);
    }
    // The parent's write end must go, or the read loop below would never see the end of the
    // output.
    close(fds[1]);
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    // Waited for only after reading to the end: a child whose picture is larger than the pipe's
    // buffer blocks until it is read, so waiting first would hang both.
    waitpid(pid, &status, 0);
    // Output of a failed run is dropped, so a partial picture is not taken for a whole one.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return out;
}

// Wraps the bytes as {"value": {"__type__": "buffer", "value": base64 text, "mimeType": ...}}. The
// type is stated as given and not checked against the bytes.
Json::Value bufferResult(const std::string& bytes, const std::string& mimeType)
{
    Json::Value buffer;
    buffer["__type__"] = "buffer";
    buffer["value"] = base64Lines(bytes);
    buffer["mimeType"] = mimeType;
    Json::Value result;
    result["value"] = buffer;
    return result;
}

}  // namespace

namespace {

// Frames cut before, by file (path, size, modification time), time, width and codec; the least
// recently used go first once there are too many or they take too much room.
class FrameCache {
public:
    std::optional<std::string> find(const std::string& key)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        // Moves the entry to the front as the most recently used. splice keeps list iterators
        // valid, so the index needs no update.
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }
    void add(const std::string& key, const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Two threads may miss the same key and both cut the frame; the second copy is ignored. A
        // picture above a quarter of the limit, 16 MiB, is not kept, as it would push out too many
        // others.
        if (index_.count(key) || bytes.size() > kMaxBytes / 4) return;
        order_.emplace_front(key, bytes);
        index_[key] = order_.begin();
        bytes_ += bytes.size();
        // The newest entry fits both limits on its own, so the loop ends before reaching it. The
        // index entry goes first because its key is read from the list node.
        while (order_.size() > kMaxEntries || bytes_ > kMaxBytes) {
            bytes_ -= order_.back().second.size();
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

private:
    static constexpr size_t kMaxEntries = 1024;
    static constexpr size_t kMaxBytes = size_t(64) << 20;
    std::mutex mutex_;
    std::list<std::pair<std::string, std::string>> order_;
    std::map<std::string, std::list<std::pair<std::string, std::string>>::iterator> index_;
    size_t bytes_ = 0;
};

FrameCache& frameCache()
{
    static FrameCache cache;
    return cache;
}

}  // namespace

std::string SnapshotMethod::frameOf(const std::string& path, double seconds, int64_t maxWidth, const std::string& codec)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    char key[96];
    // The size and the modification time to the nanosecond make a rewritten file miss its old
    // frames. Seconds are clamped and rounded just as cutFrame does, so 1.0001 and 1.0004 both
    // become 1.000 and share one frame.
    std::snprintf(key, sizeof key, "|%lld|%lld.%09ld|%.3f|%lld|", static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), long(st.st_mtim.tv_nsec), seconds < 0 ? 0.0 : seconds,
                  static_cast<long long>(maxWidth));
    const std::string cacheKey = path + key + codec;
    if (auto cached = frameCache().find(cacheKey)) return *cached;
    std::string frame = cutFrame(path, seconds, maxWidth, codec);
    // A failure is not cached, so the next request tries again.
    if (!frame.empty()) frameCache().add(cacheKey, frame);
    return frame;
}

std::string SnapshotMethod::cutFrame(const std::string& path, double seconds, int64_t maxWidth, const std::string& codec)
{
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", seconds < 0 ? 0.0 : seconds);
    // An interlaced picture is deinterlaced first, as a player shows it: woven, a moving edge combs.
    std::string scale = "bwdif=mode=send_frame:parity=auto:deint=interlaced,scale='min(iw," +
                        std::to_string(maxWidth > 0 ? maxWidth : 1) + ")':-2";
    // A JPEG holds its colours in the matrix of its own standard, which the tool's conversion from one
    // set of colour differences to another does not apply: a picture in another matrix (a 10-bit one in
    // the wide gamut, an HD one) goes through its colours first, as the tool draws it.
    if (codec == "mjpeg") scale += ",format=rgb24";
    // "-ss" before "-i" seeks in the input instead of decoding everything up to the time. The
    // filter only ever shrinks, and -2 keeps the proportions with an even height: 1920x1080 at a
    // maxWidth of 320 becomes 320x180, while at 4000 it stays as it is.
    return runFfmpeg({"-v", "error", "-ss", time, "-i", path, "-frames:v", "1", "-vf", scale, "-f", "image2pipe",
                      "-vcodec", codec, "-q:v", "2", "-"});
}

std::shared_ptr<SnapshotMethod> SnapshotMethod::install(MediaServer& server, std::shared_ptr<Library> library)
{
    auto method = std::make_shared<SnapshotMethod>();
    method->library_ = std::move(library);
    // The handler holds only a weak pointer, so the caller must keep the returned object; once it
    // is gone, requests are answered with "item not found".
    std::weak_ptr<SnapshotMethod> weak = method;
    server.handleMethod("getVideoItemSnapshot", [weak](const JsonCall& call) {
        auto self = weak.lock();
        if (!self) return JsonAnswer::error(kServerErrorItemNotFound, std::string("item not found"));
        return self->answer(call);
    });
    return method;
}

void SnapshotMethod::setMode(Mode mode) { setLocked(mutex_, mode_, mode); }

std::vector<SnapshotMethod::Request> SnapshotMethod::requests() const { return lockedCopy(mutex_, requests_); }

std::string SnapshotMethod::lastPicture() const { return lockedCopy(mutex_, lastPicture_); }

JsonAnswer SnapshotMethod::answer(const JsonCall& call)
{
    Request request;
    request.itemId = call.params["itemId"].asString();
    request.timestamp = call.params["timestamp"].isNumeric() ? call.params["timestamp"].asDouble() : 0;
    request.maxWidth = call.params["maxWidth"].isIntegral() ? call.params["maxWidth"].asInt64() : 0;
    Mode mode;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Logged before the item is looked up, so requests that fail are seen by the test too. The
        // mode is read under the same lock and holds for this whole request.
        requests_.push_back(request);
        mode = mode_;
    }
    auto relative = library_ ? library_->filePathOfItem(request.itemId) : std::nullopt;
    if (!relative) return JsonAnswer::error(kServerErrorItemNotFound, std::string("item not found"));
    const std::string path = library_->rootDir() + "/" + *relative;

    std::string bytes, mime = "image/jpeg";
    switch (mode) {
    case Mode::Frame:
        bytes = frameOf(path, request.timestamp, request.maxWidth, "mjpeg");
        break;
    case Mode::PngMime:
        bytes = frameOf(path, request.timestamp, request.maxWidth, "png");
        mime = "image/png";
        break;
    case Mode::PngAsJpeg:
        // The MIME type stays "image/jpeg", so the label contradicts the PNG bytes.
        bytes = frameOf(path, request.timestamp, request.maxWidth, "png");
        break;
    case Mode::Black: {
        std::string size = "color=c=black:s=" + std::to_string(request.maxWidth > 0 ? request.maxWidth : 64) + "x64";
        bytes = runFfmpeg({"-v", "error", "-f", "lavfi", "-i", size, "-frames:v", "1", "-f", "image2pipe", "-vcodec",
                           "mjpeg", "-q:v", "2", "-"});
        break;
    }
    case Mode::Oversize: {
        // Wider than twice what was asked: a maxWidth of 320 gives 642 pixels.
        std::string size = "color=c=gray:s=" + std::to_string(2 * request.maxWidth + 2) + "x16";
        bytes = runFfmpeg({"-v", "error", "-f", "lavfi", "-i", size, "-frames:v", "1", "-f", "image2pipe", "-vcodec",
                           "mjpeg", "-q:v", "2", "-"});
        break;
    }
    case Mode::Truncated:
        bytes = frameOf(path, request.timestamp, request.maxWidth, "mjpeg");
        // Halves this call's own copy; the cached frame stays whole. An empty frame stays empty
        // and ends in the error below.
        bytes.resize(bytes.size() / 2);
        break;
    }
    if (bytes.empty()) return JsonAnswer::error(-1, std::string("no picture"));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Keeps the bytes as sent, before base64 and including any truncation; a request that
        // fails leaves the previous picture in place.
        lastPicture_ = bytes;
    }
    return JsonAnswer::withResult(bufferResult(bytes, mime));
}

}  // namespace peers
