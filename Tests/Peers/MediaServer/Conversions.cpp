/*
 * Imitates a server's queue of file conversions: one current entry, the waiting ones and the
 * finished ones, where progress is only a count of bytes. JSON methods and direct calls work on
 * the same lists under mutex_, and publishLocked turns the result into a piece for managerState_,
 * first saving it when a path for kept state is set. Time comes from direct calls to advance and
 * finishCurrent or from one optional thread that makes those calls on a tick. downloads_ is told
 * which targets may be served, outside the lock. Methods ending in "Locked" expect the caller to
 * hold mutex_.
 */
#include "Tests/Peers/MediaServer/Conversions.h"

#include "Tests/Peers/MediaServer/Locked.h"

#include "Tests/Peers/MediaServer/JsonMethods.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>

#include <json/reader.h>
#include <json/writer.h>

namespace peers {

// The handlers capture this, so the object has to outlive any call the server makes to them. Pause
// and resume share one handler method and ignore their parameters.
Conversions::Conversions(MediaServer& server, ManagerStateControl& managerState, ItemDownloads& downloads)
    : managerState_(managerState), downloads_(downloads)
{
    server.handleMethod("getFileSizes", [this](const JsonCall& call) { return getFileSizes(call); });
    server.handleMethod("stopConversion", [this](const JsonCall& call) { return answerStop(call.params); });
    server.handleMethod("reorderConversionQueue", [this](const JsonCall& call) { return answerReorder(call.params); });
    server.handleMethod("pauseConversion", [this](const JsonCall&) { return answerPause(true); });
    server.handleMethod("resumeConversion", [this](const JsonCall&) { return answerPause(false); });
}

// The flag is set under mutex_ so that the loop cannot test it, miss the notification and sleep on
// for a whole tick. The join comes before the members go, because the thread uses them until it
// returns.
Conversions::~Conversions()
{
    {
        std::lock_guard lock(mutex_);
        demoStop_ = true;
    }
    demoWake_.notify_all();
    if (demo_.joinable()) demo_.join();
}

// The call is recorded before anything is removed, so stopCalls() also shows calls that named no
// known conversion. Such a call still gets the ordinary null result; only a malformed one gets an
// error.
JsonAnswer Conversions::answerStop(const Json::Value& params)
{
    if (!params.isObject() || !params["keep"].isBool()) return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    // A missing or non-string id becomes empty: the call is recorded and nothing is stopped.
    const std::string id = params["targetItemId"].isString() ? params["targetItemId"].asString() : std::string();
    {
        std::lock_guard lock(mutex_);
        stopCalls_.push_back(StopCall{id, params["keep"].asBool()});
    }
    // A stopped conversion's file stays as far as it got when kept (and is served so), else it is
    // deleted and no longer served.
    if (!id.empty() && remove(id)) {
        // remove() has released mutex_ by now, so downloads_ is called without it.
        if (params["keep"].asBool()) downloads_.setReady(id, true);
        else downloads_.forgetItem(id);
    }
    return JsonAnswer::withResult(Json::Value());
}

// The ids are recorded as received, in their order, including unknown ones; entries that are not
// strings are dropped. The lock is released before reorder(), which takes it again itself.
JsonAnswer Conversions::answerReorder(const Json::Value& params)
{
    if (!params.isObject() || !params["targetItemIds"].isArray())
        return JsonAnswer::error(kServerErrorMalformed, "Invalid parameters");
    std::vector<std::string> ids;
    for (const auto& id : params["targetItemIds"])
        if (id.isString()) ids.push_back(id.asString());
    {
        std::lock_guard lock(mutex_);
        reorderCalls_.push_back(ids);
    }
    reorder(ids);
    return JsonAnswer::withResult(Json::Value());
}

// Recorded even when the state does not change: two pauses in a row leave two entries in
// pauseCalls().
JsonAnswer Conversions::answerPause(bool paused)
{
    {
        std::lock_guard lock(mutex_);
        pauseCalls_.push_back(paused);
    }
    setPaused(paused);
    return JsonAnswer::withResult(Json::Value());
}

// Publishing happens under the same lock as the change, so pieces leave in the order in which the
// changes were made.
void Conversions::setPaused(bool paused)
{
    std::lock_guard lock(mutex_);
    paused_ = paused;
    publishLocked(kState);
}

bool Conversions::paused() const { return lockedCopy(mutex_, paused_); }

// A given number replaces the computed estimate in each later state, until nullopt brings the
// computed one back.
void Conversions::setSecondsRemaining(std::optional<int> seconds)
{
    std::lock_guard lock(mutex_);
    secondsRemaining_ = seconds;
    publishLocked(kState);
}

std::vector<Conversions::StopCall> Conversions::stopCalls() const { return lockedCopy(mutex_, stopCalls_); }

std::vector<std::vector<std::string>> Conversions::reorderCalls() const { return lockedCopy(mutex_, reorderCalls_); }

std::vector<bool> Conversions::pauseCalls() const { return lockedCopy(mutex_, pauseCalls_); }

// Entries go in through enqueueRequest, so the first becomes current when nothing is converting
// and the rest wait. The round number is part of the target ids: the second set has "c-demo-2-1"
// where the first had "c-demo-1-1", while the source ids repeat.
void Conversions::queueDemonstrationSet(int count)
{
    // Names and stream choices that show every form of the client's detail line.
    struct Demo {
        const char* name;
        const char* video;
        const char* audio;
        bool keepVideo, keepAudio;
    };
    static const Demo demos[] = {
        {"Holiday Film", "0", "1", true, false},   {"Concert Recording", "0", "1", false, false},
        {"Interview", nullptr, "1", false, true},  {"Lecture Slides", "0", nullptr, false, false},
        {"Family Archive", "0", "1", true, true},
    };
    const int round = ++demoRound_;
    if (round > 1) {
        // The set starts over: the last round's finished files leave the list, so that the queue counts
        // only its own files ("Converting File 1 of 4" again, never "47 of 49").
        std::lock_guard lock(mutex_);
        // rfind with position 0 can match only at the start, so this is a prefix test. Only
        // finished entries leave; current and waiting ones stay.
        std::erase_if(finished_, [](const Entry& e) { return e.targetItemId.rfind("c-demo-", 0) == 0; });
        publishLocked(kFinished);
    }
    for (int i = 0; i < count; ++i) {
        // Counts above the table's length start over: with five rows, the sixth file uses the
        // first row again.
        const Demo& d = demos[i % (sizeof demos / sizeof demos[0])];
        Json::Value request(Json::objectValue);
        request["itemId"] = "v-demo-" + std::to_string(i + 1);
        request["keepVideo"] = d.keepVideo;
        request["keepAudio"] = d.keepAudio;
        request["videoStreamName"] = d.video ? Json::Value(d.video) : Json::Value(Json::nullValue);
        request["audioStreamName"] = d.audio ? Json::Value(d.audio) : Json::Value(Json::nullValue);
        const std::string target = "c-demo-" + std::to_string(round) + "-" + std::to_string(i + 1);
        // Shifting by 20 makes these mebibytes: the files are 40, 55, 70 MiB and so on. Estimate
        // and actual size are the same here.
        const uint64_t size = uint64_t(40 + 15 * i) << 20;
        enqueueRequest(request, target, std::string(d.name) + ".mp4", size, size);
    }
}

// A count of 0 is how startLoop is told to run without a demonstration set, so it must not get
// through from here.
void Conversions::startDemonstration(int count, double tickSeconds, int ticksPerFile)
{
    if (count <= 0) return;
    startLoop(count, tickSeconds, ticksPerFile);
}

// With count 0 the loop moves on whatever others enqueue and adds nothing itself when the queue
// runs empty.
void Conversions::startWorking(double tickSeconds, int ticksPerFile) { startLoop(0, tickSeconds, ticksPerFile); }

// Starts the thread at most once: while demo_ is joinable, later calls do nothing, even with other
// timings. The first set is queued on the caller's thread, so it is already in the lists when this
// returns.
void Conversions::startLoop(int count, double tickSeconds, int ticksPerFile)
{
    if (tickSeconds <= 0 || ticksPerFile <= 0 || demo_.joinable()) return;
    {
        // These copies are for secondsRemainingLocked, which other threads reach too; the loop
        // gets its own values as arguments.
        std::lock_guard lock(mutex_);
        tickSeconds_ = tickSeconds;
        ticksPerFile_ = ticksPerFile;
    }
    if (count > 0) queueDemonstrationSet(count);
    demo_ = std::thread([this, count, tickSeconds, ticksPerFile] {
        // An exception leaving a thread's function would end the whole program, so it is reported
        // here and only the loop stops.
        try {
            demonstrationLoop(count, tickSeconds, ticksPerFile);
        } catch (const std::exception& e) {
            std::cerr << "conversion demonstration stopped: " << e.what() << std::endl;
        }
    });
}

// Each round waits one tick, decides under the lock what to do, then acts with the lock released,
// because finishCurrent, advance and queueDemonstrationSet take mutex_ themselves.
void Conversions::demonstrationLoop(int count, double tickSeconds, int ticksPerFile)
{
    const auto tick = std::chrono::duration<double>(tickSeconds);
    int idleTicks = 0;
    for (;;) {
        uint64_t step = 0;
        bool done = false;
        {
            std::unique_lock lock(mutex_);
            // True means that demoStop_ is set; a plain timeout gives false and is the tick. The
            // wait releases mutex_, so other calls get through meanwhile.
            if (demoWake_.wait_for(lock, tick, [this] { return demoStop_; })) return;
            // Paused ticks move nothing and do not count as idle.
            if (paused_) continue;
            if (current_) {
                // With 41943040 bytes and 10 ticks the step is 4194304: nine ticks advance, and
                // the tenth would reach the estimate, so it finishes the file instead. The minimum
                // of 1 keeps small or empty files apart from step 0, which below means that
                // nothing is converting.
                step = std::max<uint64_t>(1, current_->estimatedSize / uint64_t(ticksPerFile));
                done = bytesWritten_ + int64_t(step) >= int64_t(current_->estimatedSize);
            }
        }
        if (step == 0) {
            // A short rest with nothing to convert, then the same set again (a demonstration's).
            if (count > 0 && ++idleTicks >= 3) {
                idleTicks = 0;
                queueDemonstrationSet(count);
            }
        } else if (done) {
            finishCurrent();
        } else {
            advance(step);
        }
    }
}

// Without a file name or request, entryJson makes the name from the target id and leaves out
// "initRequest".
void Conversions::enqueue(const std::string& targetItemId, uint64_t estimatedSize, uint64_t actualSize)
{
    enqueueEntry(Entry{targetItemId, estimatedSize, actualSize, {}, {}});
}

// Returns what managerState_ gave for the piece that announced the entry.
int64_t Conversions::enqueueRequest(const Json::Value& initRequest, const std::string& targetItemId,
                                    const std::string& targetFileName, uint64_t estimatedSize, uint64_t actualSize)
{
    return enqueueEntry(Entry{targetItemId, estimatedSize, actualSize, targetFileName, initRequest});
}

// With nothing converting the entry becomes current at once, else it goes to the end of the queue;
// only the key that changed is published. downloads_ hears of the target first, so it is already
// registered as not ready when the piece that names it goes out.
int64_t Conversions::enqueueEntry(Entry entry)
{
    // Known to "/itemDownload" but not served before the conversion is done.
    downloads_.setReady(entry.targetItemId, false);
    std::lock_guard lock(mutex_);
    if (current_) {
        queue_.push_back(std::move(entry));
        return publishLocked(kQueue);
    }
    current_ = std::move(entry);
    progress_ = 0;
    bytesWritten_ = 0;
    return publishLocked(kState);
}

// Moves the first waiting entry up, or leaves nothing current when none waits. Progress starts
// from zero in both cases. It does not publish: the caller does, with the keys it changed.
void Conversions::startNextLocked()
{
    current_.reset();
    if (!queue_.empty()) {
        current_ = queue_.front();
        queue_.pop_front();
    }
    progress_ = 0;
    bytesWritten_ = 0;
}

// Takes out the current entry, whose place the next one takes, or a waiting one. Finished entries
// are not searched, so their ids give false. What becomes of the file is left to the caller.
bool Conversions::remove(const std::string& targetItemId)
{
    std::lock_guard lock(mutex_);
    if (current_ && current_->targetItemId == targetItemId) {
        startNextLocked();
        publishLocked(kState | kQueue);
        return true;
    }
    const auto waiting = std::find_if(queue_.begin(), queue_.end(),
                                      [&](const Entry& e) { return e.targetItemId == targetItemId; });
    if (waiting == queue_.end()) return false;
    queue_.erase(waiting);
    publishLocked(kQueue);
    return true;
}

// Named entries come first in the given order, the rest follow in their old order: a queue A, B, C
// with ids C, X, A becomes C, A, B. Unknown ids are skipped, and the current entry is not
// affected.
void Conversions::reorder(const std::vector<std::string>& targetItemIds)
{
    std::lock_guard lock(mutex_);
    std::deque<Entry> ordered;
    for (const auto& id : targetItemIds) {
        auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.targetItemId == id; });
        if (it == queue_.end()) continue;
        ordered.push_back(std::move(*it));
        // The moved-from entry has to go, or the loop below would append its empty remains.
        queue_.erase(it);
    }
    for (auto& entry : queue_) ordered.push_back(std::move(entry));
    queue_ = std::move(ordered);
    publishLocked(kQueue);
}

