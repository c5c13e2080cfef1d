#pragma once
// The media server's conversion queue as far as downloads see it: entries move from the queue to
// the current conversion and on to the finished list, and every change is published on the
// manager state ("ConversionState.state", ".queue", ".finished", or one combined
// "ConversionState" value as older servers send it). Progress moves only when the test says so.
// A conversion's target is an item of "/itemDownload" that is not ready until its conversion
// finished; then it is served at its actual size.
//
// "getFileSizes" ({"itemIds": [...]}) answers, for each id it knows, {"fileSizeEstimated"} while
// the file is queued or converting and {"fileSizeActual"} once it is complete; unknown ids are
// left out.
//
// The queue's own calls: "stopConversion" ({"targetItemId", "keep"}), "reorderConversionQueue"
// ({"targetItemIds"}), and "pauseConversion" / "resumeConversion" (no params), which set the
// published "paused" flag. While paused nothing advances. Each call is recorded for the test.
//
// A demonstration mode (for trying the client by hand) queues a few conversions and moves them
// on a thread of its own: a share of the current one every tick, the next one when it is done,
// and the same set queued again once all are finished. A working mode (the standalone server's,
// as a real server converts whatever it is asked to) moves the queue the same way without a set
// of its own.
//
// Kept state (the standalone server's, beside its identity): the queue, the current conversion
// with its progress, the finished list and the pause flag are written to a file at every change
// and read back at start, so that a restart forgets no conversion a client waits for. The
// demonstration's own entries are made afresh at each start and never kept.

#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include <json/value.h>

#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class Conversions {
public:
    // Registers "getFileSizes" and the queue's calls on the server.
    Conversions(MediaServer& server, ManagerStateControl& managerState, ItemDownloads& downloads);
    ~Conversions();
    Conversions(const Conversions&) = delete;
    Conversions& operator=(const Conversions&) = delete;

    // Queues a conversion making `targetItemId`; the server expects `estimatedSize` bytes, the
    // file ends up with `actualSize`. With nothing converting it starts at once.
    void enqueue(const std::string& targetItemId, uint64_t estimatedSize, uint64_t actualSize);
    // Queues the conversion an "initConversion" call asked for (its params kept as the entry's
    // "initRequest"); answers the manager-state version that published it.
    int64_t enqueueRequest(const Json::Value& initRequest, const std::string& targetItemId,
                           const std::string& targetFileName, uint64_t estimatedSize, uint64_t actualSize);
    // "stopConversion": the entry leaves (a current one makes way for the next); false when unknown.
    bool remove(const std::string& targetItemId);
    // "reorderConversionQueue": the waiting entries take this order (unknown ids ignored); the
    // entries left out keep their place after the named ones.
    void reorder(const std::vector<std::string>& targetItemIds);
    // Target ids of the conversions not finished: the current one first, then the waiting ones.
    std::vector<std::string> unfinished() const;
    // The current conversion writes `bytes` more; progress = written / estimated (at most 1).
    void advance(uint64_t bytes);
    // Progress and bytes written of the current conversion exactly as given (any values).
    void setProgress(double progress, int64_t bytesWritten);
    // The current conversion is done: its file is ready, the next entry starts.
    void finishCurrent();
    // Publishes one combined "ConversionState" from now on (false: the three keys).
    void setCombinedForm(bool combined);

    // Where the conversions' files are served.
    ItemDownloads& downloads() { return downloads_; }

    // The "itemIds" of every "getFileSizes" call, in arrival order.
    std::vector<std::vector<std::string>> fileSizeRequests() const;

    // "pauseConversion" / "resumeConversion": sets the flag and publishes the state.
    void setPaused(bool paused);
    bool paused() const;
    // The published "secondsRemaining" exactly as given; nullopt: derived from the progress.
    void setSecondsRemaining(std::optional<int> seconds);

    // The answers to the queue's calls (PlaybackMethods answers through these too). A malformed
    // call is answered with the malformed-parameters error and changes nothing.
    JsonAnswer answerStop(const Json::Value& params);
    JsonAnswer answerReorder(const Json::Value& params);

    // What the client asked for, in arrival order.
    struct StopCall {
        std::string targetItemId;  // empty when the call named none
        bool keep = false;
    };
    std::vector<StopCall> stopCalls() const;
    std::vector<std::vector<std::string>> reorderCalls() const;
    // "pauseConversion" as true, "resumeConversion" as false.
    std::vector<bool> pauseCalls() const;

    // Demonstration: queues `count` conversions (with varied stream choices) and starts the
    // thread that advances the current one by 1/`ticksPerFile` of its size every `tickSeconds`
    // (real time). Stopped by the destructor.
    void startDemonstration(int count, double tickSeconds, int ticksPerFile);
    // Moves whatever is queued on the same clock, without a demonstration set of its own.
    void startWorking(double tickSeconds, int ticksPerFile);

    // Reads the kept state from `path` (a missing file: nothing kept yet) and writes it there at
    // every change from now on. False, with `problem` set, when the file is there but cannot be
    // read as kept state (it is then left as it is and written anew at the next change).
    bool keepIn(const std::string& path, std::string& problem);
    // The kept state as text, and the reverse: false (nothing changed) for text that is not one,
    // or that passes the caps (kMaxKeptBytes, kMaxKeptEntries, at most 64 levels of nesting).
    std::string keptText() const;
    bool restoreKept(const std::string& text);
    static constexpr size_t kMaxKeptBytes = 4u << 20;
    static constexpr size_t kMaxKeptEntries = 1000;

    // What a kept (or any) entry is made from: its target, whether it is finished, and the
    // "initConversion" params it was queued with (null when none).
    struct Known {
        std::string targetItemId;
        bool finished = false;
        Json::Value initRequest;
    };
    std::vector<Known> known() const;
    // Every trace of the entry goes (queued, current or finished): its source is gone.
    void forget(const std::string& targetItemId);

