/*
 * Turns a file into numbered two-second segments by running one ffmpeg per playback, and answers
 * playlist and segment requests from it. start() converts text subtitles on the caller's thread,
 * then hands the launch to the converter's own thread through onThread(); loop() runs that queued
 * work and calls tick(), which collects, pauses, resumes and expires the processes. segment()
 * polls the folder until its file is there, asking for a restart at most once per call. The
 * playbacks, the work queue and the settings are shared under mutex_, and wake_ signals both new
 * work and finished work.
 */
#include "Tests/Peers/MediaServer/HlsConverter.h"

#include "Tests/Peers/MediaServer/ReadFile.h"

#include "Tests/Peers/MediaServer/Locked.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace peers {

namespace {

// A process runs ahead of the last segment fetched by at most this many segments before it pauses,
// and resumes when the fetches come within kResumeLead of it.
constexpr int kPauseLead = 15;
constexpr int kResumeLead = 8;
// A segment this far past what the process made restarts it there.
constexpr int kRestartDistance = 6;
// How long a fetch waits for its segment.
constexpr auto kSegmentWait = std::chrono::seconds(60);
// Subtitles are converted up front within this time.
constexpr auto kSubtitleWait = std::chrono::seconds(30);
constexpr int kMaxSegments = 99999;

// The width of three is a minimum: 7 gives seg007.ts and 1234 gives seg1234.ts. The pattern must
// match -hls_segment_filename in arguments(), or updateMadeLocked() never finds a file.
std::string segmentName(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "seg%03d.ts", index);
    return name;
}

std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::vector<char*> argv(const std::vector<std::string>& args)
{
    std::vector<char*> out;
    for (const auto& a : args) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Starts the ffmpeg tool in `folder` with its input and output quiet; -1 when it cannot start.
// Bound to the calling thread: when that thread (or the process) ends, so does the child.
pid_t spawn(const std::vector<std::string>& args, const std::string& folder, bool bound)
{
    std::vector<char*> list = argv(args);  // built before the fork: the child may only call async-signal-safe functions
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (bound) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl() took effect, the signal will never come; a changed
        // parent pid shows that, and the child leaves at once.
        if (getppid() != parent) _exit(127);
    }
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        if (null > 2) close(null);
    }
    if (chdir(folder.c_str()) != 0) _exit(127);
    execvp("ffmpeg", list.data());
    _exit(127);
}

// Runs the tool to its end (at most `limit`); whether it succeeded.
bool runToEnd(const std::vector<std::string>& args, const std::string& folder, std::chrono::seconds limit)
{
    pid_t pid = spawn(args, folder, false);
    if (pid < 0) return false;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // Polled every 20 ms rather than waited for, so that the limit can be enforced. A normal
        // exit with code 0 is success; an end by a signal is not.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0) return false;
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> quiet() { return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"}; }

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

HlsConverter::HlsConverter()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/media-server-hls-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot make a folder for conversions");
    root_ = buffer.data();
    thread_ = std::thread([this] { loop(); });
}

// Joining first lets loop() kill the processes and clear their folders, so nothing writes below
// root_ while it is removed. remove_all() reports through `ec`, since a destructor must not throw.
HlsConverter::~HlsConverter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void HlsConverter::setIdleSeconds(double seconds) { setLocked(mutex_, idleSeconds_, std::max(0.1, seconds)); }

// The function is called with mutex_ held, so it must not call back into the converter: that would
// lock the mutex twice.
void HlsConverter::setLog(std::function<void(const std::string&)> log)
{
    std::lock_guard<std::mutex> lock(mutex_);
    log_ = std::move(log);
}

int HlsConverter::started() const { return lockedCopy(mutex_, started_); }

std::vector<pid_t> HlsConverter::running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<pid_t> pids;
    for (const auto& [id, p] : playbacks_)
        if (p.pid > 0) pids.push_back(p.pid);
    return pids;
}

void HlsConverter::onThread(std::function<void()> work)
{
    auto done = std::make_shared<bool>(false);
    std::exception_ptr failure;
    std::unique_lock<std::mutex> lock(mutex_);
    // Once stopping, the work is skipped without an exception; callers notice because their result
    // stays false.
    if (stopping_) return;
    // Captures by reference hold because this call waits until the work has run or the loop is
    // leaving; after that nothing takes work from the queue any more.
    work_.push_back([&, done, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        *done = true;
    });
    wake_.notify_all();
    wake_.wait(lock, [&] { return *done || stopping_; });
    if (!*done) return;
    if (failure) std::rethrow_exception(failure);
}