std::vector<std::string> Conversions::unfinished() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    if (current_) ids.push_back(current_->targetItemId);
    for (const auto& entry : queue_) ids.push_back(entry.targetItemId);
    return ids;
}

// Does nothing while paused or with nothing current. Reaching the estimate does not finish the
// file: progress stops at 1.0 while the byte count may go on above the estimate, until
// finishCurrent is called.
void Conversions::advance(uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    if (!current_ || paused_) return;
    bytesWritten_ += int64_t(bytes);
    // A zero estimate counts as complete, which avoids a division by zero.
    progress_ = current_->estimatedSize == 0
                    ? 1.0
                    : std::min(1.0, double(bytesWritten_) / double(current_->estimatedSize));
    publishLocked(kState);
}

// Sets both values as given, without clamping or relating them to each other, and also while
// paused.
void Conversions::setProgress(double progress, int64_t bytesWritten)
{
    std::lock_guard lock(mutex_);
    progress_ = progress;
    bytesWritten_ = bytesWritten;
    publishLocked(kState);
}

// Works while paused too. The entry is copied out because startNextLocked replaces current_, and
// downloads_ is told after the lock is released, with the actual size rather than the estimate.
void Conversions::finishCurrent()
{
    std::optional<Entry> done;
    {
        std::lock_guard lock(mutex_);
        if (!current_) return;
        done = current_;
        finished_.push_back(*current_);
        startNextLocked();
        publishLocked(kState | kQueue | kFinished);
    }
    downloads_.conversionDone(done->targetItemId, done->actualSize);
}

