#include "Platform/Media/PlayerItem.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/Demuxer.h"
#include "Platform/Media/MediaErrorWords.h"
#include "Platform/Media/MediaThreads.h"
#include "Platform/Media/PictureDecoder.h"
#include "Platform/Media/PlayerEngine.h"
#include "Platform/Media/SoundDecoder.h"
#include "Platform/Media/SubtitleDecoders.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace av {

namespace detail {

void Engine::run()
{
    fnd::ErrorPtr openError;
    // The item's invalidation cancels the open and every later read.
    std::unique_ptr<Input> input;
    std::unique_ptr<StreamDecoders> decoders;
    if (probe) {
        input = std::move(probe->input);
        decoders = std::move(probe->decoders);
        probe.reset();
    }
    if (input) {
        input->rebind(cancel, timeout);
    } else {
        decoders.reset();
        input = Input::open(url, timeout, cancel, openError);
    }
    if (!input) {
        if (cancel->load()) return;
        fail(openError);
        return;
    }
    AVFormatContext* ctx = input->ctx();
    AssetInfo described = input->describe();
    if (!decoders) decoders = openStreamDecoders(ctx);
    int video = decoders->video;
    const int audio = decoders->audio;
    AVCodecContext* adec = std::exchange(decoders->audioDecoder, nullptr);
    Demuxer demuxer(*input);
    auto seconds = [&demuxer](int64_t pts, AVRational tb) { return demuxer.seconds(pts, tb); };
    SoundDecoder sound(*this, ctx, audio, adec, seconds);
    PictureDecoder pictureDecoder(*this, ctx, video, std::move(decoders->videoDecoder), seconds);
    SubtitleDecoders subtitles(*this, ctx, std::move(decoders->subtitleDecoders), seconds);
    decoders.reset();
    auto cleanup = [&] {
        std::lock_guard lock(mutex);
        videoPackets.clear();
        soundPackets.clear();
        subtitlePackets.clear();
    };
    if (video < 0 && audio < 0) {
        cleanup();
        fail(mediaError(kMediaErrorNoPlayableStreams, "The media has no stream that can be played."));
        return;
    }
    {
        std::lock_guard lock(mutex);
        info = described;
        renditions = input->subtitleRenditions();
        originSeconds = double(input->origin()) / AV_TIME_BASE;
        if (!renditions.empty() && !stop) {
            auto self = shared_from_this();
            std::shared_ptr<Input> fetcher = input->companion(cancel, timeout);
            if (fetcher) subtitleThread = std::thread([self, fetcher] {
                try {
                    self->loadRenditions(*fetcher);
                } catch (const std::exception&) {
                    // The subtitles stay as far as they came; the item plays on.
                }
            });
        }
        isHls = std::string(ctx->iformat->name) == "hls";
        selectedAudio = audio;
        decodedAudio = audio;
        hasVideo = video >= 0;
        status = PlayerItemStatus::ReadyToPlay;
        baseHost = fnd::Clock::hostTime();
        if (sink) sink->reposition(baseItem, baseHost);
    }
    onMain([weak = item] {
        auto it = weak.lock();
        if (!it) return;
        it->didChangeValueForKey("status", int(PlayerItemStatus::Unknown), int(PlayerItemStatus::ReadyToPlay));
        // What opening told becomes visible with the status.
        it->didChangeValueForKey("presentationSize", gfx::Size{}, it->presentationSize());
        it->didChangeValueForKey("tracks", std::vector<PlayerItemTrack>{}, it->tracks());
    });

    // The sound is decoded on a thread of its own from its packet queue, so that a slow picture
    // never holds it up; it ends with this run. With pictures, the thread starts once its packets
    // would no longer be held (the first picture is out, the held packets reached their bound or
    // the input ended): starting a thread takes a while on a busy machine, and the first picture
    // waited for it.
    const bool withSound = audio >= 0;
    std::thread soundThread;
    {
        std::lock_guard lock(mutex);
        soundStop = false;
        soundDrained = !withSound;
    }
    auto startSound = [&] {
        soundThread = std::thread([this, &sound, video] {
            try {
                runSound(sound, video >= 0);
            } catch (const std::exception& e) {
                fail(mediaError(kMediaErrorDecodeFailed, "The media could not be played (" +
                                                             av::plainWordsLoggingFailure(e, "The sound thread stopped") + ")."));
            }
        });
    };
    // Whether the sound's thread would hold its packets (as runSound() does); under the lock.
    auto soundHeldLocked = [&] {
        return video >= 0 && lastVideoTime < 0 && !inputEnded && soundPackets.size() < kMaxHeldAudioPackets;
    };
    // Ended before the input closes (and, whatever ends the run, before the decoder goes).
    struct SoundThreadEnd {
        Engine& e;
        std::thread& thread;
        void end()
        {
            if (!thread.joinable()) return;
            {
                std::lock_guard lock(e.mutex);
                e.soundStop = true;
            }
            e.cv.notify_all();
            thread.join();
        }
        ~SoundThreadEnd() { end(); }
    } soundThreadEnd{*this, soundThread};

    AVPacket* pkt = av_packet_alloc();
    fnd::ErrorPtr failure;
    const bool durationStated = input->durationStated();
    bool videoFlushed = false, videoDone = video < 0 || !pictureDecoder.isOpen();

    while (true) {
        std::unique_lock lock(mutex);
        if (stop) break;
        if (withSound && !soundThread.joinable() && !soundHeldLocked()) {
            lock.unlock();
            startSound();
            continue;
        }
        if (pendingSeek) {
            SeekRequest rq = std::move(*pendingSeek);
            pendingSeek.reset();
            auto old = std::move(activeCompletion);
            activeCompletion = nullptr;
            finishSeek(std::move(old), false);
            bool toFrame = std::isinf(rq.tolBefore);
            pictures.clear();
            flushOutputsLocked();
            if (sink) sink->reset();
            eof = false;
            endPosted = false;
            endTime = -1;
            audioEnd = -1;
            lastVideoTime = -1;
            lastHandedOut = -1;
            firstGivenUp = false;
            firstDrawn = false;
            previousPicture = -1;
            // Nothing read before the seek is decoded after it; the sound's thread starts its
            // decoder afresh at the new count.
            videoPackets.clear();
            soundPackets.clear();
            subtitlePackets.clear();
            ++serial;
            inputEnded = false;
            soundPacketsEnd = -1;
            soundDrained = !withSound;
            videoFlushed = false;
            videoDone = video < 0 || !pictureDecoder.isOpen();
            // The clock reads the target from here on: while the file seeks unlocked, a reader
            // (the current time, a step) must not see the old position with the pictures gone.
            resolveTarget = std::max(0.0, rq.target);
            resolveDropBefore = toFrame ? -INFINITY : resolveTarget - rq.tolBefore;
            resolveExact = rq.exact && !toFrame;
            resolveToFrame = toFrame || rq.landOnPicture;
            resolving = true;
            noteKeepUpLocked();
            lock.unlock();
            cv.notify_all();
            fnd::ErrorPtr seekFailure;
            const bool sought = demuxer.seek(rq.target, toFrame, seekFailure);
            pictureDecoder.flush();
            lock.lock();
            if (!sought) {
                failure = seekFailure;
                break;
            }
            activeCompletion = std::move(rq.completion);
            if (video < 0) {
                // Without pictures the clock moves to the target at once.
                resolving = false;
                baseItem = resolveTarget;
                baseHost = fnd::Clock::hostTime();
                if (sink) sink->reposition(baseItem, baseHost);
                finishSeek(std::move(activeCompletion), true);
                activeCompletion = nullptr;
            }
            continue;
        }
        double now = tickLocked();
        noteKeepUpLocked();
        pictures.dropDue(now);
        updateCuesLocked(now);
        if (eof) {
            double end = std::max(lastVideoTime + (lastVideoTime >= 0 ? frameDuration : 0), audioEnd);
            if (endTime < 0) {
                endTime = std::max(0.0, end);
                if (info.duration.isNumeric()) endTime = std::min(endTime, info.duration.seconds());
            }
            if (resolving) {
                resolving = false;
                baseItem = std::min(resolveTarget, endTime);
                baseHost = fnd::Clock::hostTime();
                if (sink) sink->reposition(baseItem, baseHost);
                finishSeek(std::move(activeCompletion), true);
                activeCompletion = nullptr;
            }
            if (!endPosted && rate > 0 && nowLocked() >= endTime - 1e-6) {
                endPosted = true;
                onMain([weak = item] {
                    if (auto it = weak.lock())
                        fnd::NotificationCenter::defaultCenter().post(kPlayerItemDidPlayToEndTimeNotification, it);
                });
            }
            cv.wait_for(lock, std::chrono::duration<double>(kPollInterval));
            continue;
        }
        // The subtitles read are decoded at once (their cues are kept ahead of their time).
        if (AVPacket* next = subtitlePackets.pop()) {
            lock.unlock();
            subtitles.take(next);
            av_packet_free(&next);
            continue;
        }
        // A sound running short is read for before any picture is decoded: pictures slower to
        // decode than they play (dropped late then) must not hold up the reading of the sound.
        // Not before the first picture: the sound's thread holds its packets until then, and
        // reading half a second of sound first only keeps the picture waiting.
        const bool soundFirst = lastVideoTime >= 0 && !inputEnded && !packetQueueFullLocked() &&
                                soundShortLocked(now, kAudioMinLead);
        // The pictures, while their queue has room: what the decoder has, then the next packet.
        if (!videoDone && !pictures.full() && !soundFirst) {
            const int st = pictureDecoder.drain(lock);
            if (st == AVERROR_EOF) {
                videoDone = true;
                continue;
            }
            if (st == AVERROR(ENOMEM)) {
                failure = mediaError(kMediaErrorDecodeFailed, "The video could not be decoded (" + avErrorText(st) + ").");
                break;
            }
            if (stop || pendingSeek) continue;
            if (!pictures.full()) {
                if (AVPacket* next = videoPackets.pop()) {
                    lock.unlock();
                    const int sent = pictureDecoder.send(next);
                    av_packet_free(&next);
                    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                        lock.lock();
                        failure = mediaError(kMediaErrorDecodeFailed, "The video could not be decoded (" + avErrorText(sent) + ").");
                        break;
                    }
                    continue;
                }
                if (inputEnded && !videoFlushed) {
                    videoFlushed = true;
                    lock.unlock();
                    pictureDecoder.send(nullptr);
                    continue;
                }
                if (inputEnded) videoDone = true;  // a decoder that gives no end after its flush
            }
        }
        if (inputEnded) {
            // Every queue drained and every decoder emptied: the sound has all there is (its
            // running out is its end), and the end of the item is known.
            if (videoDone && soundDrained && videoPackets.empty() && subtitlePackets.empty()) {
                eof = true;
                noteKeepUpLocked();
                continue;
            }
            cv.wait_for(lock, std::chrono::duration<double>(kPollInterval));
            continue;
        }
        if (!wantsPacketsLocked(!videoDone, now)) {
            cv.wait_for(lock, std::chrono::duration<double>(kPollInterval));
            continue;
        }
        // While the read waits on the input, the clock waits at the next picture (the outputs and
        // the sound's thread note the hold; this thread cannot).
        awaitingInput = true;
        readSince = steadySeconds();
        lock.unlock();

        const Demuxer::Read read = demuxer.read(pkt, failure);
        lock.lock();
        awaitingInput = false;
        if (read == Demuxer::Read::Failed) break;
        if (read == Demuxer::Read::End) {
            // Ending before the duration means the input stopped early only where the container
            // states its duration: an estimate (from a transport stream's rate or time stamps)
            // may reach past every stream that is played. A playlist's durations are only what
            // its writer said of each segment (a converting server says what it means to make);
            // a segment that did not come whole has failed the item already, so the playlist's
            // end is the media's real end.
            double reached = std::max({lastVideoTime + frameDuration, audioEnd, demuxer.readEnd()});
            if (durationStated && !isHls && info.duration.isNumeric() && reached + 1.0 < info.duration.seconds()) {
                failure = mediaError(kMediaErrorTruncated, "The media ends before its stated duration.");
                break;
            }
            inputEnded = true;
            lock.unlock();
            cv.notify_all();
            continue;
        }
        // Into its stream's queue, stamped with its item time (in decoding order where known).
        const int index = pkt->stream_index;
        PacketQueue* queue = nullptr;
        if (index == video) queue = pictureDecoder.isOpen() ? &videoPackets : nullptr;
        else if (withSound && sound.isAudio(index)) queue = &soundPackets;
        else if (subtitles.decodes(index)) queue = &subtitlePackets;
        if (!queue) {
            lock.unlock();
            av_packet_unref(pkt);
            continue;
        }
        const int64_t at = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        const double t = at != AV_NOPTS_VALUE ? seconds(at, ctx->streams[index]->time_base) : demuxer.readEnd();
        if (index == decodedAudio && pkt->pts != AV_NOPTS_VALUE) {
            const AVRational tb = ctx->streams[index]->time_base;
            soundPacketsEnd = std::max(soundPacketsEnd, seconds(pkt->pts, tb) + (pkt->duration > 0 ? av_q2d(tb) * double(pkt->duration) : 0));
        }
        const bool kept = queue->push(pkt, t);
        notePacketLevelsLocked();
        lock.unlock();
        av_packet_unref(pkt);
        if (!kept) {
            lock.lock();
            failure = mediaError(kMediaErrorDecodeFailed, "The media could not be read (out of memory).");
            break;
        }
        if (queue == &soundPackets) cv.notify_all();
    }
    av_packet_free(&pkt);
    soundThreadEnd.end();
    cleanup();
    input.reset();
    if (failure && !cancel->load()) fail(failure);
}