private:
    struct Entry {
        std::string targetItemId;
        uint64_t estimatedSize = 0;
        uint64_t actualSize = 0;
        std::string targetFileName;  // empty: "<target id>.mp4"
        Json::Value initRequest;     // null unless queued by "initConversion"
    };
    enum Key { kState = 1, kQueue = 2, kFinished = 4 };

    JsonAnswer getFileSizes(const JsonCall& call);
    JsonAnswer answerPause(bool paused);
    void demonstrationLoop(int count, double tickSeconds, int ticksPerFile);
    void startLoop(int count, double tickSeconds, int ticksPerFile);
    // The state as kept; the caller holds the mutex.
    Json::Value keptJsonLocked() const;
    void saveLocked();
    static bool isDemonstration(const Entry& entry) { return entry.targetItemId.rfind("c-demo-", 0) == 0; }
    void queueDemonstrationSet(int count);
    int64_t enqueueEntry(Entry entry);
    void startNextLocked();
    // Publishes the keys (a mask of Key) as they stand at a new version (answered); the caller
    // holds the mutex.
    int64_t publishLocked(int keys);
    // The time the current file still takes on the working clock; without a clock, a stand-in
    // that falls with the progress. The caller holds the mutex and there is a current file.
    int secondsRemainingLocked() const;
    static Json::Value entryJson(const Entry& entry, bool finished);

    ManagerStateControl& managerState_;
    ItemDownloads& downloads_;
    mutable std::mutex mutex_;
    std::optional<Entry> current_;
    std::deque<Entry> queue_;
    std::vector<Entry> finished_;
    double progress_ = 0;
    int64_t bytesWritten_ = 0;
    bool combined_ = false;
    std::vector<std::vector<std::string>> requests_;
    bool paused_ = false;
    std::optional<int> secondsRemaining_;
    // The working clock (0: none; the queue moves only when a test moves it).
    double tickSeconds_ = 0;
    int ticksPerFile_ = 0;
    std::vector<StopCall> stopCalls_;
    std::vector<std::vector<std::string>> reorderCalls_;
    std::vector<bool> pauseCalls_;

    // The demonstration thread and its stop signal.
    std::thread demo_;
    std::condition_variable demoWake_;
    bool demoStop_ = false;
    int demoRound_ = 0;

    // Where the state is kept (empty: nowhere), and the text last written there.
    std::string keptPath_;
    std::string keptWritten_;
};

}  // namespace peers
