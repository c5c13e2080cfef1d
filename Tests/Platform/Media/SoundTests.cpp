// The sound of player items on the audio output: the samples the output takes against ffmpeg's
// own conversion of the same stream to 48 kHz stereo (Reference/*.s16le, made by
// make-test-media), the offset, volume and mute, the pictures timed by the sound, and the change
// of language. The null output runs on the manual clock; one test drives a real SDL device
// through SDL's disk driver, which writes what it plays to a file at the device's own pace.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioOutput.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/QueuePlayer.h"
#include "Tests/Platform/Media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <pthread.h>

using namespace av;
using media_test::addedOutput;
using media_test::mediaFile;

// Allocations made on SDL's audio threads (named "SDLAudio..."), where the device's callback runs:
// counted by this program's own operator new.
namespace {
std::atomic<int64_t> gAudioThreadAllocations{0};
bool onSdlAudioThread()
{
    thread_local int known = -1;
    if (known < 0) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        known = std::strncmp(name, "SDLAudio", 8) == 0 ? 1 : 0;
    }
    return known == 1;
}
}  // namespace

void* operator new(size_t size)
{
    if (onSdlAudioThread()) ++gAudioThreadAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return ::operator new(size); }
// The library's own operator delete frees what malloc gave.

namespace {

constexpr int kRate = 48000;
// In 16-bit steps: the decoder started afresh (a change of offset at the start) may differ from
// one that ran from the start by a few steps in its first frame.
constexpr int kTolerance = 4;

std::vector<int16_t> readSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

struct Difference {
    int largest = 0;    // the largest difference of one sample
    size_t beyond = 0;  // samples that differ by more than the tolerance
};

// Compares `got` from frame `from` to frame `to` with `want` shifted by `shift` frames (what the
// output plays at frame k is want's frame k - shift; before want starts, silence), both
// interleaved stereo.
Difference compare(const std::vector<int16_t>& got, const std::vector<int16_t>& want, size_t from, size_t to,
                   long shift, int tolerance, double scale = 1.0)
{
    Difference d;
    for (size_t k = from; k < to && 2 * k + 1 < got.size(); ++k) {
        long w = long(k) - shift;
        for (int c = 0; c < 2; ++c) {
            int expected = w < 0 || size_t(2 * w + c) >= want.size() ? 0 : int(std::lround(want[size_t(2 * w + c)] * scale));
            int diff = std::abs(int(got[2 * k + size_t(c)]) - expected);
            d.largest = std::max(d.largest, diff);
            if (diff > tolerance) ++d.beyond;
        }
    }
    return d;
}

// The first frame of interleaved stereo `samples` that is not silent on both channels.
size_t firstSoundingFrame(const std::vector<int16_t>& samples)
{
    size_t i = 0;
    while (i + 1 < samples.size() && samples[i] == 0 && samples[i + 1] == 0) i += 2;
    return i / 2;
}

// Breaks of silence in `got` from frame `from` on: runs of 16 silent frames, which a 440 Hz sine
// never has. `firstAt` is the frame where the first one reached that length.
struct Silences {
    int count = 0;
    size_t firstAt = 0;
};
Silences silentBreaks(const std::vector<int16_t>& got, size_t from)
{
    Silences s;
    for (size_t k = from, run = 0; k < got.size() / 2; ++k) {
        run = got[2 * k] == 0 && got[2 * k + 1] == 0 ? run + 1 : 0;
        if (run == 16 && !s.count++) s.firstAt = k;
    }
    return s;
}

// Waits for `item` to load and says whether it is ready to play.
::testing::AssertionResult loaded(const std::shared_ptr<PlayerItem>& item)
{
    if (!fnd::RunLoop::main().runUntil([&] { return item->status() != PlayerItemStatus::Unknown; }, 20))
        return ::testing::AssertionFailure() << "the item did not load";
    if (item->status() != PlayerItemStatus::ReadyToPlay)
        return ::testing::AssertionFailure() << "the item is not ready to play";
    return ::testing::AssertionSuccess();
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override { clock = &fnd::Clock::installManual(); }
    void TearDown() override
    {
        fnd::Clock::installSystem();
        AudioOutput::resetForTesting();
    }

    std::shared_ptr<PlayerItem> readyItem(const std::string& file) { return media_test::readyItem(mediaFile(file)); }

    // The sound device: a null output at the suite's rate, in stereo, recording what it plays.
    static std::shared_ptr<AudioOutput> recordingOutput() { return AudioOutput::installNullForTesting({kRate, 2}, 1.0, true); }
    // Clip A played at rate 1 for the first `seconds`.
    std::shared_ptr<PlayerItem> clipPlaying(AudioOutput& out, double seconds)
    {
        auto item = readyItem("Movies/Clip A.mp4");
        item->setRate(1);
        play(out, seconds);
        return item;
    }

    // Lets the engine decode ahead before the clock moves, so that no sound comes late.
    void keepAhead(AudioOutput& out)
    {
        if (!fnd::RunLoop::main().runUntil([&] { return out.queuedFrames() >= size_t(0.3 * kRate); }, 30))
            ADD_FAILURE() << "queued " << out.queuedFrames() << " at " << fnd::Clock::hostTime();
    }

    // Moves the clock on by `seconds` in steps of `step`.
    void play(AudioOutput& out, double seconds, double step = 0.02)
    {
        for (int i = 0, n = int(std::lround(seconds / step)); i < n; ++i) {
            keepAhead(out);
            clock->advance(step);
            out.pump();
        }
    }

    // Plays `item` for `seconds` from where it stands, pauses it and gives what the output took.
    std::vector<int16_t> playFor(PlayerItem& item, AudioOutput& out, double seconds)
    {
        item.setRate(1);
        play(out, seconds);
        item.setRate(0);
        return out.recorded();
    }

    struct Played {
        std::shared_ptr<AudioOutput> out;
        std::shared_ptr<PlayerItem> item;
        std::vector<int16_t> samples;  // what the output took
        size_t first = 0;              // the frame where the sound starts
    };

    // Plays `file` from its start for `seconds`: the sound starts within a tenth of a second and
    // never breaks off into silence (a 440 Hz sine is never zero for 16 samples running).
    void playUnbroken(const std::string& file, int seconds, Played& played)
    {
        played.out = recordingOutput();
        played.item = PlayerItem::withURL(file);
        ASSERT_TRUE(loaded(played.item));
        played.samples = playFor(*played.item, *played.out, seconds);
        ASSERT_EQ(played.samples.size(), size_t(seconds * kRate * 2));
        played.first = firstSoundingFrame(played.samples);
        ASSERT_LT(played.first, size_t(kRate / 10));
        EXPECT_EQ(silentBreaks(played.samples, played.first).count, 0);
    }

    fnd::ManualClock* clock = nullptr;
};

// A 440 Hz AAC tone of `seconds`, made by the ffmpeg tool under `name`.
std::string toneFile(const std::string& name, int seconds)
{
    return media_test::makeWithFfmpeg(
        name, "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds) + " -c:a aac -b:a 128k");
}

// A tone of `seconds` (`name` Tone.m4a) whose frames the tool stamps anew by the setts expression
// `stamps`, as `name`.m4a; empty when the tool fails.
std::string restampedTone(const std::string& name, int seconds, const std::string& stamps)
{
    const std::string tone = toneFile(name + " Tone.m4a", seconds);
    if (tone.empty()) return tone;
    return media_test::makeWithFfmpeg(name + ".m4a", "-i '" + tone + "' -c copy -bsf:a 'setts=ts=" + stamps + "'");
}

TEST_F(SoundTest, TheOutputGetsFfmpegsSamplesAtTheirTimesWithTheOffset)
{
    struct Case {
        const char* file;
        const char* reference;
        double offset;
    };
    // Mono at 48 kHz and at 22.05 kHz made stereo at 48 kHz; the offset delays (or advances) the
    // sound against the pictures, so the output starts with silence (or further into the sound).
    for (auto& c : std::vector<Case>{{"Movies/Clip A.mp4", "Reference/Clip A.s16le", 0},
                                     {"Movies/Low Rate.mp4", "Reference/Low Rate.s16le", 0},
                                     {"Movies/Clip A.mp4", "Reference/Clip A.s16le", 0.25},
                                     {"Movies/Clip A.mp4", "Reference/Clip A.s16le", -0.5},
                                     // Sound five seconds before its pictures: read that far ahead,
                                     // the pictures' packets wait undecoded.
                                     {"Movies/Clip A.mp4", "Reference/Clip A.s16le", -5}}) {
        SCOPED_TRACE(std::string(c.file) + " offset " + std::to_string(c.offset));
        auto out = recordingOutput();
        auto item = readyItem(c.file);
        item->setAudioOffset(c.offset);
        item->setRate(1);
        play(*out, 4.0);
        item->setRate(0);
        auto got = out->recorded();
        auto want = readSamples(mediaFile(c.reference));
        ASSERT_EQ(want.size(), size_t(10 * kRate * 2));
        EXPECT_EQ(got.size(), size_t(4 * kRate * 2));
        auto d = compare(got, want, 0, 4 * kRate, std::lround(c.offset * kRate), kTolerance);
        EXPECT_EQ(d.beyond, 0u) << "largest difference " << d.largest;
        EXPECT_NEAR(item->currentTime().seconds(), 4.0, 1e-3);
        // The engine kept ahead of the output all along.
        EXPECT_EQ(item->soundUnderruns(), 0u);
    }
}

// AAC frames stamped unevenly (1,200 and 848 samples apart, where each holds 1,024): the sound
// plays on without a break, sample for sample what the ffmpeg tool decodes from the same file.
TEST_F(SoundTest, UnevenlyStampedSoundPlaysOnWithoutInsertedSilence)
{
    const std::string jittered = restampedTone("Jittered", 6, "PTS+if(mod(N\\,2)\\,176\\,0)");
    ASSERT_FALSE(jittered.empty());
    const std::string reference =
        media_test::makeWithFfmpeg("Jittered.s16le", "-i '" + jittered + "' -f s16le -ar 48000 -ac 2");
    ASSERT_FALSE(reference.empty());
    Played played;
    ASSERT_NO_FATAL_FAILURE(playUnbroken(jittered, 4, played));
    // What is played is the tool's decode, continuous.
    const auto want = readSamples(reference);
    const size_t wantFirst = firstSoundingFrame(want);
    const long shift = long(played.first) - long(wantFirst);
    auto d = compare(played.samples, want, played.first + 1024, 4 * kRate, shift, kTolerance);
    EXPECT_EQ(d.beyond, 0u) << "largest difference " << d.largest;
}

// Stamps that drift from the sound they time (0.4 % fast: 28 ms over the 7 s played, past the
// 20 ms the sound may be off before it is stretched): the sound follows them smoothly, never with a
// break of silence, and the clock keeps time.
TEST_F(SoundTest, SoundWhoseStampsDriftFollowsThemWithoutABreak)
{
    const std::string drifting = restampedTone("Drifting", 8, "round(PTS*1.004)");
    ASSERT_FALSE(drifting.empty());
    Played played;
    ASSERT_NO_FATAL_FAILURE(playUnbroken(drifting, 7, played));
    EXPECT_NEAR(played.item->currentTime().seconds(), 7.0, 1e-3);
}

TEST_F(SoundTest, AnOffsetChangedWhilePlayingMovesTheSoundAtOnce)
{
    auto out = recordingOutput();
    auto item = clipPlaying(*out, 2.0);
    item->setAudioOffset(0.3);
    // Taken up while the clock stands.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return out->queuedFrames() >= size_t(0.5 * kRate); }, 30));
    play(*out, 2.0);
    auto got = out->recorded();
    auto want = readSamples(mediaFile("Reference/Clip A.s16le"));
    auto before = compare(got, want, 0, 2 * kRate, 0, kTolerance);
    EXPECT_EQ(before.beyond, 0u) << before.largest;
    // From 2 s on the sound is 0.3 s late: the listener hears 1.7 s again.
    auto after = compare(got, want, 2 * kRate, 4 * kRate, long(0.3 * kRate), kTolerance);
    EXPECT_EQ(after.beyond, 0u) << after.largest;
}

// The sound is dropped and started again (a new offset, another language) while the engine
// waits with a full queue of pictures and the clock stands: the engine must not keep waiting for
// pictures to be taken, as nothing takes them until the sound is back. The sound starts half a
// second late, so that it is ahead of the pictures from the first sample on and the pictures
// alone fill the queue.
TEST_F(SoundTest, TheSoundStartsAgainWhileAFullQueueOfPicturesWaits)
{
    struct Case {
        const char* name;
        double offset;  // after the change
        bool otherLanguage;
        const char* reference;
    };
    for (auto& c : std::vector<Case>{{"a later offset", 0.8, false, "Reference/Two Languages.eng.s16le"},
                                     {"an earlier offset", 0.3, false, "Reference/Two Languages.eng.s16le"},
                                     {"the other language", 0.5, true, "Reference/Two Languages.ger.s16le"}}) {
        SCOPED_TRACE(c.name);
        auto out = recordingOutput();
        auto item = PlayerItem::withURL(mediaFile("Audio/Two Languages.mp4"));
        item->setAudioOffset(0.5);
        ASSERT_TRUE(loaded(item));
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] { return item->isPlaybackBufferFull() && out->queuedFrames() >= size_t(0.6 * kRate); }, 30));
        if (c.otherLanguage) {
            auto group = item->mediaSelectionGroupForMediaCharacteristic(kMediaCharacteristicAudible);
            ASSERT_TRUE(group && group->options.size() == 2);
            item->selectMediaOption(group->options[1], *group);
        } else {
            item->setAudioOffset(c.offset);
        }
        // Paused at 0: the silence before the sound and the sound read so far (a tenth of a
        // second at least, as before the change) come back.
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return out->queuedFrames() >= size_t((c.offset + 0.1) * kRate); }, 30))
            << "queued " << out->queuedFrames();
        item->setRate(1);
        play(*out, 1.5);
        item->setRate(0);
        auto got = out->recorded();
        ASSERT_EQ(got.size(), size_t(1.5 * kRate * 2));
        // The decoder's first frame after its flush rounds a step or two apart from a fresh one.
        const auto want = readSamples(mediaFile(c.reference));
        const long shift = std::lround(c.offset * kRate);
        const size_t firstFrameEnd = size_t(shift) + 1024;
        auto first = compare(got, want, 0, firstFrameEnd, shift, 2 * kTolerance);
        EXPECT_EQ(first.beyond, 0u) << "largest difference " << first.largest;
        auto rest = compare(got, want, firstFrameEnd, size_t(1.5 * kRate), shift, kTolerance);
        EXPECT_EQ(rest.beyond, 0u) << "largest difference " << rest.largest;
    }
}