// Chooses the form of the pieces publishLocked makes: one "ConversionState" object or separate
// dotted keys.
void Conversions::setCombinedForm(bool combined) { setLocked(mutex_, combined_, combined); }

std::vector<std::vector<std::string>> Conversions::fileSizeRequests() const { return lockedCopy(mutex_, requests_); }

// The name is the file name without its last extension: "Holiday Film.mp4" gives "Holiday Film". A
// name without a dot stays whole, since substr takes npos as "to the end". The actual size reads 0
// until the entry is finished.
Json::Value Conversions::entryJson(const Entry& entry, bool finished)
{
    Json::Value e(Json::objectValue);
    const std::string fileName = entry.targetFileName.empty() ? entry.targetItemId + ".mp4" : entry.targetFileName;
    e["name"] = fileName.substr(0, fileName.find_last_of('.'));
    if (!entry.initRequest.isNull()) e["initRequest"] = entry.initRequest;
    e["targetItemId"] = entry.targetItemId;
    e["targetFileName"] = fileName;
    e["estimatedTargetFileSize"] = Json::UInt64(entry.estimatedSize);
    e["actualTargetFileSize"] = Json::UInt64(finished ? entry.actualSize : 0);
    return e;
}

// Needs a current entry, which publishLocked checks before calling. Without a clock a whole file
// is taken as 600 seconds, so progress 0.25 gives 450.
int Conversions::secondsRemainingLocked() const
{
    if (tickSeconds_ <= 0 || ticksPerFile_ <= 0) return int(std::max(0.0, (1.0 - progress_) * 600));
    // The clock's own pace: a step of the file's estimate per tick, as the working loop moves it.
    const uint64_t size = current_->estimatedSize;
    const uint64_t step = std::max<uint64_t>(1, size / uint64_t(ticksPerFile_));
    const uint64_t written = uint64_t(std::max<int64_t>(0, bytesWritten_));
    const uint64_t left = size > written ? size - written : 0;
    // Rounds up to whole ticks: 7 steps left at 0.5 seconds a tick are 3.5 seconds, given as 4.
    // When the size does not divide evenly the quotient can be one tick more than ticksPerFile_,
    // which the cap cuts off.
    const uint64_t ticks = std::min<uint64_t>((left + step - 1) / step, uint64_t(ticksPerFile_));
    // The small subtraction keeps floating-point noise just above a whole number from adding a
    // second.
    return int(std::ceil(double(ticks) * tickSeconds_ - 1e-9));
}