void HlsConverter::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Wakes at once for new work and otherwise every 100 ms, which sets how quickly tick()
        // notices an ended or idle process.
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_ || !work_.empty(); });
        if (stopping_) break;
        while (!work_.empty()) {
            auto work = std::move(work_.front());
            work_.pop_front();
            work();  // runs with the mutex held
        }
        wake_.notify_all();
        try {
            tick();
        } catch (const std::exception& e) {
            std::cerr << "conversion: " << e.what() << std::endl;
        }
    }
    // Nothing runs on once the converter goes.
    for (auto& [id, p] : playbacks_) {
        killLocked(p);
        std::error_code ec;
        fs::remove_all(p.folder, ec);
    }
    playbacks_.clear();
    wake_.notify_all();
}

void HlsConverter::updateMadeLocked(Playback& p)
{
    // Counts only an unbroken row of files from startSegment on: starting at 10, with 10, 11 and
    // 13 on disk, made stays 11. A file that exists is complete, as ffmpeg's temp_file flag writes
    // under another name and renames at the end.
    if (p.made < p.startSegment - 1) p.made = p.startSegment - 1;
    while (p.made + 1 < p.segments && exists(p.folder + "/" + segmentName(p.made + 1))) ++p.made;
}

void HlsConverter::tick()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::string> idle;
    for (auto& [id, p] : playbacks_) {
        if (p.pid > 0) {
            int status = 0;
            // Without WUNTRACED a process halted by SIGSTOP is not reported, so only a real end
            // gets here. Once collected, its pid is forgotten, because the system may give the
            // number to another process.
            if (waitpid(p.pid, &status, WNOHANG) == p.pid) {
                p.pid = -1;
                p.finished = true;
                p.failed = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                if (log_) log_("conversion ended " + id + (p.failed ? " with an error" : ""));
            }
        }
        updateMadeLocked(p);
        if (p.pid > 0) {
            // Two thresholds keep the process from flickering between states. With segment 0
            // fetched last it stops once segment 16 is made, and goes on when segment 8 has been
            // fetched (16 <= 8 + 8).
            if (!p.paused && p.made > p.lastFetched + kPauseLead) {
                kill(p.pid, SIGSTOP);
                p.paused = true;
            } else if (p.paused && p.made <= p.lastFetched + kResumeLead) {
                kill(p.pid, SIGCONT);
                p.paused = false;
            }
        }
        // touched is renewed by playlist(), prepare() and segment(). The ids are only gathered
        // here, since erasing inside the loop would break its iterator.
        if (std::chrono::duration<double>(now - p.touched).count() > idleSeconds_) idle.push_back(id);
    }
    for (const auto& id : idle) {
        auto it = playbacks_.find(id);
        killLocked(it->second);
        std::error_code ec;
        fs::remove_all(it->second.folder, ec);
        if (log_) log_("conversion idle, stopped " + id);
        playbacks_.erase(it);
    }
}