TEST_F(SoundTest, TheQueuePlayersVolumeAndMuteScaleTheSamples)
{
    auto out = recordingOutput();
    auto item = readyItem("Movies/Clip A.mp4");
    auto player = QueuePlayer::make({item});
    player->setVolume(0.5f);
    player->play();
    play(*out, 1.0);
    player->setMuted(true);
    play(*out, 0.5);
    player->setMuted(false);
    player->setVolume(1.0f);
    play(*out, 0.5);
    player->pause();
    auto got = out->recorded();
    auto want = readSamples(mediaFile("Reference/Clip A.s16le"));
    auto half = compare(got, want, 0, kRate, 0, kTolerance, 0.5);
    EXPECT_EQ(half.beyond, 0u) << half.largest;
    auto muted = compare(got, want, kRate, kRate * 3 / 2, 0, 0, 0.0);
    EXPECT_EQ(muted.beyond, 0u) << muted.largest;
    auto full = compare(got, want, kRate * 3 / 2, 2 * kRate, 0, kTolerance);
    EXPECT_EQ(full.beyond, 0u) << full.largest;
}

// Sound is heard at rates up to twice the normal one; beyond, the pictures go on by the host clock
// from where the sound was, and back at rate 1 the sound takes up at the pictures' time.
TEST_F(SoundTest, AfterAnotherRateTheSoundTakesUpWhereThePicturesAre)
{
    auto out = recordingOutput();
    auto item = clipPlaying(*out, 1.0);
    item->setRate(4);
    play(*out, 0.5);  // two seconds of the item, no sound
    EXPECT_NEAR(item->currentTime().seconds(), 3.0, 1e-3);
    EXPECT_EQ(out->recordedFrames(), size_t(kRate));
    item->setRate(1);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return out->queuedFrames() >= size_t(0.3 * kRate); }, 30));
    play(*out, 1.0);
    EXPECT_NEAR(item->currentTime().seconds(), 4.0, 1e-3);
    auto got = out->recorded();
    ASSERT_EQ(got.size(), size_t(2 * kRate * 2));
    auto want = readSamples(mediaFile("Reference/Clip A.s16le"));
    // The second second heard is the item's fourth.
    auto d = compare(got, want, kRate, 2 * kRate, -2 * long(kRate), kTolerance);
    EXPECT_EQ(d.beyond, 0u) << d.largest;
}