// The sound's thread: decodes the sound's packets ahead of the listener by the lead, starts the
// sound again where the listener is for a new language, offset or rate, and flushes the decoder
// after each seek. Before the first picture is out (`video`), the packets wait (at most
// kMaxHeldAudioPackets of them), so that the pictures come first.
void Engine::runSound(SoundDecoder& sound, bool video)
{
    std::unique_lock lock(mutex);
    while (!soundStop && !stop) {
        if (sound.serial() != serial) {
            const uint64_t now = serial;
            lock.unlock();
            sound.flushForSeek(now);
            lock.lock();
            continue;
        }
        const double now = tickLocked();
        if (!resolving && ((selectedAudio != sound.stream() && sound.isAudio(selectedAudio)) || audioRestart || tempoRestart)) {
            // Another language, the offset or the rate changed: the sound starts again from the
            // recent packets, where the listener is; the pictures carry on untouched.
            const int audio = sound.stream();
            int next = sound.isAudio(selectedAudio) ? selectedAudio : audio;
            // A new rate alone keeps what the stream faded out for the join.
            const bool onlyRate = tempoRestart && !audioRestart && next == audio;
            audioRestart = false;
            tempoRestart = false;
            if (next < 0) continue;  // no sound to start again
            double host = fnd::Clock::hostTime();
            lock.unlock();
            bool changed = false;
            if (!sound.restartWith(next, changed)) {
                lock.lock();
                selectedAudio = audio;
                continue;
            }
            lock.lock();
            decodedAudio = next;
            audioEnd = -1;
            if (sink && !onlyRate) {
                sink->reset();
                sink->reposition(now, host);
            }
            bool enabled = !disabledTracks.count(next);
            double offset = audioOffset;
            lock.unlock();
            if (enabled) sound.replayFrom(now, offset);
            if (changed)
                onMain([weak = item] {
                    if (auto it = weak.lock()) it->didChangeValueForKey("tracks", std::vector<PlayerItemTrack>{}, it->tracks());
                });
            lock.lock();
            continue;
        }
        const bool held = video && lastVideoTime < 0 && !inputEnded && soundPackets.size() < kMaxHeldAudioPackets;
        const bool ahead = sound.stream() >= 0 && soundAheadLocked(now);
        if (!held && !ahead) {
            if (AVPacket* next = soundPackets.pop()) {
                lock.unlock();
                sound.take(next);
                av_packet_free(&next);
                lock.lock();
                cv.notify_all();  // room in the queue: the reading may go on
                continue;
            }
        }
        if (inputEnded && soundPackets.empty() && !soundDrained) {
            const uint64_t at = serial;
            lock.unlock();
            sound.drainAtEnd();
            lock.lock();
            if (at == serial) {
                if (sink) sink->finish();
                soundDrained = true;
                noteKeepUpLocked();
            }
            continue;
        }
        cv.wait_for(lock, std::chrono::duration<double>(kPollInterval));
    }
}
}  // namespace detail

