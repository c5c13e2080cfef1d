#include "Tests/Peers/MediaServer/Conversions.h"

#include <algorithm>

namespace peers {

Conversions::Conversions(MediaServer& server, ManagerStateControl& managerState, ItemDownloads& downloads)
    : managerState_(managerState), downloads_(downloads)
{
    server.handleMethod("getFileSizes", [this](const JsonCall& call) { return getFileSizes(call); });
}

void Conversions::enqueue(const std::string& targetItemId, uint64_t estimatedSize, uint64_t actualSize)
{
    enqueueEntry(Entry{targetItemId, estimatedSize, actualSize, {}, {}});
}

int64_t Conversions::enqueueRequest(const Json::Value& initRequest, const std::string& targetItemId,
                                    const std::string& targetFileName, uint64_t estimatedSize, uint64_t actualSize)
{
    return enqueueEntry(Entry{targetItemId, estimatedSize, actualSize, targetFileName, initRequest});
}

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

void Conversions::reorder(const std::vector<std::string>& targetItemIds)
{
    std::lock_guard lock(mutex_);
    std::deque<Entry> ordered;
    for (const auto& id : targetItemIds) {
        auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.targetItemId == id; });
        if (it == queue_.end()) continue;
        ordered.push_back(std::move(*it));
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

void Conversions::advance(uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    if (!current_) return;
    bytesWritten_ += int64_t(bytes);
    progress_ = current_->estimatedSize == 0
                    ? 1.0
                    : std::min(1.0, double(bytesWritten_) / double(current_->estimatedSize));
    publishLocked(kState);
}

void Conversions::setProgress(double progress, int64_t bytesWritten)
{
    std::lock_guard lock(mutex_);
    progress_ = progress;
    bytesWritten_ = bytesWritten;
    publishLocked(kState);
}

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
    downloads_.addVirtualItem(done->targetItemId, done->actualSize);
}

void Conversions::setCombinedForm(bool combined)
{
    std::lock_guard lock(mutex_);
    combined_ = combined;
}

std::vector<std::vector<std::string>> Conversions::fileSizeRequests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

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

int64_t Conversions::publishLocked(int keys)
{
    Json::Value state(Json::objectValue);
    state["paused"] = false;
    state["progress"] = progress_;
    state["secondsRemaining"] = current_ ? int(std::max(0.0, (1.0 - progress_) * 600)) : 0;
    state["bytesWritten"] = Json::Int64(bytesWritten_);
    state["currentItem"] = current_ ? entryJson(*current_, false) : Json::Value(Json::nullValue);
    state["conversionFolderId"] = "f-converted";
    Json::Value queue(Json::arrayValue), finished(Json::arrayValue);
    for (const auto& entry : queue_) queue.append(entryJson(entry, false));
    for (const auto& entry : finished_) finished.append(entryJson(entry, true));

    Json::Value piece(Json::objectValue);
    if (combined_) {
        state["queue"] = queue;
        state["finished"] = finished;
        piece["ConversionState"] = state;
    } else {
        if (keys & kState) piece["ConversionState.state"] = state;
        if (keys & kQueue) piece["ConversionState.queue"] = queue;
        if (keys & kFinished) piece["ConversionState.finished"] = finished;
    }
    return managerState_.publish(piece);
}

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