// The output's crystal runs 0.5 % fast against the host clock: over a minute the sound gets 0.3 s
// ahead of the host, and the pictures must go with the sound.
TEST_F(SoundTest, PicturesFollowTheSoundForAMinuteOnADeviceThatRunsFast)
{
    constexpr double kSpeed = 1.005, kStep = 0.04, kPicture = 0.04;
    auto out = AudioOutput::installNullForTesting({kRate, 2}, kSpeed, true);
    auto item = readyItem("Audio/Two Languages.mp4");
    auto video = addedOutput(*item);
    item->setRate(1);
    double shown = 0, worst = 0;
    size_t pictures = 0;
    const int steps = 1460;  // 58.4 s of host time
    for (int i = 0; i < steps; ++i) {
        keepAhead(*out);
        fnd::RunLoop::main().runUntil([&] { return item->isPlaybackBufferFull(); }, 5);
        clock->advance(kStep);
        Time now = video->itemTimeForHostTime(fnd::Clock::hostTime());
        fnd::RunLoop::main().runUntil([&] { return video->hasNewPixelBufferForItemTime(now); }, 2);
        Time at;
        if (video->copyPixelBufferForItemTime(now, &at)) {
            shown = at.seconds();
            ++pictures;
        }
        out->pump();
        double heard = double(out->recordedFrames()) / kRate;
        worst = std::max(worst, std::abs(shown - heard));
        ASSERT_LE(std::abs(shown - heard), kPicture) << "at host second " << (i + 1) * kStep;
    }
    double host = steps * kStep, heard = double(out->recordedFrames()) / kRate;
    EXPECT_NEAR(heard, host * kSpeed, 0.01);
    EXPECT_GT(shown, host + 0.2) << "the pictures went with the host clock";
    EXPECT_GT(pictures, size_t(host * 25 * 0.95));
    RecordProperty("worstSeconds", std::to_string(worst));
}