// --- outputs ---------------------------------------------------------------------------

std::shared_ptr<detail::Engine> PlayerItemOutput::engine() const
{
    std::lock_guard lock(engineMutex_);
    return engine_.lock();
}

void PlayerItemOutput::setEngine(const std::shared_ptr<detail::Engine>& engine)
{
    std::lock_guard lock(engineMutex_);
    engine_ = engine;
}

Time VideoOutput::itemTimeForHostTime(double hostTime) const
{
    auto e = engine();
    if (!e) return Time::invalid();
    std::lock_guard lock(e->mutex);
    if (e->status != PlayerItemStatus::ReadyToPlay) return Time::invalid();
    return Time::withSeconds(e->clockLocked(hostTime), 90000);
}

bool VideoOutput::hasNewPixelBufferForItemTime(Time itemTime) const
{
    auto e = engine();
    if (!e || !itemTime.isNumeric()) return false;
    std::lock_guard lock(e->mutex);
    e->noteKeepUpLocked();
    return !e->pictures.empty() && e->pictures.front().time <= itemTime.seconds() + 1e-6;
}

PixelBufferPtr VideoOutput::copyPixelBufferForItemTime(Time itemTime, Time* displayTime)
{
    auto e = engine();
    if (!e || !itemTime.isNumeric()) return nullptr;
    PixelBufferPtr out;
    {
        std::lock_guard lock(e->mutex);
        // The wait for the first picture is noted before it is taken: the clock then waits at it,
        // not where it would have run meanwhile.
        e->updateHoldLocked(fnd::Clock::hostTime());
        double t = itemTime.seconds() + 1e-6;
        while (!e->pictures.empty() && e->pictures.front().time <= t) {
            out = e->pictures.front().buffer;
            if (displayTime) *displayTime = Time::withSeconds(e->pictures.front().time, 90000);
            e->lastHandedOut = e->pictures.front().time;
            e->pictures.popFront();
        }
        e->noteKeepUpLocked();
    }
    e->cv.notify_all();
    if (out && !countsWhenSeen_)
        if (auto item = e->item.lock()) item->meter_->pictureShown();
    return out;
}

