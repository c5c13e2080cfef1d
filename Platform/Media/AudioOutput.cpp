#include "Platform/Media/AudioOutput.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioSession.h"

#include <SDL2/SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace av {

namespace {

std::mutex gSharedMutex;
std::shared_ptr<AudioOutput> gShared;
// A part of a sample's duration: pushes that meet what is queued within it join without a cut
// or a gap (time stamps are rounded to the stream's time base).
constexpr double kJoinTolerance = 0.002;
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

int16_t saturate(int32_t v) { return int16_t(std::clamp(v, int32_t(INT16_MIN), int32_t(INT16_MAX))); }

std::string lowercase(std::string s)
{
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// --- stream ---------------------------------------------------------------------------------

AudioStream::Hold::Hold(AudioStream& stream) : stream_(stream)
{
    stream_.hold_.store(true, std::memory_order_seq_cst);
    // A callback already inside the stream leaves within one mix of one buffer.
    while (stream_.busy_.load(std::memory_order_seq_cst)) std::this_thread::yield();
}

AudioStream::Hold::~Hold() { stream_.hold_.store(false, std::memory_order_seq_cst); }

AudioStream::AudioStream(std::shared_ptr<AudioOutput> output, AudioFormat format)
    : output_(output), format_(format), null_(output->null_), speed_(output->speed_), latency_(output->latency_),
      ring_(size_t(std::max(1, format.channels)))
{
}

AudioStream::~AudioStream()
{
    if (auto out = output_.lock()) out->remove(this);
}

size_t AudioStream::framesFor(double seconds) const
{
    if (!(seconds > 0)) return 0;
    return size_t(std::llround(seconds / rate_ * format_.sampleRate));
}

AudioStream::Handed AudioStream::handedSnapshot() const
{
    Handed h;
    for (;;) {
        const uint64_t before = handSeq_.load(std::memory_order_seq_cst);
        if (before & 1) {
            std::this_thread::yield();
            continue;
        }
        h.read = ring_.readIndex();
        h.host = handHost_.load(std::memory_order_seq_cst);
        h.frames = handFrames_.load(std::memory_order_seq_cst);
        if (handSeq_.load(std::memory_order_seq_cst) == before) return h;
    }
}

void AudioStream::ensureRoomLocked(size_t frames)
{
    const size_t cap = size_t(AudioStream::kMaxQueuedSeconds * format_.sampleRate) + size_t(format_.sampleRate);
    frames = std::min(frames, cap);
    if (frames <= ring_.capacity()) return;
    // Grows by halves at least, so that a stream that fills up slowly copies seldom.
    size_t want = std::min(cap, std::max(frames, ring_.capacity() + ring_.capacity() / 2));
    want = std::max(want, size_t(format_.sampleRate));
    auto storage = AudioRing::storage(want, ring_.channels());  // outside the hold
    Hold hold(*this);
    ring_.adopt(std::move(storage), want);
}

void AudioStream::push(const int16_t* samples, size_t frames, double itemTime)
{
    if (!samples || frames == 0 || !std::isfinite(itemTime)) return;
    const size_t ch = size_t(format_.channels);
    const double rate = format_.sampleRate;
    std::lock_guard lock(mutex_);
    const uint64_t write = ring_.writeIndex();
    size_t queued = ring_.queued();
    if (queued == 0 && !positioned_) rebase(write, itemTime);
    const double end = timeOf(write);
    // Sound that follows sound still waiting plays on without a break: time stamps that wander
    // a little (an encoder's uneven frame stamps, rounding) are no gap. Only a real gap or
    // overlap moves it; a lasting drift is taken up smoothly, a little each push.
    std::vector<int16_t> stretched;
    const double drift = itemTime - end;
    // The first sound made for a new rate joins what faded out for it, even once that has played.
    if ((queued > 0 || fadeInLeft_ > 0) && std::abs(drift) <= kHardResync) {
        if (std::abs(drift) > kDriftTolerance) {
            const double most = double(frames) * kMaxStretch;
            const auto change = long(std::lround(std::clamp(drift / rate_ * rate, -most, most)));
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
    const size_t most = size_t(AudioStream::kMaxQueuedSeconds * rate);
    size_t gap = 0;
    if (itemTime < end - kJoinTolerance) {
        // Already played or queued: keep only what comes after.
        const size_t cut = framesFor(end - itemTime);
        if (cut >= frames) return;
        samples += cut * ch;
        frames -= cut;
    } else if (itemTime > end + kJoinTolerance) {
        gap = std::min(framesFor(itemTime - end), most);
    }
    ensureRoomLocked(queued + gap + frames);
    ring_.write(nullptr, std::min(gap, ring_.freeFrames()));
    queued = ring_.queued();
    if (queued + frames > most) return;  // nobody takes: do not grow
    if (fadeInLeft_ > 0) {
        // The first sound made for a new rate comes in as the old one went out.
        const size_t fade = size_t(kRateFadeSeconds * format_.sampleRate);
        if (samples != stretched.data()) stretched.assign(samples, samples + frames * ch);
        for (size_t i = 0; i < frames && fadeInLeft_ > 0; ++i, --fadeInLeft_) {
            const float g = float(fade - fadeInLeft_ + 1) / float(fade + 1);
            for (size_t c = 0; c < ch; ++c) stretched[i * ch + c] = int16_t(std::lround(float(stretched[i * ch + c]) * g));
        }
        samples = stretched.data();
    }
    ring_.write(samples, frames);
    finished_.store(false, std::memory_order_relaxed);
}

void AudioStream::finish() { finished_.store(true, std::memory_order_relaxed); }

void AudioStream::reset()
{
    std::lock_guard lock(mutex_);
    Hold hold(*this);
    ring_.setRead(ring_.writeIndex());
    positioned_ = false;
    fadeInLeft_ = 0;
    handedSincePosition_ = 0;
    flowing_ = false;
    finished_ = false;
}

void AudioStream::reposition(double itemTime, double hostTime)
{
    if (!std::isfinite(itemTime)) return;
    std::lock_guard lock(mutex_);
    const double takenEnd = timeOf(ring_.readIndex());
    size_t gap = 0;
    if (ring_.queued() > 0 && itemTime < takenEnd - kJoinTolerance) {
        gap = std::min(framesFor(takenEnd - itemTime), size_t(AudioStream::kMaxQueuedSeconds * format_.sampleRate));
        ensureRoomLocked(ring_.queued() + gap);
    }
    Hold hold(*this);
    const uint64_t read = ring_.readIndex();
    if (ring_.queued() == 0) {
        rebase(read, itemTime);
    } else if (itemTime > takenEnd) {
        ring_.setRead(read + framesFor(itemTime - takenEnd));
        if (ring_.queued() == 0) rebase(ring_.writeIndex(), itemTime);
    } else if (gap > 0) {
        // Silence before the queued sound, in the ring's free room just before it.
        gap = std::min(gap, ring_.freeFrames());
        ring_.rewind(gap, true);
    }
    positioned_ = true;
    position_ = itemTime;
    anchorHost_ = hostTime;
    handHost_ = -1;
    handedSincePosition_ = 0;
    flowing_ = false;
}

void AudioStream::setPlaying(bool playing, double hostTime)
{
    {
        std::lock_guard lock(mutex_);
        if (playing == playing_) return;
        Hold hold(*this);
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
            position_ = clockLocked(hostTime);
            if (std::isnan(position_)) position_ = timeOf(ring_.readIndex());
            handHost_ = -1;
            if (!null_) giveBackUnheardLocked();
        }
    }
    anchorHost_ = hostTime;
    playing_ = playing;
    flowing_ = false;
}

void AudioStream::giveBackUnheardLocked()
{
    const double takenEnd = timeOf(ring_.readIndex());
    if (takenEnd > position_) {
        size_t n = framesFor(takenEnd - position_);
        n = std::min<size_t>(n, size_t(handedSincePosition_.load()));
        n = std::min(n, ring_.freeFrames());
        ring_.rewind(n, false);
    }
    handedSincePosition_ = 0;
}

void AudioStream::setRate(double rate, double hostTime)
{
    if (!(rate > 0) || !std::isfinite(rate)) return;
    std::lock_guard lock(mutex_);
    if (rate == rate_) return;
    Hold hold(*this);
    double at = positioned_ ? clockLocked(hostTime) : NAN;
    const uint64_t read = ring_.readIndex();
    if (std::isnan(at)) at = timeOf(read);
    // What waits was made for the old rate: a few milliseconds of it fade out, the rest goes.
    const size_t fade = size_t(kRateFadeSeconds * format_.sampleRate);
    const size_t ch = ring_.channels();
    const size_t kept = std::min(fade, ring_.queued());
    ring_.truncate(kept, [&](int16_t* samples, size_t frames, size_t first) {
        for (size_t i = 0; i < frames; ++i) {
            const float g = float(kept - (first + i)) / float(kept + 1);
            for (size_t c = 0; c < ch; ++c) samples[i * ch + c] = int16_t(std::lround(float(samples[i * ch + c]) * g));
        }
    });
    // The frames handed over before keep their times; those after the fade take the new rate.
    const double takenEnd = timeOf(read);
    rate_ = rate;
    rebase(read, takenEnd);
    fadeInLeft_ = kept > 0 ? fade : 0;
    if (positioned_) {
        position_ = at;
        anchorHost_ = hostTime;
        handHost_ = -1;
        handedSincePosition_ = 0;
    }
}

double AudioStream::rate() const
{
    std::lock_guard lock(mutex_);
    return rate_;
}

void AudioStream::setGain(float gain)
{
    gain_.store(std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, 1.0f));
}

float AudioStream::gain() const { return gain_.load(); }

size_t AudioStream::queuedFrames() const
{
    std::lock_guard lock(mutex_);
    return ring_.queued();
}

double AudioStream::clock(double hostTime)
{
    std::lock_guard lock(mutex_);
    return clockLocked(hostTime);
}

double AudioStream::clockLocked(double hostTime) const
{
    if (!positioned_) return NAN;
    if (null_) return playing_ ? position_ + std::max(0.0, hostTime - anchorHost_) * speed_ * rate_ : position_;
    const Handed h = handedSnapshot();
    if (!playing_ || h.host < 0) return position_;
    // Everything handed over has been heard: the sound ended or fell behind.
    const double takenEnd = timeOf(h.read);
    const double lastHanded = double(h.frames) * rate_ / format_.sampleRate;
    if (ring_.writeIndex() == h.read && takenEnd - lastHanded + (hostTime - h.host - latency_) * rate_ >= takenEnd)
        return NAN;
    // Never ahead of the wall clock since the sound started from its position.
    return std::min(deviceHeardLocked(hostTime), position_ + std::max(0.0, hostTime - anchorHost_) * rate_);
}

double AudioStream::deviceHeardLocked(double hostTime) const
{
    const Handed h = handedSnapshot();
    if (h.host < 0) return position_;
    // The last hand-over is heard `latency_` after it was made, from its first frame on; never
    // before the position the sound started from (the buffers before it are still playing out).
    const double takenEnd = timeOf(h.read);
    const double heard = takenEnd - double(h.frames) * rate_ / format_.sampleRate + (hostTime - h.host - latency_) * rate_;
    return std::max(position_, std::min(heard, takenEnd));
}

void AudioStream::takeUntilLocked(double itemTime, std::vector<int16_t>* record)
{
    const double takenEnd = timeOf(ring_.readIndex());
    if (itemTime <= takenEnd) return;
    const size_t due = framesFor(itemTime - takenEnd);
    noteTake(ring_.queued(), due);
    const float gain = gain_.load();
    ring_.consume(std::min(due, ring_.queued()), [&](const int16_t* from, size_t n) {
        if (!record) return;
        for (size_t i = 0; i < n * ring_.channels(); ++i)
            record->push_back(saturate(int32_t(std::lround(float(from[i]) * gain))));
    });
    // What was due but not there was silence: the sound that comes late is cut to its time.
    if (ring_.queued() == 0) rebase(ring_.writeIndex(), itemTime);
}

void AudioStream::takeForNull(double hostTime, std::vector<int16_t>* record)
{
    std::lock_guard lock(mutex_);
    if (!playing_ || !positioned_) return;
    takeUntilLocked(position_ + std::max(0.0, hostTime - anchorHost_) * speed_ * rate_, record);
}

size_t AudioStream::takeForDevice(int32_t* mix, size_t frames, double hostTime)
{
    busy_.store(true, std::memory_order_seq_cst);
    if (hold_.load(std::memory_order_seq_cst) || !playing_ || !positioned_) {
        busy_.store(false, std::memory_order_seq_cst);
        return 0;
    }
    size_t real = std::min(frames, ring_.readable());
    noteTake(real, frames);
    const double takenEnd = timeOf(ring_.readIndex());
    const double limit = position_ + (std::max(0.0, hostTime - anchorHost_) + latency_ + kMaxAheadOfWallClock) * rate_;
    real = std::min(real, takenEnd < limit ? framesFor(limit - takenEnd) : size_t(0));
    if (real > 0) {
        const float gain = gain_.load(std::memory_order_relaxed);
        handSeq_.fetch_add(1, std::memory_order_seq_cst);
        ring_.consume(real, [&](const int16_t* from, size_t n) {
            const size_t count = n * ring_.channels();
            for (size_t i = 0; i < count; ++i) mix[i] += int32_t(std::lround(float(from[i]) * gain));
            mix += count;
        });
        handHost_.store(hostTime, std::memory_order_seq_cst);
        handFrames_.store(real, std::memory_order_seq_cst);
        handedSincePosition_.fetch_add(real, std::memory_order_seq_cst);
        handSeq_.fetch_add(1, std::memory_order_seq_cst);
    }
    busy_.store(false, std::memory_order_seq_cst);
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

namespace {

// The sound library under SDL writes every step of its search for a device on stderr (eight lines
// on a machine without a sound card, at the first play). Its messages go to the log file instead,
// at most this many of them (a device that comes and goes must not fill the log); the terminal
// gets the one line openDevice says.
constexpr int kMaxSoundLibraryLines = 100;
std::atomic<int> gSoundLibraryLines{0};

__attribute__((format(printf, 5, 6))) void soundLibraryMessage(const char* file, int line, const char* function,
                                                              int err, const char* format, ...)
{
    const int count = gSoundLibraryLines.fetch_add(1);
    if (count > kMaxSoundLibraryLines) return;
    if (count == kMaxSoundLibraryLines) {
        fnd::Console::debug("ALSA lib: further messages are left out");
        return;
    }
    char text[512] = {0};
    if (format) {
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
    }
    std::string out = std::string("ALSA lib ") + (file ? file : "") + ":" + std::to_string(line) + ":(" +
                      (function ? function : "") + ") " + text;
    if (err) out += " (error " + std::to_string(err) + ")";
    fnd::Console::debug(out);
}

// Before SDL starts its sound: the library is opened by the name SDL opens it by, so that both use
// the one copy whose handler is replaced. It stays loaded (the handler is called as long as the
// library is used). Where it is missing, SDL has no such driver to try either.
void sendSoundLibraryMessagesToLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler")))
            set(&soundLibraryMessage);
    });
}

// One line on the terminal that the sound is not played; SDL's own words go to the log file.
void sayNoSoundOutput(const std::string& why)
{
    fnd::Console::debug("The sound output did not open: " + why);
    fnd::Console::log("No sound device could be opened: the sound is not played.");
}

}  // namespace