// The frequency of a tone, from the crossings of zero of its first channel (interleaved stereo).
double toneFrequency(const std::vector<int16_t>& samples, size_t from, size_t to)
{
    size_t crossings = 0;
    size_t first = 0, last = 0;
    for (size_t k = from + 1; k < to && 2 * k < samples.size(); ++k)
        if ((samples[2 * (k - 1)] < 0) != (samples[2 * k] < 0)) {
            if (!crossings) first = k;
            last = k;
            ++crossings;
        }
    return crossings < 3 ? 0 : double(crossings - 1) / 2 / (double(last - first) / kRate);
}

// The largest step from one sample to the next (a click stands out of a smooth tone).
int largestStep(const std::vector<int16_t>& samples, size_t from, size_t to)
{
    int largest = 0;
    for (size_t k = from + 1; k < to && 2 * k < samples.size(); ++k)
        largest = std::max(largest, std::abs(int(samples[2 * k]) - int(samples[2 * (k - 1)])));
    return largest;
}

// Other rates are heard too: the output takes the sound at the device's own pace, the item's clock
// goes at the rate, and a 440 Hz tone stays at 440 Hz (its pitch kept) unless the tape-like way
// is asked for, where it goes up or down with the speed. From a tenth (atempo chained) to twice.
TEST_F(SoundTest, AtOtherRatesTheSoundIsHeardFasterOrSlowerWithItsPitchKept)
{
    const std::string tone = toneFile("Tempo Tone.m4a", 12);
    ASSERT_FALSE(tone.empty());
    struct Case {
        double rate;
        const char* algorithm;
        double frequency;
    };
    for (auto& c : std::vector<Case>{{1.5, kAudioTimePitchAlgorithmSpectral, 440},
                                     {2.0, kAudioTimePitchAlgorithmTimeDomain, 440},
                                     {0.5, kAudioTimePitchAlgorithmSpectral, 440},
                                     {0.1, kAudioTimePitchAlgorithmSpectral, 440},
                                     {1.5, kAudioTimePitchAlgorithmVarispeed, 660}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + c.algorithm);
        auto out = recordingOutput();
        auto item = PlayerItem::withURL(tone);
        ASSERT_TRUE(loaded(item));
        item->setAudioTimePitchAlgorithm(c.algorithm);
        item->setRate(c.rate);
        play(*out, 3.0);
        item->setRate(0);
        EXPECT_NEAR(item->currentTime().seconds(), 3.0 * c.rate, 1e-3);
        const auto got = out->recorded();
        ASSERT_EQ(got.size(), size_t(3 * kRate * 2));
        const size_t first = firstSoundingFrame(got);
        ASSERT_LT(first, size_t(kRate / 10));
        const Silences silences = silentBreaks(got, first);
        EXPECT_EQ(silences.count, 0) << "the first at frame " << silences.firstAt << ", the sound starting at " << first;
        EXPECT_NEAR(toneFrequency(got, first + kRate / 5, 3 * kRate), c.frequency, c.frequency * 0.01);
    }
}