void VideoOutput::countPictureShown(PlayerItem& item) { item.meter_->pictureShown(); }

void VideoOutput::pictureDrawn(PlayerItem& item)
{
    auto& e = *item.engine_;
    {
        std::lock_guard lock(e.mutex);
        if (e.firstDrawn || e.lastHandedOut < 0) return;
        e.firstDrawn = true;
        e.updateHoldLocked(fnd::Clock::hostTime());
    }
    e.cv.notify_all();
}

namespace detail {
bool Engine::screenAttachedLocked() const
{
    for (const auto& w : videoOutputs)
        if (auto o = w.lock(); o && o->countsWhenSeen_) return true;
    return false;
}
}  // namespace detail

void VideoOutput::pruneUnpulledImages()
{
    auto e = engine();
    if (!e) return;
    {
        std::lock_guard lock(e->mutex);
        if (e->status != PlayerItemStatus::ReadyToPlay || e->resolving) return;
        const double now = e->nowLocked() + 1e-6;
        if (!e->pictures.dropDue(now)) return;
    }
    e->cv.notify_all();
}

void VideoOutput::setDelegate(std::weak_ptr<VideoOutputDelegate> delegate, std::shared_ptr<fnd::DispatchQueue> queue)
{
    delegate_.set(std::move(delegate), std::move(queue));
}

void VideoOutput::requestNotificationOfMediaDataChangeWithAdvanceInterval(double interval)
{
    advanceInterval_ = interval;
    // Pictures already waiting are announced at once: a paused item with a full queue would
    // push no new picture to announce.
    if (auto e = engine()) {
        std::lock_guard lock(e->mutex);
        if (!e->pictures.empty()) {
            wantsNotice_ = false;
            notify([](VideoOutputDelegate& d, VideoOutput& out) { d.outputMediaDataWillChange(out); });
            return;
        }
    }
    wantsNotice_ = true;
}

void VideoOutput::notify(std::function<void(VideoOutputDelegate&, VideoOutput&)> call)
{
    auto self = std::static_pointer_cast<VideoOutput>(shared_from_this());
    delegate_.post([self, call = std::move(call)](VideoOutputDelegate& d) { call(d, *self); });
}

void LegibleOutput::setDelegate(std::weak_ptr<LegibleOutputPushDelegate> delegate, std::shared_ptr<fnd::DispatchQueue> queue)
{
    delegate_.set(std::move(delegate), std::move(queue));
}

void LegibleOutput::push(std::vector<gfx::AttributedString> strings, std::vector<std::string> samples, Time itemTime,
                         std::vector<SubtitlePicture> pictures)
{
    auto self = std::static_pointer_cast<LegibleOutput>(shared_from_this());
    delegate_.post([self, strings = std::move(strings), samples = std::move(samples), itemTime,
                    pictures = std::move(pictures)](LegibleOutputPushDelegate& d) {
        d.legibleOutputDidOutputAttributedStrings(*self, strings, samples, itemTime);
        d.legibleOutputDidOutputPictures(*self, pictures, itemTime);
    });
}