std::vector<std::string> HlsConverter::arguments(const Playback& p, int fromSegment) const
{
    const Request& r = p.request;
    const ProbedFile& file = *r.probed;
    const double from = fromSegment * kSegmentSeconds;
    std::vector<std::string> a = quiet();
    a.insert(a.end(), {"-threads", "2"});
    if (from > 0) a.insert(a.end(), {"-ss", seconds(from)});
    a.insert(a.end(), {"-i", r.source});
    const ProbedStream* video = file.firstOfType(1);
    const ProbedStream* audio = r.audioIndex >= 0 ? file.stream(r.audioIndex) : file.firstOfType(2);
    if (audio && audio->type != 2) audio = file.firstOfType(2);
    const ProbedStream* subtitle = r.subtitleIndex >= 0 ? file.stream(r.subtitleIndex) : nullptr;
    if (subtitle && subtitle->type != 4) subtitle = nullptr;
    if (video) {
        const std::string v = "0:" + std::to_string(video->index);
        // What is converted comes out as whole pictures: interlaced ones (or all, when asked) are deinterlaced,
        // a picture per picture.
        const std::string deinterlace = r.deinterlace        ? "bwdif=mode=send_frame:parity=auto:deint=all"
                                        : video->interlaced ? "bwdif=mode=send_frame:parity=auto:deint=interlaced"
                                                            : "";
        // Picture subtitles inside the file are laid over the picture by a filter graph. With
        // video 0, subtitle 3 and deinterlacing it reads
        // [0:0]bwdif=...[d];[d][0:3]overlay=eof_action=pass[v], and [v] is what gets mapped.
        if (r.burnIn && subtitle && subtitle->bitmap && subtitle->externalPath.empty()) {
            const std::string picture = deinterlace.empty() ? "[" + v + "]" : "[" + v + "]" + deinterlace + "[d];[d]";
            a.insert(a.end(), {"-filter_complex",
                               picture + "[0:" + std::to_string(subtitle->index) + "]overlay=eof_action=pass[v]",
                               "-map", "[v]"});
        } else {
            a.insert(a.end(), {"-map", v});
            if (r.burnIn && subtitle && !subtitle->bitmap) {
                // The cue file speaks the source's times; the pictures after a seek start at 0.
                a.insert(a.end(), {"-vf", (deinterlace.empty() ? "" : deinterlace + ",") + "setpts=PTS+" +
                                              seconds(from) + "/TB,subtitles=burn.ass,setpts=PTS-" + seconds(from) +
                                              "/TB"});
            } else if (!deinterlace.empty()) {
                a.insert(a.end(), {"-vf", deinterlace});
            }
        }
        // The forced key frames fall at 0, 2, 4... seconds of the run. As a run starts on a
        // multiple of two seconds, its cuts land on the same grid as those of a run from 0.
        a.insert(a.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p",
                           "-force_key_frames", "expr:gte(t,n_forced*" + seconds(kSegmentSeconds) + ")"});
    }
    if (audio) {
        const auto* props = &file.mediaInfo["streams"];
        int channels = 2;
        for (const auto& s : *props)
            if (s["name"].asString() == std::to_string(audio->index)) channels = s["properties"]["Channels"].asInt();
        // Mono stays mono. Six channels come out as six with surround and as two without; eight
        // become six at most, and a stated 0 becomes 1.
        const int out = r.surround ? std::clamp(channels, 1, 6) : std::min(std::max(channels, 1), 2);
        a.insert(a.end(), {"-map", "0:" + std::to_string(audio->index), "-c:a", "aac", "-b:a", "128k", "-ac",
                           std::to_string(out), "-ar", "48000"});
    }
    if (from > 0) a.insert(a.end(), {"-output_ts_offset", seconds(from)});
    a.insert(a.end(), {"-max_muxing_queue_size", "1024", "-f", "hls", "-hls_time", seconds(kSegmentSeconds),
                       "-hls_list_size", "0", "-hls_flags", "temp_file", "-start_number", std::to_string(fromSegment),
                       "-hls_segment_filename", "seg%03d.ts", "made.m3u8"});
    return a;
}

void HlsConverter::launchLocked(Playback& p, int fromSegment)
{
    // The old process must be gone before its files are removed and the counters set back. made =
    // fromSegment - 1 says that nothing of the new run exists yet.
    killLocked(p);
    p.startSegment = fromSegment;
    p.made = fromSegment - 1;
    p.finished = p.failed = false;
    // Segments of an earlier run from here on are dropped: the new run writes them again.
    for (int k = fromSegment; k < p.segments; ++k) {
        std::error_code ec;
        // Gaps among the first 24 segments after the start are passed over, then the first missing
        // one ends the scan: from 100, a missing 124 is skipped and a missing 125 stops it.
        if (!fs::remove(p.folder + "/" + segmentName(k), ec) && k > fromSegment + kRestartDistance * 4) break;
    }
    // Must run on the converter's thread: the child is bound to the thread that forks it, and a
    // request's thread may end long before the playback.
    p.pid = spawn(arguments(p, fromSegment), p.folder, true);
    if (p.pid > 0) ++started_;
    if (log_) log_("conversion started " + std::to_string(p.pid) + " at segment " + std::to_string(fromSegment));
}

void HlsConverter::killLocked(Playback& p)
{
    if (p.pid <= 0) return;
    // SIGKILL also ends a process halted by SIGSTOP, so no SIGCONT is needed first. The wait
    // collects it, and pid -1 makes a second call do nothing.
    kill(p.pid, SIGKILL);
    int status = 0;
    waitpid(p.pid, &status, 0);
    p.pid = -1;
    p.paused = false;
}