// A change of rate while the sound plays is heard at once, without a click: the old sound fades
// out where the listener is and the new one fades in.
TEST_F(SoundTest, AChangeOfRateWhilePlayingIsHeardAtOnceWithoutAClick)
{
    const std::string tone = toneFile("Tempo Tone.m4a", 12);
    ASSERT_FALSE(tone.empty());
    auto out = recordingOutput();
    auto item = PlayerItem::withURL(tone);
    ASSERT_TRUE(loaded(item));
    item->setRate(1);
    play(*out, 1.0);
    item->setRate(1.5);
    play(*out, 1.0);
    item->setRate(0.5);
    play(*out, 1.0);
    item->setRate(0);
    EXPECT_NEAR(item->currentTime().seconds(), 1.0 + 1.5 + 0.5, 1e-3);
    const auto got = out->recorded();
    ASSERT_EQ(got.size(), size_t(3 * kRate * 2));
    const size_t first = firstSoundingFrame(got);
    // A 440 Hz tone at the encoder's eighth of full scale moves by at most 2 pi 440 / 48000 of
    // 4096 (236) from one sample to the next; a cut or a start from nothing jumps by thousands.
    const int smooth = largestStep(got, first + 1024, kRate - 2048);
    EXPECT_LT(smooth, 300);
    EXPECT_LT(largestStep(got, kRate - 2048, 3 * kRate), smooth + 150);
    EXPECT_NEAR(toneFrequency(got, kRate + kRate / 10, 2 * kRate), 440, 4.4);
    EXPECT_NEAR(toneFrequency(got, 2 * kRate + kRate / 10, 3 * kRate), 440, 4.4);
}

// The output finding less sound than is due while the item plays is an underrun, counted once
// however long it lasts: here the device takes two seconds at once while the engine has decoded
// about one ahead, as when the engine's thread is held for a second. The sound's end is none.
TEST_F(SoundTest, SoundRunningShortWhilePlayingIsCountedOnceAsAnUnderrunAndItsEndIsNot)
{
    auto out = recordingOutput();
    auto item = clipPlaying(*out, 1.0);
    EXPECT_EQ(item->soundUnderruns(), 0u);
    keepAhead(*out);
    ASSERT_LT(out->queuedFrames(), size_t(1.5 * kRate));  // the engine decodes about a second ahead
    clock->advance(2.0);
    out->pump();
    EXPECT_EQ(item->soundUnderruns(), 1u);
    // The sound takes up again where the clock is, and plays on to its end (10 s) and past it.
    play(*out, 6.5);
    EXPECT_EQ(item->soundUnderruns(), 1u);
    auto pictures = addedOutput(*item);
    for (int past = 0; past < 10;) {
        const Time now = item->currentTime();
        const double left = 10.0 - now.seconds();
        // Near the end, with the pictures due taken, fewer are left than fill the queue: a full
        // buffer then means the input's end was read (and the sound's end told).
        EXPECT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                pictures->copyPixelBufferForItemTime(now);
                return out->queuedFrames() >= size_t(std::clamp(left - 0.05, 0.0, 0.3) * kRate) &&
                       (left > 0.2 || item->isPlaybackBufferFull());
            },
            30))
            << now.seconds();
        clock->advance(0.02);
        out->pump();
        if (left <= 1e-6) ++past;
    }
    EXPECT_NEAR(item->currentTime().seconds(), 10.0, 1e-3);
    EXPECT_EQ(out->queuedFrames(), 0u);
    EXPECT_EQ(item->soundUnderruns(), 1u);
    item->setRate(0);
}

namespace {

// A file whose streams come in blocks of `block` seconds, one stream's then the other's (`order`:
// the ffmpeg tool's -map options, the first written first in each block): fragments of an MP4
// read as a pipe, so that the tool takes them in the file's order, copied into Matroska as they
// come (a Matroska file is read in its own order). 25 pictures a second at 320x180 and a 440 Hz tone.
std::string blockInterleavedFile(const std::string& name, double seconds, double block, const std::string& order)
{
    const std::string fragmented = media_test::makeWithFfmpeg(
        name + ".mp4", "-f lavfi -i testsrc2=size=320x180:rate=25:duration=" + std::to_string(seconds) +
                           " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds) + " " +
                           order + " -c:v libx264 -preset ultrafast -g 25 -c:a aac -movflags +empty_moov -frag_duration " +
                           std::to_string(int64_t(block * 1e6)));
    if (fragmented.empty()) return {};
    const std::string path = media_test::madeMediaFolder() + "/" + name + ".mkv";
    const std::string command = "cat '" + fragmented + "' | ffmpeg -nostdin -v error -y -f mp4 -i pipe:0 -c copy -max_interleave_delta 1 '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// How far apart in time the two streams of `path` are read, as ffprobe lists the packets in file
// order: the largest lead of one stream's packets over the other's last one.
double readDistance(const std::string& path)
{
    FILE* pipe = ::popen(("ffprobe -v error -show_entries packet=stream_index,pts_time -of csv=p=0 '" + path + "'").c_str(), "r");
    if (!pipe) return -1;
    double last[2] = {0, 0}, distance = 0;  // both start at the item's start
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        int stream = -1;
        double time = 0;
        if (std::sscanf(line, "%d,%lf", &stream, &time) != 2 || stream < 0 || stream > 1) continue;
        last[stream] = std::max(last[stream], time);
        distance = std::max(distance, last[stream] - last[1 - stream]);
    }
    ::pclose(pipe);
    return distance;
}

}  // namespace