void LegibleOutput::flushed()
{
    auto self = std::static_pointer_cast<LegibleOutput>(shared_from_this());
    delegate_.post([self](LegibleOutputPushDelegate& d) { d.outputSequenceWasFlushed(*self); });
}

// --- the item ----------------------------------------------------------------------------

std::shared_ptr<PlayerItem> PlayerItem::withAsset(std::shared_ptr<Asset> asset, double timeout, const PlayerItemStart& start)
{
    std::shared_ptr<PlayerItem> item(new PlayerItem(std::move(asset), timeout));
    item->start(start);
    return item;
}

std::shared_ptr<PlayerItem> PlayerItem::withURL(const std::string& url, double timeout, const PlayerItemStart& start)
{
    return withAsset(std::make_shared<Asset>(url), timeout, start);
}

PlayerItem::PlayerItem(std::shared_ptr<Asset> asset, double timeout) : asset_(std::move(asset)), timeout_(timeout) {}

void PlayerItem::start(const PlayerItemStart& start)
{
    engine_ = std::make_shared<detail::Engine>();
    if (std::isfinite(start.audioOffset)) engine_->audioOffset = std::clamp(start.audioOffset, -kMaxAudioOffset, kMaxAudioOffset);
    engine_->forceDeinterlacing = start.forceDeinterlacing;
    engine_->item = std::static_pointer_cast<PlayerItem>(shared_from_this());
    engine_->url = asset_->url();
    engine_->timeout = timeout_;
    // The input the asset's load opened is read on, not opened again, with the decoders the load
    // opened after it reported.
    engine_->probe = asset_->takeProbe();
    engine_->output = AudioOutput::shared();
    engine_->sink = engine_->output->makeStream();
    auto engine = engine_;
    countStalls();
    auto run = [engine, meter = meter_] {
        // The input opened or taken over by the engine counts its bytes into the item's meter.
        detail::PlaybackMeterScope metered(meter);
        try {
            engine->run();
        } catch (const std::exception& e) {
            engine->fail(detail::mediaError(kMediaErrorDecodeFailed, "The media could not be played (" +
                             av::plainWordsLoggingFailure(e, "The player stopped") + ")."));
        }
    };
    // While the load's thread is still opening the decoders, the engine follows on that thread:
    // no other thread is woken, and this one goes on with its own work undisturbed.
    engine_->job = engine_->probe ? detail::startMediaJobAfter(engine_->probe->job.lock(), std::move(run))
                                  : detail::startMediaJob(std::move(run));
}

PlayerItem::~PlayerItem() { invalidate(); }

void PlayerItem::invalidate()
{
    if (!engine_) return;
    {
        std::lock_guard lock(engine_->mutex);
        engine_->stop = true;
    }
    engine_->cancel->store(true);
    engine_->cv.notify_all();
    if (engine_->job && !engine_->job->isRunningOnThisThread()) engine_->job->wait();
    // Started by the engine thread (which has ended, or is this one); it ends at the stop.
    if (engine_->subtitleThread.joinable()) {
        if (engine_->subtitleThread.get_id() == std::this_thread::get_id()) engine_->subtitleThread.detach();
        else engine_->subtitleThread.join();
    }
    // A seek the stopped engine will never finish still gets its one completion.
    cancelPendingSeeks();
}

PlayerItemStatus PlayerItem::status() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->status;
}

fnd::ErrorPtr PlayerItem::error() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->error;
}

Time PlayerItem::duration() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->status == PlayerItemStatus::ReadyToPlay ? engine_->info.duration : Time::invalid();
}

gfx::Size PlayerItem::presentationSize() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->info.presentationSize;
}

AffineTransform PlayerItem::preferredTransform() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->info.preferredTransform;
}

std::vector<PlayerItemTrack> PlayerItem::tracks() const
{
    std::lock_guard lock(engine_->mutex);
    std::vector<PlayerItemTrack> out;
    for (auto& t : engine_->info.tracks) {
        bool enabled = t.mediaType == kMediaTypeVideo || t.trackID == engine_->decodedAudio ||
                       t.trackID == engine_->selectedLegible;
        out.push_back({t, enabled && !engine_->disabledTracks.count(t.trackID)});
    }
    return out;
}

bool PlayerItem::isPlaybackLikelyToKeepUp() const
{
    std::lock_guard lock(engine_->mutex);
    engine_->noteKeepUpLocked();
    return engine_->keepUpShown;
}

bool PlayerItem::isWaitingForData() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->waitingForDataLocked(fnd::Clock::hostTime());
}

bool PlayerItem::isPlaybackBufferFull() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->pictures.full() || engine_->eof;
}

bool PlayerItem::isPlaybackBufferEmpty() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->pictures.empty() && !engine_->eof;
}

bool PlayerItem::canStepBackward() const
{
    std::lock_guard lock(engine_->mutex);
    return !engine_->isHls;
}