// The keys are bits naming what changed; in the separate form only those parts are sent, in full
// rather than as differences. Saving and publishing both happen under the caller's lock, so file
// and pieces follow the same order of changes.
int64_t Conversions::publishLocked(int keys)
{
    Json::Value state(Json::objectValue);
    state["paused"] = paused_;
    state["progress"] = progress_;
    // A number set by setSecondsRemaining wins, even with nothing converting; then comes the
    // estimate for the current entry, else 0.
    state["secondsRemaining"] = secondsRemaining_ ? *secondsRemaining_ : current_ ? secondsRemainingLocked() : 0;
    state["bytesWritten"] = Json::Int64(bytesWritten_);
    state["currentItem"] = current_ ? entryJson(*current_, false) : Json::Value(Json::nullValue);
    state["conversionFolderId"] = Library::convertedFolderId();
    Json::Value queue(Json::arrayValue), finished(Json::arrayValue);
    for (const auto& entry : queue_) queue.append(entryJson(entry, false));
    for (const auto& entry : finished_) finished.append(entryJson(entry, true));

    Json::Value piece(Json::objectValue);
    // The combined form has a single key, so it carries everything whatever the keys say.
    if (combined_) {
        state["queue"] = queue;
        state["finished"] = finished;
        piece["ConversionState"] = state;
    } else {
        if (keys & kState) piece["ConversionState.state"] = state;
        if (keys & kQueue) piece["ConversionState.queue"] = queue;
        if (keys & kFinished) piece["ConversionState.finished"] = finished;
    }
    saveLocked();
    return managerState_.publish(piece);
}