// Sound that lies seven seconds of pictures away from them in the file (either first) is heard from
// the start and across the next block without a break: the reading goes on through the other
// stream's packets, which wait in their queue within its bounds, undecoded. The blocks are a second
// longer than the span checked: what the first stream's decoder takes ahead (the sound's ring holds
// about a second) leaves the queue while the block is read, more of it the slower the reading.
TEST_F(SoundTest, SoundInterleavedFarFromItsPicturesPlaysWithoutUnderrunsWithinTheQueuesBounds)
{
    struct Case {
        const char* name;
        const char* order;
        bool picturesFirst;
    };
    for (auto& c : std::vector<Case>{{"pictures first", "-map 0:v -map 1:a", true}, {"sound first", "-map 1:a -map 0:v", false}}) {
        SCOPED_TRACE(c.name);
        const std::string file = blockInterleavedFile(std::string("far ") + (c.picturesFirst ? "pictures" : "sound"), 12, 7, c.order);
        ASSERT_FALSE(file.empty());
        ASSERT_GT(readDistance(file), 5.0) << "the streams are not read far apart";
        auto out = recordingOutput();
        auto item = PlayerItem::withURL(file);
        ASSERT_TRUE(loaded(item));
        auto pictures = addedOutput(*item);
        item->setRate(1);
        play(*out, 8.0);
        item->setRate(0);
        EXPECT_EQ(item->soundUnderruns(), 0u);
        EXPECT_NEAR(item->currentTime().seconds(), 8.0, 1e-3);
        // The tone all along (its first 30 ms may be the encoder's priming and the stamps' start).
        const auto got = out->recorded();
        ASSERT_EQ(got.size(), size_t(8 * kRate * 2));
        const size_t window = kRate / 50;
        for (size_t from = kRate * 3 / 100; from + window <= 8 * size_t(kRate); from += window) {
            int loudest = 0;
            for (size_t k = from * 2; k < (from + window) * 2; ++k) loudest = std::max(loudest, std::abs(int(got[k])));
            ASSERT_GT(loudest, 1000) << "silence at " << double(from) / kRate << " s";
        }
        const auto peaks = item->packetQueuePeaks();
        const double farSpan = c.picturesFirst ? peaks.videoSeconds : peaks.soundSeconds;
        EXPECT_GT(farSpan, 5.0) << "the other stream's packets did not wait for the sound";
        EXPECT_LE(peaks.videoSeconds, PlayerItem::kMaxVideoPacketSeconds + 0.05);
        EXPECT_LE(peaks.soundSeconds, PlayerItem::kMaxSoundPacketSeconds + 0.05);
        EXPECT_LE(peaks.videoBytes, PlayerItem::kMaxVideoPacketBytes);
        EXPECT_LE(peaks.soundBytes, PlayerItem::kMaxSoundPacketBytes);
        item->invalidate();
    }
}

// A playlist whose first segment has its sound start a second after its pictures (at a rate where a
// second of pictures is far more than a short look at the stream reads): the sound, undescribed by a
// first look at the segment's start, is still found and heard from its time on.
TEST_F(SoundTest, SoundStartingLateInAPlaylistsFirstSegmentIsHeard)
{
    const std::string playlist = media_test::makeWithFfmpeg(
        "late sound.m3u8",
        "-f lavfi -i testsrc2=size=640x360:rate=25:duration=3 -itsoffset 1 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
        "-c:v libx264 -preset ultrafast -g 25 -b:v 3M -c:a aac -f hls -hls_time 4 -hls_playlist_type vod");
    ASSERT_FALSE(playlist.empty());
    auto out = recordingOutput();
    auto item = PlayerItem::withURL(playlist);
    ASSERT_TRUE(loaded(item));
    ASSERT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
    const auto samples = playFor(*item, *out, 2.0);
    ASSERT_EQ(samples.size(), size_t(2 * kRate * 2));
    // The tone through the second half of the second second.
    const size_t window = kRate / 50;
    for (size_t from = kRate * 3 / 2; from + window <= 2 * size_t(kRate); from += window) {
        int loudest = 0;
        for (size_t k = from * 2; k < (from + window) * 2; ++k) loudest = std::max(loudest, std::abs(int(samples[k])));
        ASSERT_GT(loudest, 1000) << "silence at " << double(from) / kRate << " s";
    }
    item->invalidate();
}

// Sound twenty seconds of pictures away from them lies beyond what the pictures' queue may hold:
// the reading stops at the queue's bound (paused, the sound is not reached), and playing on, the
// queue empties as the pictures are shown and the sound is reached, the queue never past its bound.
TEST_F(SoundTest, ReadingStopsAtAPacketQueuesBoundAndGoesOnAsItEmpties)
{
    const std::string file = blockInterleavedFile("beyond the bound", 24, 20, "-map 0:v -map 1:a");
    ASSERT_FALSE(file.empty());
    ASSERT_GT(readDistance(file), PlayerItem::kMaxVideoPacketSeconds + 1);
    auto out = recordingOutput();
    auto item = PlayerItem::withURL(file);
    ASSERT_TRUE(loaded(item));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil(
        [&] { return item->packetQueuePeaks().videoSeconds >= PlayerItem::kMaxVideoPacketSeconds - 0.05; }, 30))
        << "the pictures' packets reached " << item->packetQueuePeaks().videoSeconds << " s";
    // The reading has stopped at the bound: nothing of the sound came, however long it waits.
    ASSERT_FALSE(fnd::RunLoop::main().runUntil([&] { return item->packetQueuePeaks().soundBytes > 0; }, 0.5));
    EXPECT_LE(item->packetQueuePeaks().videoSeconds, PlayerItem::kMaxVideoPacketSeconds + 0.05);
    EXPECT_EQ(item->audioFramesDecoded(), 0);
    // Played picture by picture, each taken when it is due (the clock waits for it), half-way
    // between two pictures' times.
    auto pictures = addedOutput(*item);
    item->setRate(1);
    clock->advance(0.02);
    for (int step = 0; step < 500 && item->audioFramesDecoded() == 0; ++step) {
        clock->advance(0.04);
        out->pump();
        // The pictures due are taken, and the engine fills the queue again.
        const Time now = item->currentTime();
        EXPECT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                pictures->copyPixelBufferForItemTime(now);
                return item->isPlaybackBufferFull() || item->audioFramesDecoded() > 0;
            },
            10))
            << "the pictures stopped at " << now.seconds();
    }
    item->setRate(0);
    EXPECT_GT(item->audioFramesDecoded(), 0) << "the sound was never reached";
    EXPECT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
    // Reached once the pictures' queue had room for the rest of the first block (about 8 s in).
    EXPECT_GT(item->currentTime().seconds(), 6.0);
    EXPECT_LT(item->currentTime().seconds(), 14.0);
    EXPECT_LE(item->packetQueuePeaks().videoSeconds, PlayerItem::kMaxVideoPacketSeconds + 0.05);
    item->invalidate();
}