void PlayerItem::stepByCount(int64_t count)
{
    double target;
    std::function<void(bool)> interrupted;
    {
        std::lock_guard lock(engine_->mutex);
        if (count == 0 || engine_->status != PlayerItemStatus::ReadyToPlay || (count < 0 && engine_->isHls)) return;
        double from = engine_->pendingSeek ? engine_->pendingSeek->target : engine_->nowLocked();
        double end = engine_->info.duration.isNumeric() ? engine_->info.duration.seconds() : INFINITY;
        if (engine_->endTime >= 0) end = std::min(end, engine_->endTime);
        // Step from the start of the picture showing: the newest one due that an output took
        // or that waits to be taken.
        double showing = -1;
        if (engine_->lastHandedOut >= 0 && engine_->lastHandedOut <= from + 1e-6) showing = engine_->lastHandedOut;
        if (!engine_->pictures.empty() && engine_->pictures.front().time <= from + 1e-6)
            showing = std::max(showing, engine_->pictures.front().time);
        if (showing >= 0 && !engine_->pendingSeek) from = showing;
        // From picture to picture by their own times where they are known; beyond them by the
        // last picture's duration.
        const auto& times = engine_->pictureTimes;
        double at = from;
        int64_t left = count;
        auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-6; };
        // The known picture at or before `from` (the one showing).
        auto showingIt = times.upper_bound(from + 1e-6);
        showingIt = showingIt == times.begin() ? times.end() : std::prev(showingIt);
        if (count > 0) {
            // Forward by the links; the first step also from between two linked pictures.
            auto it = showingIt;
            while (left > 0 && it != times.end() && it->second >= 0) {
                auto next = times.find(it->second);
                if (next == times.end()) break;
                at = next->first;
                --left;
                it = next;
            }
        } else if (showingIt != times.end()) {
            // Back to the showing picture when `from` lies past it, then by the links.
            auto it = showingIt;
            if (!near(it->first, from) && (it->second < 0 || it->second > from - 1e-6)) {
                at = it->first;
                ++left;
            }
            while (left < 0 && it != times.begin()) {
                auto previous = std::prev(it);
                if (previous->second < 0 || !near(previous->second, it->first)) break;
                at = previous->first;
                ++left;
                it = previous;
            }
        }
        detail::SeekRequest rq;
        if (left > 0) {
            // The next picture is not decoded yet: the first one after where the steps reach.
            target = std::min(at + double(left - 1) * engine_->frameDuration + 1e-3, std::max(0.0, end - 1e-3));
            rq.landOnPicture = true;
        } else {
            target = std::clamp(at + double(left) * engine_->frameDuration, 0.0, std::max(0.0, end - engine_->frameDuration));
        }
        ++engine_->seekGeneration;
        rq.target = target;
        rq.exact = left >= 0;
        rq.tolBefore = rq.tolAfter = 0;
        if (engine_->pendingSeek) interrupted = std::move(engine_->pendingSeek->completion);
        engine_->pendingSeek = std::move(rq);
        engine_->pictures.clear();
        engine_->noteKeepUpLocked();
    }
    engine_->finishSeek(std::move(interrupted), false);
    engine_->cv.notify_all();
}

std::optional<MediaSelectionGroup> PlayerItem::mediaSelectionGroupForMediaCharacteristic(const std::string& characteristic) const
{
    std::lock_guard lock(engine_->mutex);
    for (auto& g : engine_->info.groups)
        if (g.characteristic == characteristic) return g;
    return std::nullopt;
}

std::optional<MediaSelectionOption> PlayerItem::selectedMediaOptionInMediaSelectionGroup(const MediaSelectionGroup& group) const
{
    std::lock_guard lock(engine_->mutex);
    int selected = group.characteristic == kMediaCharacteristicAudible ? engine_->selectedAudio : engine_->selectedLegible;
    for (auto& o : group.options)
        if (o.trackID == selected) return o;
    return std::nullopt;
}

void PlayerItem::selectMediaOption(std::optional<MediaSelectionOption> option, const MediaSelectionGroup& group)
{
    {
        std::lock_guard lock(engine_->mutex);
        if (group.characteristic == kMediaCharacteristicLegible) {
            engine_->selectedLegible = option ? option->trackID : -1;
            engine_->shownCues.clear();
            engine_->cuesShownOnce = false;
            // Cues are pushed again from the new selection.
            engine_->cuesShownOnce = true;
        } else if (group.characteristic == kMediaCharacteristicAudible && option) {
            // The engine switches to it where the listener is (tracks() then reports it); the
            // other language stops at once.
            if (engine_->selectedAudio != option->trackID && engine_->status == PlayerItemStatus::ReadyToPlay)
                engine_->silenceForRestartLocked();
            engine_->selectedAudio = option->trackID;
            // Choosing a sound plays it, even after its track was switched off.
            engine_->disabledTracks.erase(option->trackID);
        }
    }
    engine_->cv.notify_all();
}

void PlayerItem::setTrackEnabled(int trackID, bool enabled)
{
    {
        std::lock_guard lock(engine_->mutex);
        if (enabled) engine_->disabledTracks.erase(trackID);
        else engine_->disabledTracks.insert(trackID);
        // The sound switched off plays out what is queued, and then nothing: no underrun.
        if (!enabled && trackID == engine_->decodedAudio && engine_->sink) engine_->sink->finish();
    }
    engine_->cv.notify_all();
}

int64_t PlayerItem::audioFramesDecoded() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->audioFramesDecoded;
}

int64_t PlayerItem::picturesConverted() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->picturesConverted;
}

int64_t PlayerItem::picturesDroppedLate() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->picturesLate;
}

PlayerItem::PacketQueueLevels PlayerItem::packetQueuePeaks() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->packetLevels;
}

uint64_t PlayerItem::soundUnderruns() const { return engine_->sink ? engine_->sink->underruns() : 0; }

std::string PlayerItem::audioTimePitchAlgorithm() const
{
    std::lock_guard lock(mutex_);
    return pitchAlgorithm_;
}