bool HlsConverter::start(const std::string& playbackId, const Request& request, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!request.probed || !request.probed->readable) return fail(request.probed ? request.probed->error : "File not found");
    if (!request.probed->firstOfType(1) && !request.probed->firstOfType(2)) return fail("No stream to play");
    Playback p;
    p.request = request;
    p.folder = root_ + "/" + playbackId;
    std::error_code ec;
    fs::remove_all(p.folder, ec);
    if (!fs::create_directories(p.folder, ec)) return fail("cannot make a conversion folder");
    // A duration of 0 still makes one segment. 10.1 s gives ceil(5.05 - 0.1) = 5 segments, the
    // last one 2.1 s long; 10.5 s gives ceil(5.25 - 0.1) = 6.
    const double duration = std::max(request.probed->duration, 0.04);
    // A tail shorter than a tenth of a segment (sound a little longer than the pictures) makes no segment.
    p.segments = std::clamp(int(std::ceil(duration / kSegmentSeconds - 0.1)), 1, kMaxSegments);
    p.touched = std::chrono::steady_clock::now();
    // Subtitles: soft ones as one WebVTT file, burnt-in text ones as the cue file the picture filter reads.
    const ProbedStream* subtitle = request.subtitleIndex >= 0 ? request.probed->stream(request.subtitleIndex) : nullptr;
    // This runs on the caller's thread without the mutex, as `p` is not stored yet, so a slow
    // subtitle conversion holds up no other playback. If it fails, subtitles stays empty and the
    // playback starts without them.
    if (subtitle && subtitle->type == 4 && !(request.burnIn || subtitle->bitmap)) {
        std::vector<std::string> a = quiet();
        if (subtitle->externalPath.empty())
            a.insert(a.end(), {"-i", request.source, "-map", "0:" + std::to_string(subtitle->index)});
        else
            a.insert(a.end(), {"-i", subtitle->externalPath, "-map", "0:0"});
        a.insert(a.end(), {"-c:s", "webvtt", "subtitles.vtt"});
        if (runToEnd(a, p.folder, kSubtitleWait)) p.subtitles = p.folder + "/subtitles.vtt";
    } else if (subtitle && subtitle->type == 4 && !subtitle->bitmap) {
        std::vector<std::string> a = quiet();
        if (subtitle->externalPath.empty())
            a.insert(a.end(), {"-i", request.source, "-map", "0:" + std::to_string(subtitle->index)});
        else
            a.insert(a.end(), {"-i", subtitle->externalPath, "-map", "0:0"});
        a.insert(a.end(), {"-c:s", "ass", "burn.ass"});
        // Without the cue file the subtitles filter would fail the whole run, so the picture is
        // then made without subtitles.
        if (!runToEnd(a, p.folder, kSubtitleWait)) p.request.burnIn = false;
    }
    if (subtitle && subtitle->bitmap && subtitle->externalPath.empty()) p.request.burnIn = true;
    if (p.request.burnIn && !subtitle) p.request.burnIn = false;
    bool ok = false;
    // `p` is moved into the map before the launch, so launchLocked() changes the stored one. ok
    // also stays false when the converter is stopping and the work never ran.
    onThread([&] {
        Playback& stored = playbacks_[playbackId] = std::move(p);
        launchLocked(stored, 0);
        ok = stored.pid > 0;
        if (!ok) playbacks_.erase(playbackId);
    });
    if (!ok) {
        fs::remove_all(root_ + "/" + playbackId, ec);
        return fail("the converter did not start");
    }
    return true;
}

void HlsConverter::stop(const std::string& playbackId)
{
    onThread([&] {
        auto it = playbacks_.find(playbackId);
        if (it == playbacks_.end()) return;
        killLocked(it->second);
        std::error_code ec;
        fs::remove_all(it->second.folder, ec);
        if (log_) log_("conversion stopped " + playbackId);
        playbacks_.erase(it);
    });
}

void HlsConverter::stopAll()
{
    onThread([&] {
        for (auto& [id, p] : playbacks_) {
            killLocked(p);
            std::error_code ec;
            fs::remove_all(p.folder, ec);
        }
        playbacks_.clear();
    });
}

