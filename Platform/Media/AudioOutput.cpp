#include "Platform/Media/AudioOutput.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioSession.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace av {

namespace {

std::mutex gSharedMutex;
std::shared_ptr<AudioOutput> gShared;
// A part of a sample's duration: pushes that meet what is queued within it join without a cut
// or a gap (time stamps are rounded to the stream's time base).
constexpr double kJoinTolerance = 0.002;
// At most this much sound waits in one stream (the engine decodes about one second ahead).
constexpr double kMaxQueuedSeconds = 8.0;
// A device that does not block (one that writes to a file, say) would take sound as fast as it is
// given: it is handed no more than this far ahead of the wall clock.
constexpr double kMaxAheadOfWallClock = 0.5;
// Sound pushed within this of where the waiting sound ends joins it (uneven stamps); further
// away, it is a real gap (silence) or overlap (cut).
constexpr double kHardResync = 0.1;
// Beyond this the stamps have drifted from the sound: each push is stretched or shrunk by at most
// kMaxStretch of its length until they agree again.
constexpr double kDriftTolerance = 0.02;
constexpr double kMaxStretch = 0.005;
// How much of what the device was handed is kept to give back at a pause (more than it can hold
// unheard).
constexpr double kHandedSeconds = 1.0;

int16_t saturate(int32_t v) { return int16_t(std::clamp(v, int32_t(INT16_MIN), int32_t(INT16_MAX))); }

std::string lowercase(std::string s)
{
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// --- stream ---------------------------------------------------------------------------------

AudioStream::AudioStream(std::shared_ptr<AudioOutput> output, AudioFormat format)
    : output_(output), format_(format), null_(output->null_), speed_(output->speed_), latency_(output->latency_),
      bufferSeconds_(output->bufferSeconds_)
{
}

AudioStream::~AudioStream()
{
    if (auto out = output_.lock()) out->remove(this);
}

double AudioStream::queueEndLocked() const { return takenEnd_ + double(queued_) / format_.sampleRate; }

void AudioStream::push(const int16_t* samples, size_t frames, double itemTime)
{
    if (!samples || frames == 0 || !std::isfinite(itemTime)) return;
    const size_t ch = size_t(format_.channels);
    const double rate = format_.sampleRate;
    std::lock_guard lock(mutex_);
    if (chunks_.empty() && !positioned_) takenEnd_ = itemTime;
    double end = queueEndLocked();
    // Sound that follows sound still waiting plays on without a break: time stamps that wander
    // a little (an encoder's uneven frame stamps, rounding) are no gap. Only a real gap or
    // overlap moves it; a lasting drift is taken up smoothly, a little each push.
    std::vector<int16_t> stretched;
    const double drift = itemTime - end;
    if (queued_ > 0 && std::abs(drift) <= kHardResync) {
        if (std::abs(drift) > kDriftTolerance) {
            const double most = double(frames) * kMaxStretch;
            const auto change = long(std::lround(std::clamp(drift * rate, -most, most)));
            if (change != 0 && long(frames) + change > 1) {
                const size_t outFrames = size_t(long(frames) + change);
                stretched.resize(outFrames * ch);
                const double step = double(frames - 1) / double(outFrames - 1);
                for (size_t i = 0; i < outFrames; ++i) {
                    const double at = double(i) * step;
                    const size_t a = std::min(size_t(at), frames - 1), b = std::min(a + 1, frames - 1);
                    const double f = at - double(a);
                    for (size_t c = 0; c < ch; ++c)
                        stretched[i * ch + c] = int16_t(std::lround(samples[a * ch + c] * (1 - f) + samples[b * ch + c] * f));
                }
                samples = stretched.data();
                frames = outFrames;
            }
        }
        itemTime = end;
    }
    if (itemTime < end - kJoinTolerance) {
        // Already played or queued: keep only what comes after.
        auto cut = size_t(std::llround((end - itemTime) * rate));
        if (cut >= frames) return;
        samples += cut * ch;
        frames -= cut;
        itemTime = end;
    } else if (itemTime > end + kJoinTolerance) {
        auto gap = size_t(std::llround((itemTime - end) * rate));
        gap = std::min(gap, size_t(kMaxQueuedSeconds * rate));
        Chunk silence;
        silence.samples.assign(gap * ch, 0);
        silence.time = end;
        queued_ += gap;
        chunks_.push_back(std::move(silence));
    }
    if (double(queued_ + frames) > kMaxQueuedSeconds * rate) return;  // nobody takes: do not grow
    Chunk c;
    c.samples.assign(samples, samples + frames * ch);
    c.time = queueEndLocked();
    queued_ += frames;
    chunks_.push_back(std::move(c));
}

void AudioStream::reset()
{
    std::lock_guard lock(mutex_);
    chunks_.clear();
    handed_.clear();
    queued_ = 0;
    positioned_ = false;
}

void AudioStream::dropFrontLocked(size_t frames, std::vector<int16_t>* record, int32_t* mix)
{
    const size_t ch = size_t(format_.channels);
    while (frames > 0 && !chunks_.empty()) {
        Chunk& c = chunks_.front();
        size_t left = c.samples.size() / ch - c.offset;
        size_t n = std::min(left, frames);
        const int16_t* from = c.samples.data() + c.offset * ch;
        if (mix) {
            // What the device was handed is kept a while: a pause gives back what it had not
            // played yet, so that the sound goes on from what was heard.
            handed_.insert(handed_.end(), from, from + n * ch);
            const size_t cap = size_t(kHandedSeconds * format_.sampleRate) * ch;
            if (handed_.size() > cap) handed_.erase(handed_.begin(), handed_.begin() + ptrdiff_t(handed_.size() - cap));
        }
        if (record || mix) {
            for (size_t i = 0; i < n * ch; ++i) {
                int32_t v = int32_t(std::lround(float(from[i]) * gain_));
                if (record) record->push_back(saturate(v));
                if (mix) mix[i] += v;
            }
            if (mix) mix += n * ch;
        }
        c.offset += n;
        frames -= n;
        queued_ -= n;
        takenEnd_ += double(n) / format_.sampleRate;
        if (c.offset * ch >= c.samples.size()) chunks_.pop_front();
    }
}

void AudioStream::reposition(double itemTime, double hostTime)
{
    if (!std::isfinite(itemTime)) return;
    std::lock_guard lock(mutex_);
    const double rate = format_.sampleRate;
    handed_.clear();
    if (chunks_.empty()) {
        takenEnd_ = itemTime;
    } else if (itemTime > takenEnd_) {
        dropFrontLocked(size_t(std::llround((itemTime - takenEnd_) * rate)), nullptr, nullptr);
        if (chunks_.empty()) takenEnd_ = itemTime;
    } else if (itemTime < takenEnd_ - kJoinTolerance) {
        auto gap = size_t(std::llround((takenEnd_ - itemTime) * rate));
        Chunk silence;
        silence.samples.assign(gap * size_t(format_.channels), 0);
        silence.time = itemTime;
        queued_ += gap;
        takenEnd_ = itemTime;
        chunks_.push_front(std::move(silence));
    }
    positioned_ = true;
    position_ = itemTime;
    anchorHost_ = hostTime;
    handHost_ = -1;
}

void AudioStream::setPlaying(bool playing, double hostTime)
{
    {
        std::lock_guard lock(mutex_);
        if (playing == playing_) return;
        setPlayingLocked(playing, hostTime);
    }
    if (auto out = output_.lock()) out->streamsChanged();
}

bool AudioStream::isPlaying() const
{
    std::lock_guard lock(mutex_);
    return playing_;
}

void AudioStream::setPlayingLocked(bool playing, double hostTime)
{
    if (!playing) {
        // The clock stops where it is.
        if (positioned_) {
            double c;
            if (null_) c = position_ + (hostTime - anchorHost_) * speed_;
            else c = std::min(deviceHeardLocked(hostTime), position_ + std::max(0.0, hostTime - anchorHost_));
            position_ = c;
            handHost_ = -1;
            if (!null_) giveBackUnheardLocked();
        }
    }
    anchorHost_ = hostTime;
    playing_ = playing;
}

void AudioStream::giveBackUnheardLocked()
{
    const size_t ch = size_t(format_.channels);
    if (takenEnd_ > position_) {
        size_t n = size_t(std::llround((takenEnd_ - position_) * format_.sampleRate));
        n = std::min(n, handed_.size() / ch);
        if (n > 0) {
            Chunk back;
            back.samples.assign(handed_.end() - ptrdiff_t(n * ch), handed_.end());
            takenEnd_ -= double(n) / format_.sampleRate;
            back.time = takenEnd_;
            queued_ += n;
            chunks_.push_front(std::move(back));
        }
    }
    handed_.clear();
}

void AudioStream::setGain(float gain)
{
    std::lock_guard lock(mutex_);
    gain_ = std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, 1.0f);
}

float AudioStream::gain() const
{
    std::lock_guard lock(mutex_);
    return gain_;
}

size_t AudioStream::queuedFrames() const
{
    std::lock_guard lock(mutex_);
    return queued_;
}

double AudioStream::clock(double hostTime)
{
    std::lock_guard lock(mutex_);
    if (!positioned_) return NAN;
    if (null_) return playing_ ? position_ + std::max(0.0, hostTime - anchorHost_) * speed_ : position_;
    if (!playing_ || handHost_ < 0) return position_;
    // Everything handed over has been heard: the sound ended or fell behind.
    if (queued_ == 0 && takenEnd_ - lastHanded_ + (hostTime - handHost_ - latency_) >= takenEnd_) return NAN;
    // Never ahead of the wall clock since the sound started from its position.
    return std::min(deviceHeardLocked(hostTime), position_ + std::max(0.0, hostTime - anchorHost_));
}

double AudioStream::deviceHeardLocked(double hostTime) const
{
    if (handHost_ < 0) return position_;
    // The last hand-over is heard `latency_` after it was made, from its first frame on; never
    // before the position the sound started from (the buffers before it are still playing out).
    double heard = takenEnd_ - lastHanded_ + (hostTime - handHost_ - latency_);
    return std::max(position_, std::min(heard, takenEnd_));
}

void AudioStream::takeUntilLocked(double itemTime, std::vector<int16_t>* record)
{
    if (itemTime <= takenEnd_) return;
    auto due = size_t(std::llround((itemTime - takenEnd_) * format_.sampleRate));
    size_t real = std::min(due, queued_);
    dropFrontLocked(real, record, nullptr);
    // What was due but not there was silence: the sound that comes late is cut to its time.
    if (queued_ == 0) takenEnd_ = itemTime;
}

size_t AudioStream::take(int32_t* mix, size_t frames, double hostTime, std::vector<int16_t>* record)
{
    std::lock_guard lock(mutex_);
    if (!playing_ || !positioned_) return 0;
    if (null_) {
        takeUntilLocked(position_ + std::max(0.0, hostTime - anchorHost_) * speed_, record);
        return 0;
    }
    size_t real = std::min(frames, queued_);
    const double limit = position_ + std::max(0.0, hostTime - anchorHost_) + latency_ + kMaxAheadOfWallClock;
    real = std::min(real, takenEnd_ < limit ? size_t(std::llround((limit - takenEnd_) * format_.sampleRate)) : size_t(0));
    dropFrontLocked(real, nullptr, mix);
    if (real > 0) {
        handHost_ = hostTime;
        lastHanded_ = double(real) / format_.sampleRate;
    }
    return real;
}

// --- output ---------------------------------------------------------------------------------

AudioOutput::AudioOutput(bool null, AudioFormat format, double speed, double latency, std::string name)
    : null_(null), format_(format), speed_(speed), latency_(latency), name_(std::move(name))
{
}

AudioOutput::~AudioOutput()
{
    if (keeper_.joinable()) {
        {
            std::lock_guard lock(keeperMutex_);
            keeperStop_ = true;
        }
        keeperWake_.notify_all();
        // The keeper may hold the last reference for a moment (through a stream it looked at).
        if (keeper_.get_id() == std::this_thread::get_id()) keeper_.detach();
        else keeper_.join();
    }
    if (device_) SDL_CloseAudioDevice(device_);
    if (sdlInit_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::shared_ptr<AudioOutput> AudioOutput::openDevice(const char* driver)
{
    int init;
    if (driver) {
        // Only for this start: the process's own choice stays as it was.
        const char* before = std::getenv("SDL_AUDIODRIVER");
        std::string saved = before ? before : "";
        SDL_setenv("SDL_AUDIODRIVER", driver, 1);
        init = SDL_InitSubSystem(SDL_INIT_AUDIO);
        if (before) SDL_setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
        else unsetenv("SDL_AUDIODRIVER");
    } else {
        init = SDL_InitSubSystem(SDL_INIT_AUDIO);
    }
    if (init != 0) {
        fnd::Console::log(std::string("No sound output (") + SDL_GetError() + "): the sound is not played.");
        return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &AudioOutput::deviceCallback;
    auto holder = std::make_unique<std::weak_ptr<AudioOutput>>();
    want.userdata = holder.get();
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                               SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (id == 0 || have.format != AUDIO_S16SYS || have.channels < 1 || have.channels > 8 || have.freq < 8000 ||
        have.freq > 192000) {
        fnd::Console::log(std::string("No sound output (") + (id ? "unusable format" : SDL_GetError()) +
                          "): the sound is not played.");
        if (id) SDL_CloseAudioDevice(id);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    char* defaultName = nullptr;
    SDL_AudioSpec spec{};
    std::string name = SDL_GetDefaultAudioInfo(&defaultName, &spec, 0) == 0 && defaultName ? defaultName : "";
    SDL_free(defaultName);
    if (name.empty()) name = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "Speaker";
    double buffer = double(have.samples) / have.freq;
    // Data handed over waits behind about one buffer before it is heard.
    std::shared_ptr<AudioOutput> out(new AudioOutput(false, {have.freq, have.channels}, 1.0, buffer, name));
    out->bufferSeconds_ = buffer;
    out->device_ = id;
    out->deviceOpen_ = true;
    out->spec_ = have;
    out->spec_.callback = &AudioOutput::deviceCallback;
    out->spec_.userdata = holder.get();
    out->sdlInit_ = true;
    *holder = out;
    // The callback's user data lives as long as the device (closed in the destructor).
    static std::mutex holdersMutex;
    static std::vector<std::unique_ptr<std::weak_ptr<AudioOutput>>> holders;
    {
        std::lock_guard lock(holdersMutex);
        holders.push_back(std::move(holder));
    }
    SDL_PauseAudioDevice(id, 0);
    out->keeper_ = std::thread([raw = out.get()] { raw->keepDevice(); });
    return out;
}

void AudioOutput::streamsChanged()
{
    if (null_) return;
    {
        std::lock_guard lock(keeperMutex_);
        keeperChanged_ = true;
    }
    keeperWake_.notify_all();
}

bool AudioOutput::reopenDevice()
{
    SDL_AudioSpec have{};
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &spec_, &have, 0);
    if (id == 0) {
        fnd::Console::log(std::string("The sound output did not open again (") + SDL_GetError() + ").");
        return false;
    }
    device_ = id;
    deviceOpen_ = true;
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void AudioOutput::keepDevice()
{
    using SteadyClock = std::chrono::steady_clock;
    // When the last stream stopped playing (while streams are left that may play again).
    std::optional<SteadyClock::time_point> quietSince;
    std::unique_lock lock(keeperMutex_);
    for (;;) {
        keeperChanged_ = false;
        lock.unlock();
        bool anyPlaying = false, anyStream = false;
        try {
            for (auto& s : playing()) {
                anyStream = true;
                if (s->isPlaying()) anyPlaying = true;
            }
        } catch (const std::exception&) {
        }
        const auto now = SteadyClock::now();
        std::optional<SteadyClock::time_point> wakeAt;
        if (anyPlaying) {
            quietSince.reset();
            if (!device_) reopenDevice();
        } else if (device_) {
            if (!quietSince) quietSince = now;
            const auto due = *quietSince + std::chrono::duration_cast<SteadyClock::duration>(
                                               std::chrono::duration<double>(kReleaseDelay));
            if (!anyStream || now >= due) {
                // Nothing plays: the device goes, so that it writes no silence and others can have it.
                SDL_CloseAudioDevice(device_);
                device_ = 0;
                deviceOpen_ = false;
            } else {
                wakeAt = due;
            }
        }
        lock.lock();
        if (keeperStop_) return;
        if (keeperChanged_) continue;
        if (wakeAt) keeperWake_.wait_until(lock, *wakeAt, [this] { return keeperStop_ || keeperChanged_; });
        else keeperWake_.wait(lock, [this] { return keeperStop_ || keeperChanged_; });
        if (keeperStop_) return;
    }
}

void AudioOutput::deviceCallback(void* opaque, uint8_t* bytes, int length)
{
    std::memset(bytes, 0, size_t(length));
    try {
        auto self = static_cast<std::weak_ptr<AudioOutput>*>(opaque)->lock();
        if (!self) return;
        const size_t ch = size_t(self->format_.channels);
        const size_t frames = size_t(length) / (ch * sizeof(int16_t));
        std::vector<int32_t>& mix = self->mix_;  // only this thread uses it
        mix.assign(frames * ch, 0);
        double host = fnd::Clock::hostTime();
        for (auto& s : self->playing()) s->take(mix.data(), frames, host, nullptr);
        auto* out = reinterpret_cast<int16_t*>(bytes);
        for (size_t i = 0; i < frames * ch; ++i) out[i] = saturate(mix[i]);
    } catch (const std::exception&) {
        // Silence rather than a dead audio thread.
    }
}

namespace {
void addResetHook()
{
    static std::once_flag hook;
    std::call_once(hook, [] { fnd::RunLoop::addMainResetHook([] { AudioOutput::resetForTesting(); }); });
}
}  // namespace

std::shared_ptr<AudioOutput> AudioOutput::shared()
{
    addResetHook();
    std::lock_guard lock(gSharedMutex);
    if (gShared) return gShared;
    const char* choice = std::getenv("VESPARO_AUDIO_OUTPUT");
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    bool null = (choice && lowercase(choice) == "null") || (driver && lowercase(driver) == "dummy");
    if (!null) gShared = openDevice(nullptr);
    if (gShared) AudioSession::shared()->setDefaultOutput(gShared->deviceName());
    else gShared.reset(new AudioOutput(true, {}, 1.0, 0.0, "Null"));
    return gShared;
}

std::shared_ptr<AudioOutput> AudioOutput::installNullForTesting(AudioFormat format, double speed, bool record)
{
    std::shared_ptr<AudioOutput> out(new AudioOutput(true, format, speed > 0 ? speed : 1.0, 0.0, "Null"));
    out->record_ = record;
    addResetHook();
    std::lock_guard lock(gSharedMutex);
    gShared = out;
    return out;
}

std::shared_ptr<AudioOutput> AudioOutput::installDeviceForTesting(const std::string& driver)
{
    addResetHook();
    resetForTesting();
    auto out = openDevice(driver.c_str());
    if (out) AudioSession::shared()->setDefaultOutput(out->deviceName());
    std::lock_guard lock(gSharedMutex);
    gShared = out;
    return out;
}

void AudioOutput::resetForTesting()
{
    std::shared_ptr<AudioOutput> old;
    std::lock_guard lock(gSharedMutex);
    old.swap(gShared);
}

std::shared_ptr<AudioStream> AudioOutput::makeStream()
{
    std::shared_ptr<AudioStream> s(new AudioStream(shared_from_this(), format_));
    std::lock_guard lock(mutex_);
    streams_.push_back(s);
    return s;
}

void AudioOutput::remove(AudioStream* stream)
{
    {
        std::lock_guard lock(mutex_);
        streams_.erase(std::remove_if(streams_.begin(), streams_.end(),
                                      [&](const std::weak_ptr<AudioStream>& w) {
                                          auto p = w.lock();
                                          return !p || p.get() == stream;
                                      }),
                       streams_.end());
    }
    streamsChanged();
}

std::vector<std::shared_ptr<AudioStream>> AudioOutput::playing()
{
    std::vector<std::shared_ptr<AudioStream>> out;
    std::lock_guard lock(mutex_);
    for (auto& w : streams_)
        if (auto s = w.lock()) out.push_back(s);
    return out;
}

void AudioOutput::pump()
{
    if (!null_) return;
    // One pump at a time, so that what is taken is recorded in the order it was taken.
    std::lock_guard pumping(pumpMutex_);
    double host = fnd::Clock::hostTime();
    std::vector<int16_t> taken;
    for (auto& s : playing()) s->take(nullptr, 0, host, record_ ? &taken : nullptr);
    if (record_ && !taken.empty()) {
        std::lock_guard lock(mutex_);
        recorded_.insert(recorded_.end(), taken.begin(), taken.end());
    }
}

std::vector<int16_t> AudioOutput::recorded() const
{
    std::lock_guard lock(mutex_);
    return recorded_;
}

size_t AudioOutput::recordedFrames() const
{
    std::lock_guard lock(mutex_);
    return recorded_.size() / size_t(format_.channels);
}

size_t AudioOutput::queuedFrames()
{
    size_t n = 0;
    for (auto& s : playing()) n += s->queuedFrames();
    return n;
}

void AudioOutput::clearRecorded()
{
    std::lock_guard lock(mutex_);
    recorded_.clear();
}

}  // namespace av