// An item without sound takes a new rate and a new offset like any other: its pictures go on by
// the host clock at the rate.
TEST_F(SoundTest, AnItemWithoutSoundTakesANewRateAndOffset)
{
    auto out = recordingOutput();
    auto item = readyItem("Seeking/Long.mp4");
    auto video = addedOutput(*item);
    item->setRate(1.5);
    item->setAudioOffset(0.3);
    for (int i = 0; i < 50; ++i) clock->advance(0.02);
    EXPECT_NEAR(item->currentTime().seconds(), 1.5, 1e-3);
    // The picture showing then is the one of 1.4 s (five a second).
    const Time now = video->itemTimeForHostTime(fnd::Clock::hostTime());
    double shown = -1;
    ASSERT_TRUE(fnd::RunLoop::main().runUntil(
        [&] {
            Time at;
            if (video->copyPixelBufferForItemTime(now, &at)) shown = at.seconds();
            return shown > 1.4 - 1e-6;
        },
        10))
        << shown;
    EXPECT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
    EXPECT_EQ(out->recordedFrames(), 0u);
}

TEST_F(SoundTest, ChoosingTheOtherLanguageSwitchesTheSoundWhereTheListenerIs)
{
    auto out = recordingOutput();
    auto item = readyItem("Audio/Two Languages.mp4");
    auto group = item->mediaSelectionGroupForMediaCharacteristic(kMediaCharacteristicAudible);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->options.size(), 2u);
    EXPECT_EQ(group->options[0].languageCode, "eng");
    EXPECT_EQ(group->options[1].languageCode, "ger");
    auto enabledAudio = [&] {
        std::vector<int> ids;
        for (auto& t : item->tracks())
            if (t.assetTrack.mediaType == kMediaTypeAudio && t.enabled) ids.push_back(t.assetTrack.trackID);
        return ids;
    };
    EXPECT_EQ(enabledAudio(), std::vector<int>{group->options[0].trackID});

    int trackNotices = 0;
    item->addObserver("tracks", [&](fnd::Object*, const fnd::Change&) { ++trackNotices; });
    auto video = addedOutput(*item);
    item->setRate(1);
    play(*out, 3.0);
    int64_t convertedBefore = item->picturesConverted();
    // Opening's own "tracks" notice is posted to the main queue with the status, and may still wait
    // there when the status is seen: let it through first, then count only what the choice sends.
    bool drained = false;
    fnd::RunLoop::main().perform([&] { drained = true; });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return drained; }, 5));
    trackNotices = 0;
    item->selectMediaOption(group->options[1], *group);
    EXPECT_EQ(item->selectedMediaOptionInMediaSelectionGroup(*group), group->options[1]);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil(
        [&] { return enabledAudio() == std::vector<int>{group->options[1].trackID} && trackNotices == 1; }, 5));
    play(*out, 3.0);
    EXPECT_NEAR(item->currentTime().seconds(), 6.0, 1e-3);
    // No seek: the pictures went on from where they were (three seconds' worth more, no repeats).
    EXPECT_NEAR(double(item->picturesConverted() - convertedBefore), 75.0, 10.0);

    auto got = out->recorded();
    ASSERT_EQ(got.size(), size_t(6 * kRate * 2));
    auto eng = readSamples(mediaFile("Reference/Two Languages.eng.s16le"));
    auto ger = readSamples(mediaFile("Reference/Two Languages.ger.s16le"));
    auto first = compare(got, eng, 0, 3 * kRate, 0, kTolerance);
    EXPECT_EQ(first.beyond, 0u) << first.largest;
    auto second = compare(got, ger, 3 * kRate, 6 * kRate, 0, kTolerance);
    EXPECT_EQ(second.beyond, 0u) << second.largest;
}

// A real device on SDL's audio subsystem: the disk driver plays into a file at the device's
// pace (real time), through the same callback a sound card uses.
TEST(SoundDeviceTest, TheDeviceGetsTheSoundThroughSdlAndTheClockFollowsIt)
{
    const std::string file = std::string(std::getenv("TMPDIR")) + "/sound-device.raw";
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    gAudioThreadAllocations = 0;
    auto out = AudioOutput::installDeviceForTesting("disk");
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->isNull());
    ASSERT_EQ(out->format(), (AudioFormat{kRate, 2}));
    EXPECT_GT(out->latency(), 0.0);
    // The built-in route is the device.
    auto outputs = AudioSession::shared()->currentRoute().outputs;
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].portName, out->deviceName());
    EXPECT_EQ(outputs[0].portType, kAudioSessionPortBuiltInSpeaker);
    auto item = PlayerItem::withURL(mediaFile("Movies/Clip A.mp4"));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() == PlayerItemStatus::ReadyToPlay; }, 20));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return out->queuedFrames() >= size_t(0.5 * kRate); }, 10));
    item->setRate(1);
    fnd::RunLoop::main().runUntil([] { return false; }, 1.2);
    item->setRate(0);
    double clock = item->currentTime().seconds();
    item.reset();
    out.reset();
    AudioOutput::resetForTesting();  // closes the device: the file is complete

    auto got = readSamples(file);
    auto want = readSamples(mediaFile("Reference/Clip A.s16le"));
    // The file holds silence until the item played, then the sound from its start.
    const size_t start = firstSoundingFrame(got);
    const size_t wantStart = firstSoundingFrame(want);
    long shift = long(start) - long(wantStart);
    ASSERT_GT(got.size() / 2, size_t(start + kRate / 2));
    auto d = compare(got, want, start, start + kRate / 2, shift, kTolerance);
    EXPECT_EQ(d.beyond, 0u) << d.largest;
    // The clock is what the device played, less its latency: never ahead of the file.
    double played = double(got.size() / 2 - start + wantStart) / kRate;
    EXPECT_LE(clock, played + 0.01);
    EXPECT_GT(clock, 0.5);
    // The device's callback took every buffer without allocating.
    EXPECT_EQ(gAudioThreadAllocations.load(), 0);
    std::remove(file.c_str());
}