std::optional<std::string> HlsConverter::playlist(const std::string& playbackId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = playbacks_.find(playbackId);
    if (it == playbacks_.end()) return std::nullopt;
    Playback& p = it->second;
    p.touched = std::chrono::steady_clock::now();
    const double duration = std::max(p.request.probed->duration, 0.04);
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" +
                       std::to_string(int(std::ceil(kSegmentSeconds)) + 1) +
                       "\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n";
    for (int k = 0; k < p.segments; ++k) {
        // All but the last are exactly two seconds; the last takes what is left, 10.1 - 4 * 2 =
        // 2.1 for five segments. That is within the target duration of 3 announced above.
        const double length = k + 1 < p.segments ? kSegmentSeconds : duration - k * kSegmentSeconds;
        char line[64];
        std::snprintf(line, sizeof line, "#EXTINF:%.6f,\n", std::max(length, 0.001));
        text += line + segmentName(k) + "\n";
    }
    return text + "#EXT-X-ENDLIST\n";
}

bool HlsConverter::prepare(const std::string& playbackId, double seconds)
{
    bool known = false;
    onThread([&] {
        auto it = playbacks_.find(playbackId);
        if (it == playbacks_.end() || !std::isfinite(seconds)) return;
        known = true;
        Playback& p = it->second;
        // 7.3 s is segment 3; times before the start or past the end go to the first or last
        // segment.
        const int index = std::clamp(int(std::max(seconds, 0.0) / kSegmentSeconds), 0, p.segments - 1);
        p.touched = std::chrono::steady_clock::now();
        p.lastFetched = index;
        updateMadeLocked(p);
        const bool made = index >= p.startSegment && index <= p.made;
        // With startSegment 0 and made 10, segments up to 16 are left to the running process and
        // 17 restarts it there.
        const bool reachable = p.pid > 0 && index >= p.startSegment && index <= p.made + kRestartDistance;
        if (!made && !reachable) launchLocked(p, index);
    });
    return known;
}

std::string HlsConverter::subtitlesFile(const std::string& playbackId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = playbacks_.find(playbackId);
    return it == playbacks_.end() ? std::string() : it->second.subtitles;
}

std::optional<std::string> HlsConverter::segment(const std::string& playbackId, int index, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error) *error = why;
        return std::nullopt;
    };
    const auto end = std::chrono::steady_clock::now() + kSegmentWait;
    bool restarted = false;
    for (;;) {
        std::string path;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto it = playbacks_.find(playbackId);
            if (it == playbacks_.end()) return fail("Playback not found");
            Playback& p = it->second;
            if (index < 0 || index >= p.segments) return fail("No such segment");
            p.touched = std::chrono::steady_clock::now();
            p.lastFetched = index;
            updateMadeLocked(p);
            path = p.folder + "/" + segmentName(index);
            const bool made = index >= p.startSegment && index <= p.made;
            if (!made) {
                // Checked only for segments still to be made: those on disk are served even after
                // the source has gone.
                if (!exists(p.request.source)) return fail("File not found");
                const bool reachable = p.pid > 0 && index >= p.startSegment && index <= p.made + kRestartDistance;
                // The run failed exactly where this segment should come, so another try is
                // pointless. With made 4, segment 5 fails here while segment 9 still gets a
                // restart.
                if (!reachable && (restarted || p.finished) && p.failed && index == p.made + 1)
                    return fail(kConversionFailed);
                if (!reachable && !restarted) {
                    // Far from where the process is (or it ended): start again at the asked segment.
                    restarted = true;
                    // onThread() locks mutex_ itself, so holding it here would deadlock. The
                    // playback is looked up again in the work because it can vanish in between.
                    lock.unlock();
                    onThread([&] {
                        auto again = playbacks_.find(playbackId);
                        if (again != playbacks_.end()) launchLocked(again->second, index);
                    });
                    continue;
                }
                if (p.paused) {
                    kill(p.pid, SIGCONT);
                    p.paused = false;
                }
                // The restarted run ended without making the segment: after an error the
                // conversion counts as failed, after a clean exit the file has no content there.
                if (p.pid <= 0 && restarted) return fail(p.failed ? kConversionFailed : "No such segment");
                path.clear();
            }
        }
        if (!path.empty()) {
            auto bytes = readFile(path);
            if (!bytes) return fail("Segment unreadable");
            // The process makes an empty segment of a part it could not read (past where a file
            // that is cut short ends): the file fails there, it does not end there.
            if (bytes->empty()) return fail(std::string(kConversionFailed) + ": the file could not be read there");
            return bytes;
        }
        if (std::chrono::steady_clock::now() > end) return fail("Conversion too slow");
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

}  // namespace peers
