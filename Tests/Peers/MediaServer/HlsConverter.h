#pragma once
// Converts files of the library to HLS on demand, one ffmpeg process per playback (started with an
// argument vector, never through a shell), into a folder of its own below a work folder that goes
// when the converter does.
//
// A playback's playlist is known from the start: segments of two seconds over the file's duration,
// numbered from 0 (the last one shorter). The process makes them in order, cutting at forced key
// frames on every two seconds of the source, so segment k always covers [2k, 2k + 2). A segment
// asked for that the process will reach soon is waited for; one far ahead of it (or behind where it
// started) restarts the process there ("-ss 2k", numbering from k). The process pauses when it is
// far ahead of what was fetched, and is stopped, its folder removed, when the playback closes, when
// nothing was fetched for the idle time, and when the converter goes. Processes are started from the
// converter's own thread, which they are bound to: should the server itself be killed, they end too.
//
// The chosen sound stream is converted to AAC (stereo unless surround is allowed), the picture to
// H.264. Text subtitles left soft are converted to one WebVTT file up front (served as a rendition);
// burnt-in subtitles (asked so, or picture subtitles) are drawn into the picture.

#include "Tests/Peers/MediaServer/MediaProbe.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class HlsConverter {
public:
    struct Request {
        std::string source;                       // absolute path
        std::shared_ptr<const ProbedFile> probed;  // its description
        int audioIndex = -1;                      // -1: the file's first sound stream
        int subtitleIndex = -1;                   // -1: none
        bool burnIn = false;                      // draw the subtitles into the picture
        bool surround = false;                    // keep up to 6 sound channels
        bool deinterlace = false;                 // every picture deinterlaced, whatever the file says
    };

    static constexpr double kSegmentSeconds = 2.0;
    static constexpr const char* kConversionFailed = "Conversion failed";

    HlsConverter();
    ~HlsConverter();
    HlsConverter(const HlsConverter&) = delete;
    HlsConverter& operator=(const HlsConverter&) = delete;

    // Starts converting for `playbackId`; false with a reason when the file cannot be converted.
    bool start(const std::string& playbackId, const Request& request, std::string* error);
    // Stops the process and removes the playback's folder.
    void stop(const std::string& playbackId);
    void stopAll();

    // The media playlist (VOD) of a playback; nullopt when unknown.
    std::optional<std::string> playlist(const std::string& playbackId);
    // The bytes of segment `index` once made (waiting for it, restarting the process where needed);
    // nullopt with a reason when it cannot be had (unknown playback, past the end, the source gone).
    // A reason that starts with kConversionFailed means the file itself could not be converted there
    // (the process failed, or made nothing of that part: a file that is cut short or damaged).
    std::optional<std::string> segment(const std::string& playbackId, int index, std::string* error);
    // Readies the segment at `seconds` (a seek announced ahead): the process restarts there unless it
    // will reach it soon. False for an unknown playback.
    bool prepare(const std::string& playbackId, double seconds);
    // The WebVTT file of the soft subtitles; empty when none.
    std::string subtitlesFile(const std::string& playbackId);

    // A playback with nothing fetched for this long is stopped (default 60 s).
    void setIdleSeconds(double seconds);
    // Process ids of the converting processes running now.
    std::vector<pid_t> running() const;
    // How many processes were started so far (restarts included).
    int started() const;
    // Called with one line for each process started and stopped.
    void setLog(std::function<void(const std::string&)> log);

private:
    struct Playback {
        Request request;
        std::string folder;
        std::string subtitles;  // soft WebVTT, absolute
        int segments = 0;
        int startSegment = 0;   // where the running process began
        pid_t pid = -1;
        bool paused = false;
        bool finished = false;  // the process ended
        bool failed = false;    // ... with an error
        int lastFetched = 0;
        int made = -1;          // highest segment made since startSegment (startSegment - 1: none yet)
        std::chrono::steady_clock::time_point touched;
    };

    // Runs `work` on the converter's thread and waits for it.
    void onThread(std::function<void()> work);
    void loop();
    void tick();
    void launchLocked(Playback& playback, int fromSegment);  // on the thread, mutex held
    void killLocked(Playback& playback);
    std::vector<std::string> arguments(const Playback& playback, int fromSegment) const;
    void updateMadeLocked(Playback& playback);

    std::string root_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    std::map<std::string, Playback> playbacks_;
    bool stopping_ = false;
    double idleSeconds_ = 60;
    int started_ = 0;
    std::function<void(const std::string&)> log_;
    std::thread thread_;
};

}  // namespace peers
