#include "Platform/Media/Asset.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioOutput.h"
#include "Platform/Media/MediaErrorWords.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/MediaThreads.h"

#include <algorithm>

namespace av {

struct Asset::LoadState {
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> keys;
    std::vector<std::function<void()>> completions;
    std::atomic<bool> finished{false};
    // Results, read by finishLoad on the main thread.
    AssetInfo info;
    fnd::ErrorPtr error;
    // The input and its decoders, for the first player item (filled in by the load's job after it
    // has reported, and read only once that job's work has returned).
    std::shared_ptr<detail::Probe> probe = std::make_shared<detail::Probe>();
};

Asset::Asset(std::string url) : url_(std::move(url)) {}

std::shared_ptr<detail::Probe> Asset::takeProbe()
{
    std::lock_guard lock(mutex_);
    return std::move(probe_);
}

Asset::~Asset()
{
    if (load_) load_->cancel->store(true);
    for (auto& job : loads_)
        if (!job->isRunningOnThisThread()) job->wait();
}

bool Asset::isKnownKey(const std::string& key)
{
    return key == kAssetKeyPlayable || key == kAssetKeyDuration || key == kAssetKeyTracks ||
           key == kAssetKeyPreferredTransform;
}

void Asset::loadValuesAsynchronously(std::vector<std::string> keys, std::function<void()> completion)
{
    std::unique_lock lock(mutex_);
    std::vector<std::string> needed;
    for (auto& k : keys) {
        auto s = status_.count(k) ? status_[k] : KeyValueStatus::Unknown;
        if (!isKnownKey(k)) {
            status_[k] = KeyValueStatus::Failed;
            errors_[k] = detail::mediaError(kMediaErrorCannotOpen, "The key \"" + k + "\" is not known.");
        } else if (s == KeyValueStatus::Unknown || s == KeyValueStatus::Cancelled) {
            status_[k] = KeyValueStatus::Loading;
            needed.push_back(k);
        } else if (s == KeyValueStatus::Loading) {
            needed.push_back(k);
        }
    }
    if (needed.empty()) {
        lock.unlock();
        if (completion) fnd::RunLoop::main().perform(std::move(completion), {fnd::kCommonRunLoopModes});
        return;
    }
    if (load_ && !load_->finished) {
        // One open serves every request made while it runs.
        for (auto& k : needed) load_->keys.push_back(k);
        if (completion) load_->completions.push_back(std::move(completion));
        return;
    }
    auto state = std::make_shared<LoadState>();
    state->keys = needed;
    if (completion) state->completions.push_back(std::move(completion));
    load_ = state;
    std::weak_ptr<Asset> weak = std::static_pointer_cast<Asset>(shared_from_this());
    std::string url = url_;
    double timeout = timeout_;
    auto job = detail::startMediaJob([state, weak, url, timeout] {
        std::unique_ptr<detail::Input> input;
        try {
            fnd::ErrorPtr error;
            input = detail::Input::open(url, timeout, state->cancel, error);
            if (input) state->info = input->describe();
            else state->error = error;
        } catch (const std::exception& e) {
            input.reset();
            state->error = detail::mediaError(kMediaErrorCannotOpen, "The media could not be opened (" +
                                                                   plainWordsLoggingFailure(e, "Opening the media stopped") + ").");
        }
        // The sound output every player item plays into is chosen (its device opened: SDL's start, the
        // sound server's answer) here, before the news reaches the main thread, whose item would otherwise
        // open it there and hold the main loop up meanwhile.
        if (input && !state->cancel->load()) {
            try {
                AudioOutput::shared();
            } catch (const std::exception&) {
                // The item chooses it again when it starts.
            }
        }
        state->finished = true;
        fnd::RunLoop::main().perform(
            [state, weak] {
                if (auto self = weak.lock()) self->finishLoad(state);
            },
            {fnd::kCommonRunLoopModes});
        // While the main thread takes the news (and makes the player item), the decoders the
        // item's engine reads with are opened here: the engine, when it comes in time, follows
        // on this thread and finds them open.
        std::unique_ptr<detail::StreamDecoders> decoders;
        if (input && !state->cancel->load()) {
            try {
                decoders = detail::openStreamDecoders(input->ctx());
            } catch (const std::exception&) {
                decoders.reset();  // the engine opens them itself
            }
        }
        state->probe->input = std::move(input);
        state->probe->decoders = std::move(decoders);
    });
    state->probe->job = job;  // under the lock that finishLoad takes
    loads_.push_back(std::move(job));
}

void Asset::finishLoad(const std::shared_ptr<LoadState>& state)
{
    std::vector<std::function<void()>> completions;
    {
        std::lock_guard lock(mutex_);
        if (load_ != state) return;  // cancelled: already completed
        bool cancelled = state->cancel->load();
        for (auto& k : state->keys) {
            if (cancelled) {
                status_[k] = KeyValueStatus::Cancelled;
            } else if (state->error) {
                status_[k] = KeyValueStatus::Failed;
                errors_[k] = state->error;
            } else if (k == kAssetKeyPlayable && !state->info.playable) {
                status_[k] = KeyValueStatus::Loaded;  // loaded: the answer is "not playable"
            } else {
                status_[k] = KeyValueStatus::Loaded;
            }
        }
        if (!cancelled && !state->error) {
            info_ = state->info;
            probe_ = state->probe;
        }
        completions.swap(state->completions);
        load_.reset();
    }
    for (auto& c : completions) c();
}

KeyValueStatus Asset::statusOfValueForKey(const std::string& key, fnd::ErrorPtr* error) const
{
    std::lock_guard lock(mutex_);
    auto it = status_.find(key);
    if (error) {
        auto e = errors_.find(key);
        *error = e == errors_.end() ? nullptr : e->second;
    }
    if (it == status_.end())
        return isKnownKey(key) ? KeyValueStatus::Unknown : KeyValueStatus::Failed;
    return it->second;
}

void Asset::cancelLoading()
{
    std::shared_ptr<LoadState> state;
    std::vector<std::function<void()>> completions;
    {
        std::lock_guard lock(mutex_);
        state = load_;
        if (!state) return;
        state->cancel->store(true);
        for (auto& k : state->keys) status_[k] = KeyValueStatus::Cancelled;
        completions.swap(state->completions);
        load_.reset();
    }
    for (auto& c : completions) fnd::RunLoop::main().perform(std::move(c), {fnd::kCommonRunLoopModes});
}

Time Asset::duration() const
{
    std::lock_guard lock(mutex_);
    return info_.duration;
}

AffineTransform Asset::preferredTransform() const
{
    std::lock_guard lock(mutex_);
    return info_.preferredTransform;
}

std::vector<AssetTrack> Asset::tracks() const
{
    std::lock_guard lock(mutex_);
    return info_.tracks;
}

std::vector<AssetTrack> Asset::tracksWithMediaType(const std::string& mediaType) const
{
    auto all = tracks();
    all.erase(std::remove_if(all.begin(), all.end(), [&](const AssetTrack& t) { return t.mediaType != mediaType; }),
              all.end());
    return all;
}

bool Asset::isPlayable() const
{
    std::lock_guard lock(mutex_);
    return info_.playable;
}

std::optional<MediaSelectionGroup> Asset::mediaSelectionGroupForMediaCharacteristic(const std::string& characteristic) const
{
    std::lock_guard lock(mutex_);
    for (auto& g : info_.groups)
        if (g.characteristic == characteristic) return g;
    return std::nullopt;
}

}  // namespace av