// The device is released while nothing plays: SDL's disk driver, made not to block (it waits 1 ms
// for each 21 ms buffer), writes nothing while the item is paused, is closed after the pause, opens
// again on play and goes on with the sound from where it stopped; the clock never runs ahead of the
// wall clock although the device takes what it is given twenty times too fast.
TEST(SoundDeviceTest, APausedItemReleasesTheDeviceAndTheClockKeepsToTheWallClock)
{
    const std::string file = std::string(std::getenv("TMPDIR")) + "/sound-release.raw";
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    auto out = AudioOutput::installDeviceForTesting("disk");
    unsetenv("SDL_DISKAUDIODELAY");
    ASSERT_TRUE(out);
    auto fileSize = [&] {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        return in ? int64_t(in.tellg()) : int64_t(-1);
    };
    // Nothing to play: no device.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !out->isDeviceOpen(); }, 10));
    auto item = PlayerItem::withURL(mediaFile("Movies/Clip A.mp4"));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return item->status() == PlayerItemStatus::ReadyToPlay; }, 20));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return out->queuedFrames() >= size_t(0.5 * kRate); }, 10));
    const double start = fnd::Clock::hostTime();
    item->setRate(1);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return out->isDeviceOpen(); }, 10));
    double worst = -1;
    fnd::RunLoop::main().runUntil(
        [&] {
            const double clock = item->currentTime().seconds();
            worst = std::max(worst, clock - (fnd::Clock::hostTime() - start));
            return fnd::Clock::hostTime() - start > 1.0;
        },
        10);
    EXPECT_LE(worst, 0.01) << "the clock ran ahead of the wall clock";

    item->setRate(0);
    const double paused = item->currentTime().seconds();
    EXPECT_GT(paused, 0.5);
    EXPECT_LE(paused, fnd::Clock::hostTime() - start + 0.01);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !out->isDeviceOpen(); }, 20)) << "the device was released";
    const int64_t written = fileSize();
    fnd::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(fileSize(), written) << "no samples are written while paused";

    // Play again: the device opens (the disk driver starts its file afresh) and the sound goes on
    // from where it was paused, without a gap.
    item->setRate(1);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return out->isDeviceOpen() && fileSize() >= 4 * kRate / 5; }, 10));
    EXPECT_GE(item->currentTime().seconds(), paused - 1e-6);
    item->setRate(0);
    item.reset();
    // No stream left: released at once.
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return !out->isDeviceOpen(); }, 5));
    out.reset();
    AudioOutput::resetForTesting();

    auto got = readSamples(file);
    auto want = readSamples(mediaFile("Reference/Clip A.s16le"));
    // The device starts with a buffer of silence (SDL plays one while it opens paused).
    const size_t first = firstSoundingFrame(got);
    EXPECT_LE(first, size_t(kRate / 20));
    ASSERT_GE(got.size() / 2, first + size_t(kRate / 10));
    const long at = std::lround(paused * kRate);
    long bestShift = 0;
    Difference best{INT32_MAX, SIZE_MAX};
    for (long s = std::max(0L, at - kRate / 10); s <= at + kRate / 10; ++s) {
        auto d = compare(got, want, first, first + size_t(kRate / 20), long(first) - s, kTolerance);
        if (d.beyond < best.beyond) {
            best = d;
            bestShift = s;
        }
    }
    EXPECT_EQ(best.beyond, 0u) << "the sound goes on from frame " << bestShift << " (paused at " << at << ")";
    std::remove(file.c_str());
}

}  // namespace

namespace {

TEST(SoundDeviceTest, ADeviceNamedAsHeadphonesIsAHeadphonesRoute)
{
    struct Case {
        const char* name;
        const char* port;
    };
    for (auto& c : std::vector<Case>{{"Built-in Audio Analog Stereo", kAudioSessionPortBuiltInSpeaker},
                                     {"USB Headset Mono", kAudioSessionPortHeadphones},
                                     {"Headphones (Bluetooth)", kAudioSessionPortHeadphones},
                                     {"disk", kAudioSessionPortBuiltInSpeaker}})
        EXPECT_EQ(AudioSession::portTypeForDeviceName(c.name), c.port) << c.name;
    // The picked built-in route follows the device, with a route change.
    auto session = AudioSession::shared();
    // Route changes are posted on the session's own queue.
    std::atomic<int> changes{0};
    auto token = fnd::NotificationCenter::defaultCenter().observe(kAudioSessionRouteChangeNotification, nullptr,
                                                                  [&](const fnd::Notification&) { ++changes; });
    session->setDefaultOutput("USB Headset Mono");
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return changes == 1; }, 5));
    auto outputs = session->currentRoute().outputs;
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].portName, "USB Headset Mono");
    EXPECT_EQ(outputs[0].portType, kAudioSessionPortHeadphones);
    fnd::NotificationCenter::defaultCenter().remove(token);
}

}  // namespace