// --- kept state ------------------------------------------------------------------------------

namespace {

// Compared as a whole by restoreKept: text with any other value here is refused.
constexpr const char* kKeptFormat = "vesparo-test-server conversions 1";

// Gives nothing for text that is too long, malformed or nested too deeply. The reader throws when
// its stack limit is passed, hence the catch; a repeated member is no error.
std::optional<Json::Value> parseCapped(const std::string& text)
{
    if (text.size() > Conversions::kMaxKeptBytes) return std::nullopt;
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 64;
    builder["rejectDupKeys"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return value;
}

// A missing, negative, fractional or non-numeric size reads as 0 instead of making the whole text
// invalid.
uint64_t sizeMember(const Json::Value& v, const char* name)
{
    const Json::Value& m = v[name];
    if (m.isUInt64()) return m.asUInt64();
    return 0;
}

}  // namespace

// Leaves out the demonstration's entries. Byte count and progress belong to the current entry, so
// they are written only along with it.
Json::Value Conversions::keptJsonLocked() const
{
    auto entry = [](const Entry& e) {
        Json::Value j(Json::objectValue);
        j["targetItemId"] = e.targetItemId;
        j["estimatedSize"] = Json::UInt64(e.estimatedSize);
        j["actualSize"] = Json::UInt64(e.actualSize);
        j["targetFileName"] = e.targetFileName;
        j["initRequest"] = e.initRequest;
        return j;
    };
    Json::Value kept(Json::objectValue);
    kept["format"] = kKeptFormat;
    kept["paused"] = paused_;
    if (current_ && !isDemonstration(*current_)) {
        kept["current"] = entry(*current_);
        kept["bytesWritten"] = Json::Int64(bytesWritten_);
        kept["progress"] = progress_;
    }
    kept["queue"] = Json::Value(Json::arrayValue);
    for (const auto& e : queue_)
        if (!isDemonstration(e)) kept["queue"].append(entry(e));
    kept["finished"] = Json::Value(Json::arrayValue);
    for (const auto& e : finished_)
        if (!isDemonstration(e)) kept["finished"].append(entry(e));
    return kept;
}

// The same text that saveLocked writes, available without a file.
std::string Conversions::keptText() const
{
    std::lock_guard lock(mutex_);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = " ";
    return Json::writeString(writer, keptJsonLocked()) + "\n";
}

// Everything is read into locals first and the members change only once all of it is accepted, so
// false leaves the state as it was. It does not publish; keepIn does that afterwards.
bool Conversions::restoreKept(const std::string& text)
{
    const auto parsed = parseCapped(text);
    if (!parsed || !parsed->isObject() || (*parsed)["format"] != kKeptFormat) return false;
    const Json::Value& kept = *parsed;
    // Counts across the current entry and both lists, so kMaxKeptEntries limits the text as a
    // whole.
    size_t count = 0;
    auto entryOf = [&count](const Json::Value& j) -> std::optional<Entry> {
        if (++count > kMaxKeptEntries || !j.isObject() || !j["targetItemId"].isString()) return std::nullopt;
        Entry e;
        e.targetItemId = j["targetItemId"].asString();
        if (e.targetItemId.empty() || e.targetItemId.size() > 256) return std::nullopt;
        e.estimatedSize = sizeMember(j, "estimatedSize");
        e.actualSize = sizeMember(j, "actualSize");
        if (j["targetFileName"].isString()) e.targetFileName = j["targetFileName"].asString();
        if (j["initRequest"].isObject()) e.initRequest = j["initRequest"];
        return e;
    };
    std::optional<Entry> current;
    std::deque<Entry> queue;
    std::vector<Entry> finished;
    if (kept.isMember("current")) {
        current = entryOf(kept["current"]);
        if (!current) return false;
    }
    for (const char* name : {"queue", "finished"}) {
        const Json::Value& list = kept[name];
        // A missing list counts as empty; a member of another type refuses the text.
        if (!list.isNull() && !list.isArray()) return false;
        for (const auto& j : list) {
            auto e = entryOf(j);
            if (!e) return false;
            if (std::string(name) == "queue") queue.push_back(std::move(*e));
            else finished.push_back(std::move(*e));
        }
    }
    // The demonstration's entries are never kept: text that holds some is read without them.
    if (current && isDemonstration(*current)) current.reset();
    std::erase_if(queue, isDemonstration);
    std::erase_if(finished, isDemonstration);
    std::lock_guard lock(mutex_);
    current_ = std::move(current);
    queue_ = std::move(queue);
    finished_ = std::move(finished);
    paused_ = kept["paused"].isBool() && kept["paused"].asBool();
    // Without a current entry there is nothing the progress could belong to, so both values start
    // at zero. Negative byte counts become 0 and progress is held between 0 and 1.
    bytesWritten_ = current_ && kept["bytesWritten"].isInt64() ? std::max<int64_t>(0, kept["bytesWritten"].asInt64()) : 0;
    progress_ = current_ && kept["progress"].isDouble() ? std::clamp(kept["progress"].asDouble(), 0.0, 1.0) : 0.0;
    // Anything queued with nothing converting: the first waiting entry goes on.
    if (!current_ && !queue_.empty()) startNextLocked();
    return true;
}

// A file that cannot be opened, as on a first start, is no failure: the path is taken and the next
// publish creates it. False comes only with content that restoreKept refuses, and then problem
// says so.
bool Conversions::keepIn(const std::string& path, std::string& problem)
{
    bool ok = true;
    std::ifstream in(path, std::ios::binary);
    const bool found = bool(in);
    if (found) {
        // One byte above the limit is asked for, so that parseCapped sees an oversized file as too
        // long rather than as a cut-off text.
        std::string text(kMaxKeptBytes + 1, '\0');
        in.read(text.data(), std::streamsize(text.size()));
        text.resize(size_t(in.gcount()));
        if (!restoreKept(text)) {
            problem = "the kept conversions in " + path + " could not be read";
            ok = false;
        }
    }
    std::lock_guard lock(mutex_);
    keptPath_ = path;
    // What was kept is the server's state from the start (and the first piece of every stream).
    if (ok && found) publishLocked(kState | kQueue | kFinished);
    return ok;
}

// Called with each publish, but does nothing without a path.
void Conversions::saveLocked()
{
    if (keptPath_.empty()) return;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = " ";
    const std::string text = Json::writeString(writer, keptJsonLocked()) + "\n";
    // The demonstration's ticks change nothing kept: no write for them.
    if (text == keptWritten_) return;
    // Written beside and renamed over: a stop in the middle leaves the last whole state.
    const std::string next = keptPath_ + ".new";
    {
        std::ofstream out(next, std::ios::binary | std::ios::trunc);
        out << text;
        // Returning here leaves keptWritten_ as it was, so the next publish tries again. The same
        // holds when the rename fails.
        if (!out.flush()) return;
    }
    if (std::rename(next.c_str(), keptPath_.c_str()) == 0) keptWritten_ = text;
}

// Lists the current entry, then the waiting, then the finished ones; the flag is true for finished
// entries only.
std::vector<Conversions::Known> Conversions::known() const
{
    std::lock_guard lock(mutex_);
    std::vector<Known> all;
    if (current_) all.push_back({current_->targetItemId, false, current_->initRequest});
    for (const auto& e : queue_) all.push_back({e.targetItemId, false, e.initRequest});
    for (const auto& e : finished_) all.push_back({e.targetItemId, true, e.initRequest});
    return all;
}

// Removes the target wherever it stands. The queue is cleared of it before startNextLocked runs,
// so a second entry with the same id cannot move up as current. All three keys are published even
// when nothing matched.
void Conversions::forget(const std::string& targetItemId)
{
    std::lock_guard lock(mutex_);
    std::erase_if(finished_, [&](const Entry& e) { return e.targetItemId == targetItemId; });
    std::erase_if(queue_, [&](const Entry& e) { return e.targetItemId == targetItemId; });
    if (current_ && current_->targetItemId == targetItemId) startNextLocked();
    publishLocked(kState | kQueue | kFinished);
}

// Records the request, then answers per id: the actual size for a finished entry, the estimate for
// the current or a waiting one. Finished entries are searched first, so they win when an id occurs
// twice. Unknown ids are left out of the result.
JsonAnswer Conversions::getFileSizes(const JsonCall& call)
{
    std::vector<std::string> ids;
    for (const auto& id : call.params["itemIds"])
        if (id.isString()) ids.push_back(id.asString());
    std::lock_guard lock(mutex_);
    requests_.push_back(ids);
    Json::Value result(Json::objectValue);
    for (const auto& id : ids) {
        auto named = [&](const Entry& e) { return e.targetItemId == id; };
        if (auto it = std::find_if(finished_.begin(), finished_.end(), named); it != finished_.end()) {
            result[id]["fileSizeActual"] = Json::UInt64(it->actualSize);
        } else if (current_ && named(*current_)) {
            result[id]["fileSizeEstimated"] = Json::UInt64(current_->estimatedSize);
        } else if (auto q = std::find_if(queue_.begin(), queue_.end(), named); q != queue_.end()) {
            result[id]["fileSizeEstimated"] = Json::UInt64(q->estimatedSize);
        }
    }
    return JsonAnswer::withResult(result);
}

}  // namespace peers