void PlayerItem::setAudioTimePitchAlgorithm(std::string algorithm)
{
    const bool keep = algorithm != kAudioTimePitchAlgorithmVarispeed;
    {
        std::lock_guard lock(mutex_);
        pitchAlgorithm_ = std::move(algorithm);
    }
    {
        std::lock_guard lock(engine_->mutex);
        if (engine_->keepPitch == keep) return;
        engine_->keepPitch = keep;
        if (engine_->soundRate != 1.0 && engine_->status == PlayerItemStatus::ReadyToPlay) engine_->tempoRestart = true;
    }
    engine_->cv.notify_all();
}

bool PlayerItem::forceDeinterlacing() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->forceDeinterlacing;
}

void PlayerItem::setForceDeinterlacing(bool force)
{
    std::lock_guard lock(engine_->mutex);
    engine_->forceDeinterlacing = force;
}

double PlayerItem::audioOffset() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->audioOffset;
}

void PlayerItem::setAudioOffset(double seconds)
{
    if (!std::isfinite(seconds)) return;
    seconds = std::clamp(seconds, -kMaxAudioOffset, kMaxAudioOffset);
    {
        std::lock_guard lock(engine_->mutex);
        if (engine_->audioOffset == seconds) return;
        engine_->audioOffset = seconds;
        engine_->audioRestart = engine_->status == PlayerItemStatus::ReadyToPlay;
        if (engine_->audioRestart) engine_->silenceForRestartLocked();
    }
    engine_->cv.notify_all();
}

void PlayerItem::setVolume(float gain)
{
    if (engine_->sink) engine_->sink->setGain(gain);
}

float PlayerItem::volume() const { return engine_->sink ? engine_->sink->gain() : 1.0f; }

std::optional<SubtitleSample> PlayerItem::subtitleSampleAtTime(Time itemTime) const
{
    if (!itemTime.isNumeric()) return std::nullopt;
    SubtitleSample sample;
    {
        std::lock_guard lock(engine_->mutex);
        int track = engine_->selectedLegible;
        auto it = engine_->cues.find(track);
        if (it == engine_->cues.end()) return std::nullopt;
        double t = itemTime.seconds();
        for (const auto& cue : it->second)
            if (cue.start <= t && t < cue.end && cue.picture.empty()) sample.content.push_back(cue.text);
        if (sample.content.empty()) return std::nullopt;
        sample.format = kSubtitleFormatWebVTT;
        for (const auto& info : engine_->info.tracks)
            if (info.trackID == track && info.codecName == "mov_text") sample.format = kSubtitleFormat3GPPText;
    }
    return subtitleSampleForDisplay(sample);
}

std::vector<SubtitlePicture> PlayerItem::subtitlePicturesAtTime(Time itemTime) const
{
    std::vector<SubtitlePicture> pictures;
    if (!itemTime.isNumeric()) return pictures;
    std::lock_guard lock(engine_->mutex);
    auto it = engine_->cues.find(engine_->selectedLegible);
    if (it == engine_->cues.end()) return pictures;
    const double t = itemTime.seconds();
    for (const auto& cue : it->second)
        if (cue.start <= t && t < cue.end && !cue.picture.empty()) pictures.push_back(cue.picture);
    return pictures;
}

std::vector<TextStyleRule> PlayerItem::textStyleRules() const
{
    std::lock_guard lock(mutex_);
    return textStyleRules_;
}

void PlayerItem::setTextStyleRules(std::vector<TextStyleRule> rules)
{
    std::lock_guard lock(mutex_);
    textStyleRules_ = std::move(rules);
}

std::vector<std::shared_ptr<PlayerItemOutput>> PlayerItem::outputs() const
{
    std::lock_guard lock(mutex_);
    return outputs_;
}

void PlayerItem::addOutput(std::shared_ptr<PlayerItemOutput> output)
{
    if (!output) return;
    {
        std::lock_guard lock(mutex_);
        if (std::find(outputs_.begin(), outputs_.end(), output) != outputs_.end()) return;
        outputs_.push_back(output);
    }
    output->setEngine(engine_);
    auto video = std::dynamic_pointer_cast<VideoOutput>(output);
    {
        std::lock_guard lock(engine_->mutex);
        if (video) engine_->videoOutputs.push_back(video);
        if (auto l = std::dynamic_pointer_cast<LegibleOutput>(output)) {
            engine_->legibleOutputs.push_back(l);
            engine_->shownCues.clear();
            engine_->cuesShownOnce = false;
        }
    }
    // Outside the engine's lock: the prune timer's ticks take that lock under the locks of whatever
    // stands in front of the timer, so making the timer under it would invert that order.
    if (video) VideoOutput::startPruning(video);
}

void PlayerItem::removeOutput(const std::shared_ptr<PlayerItemOutput>& output)
{
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(outputs_.begin(), outputs_.end(), output);
        if (it == outputs_.end()) return;
        outputs_.erase(it);
    }
    output->setEngine(nullptr);
    std::lock_guard lock(engine_->mutex);
    auto drop = [&](auto& list) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](auto& w) {
                                      auto p = w.lock();
                                      return !p || p == output;
                                  }),
                   list.end());
    };
    drop(engine_->videoOutputs);
    drop(engine_->legibleOutputs);
}

Time PlayerItem::currentTime() const
{
    std::lock_guard lock(engine_->mutex);
    if (engine_->status == PlayerItemStatus::Failed) return Time::invalid();
    if (engine_->pendingSeek) return Time::withSeconds(engine_->pendingSeek->target, 600);
    return Time::withSeconds(engine_->nowLocked(), 600);
}

double PlayerItem::rate() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->rate;
}