std::shared_ptr<AudioOutput> AudioOutput::openDevice(const char* driver)
{
    sendSoundLibraryMessagesToLog();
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
        sayNoSoundOutput(SDL_GetError());
        return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &AudioOutput::deviceCallback;
    auto holder = std::make_unique<std::atomic<AudioOutput*>>(nullptr);
    want.userdata = holder.get();
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                               SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (id == 0 || have.format != AUDIO_S16SYS || have.channels < 1 || have.channels > 8 || have.freq < 8000 ||
        have.freq > 192000) {
        sayNoSoundOutput(id ? "the device offers no usable format" : SDL_GetError());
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
    out->mix_.assign(size_t(have.samples) * size_t(have.channels), 0);
    holder->store(out.get());
    // The callback's user data lives as long as the device (closed in the destructor).
    static std::mutex holdersMutex;
    static std::vector<std::unique_ptr<std::atomic<AudioOutput*>>> holders;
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
    // SDL's audio thread: no lock, no allocation, no waiting on an engine. The holder lives as
    // long as the device, and the output outlives its open device (closed in the destructor,
    // which SDL lets finish the callback first).
    std::memset(bytes, 0, size_t(length));
    auto* self = static_cast<std::atomic<AudioOutput*>*>(opaque)->load(std::memory_order_acquire);
    if (!self) return;
    self->callbackSeq_.fetch_add(1, std::memory_order_seq_cst);
    const size_t ch = size_t(self->format_.channels);
    size_t frames = size_t(length) / (ch * sizeof(int16_t));
    auto* out = reinterpret_cast<int16_t*>(bytes);
    const double host = fnd::Clock::hostTime();
    const size_t piece = self->mix_.size() / ch;
    while (frames > 0 && piece > 0) {
        const size_t n = std::min(frames, piece);
        int32_t* mix = self->mix_.data();
        std::fill(mix, mix + n * ch, 0);
        for (auto& slot : self->slots_)
            if (AudioStream* s = slot.load(std::memory_order_seq_cst)) s->takeForDevice(mix, n, host);
        for (size_t i = 0; i < n * ch; ++i) out[i] = saturate(mix[i]);
        out += n * ch;
        frames -= n;
    }
    self->callbackSeq_.fetch_add(1, std::memory_order_seq_cst);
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

std::shared_ptr<AudioOutput> AudioOutput::sharedIfChosen()
{
    std::lock_guard lock(gSharedMutex);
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
    if (!null_) {
        bool placed = false;
        for (auto& slot : slots_) {
            AudioStream* none = nullptr;
            if (slot.compare_exchange_strong(none, s.get())) {
                placed = true;
                break;
            }
        }
        if (!placed) fnd::Console::log("Too many sounds at once: one more is not heard.");
    }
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
        for (auto& slot : slots_) {
            AudioStream* mine = stream;
            slot.compare_exchange_strong(mine, nullptr);
        }
    }
    // A callback that may have found the stream in its slot finishes before the stream goes.
    const uint64_t seq = callbackSeq_.load(std::memory_order_seq_cst);
    if (seq & 1)
        while (callbackSeq_.load(std::memory_order_seq_cst) == seq) std::this_thread::yield();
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
    for (auto& s : playing()) s->takeForNull(host, record_ ? &taken : nullptr);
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