void PlayerItem::setRate(double rate)
{
    {
        std::lock_guard lock(engine_->mutex);
        double host = fnd::Clock::hostTime();
        engine_->baseItem = engine_->clockLocked(host);
        engine_->baseHost = host;
        engine_->rate = std::max(0.0, rate);
        // Paused, nothing is waited for; a new rate while waiting for data keeps waiting.
        if (engine_->rate == 0) engine_->held = engine_->heldForFirst = false;
        // Sound is heard at rates from a tenth to twice the normal one, its pitch kept; at the
        // others the pictures keep the host clock from where the sound was, and the sound takes
        // up again from the pictures' time.
        const bool audible = detail::soundHeardAt(engine_->rate);
        const bool heard = audible && !engine_->held;
        if (engine_->sink && audible && engine_->rate != engine_->soundRate) {
            // The sound queued for the old rate fades out where the listener is; the new one is
            // made from the recent packets from there on.
            engine_->sink->setRate(engine_->rate, host);
            engine_->soundRate = engine_->rate;
            if (engine_->status == PlayerItemStatus::ReadyToPlay) engine_->tempoRestart = true;
        }
        if (engine_->sink && heard != engine_->sinkPlaying) {
            if (heard && !engine_->resolving && engine_->status == PlayerItemStatus::ReadyToPlay)
                engine_->sink->reposition(engine_->baseItem, host);
            engine_->sink->setPlaying(heard, host);
            engine_->sinkPlaying = heard;
        }
    }
    engine_->cv.notify_all();
}

Time PlayerItem::itemTimeForHostTime(double hostTime) const
{
    std::lock_guard lock(engine_->mutex);
    return Time::withSeconds(engine_->clockLocked(hostTime), 90000);
}

void PlayerItem::seekToTime(Time time, Time toleranceBefore, Time toleranceAfter, std::function<void(bool)> completion)
{
    std::function<void(bool)> interrupted;
    bool reject = false;
    {
        std::lock_guard lock(engine_->mutex);
        if (engine_->status == PlayerItemStatus::Failed || !time.isNumeric()) {
            reject = true;
        } else {
            if (engine_->pendingSeek) interrupted = std::move(engine_->pendingSeek->completion);
            detail::SeekRequest rq;
            rq.target = time.seconds();
            auto tol = [](Time t) { return t.isPositiveInfinity() || !t.isValid() ? INFINITY : std::max(0.0, t.seconds()); };
            rq.tolBefore = tol(toleranceBefore);
            rq.tolAfter = tol(toleranceAfter);
            // Completions are told on the main thread. A seek that landed but was asked to move on
            // before it could be told was replaced as far as the caller can know: it answers
            // unfinished, whether or not the engine got to it before the next one came.
            const uint64_t generation = ++engine_->seekGeneration;
            if (completion)
                rq.completion = [completion = std::move(completion), weak = std::weak_ptr<detail::Engine>(engine_),
                                 generation](bool finished) {
                    if (finished)
                        if (auto engine = weak.lock()) {
                            std::lock_guard lock(engine->mutex);
                            finished = engine->seekGeneration == generation;
                        }
                    completion(finished);
                };
            engine_->pendingSeek = std::move(rq);
            // The pictures decoded so far are not shown any more.
            engine_->pictures.clear();
            engine_->noteKeepUpLocked();
        }
    }
    if (reject) {
        if (completion) detail::onMain([completion] { completion(false); });
        return;
    }
    engine_->finishSeek(std::move(interrupted), false);
    engine_->cv.notify_all();
}

void PlayerItem::cancelPendingSeeks()
{
    std::function<void(bool)> a, b;
    {
        std::lock_guard lock(engine_->mutex);
        if (engine_->pendingSeek) a = std::move(engine_->pendingSeek->completion);
        engine_->pendingSeek.reset();
        b = std::move(engine_->activeCompletion);
        engine_->activeCompletion = nullptr;
    }
    engine_->finishSeek(std::move(a), false);
    engine_->finishSeek(std::move(b), false);
}

// --- the item's statistics -------------------------------------------------------------------

PlaybackStatistics PlayerItem::statistics() const
{
    PlaybackStatistics out;
    out.name = meter_->name();
    if (out.name.empty()) out.name = PlaybackStatistics::nameOfURL(asset_->url());
    out.picturesShown = meter_->picturesShown();
    out.picturesDroppedLate = picturesDroppedLate();
    out.soundUnderruns = soundUnderruns();
    out.bytesRead = meter_->bytesRead();
    out.stalls = meter_->stalls();
    out.observedBitrate = meter_->observedBitrate();
    return out;
}

void PlayerItem::logStatisticsOnce() const
{
    // For developers: the log file has it (the terminal too with --verbose).
    if (meter_->markLogged()) fnd::Console::debug(statistics().logLine());
}

void PlayerItem::countStalls()
{
    auto meter = std::weak_ptr(meter_);
    addObserver("playbackLikelyToKeepUp", [meter](fnd::Object* object, const fnd::Change& change) {
        const bool* keepingUp = std::any_cast<bool>(&change.newValue);
        if (!keepingUp || *keepingUp) return;
        auto m = meter.lock();
        if (m && static_cast<PlayerItem*>(object)->stallWouldCount()) m->stalled();
    });
}

bool PlayerItem::stallWouldCount() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->status == PlayerItemStatus::ReadyToPlay && engine_->rate != 0 && !engine_->eof &&
           !engine_->pendingSeek && !engine_->resolving && !engine_->activeCompletion;
}

}  // namespace av
