/*
 * Plays a queue of records on a cast receiver and reports back to a data source and a delegate. A
 * record becomes current, playItem() describes it to the media control channel, and the channel's
 * answers drive the rest: a completed load sets the session id, status updates report the start,
 * the subtitles and the end, and the end advances or stops. The session id decides which statuses
 * count. Between statuses a repeating timer reports an estimated position. The queue and session
 * are saved along the way, so that start() can pick up a running playback.
 */
#include "Source/playback/OVGCPlayer.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVObservedValue.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/playback/OVGoogleCastPersistentState.h"
#include "Source/playback/OVPlayerItem.h"

#include <cmath>
#include <cstdio>

namespace PC = Orvane::Foundation::ProtocolConstants;

namespace {

constexpr double kHlsServerVersion = 202.02096;

// Every "${TIME}" of a pattern replaced by the whole seconds.
std::string fillPattern(std::string pattern, double position)
{
    // A position of 61.6 is written as 62. The search resumes behind the inserted digits, so a
    // pattern may hold the key several times.
    const std::string seconds = std::to_string(int(std::lround(position)));
    const std::string key = "${TIME}";
    for (size_t at = pattern.find(key); at != std::string::npos; at = pattern.find(key, at + seconds.size()))
        pattern.replace(at, key.size(), seconds);
    return pattern;
}

// Returns 0 when the record, its media information or a numeric duration is lacking; callers take
// 0 as unknown.
double itemDuration(const std::shared_ptr<OVPlayerItem>& item)
{
    auto media = item ? item->item() : nullptr;
    const OVValue* d = media && media->mediaInfo() ? media->mediaInfo()->property(kOVPropertyDuration) : nullptr;
    return d && d->isNumber() ? d->plain().asDouble() : 0.0;
}

std::string hexColor(const gfx::Color& c)
{
    // Room for the hash sign, eight hex digits and the closing zero; the clamp keeps each channel
    // at two digits. A channel of 0.5 becomes 127.5, rounds to 128 and prints as 80.
    char text[10];
    auto byte = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha));
    return text;
}

}  // namespace

std::shared_ptr<OVGCPlayer> OVGCPlayer::make()
{
    std::shared_ptr<OVGCPlayer> player(new OVGCPlayer());
    player->setUp();
    return player;
}

// Kept out of the constructor because shared_from_this() needs an owning shared pointer, which
// exists only once make() has wrapped the object.
void OVGCPlayer::setUp()
{
    auto self = std::static_pointer_cast<OVGCPlayer>(shared_from_this());
    auto cast = OVGoogleCast::instance();
    cast->addDelegate(self);
    cast->addMediaControlChannelDelegate(self);
    std::weak_ptr<OVGCPlayer> weak = self;
    auto& center = fnd::NotificationCenter::defaultCenter();
    observers_.push_back(center.observe(fnd::kApplicationDidEnterBackgroundNotification, nullptr, [weak](const fnd::Notification&) {
        if (auto p = weak.lock()) {
            // The timer stops in the background; the next status update for the current session
            // arms it again if the receiver is playing.
            p->unscheduleDelegateUpdate();
            p->persistState();
        }
    }));
    observers_.push_back(center.observe(fnd::kApplicationWillTerminateNotification, nullptr, [weak](const fnd::Notification&) {
        if (auto p = weak.lock()) p->persistState();
    }));
    observers_.push_back(center.observe(OVGlobalSettingsDidChangeNotification, nullptr, [weak](const fnd::Notification&) {
        auto p = weak.lock();
        if (!p || !p->currentItem_) return;
        if (auto c = p->channel()) c->setTextTrackStyle(p->textTrackStyle());
    }));
}

OVGCPlayer::~OVGCPlayer()
{
    for (uint64_t token : observers_) fnd::NotificationCenter::defaultCenter().remove(token);
    if (update_) update_->cancel();
}

std::shared_ptr<av::cast::MediaControlChannel> OVGCPlayer::channel() const
{
    return OVGoogleCast::instance()->mediaControlChannel();
}

bool OVGCPlayer::active() const { return OVGoogleCast::instance()->currentState() == OVGoogleCast::kStateConnected; }

std::optional<av::cast::MediaStatus> OVGCPlayer::currentStatus() const
{
    auto c = channel();
    // A status from a session other than the one last loaded or restored is treated as no status,
    // so buffering() and paused() then answer false and setPaused() does nothing.
    if (!c || !c->mediaStatus() || c->mediaStatus()->mediaSessionId != currentSessionId_) return std::nullopt;
    return c->mediaStatus();
}

bool OVGCPlayer::buffering() const
{
    auto s = currentStatus();
    return s && s->playerState == av::cast::kPlayerStateBuffering;
}

bool OVGCPlayer::paused() const
{
    auto s = currentStatus();
    return s && s->playerState == av::cast::kPlayerStatePaused;
}

void OVGCPlayer::setPaused(bool paused)
{
    if (!currentStatus()) return;
    auto c = channel();
    if (!c) return;
    if (paused)
        c->pause();
    else
        c->play();
}

float OVGCPlayer::duration() const
{
    auto s = currentStatus();
    // The receiver's duration wins when positive; otherwise the media information supplies it, or
    // 0.
    if (s && s->streamDuration() > 0) return float(s->streamDuration());
    return float(itemDuration(currentItem_));
}

float OVGCPlayer::currentTime() const
{
    auto s = currentStatus();
    // Buffering at position 0 is not taken as a real position; it falls through to the start
    // position below, so a load meant to begin at 600 s shows 600 and not 0.
    if (s && (s->playerState == av::cast::kPlayerStatePlaying || s->playerState == av::cast::kPlayerStatePaused ||
              (s->playerState == av::cast::kPlayerStateBuffering && s->streamPosition > 0))) {
        double position = s->streamPosition;
        // The status position is carried forward by the time since it arrived: 100 s received 2.5
        // s ago gives 102.5 s. In the other states the position stands still.
        if (s->playerState == av::cast::kPlayerStatePlaying)
            position += std::max(0.0, fnd::Clock::hostTime() - lastStatusUpdateTime_);
        // Statuses may stop coming: the estimate never runs past the end.
        const double end = duration();
        if (end > 0) position = std::min(position, end);
        return float(position);
    }
    // An item that played to its end and waits for the next one stays at its end, so that the
    // screen and the item's last position do not fall back to where it began.
    if (currentItem_ && playbackFinishedWhilePostponed_) {
        const double end = itemDuration(currentItem_);
        if (end > 0) return float(end);
    }
    return currentItem_ ? currentItem_->initialSeekTime() : 0.0f;
}

void OVGCPlayer::setPostponePlaybackOfNextItem(bool postpone)
{
    postponePlayback_ = postpone;
    // The flag is read and cleared before the held-back finish runs. With postponing now off, that
    // finish goes on to advance or stop instead of being held again.
    const bool finished = playbackFinishedWhilePostponed_;
    playbackFinishedWhilePostponed_ = false;
    if (!postpone && finished) currentItemPlaybackFinished();
}

std::optional<std::string> OVGCPlayer::routeName() const
{
    const auto& device = OVGoogleCast::instance()->currentDevice();
    if (!device) return std::nullopt;
    return device->friendlyName;
}

av::cast::MediaTextTrackStyle OVGCPlayer::textTrackStyle() const
{
    auto settings = OVGlobalSettings::settings();
    av::cast::MediaTextTrackStyle style;
    style.fontScale = settings->subtitleScaleAdjustment();
    // Opaque white stands in when the settings hold no subtitle colour.
    style.foregroundColor = hexColor(settings->subtitleColorAsUIColor().value_or(gfx::Color(1, 1, 1, 1)));
    return style;
}

// --- queue -------------------------------------------------------------------------------------------

void OVGCPlayer::finishSeek(bool finished)
{
    // The handler leaves the member before it runs, so it is called once even if it starts another
    // seek or leads back here.
    auto handler = std::move(seekCompletionHandler_);
    seekCompletionHandler_ = nullptr;
    if (handler) handler(finished);
}

// Runs for the current record when the player advances or stops, and on a stop also for queued
// records that never played.
void OVGCPlayer::itemEnded(const std::shared_ptr<OVPlayerItem>& item)
{
    // The receiver will not fetch an ended item's local file again.
    if (item && item->item() && item->item()->path()) OVGoogleCast::instance()->releaseFilePath(*item->item()->path());
    if (auto d = dataSource_.lock()) d->ovGCPlayerDidEndPlaybackForItem(*this, item);
}

void OVGCPlayer::setCurrentItem(std::shared_ptr<OVPlayerItem> item)
{
    // A seek still waiting belongs to the old record and is answered with false before the change.
    // The flags reset below are kept per record, so the new one reports its own start and finish.
    finishSeek(false);
    auto old = currentItem_;
    currentItem_ = std::move(item);
    playbackFinishedWhilePostponed_ = false;
    pendingSubtitleLoad_ = false;
    haveCalledDidStartPlayback_ = false;
    didChangeValueForKey("currentItem", old, currentItem_);
    persistState();
}

void OVGCPlayer::addItem(const std::shared_ptr<OVPlayerItem>& item)
{
    if (!item) return;
    // With a current record the new one just waits; otherwise it becomes current and is loaded at
    // once.
    if (currentItem_) {
        queue_.push_back(item);
        return;
    }
    setCurrentItem(item);
    playItem(item, item->initialSeekTime());
}

void OVGCPlayer::advanceToNextItem()
{
    // Keeps this object alive while the data source's callbacks run, since they may drop the last
    // outside reference.
    auto self = shared_from_this();
    if (currentItem_) itemEnded(currentItem_);
    std::shared_ptr<OVPlayerItem> next;
    if (!queue_.empty()) {
        next = queue_.front();
        queue_.erase(queue_.begin());
    }
    setCurrentItem(next);
    // Asks ahead, as soon as the queue runs empty. With B and C queued, B becomes current and
    // nothing is requested; with B alone, B becomes current and its successor is requested while B
    // loads.
    if (queue_.empty())
        if (auto d = dataSource_.lock()) d->ovGCPlayerRequestsNextItem(*this);
    if (currentItem_) playItem(currentItem_, currentItem_->initialSeekTime());
}

void OVGCPlayer::currentItemPlaybackFinished()
{
    auto self = shared_from_this();
    const double end = itemDuration(currentItem_);
    // The end is stored as the last position before the record can change. An unknown duration is
    // not reported, as it would store 0.
    if (currentItem_ && end > 0)
        if (auto d = dataSource_.lock()) d->ovGCPlayerUpdateLastPosition(*this, float(end), currentItem_);
    if (postponePlayback_) {
        // The record stays current, and currentTime() reports its end until
        // setPostponePlaybackOfNextItem() lets the finish go on.
        playbackFinishedWhilePostponed_ = true;
        return;
    }
    if (OVGlobalSettings::settings()->autoPlayNextVideo())
        advanceToNextItem();
    else
        stopAndNotifyDelegate();
}

void OVGCPlayer::stop()
{
    auto cast = OVGoogleCast::instance();
    // While a restore is under way the receiver's playback and the saved state are left alone for
    // start() to take over.
    if (cast->restoring()) return;
    auto self = shared_from_this();
    unscheduleDelegateUpdate();
    if (currentItem_) {
        if (auto c = channel()) c->stop();
        auto ended = currentItem_;
        itemEnded(ended);
        setCurrentItem(nullptr);
    }
    // The queue is emptied before the callbacks, so the data source sees no leftover records while
    // each one is reported as ended.
    auto queued = std::move(queue_);
    queue_.clear();
    for (auto& item : queued) itemEnded(item);
    persistState();
}

void OVGCPlayer::stopAndNotifyDelegate()
{
    auto self = shared_from_this();
    stop();
    if (auto d = delegate_.lock()) d->ovGCPlayerDelegateDidStop(*this);
}

void OVGCPlayer::start()
{
    auto cast = OVGoogleCast::instance();
    auto self = shared_from_this();
    if (cast->restoring() && cast->persistentState()) {
        auto saved = cast->persistentState();
        // Set directly, without setCurrentItem() or playItem(), because the receiver already has
        // this media loaded and a new load would restart it.
        ovSetObservedValue(*this, "currentItem", currentItem_, saved->currentItem());
        queue_ = saved->queuedItems();
        currentSessionId_ = saved->playbackSessionId();
        // The facade's queue skips what the receiver already has.
        const size_t skips = queue_.size() + 1;
        // One skip for each queued record and one for the current one: two queued records make
        // three skips.
        for (size_t i = 0; i < skips; ++i)
            if (auto d = dataSource_.lock()) d->ovGCPlayerRequestsSkipItem(*this);
        // Requests a status, whose answer brings the player up to date through statusUpdated().
        ovGoogleCastDidRejoinApplication(cast.get());
        // Must come before persistState(), which returns without saving while a restore is under
        // way.
        cast->restoringFinished();
        persistState();
        return;
    }
    if (!currentItem_)
        if (auto d = dataSource_.lock()) d->ovGCPlayerRequestsNextItem(*this);
}

void OVGCPlayer::persistState()
{
    auto cast = OVGoogleCast::instance();
    // Saving in the middle of a restore would overwrite the stored state with a player that has
    // not taken it over yet.
    if (cast->restoring()) return;
    auto state = std::make_shared<OVGoogleCastPersistentState>();
    if (cast->currentDevice()) state->setDeviceId(cast->currentDevice()->deviceId);
    if (cast->deviceManager() && !cast->deviceManager()->applicationSessionId().empty())
        state->setApplicationSessionId(cast->deviceManager()->applicationSessionId());
    if (auto connection = OVServer::currentConnection()) state->setConnectionId(connection->connectionId());
    state->setCurrentItem(currentItem_);
    state->setQueuedItems(queue_);
    state->setPlaybackSessionId(currentSessionId_);
    state->save();
}

// --- loading -----------------------------------------------------------------------------------------

void OVGCPlayer::playItem(const std::shared_ptr<OVPlayerItem>& item, double position)
{
    if (!item) return;
    auto self = shared_from_this();
    finishSeek(false);
    // currentTime() falls back to this value, so the screen shows the requested position until the
    // receiver reports one.
    item->setInitialSeekTime(float(position));
    auto cast = OVGoogleCast::instance();
    auto media = item->item();
    const auto version = OVServer::currentServerVersion();
    std::string model = cast->currentDevice() ? cast->currentDevice()->modelName : std::string();
    // Lowercased so that the prefix test below matches in any letter case; that test looks at the
    // start of the name only.
    for (char& ch : model) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // HLS needs a known, recent enough server, a receiver model without the excluded prefix, a
    // URL, and media that is not local. If one of these fails, the branches below try the URL
    // pattern, then the file path, then the plain URL.
    const bool hls = version && *version >= kHlsServerVersion && model.rfind("chromecast", 0) != 0 && item->url() &&
                     !(media && media->local());

    av::cast::MediaInformation info;
    pendingSubtitleLoad_ = false;
    if (hls) {
        info.contentId = *item->url();
        info.contentType = "application/x-mpegURL";
        // Clearing both patterns keeps the subtitle block below from adding a separate track, and
        // makes seekTo() use a channel seek instead of a reload.
        item->setSimpleURLPatternMainContent(std::nullopt);
        item->setSimpleURLPatternSubtitles(std::nullopt);
        auto settings = media ? OVItemStreamSettings::streamSettingsForItem(media) : nullptr;
        if (settings && settings->subtitleStreamName()) {
            // No track is declared in the load request here; the id is kept for statusUpdated() to
            // activate once the receiver has the stream.
            pendingSubtitleLoad_ = true;
            pendingSubtitleLoadTrackId_ = 2;
        }
    } else if (item->simpleURLPatternMainContent()) {
        info.contentId = fillPattern(*item->simpleURLPatternMainContent(), position);
        info.contentType = "video/x-matroska";
    } else if (media && media->path()) {
        auto url = cast->urlForFilePath(*media->path());
        if (!url) {
            // Without a URL for the file nothing is loaded; the record stays current and the error
            // handler gets a callback that does nothing.
            if (auto handler = errorHandler_.lock())
                handler->reportError("Could not start HTTP server for local item", item, [] {});
            return;
        }
        info.contentId = *url;
        info.contentType = "video/mp4";
    } else {
        info.contentId = item->url().value_or("");
        info.contentType = "video/mp4";
    }
    info.metadata.metadataType = 0;
    info.metadata.title = media ? media->displayName() : std::string();
    if (item->simpleURLPatternSubtitles()) {
        av::cast::MediaTrack track;
        track.trackId = 1;
        // Filled with the same position as the main content, so both streams start at the same
        // second.
        track.contentId = fillPattern(*item->simpleURLPatternSubtitles(), position);
        track.contentType = "text/vtt";
        track.type = 1;
        track.subtype = 1;
        track.name = "Subtitles";
        track.language = "";
        info.tracks.push_back(track);
        pendingSubtitleLoad_ = true;
        pendingSubtitleLoadTrackId_ = 1;
    }
    info.streamDuration = itemDuration(item);
    Json::Value custom(Json::objectValue);
    custom["placeholderText"] = PC::castLoadPlaceholderText;
    std::optional<std::vector<int64_t>> activeTracks;
    // An empty list, unlike none, states that the declared track starts switched off;
    // statusUpdated() turns it on later.
    if (!info.tracks.empty()) activeTracks = std::vector<int64_t>{};
    if (auto c = channel()) c->loadMedia(info, true, position, activeTracks, custom);
}

void OVGCPlayer::seekTo(float time, std::function<void(bool finished)> completion, bool)
{
    if (currentItem_ && currentItem_->simpleURLPatternMainContent()) {
        // A pattern stream starts at the time written into its URL: load it again there.
        playItem(currentItem_, time);
    } else {
        // A newer seek replaces a waiting one, whose handler is told false.
        finishSeek(false);
        if (auto c = channel()) seekRequestId_ = c->seekToTimeInterval(time);
    }
    // Stored last, because both branches above call finishSeek(false) and would answer the new
    // handler at once. A reload is answered when the load completes, a channel seek when its
    // request id comes back.
    seekCompletionHandler_ = std::move(completion);
}

// --- the receiver's answers --------------------------------------------------------------------------

void OVGCPlayer::mediaControlChannelDidCompleteLoad(av::cast::MediaControlChannel&, int64_t sessionId)
{
    // The new session id has to be in place before statuses of this load can pass the session
    // checks.
    currentSessionId_ = sessionId;
    persistState();
    finishSeek(true);
}

void OVGCPlayer::mediaControlChannelDidFailToLoad(av::cast::MediaControlChannel&, const fnd::ErrorPtr& error)
{
    if (!currentItem_) return;
    std::weak_ptr<OVGCPlayer> weak = std::static_pointer_cast<OVGCPlayer>(shared_from_this());
    if (auto handler = errorHandler_.lock())
        handler->reportError(error ? error->localizedDescription() : std::string(), currentItem_, [weak] {
            if (auto p = weak.lock()) p->stopAndNotifyDelegate();
        });
}

void OVGCPlayer::mediaControlChannelDidUpdateStatus(av::cast::MediaControlChannel&) { statusUpdated(); }

void OVGCPlayer::statusUpdated()
{
    if (!currentItem_) return;
    auto self = shared_from_this();
    auto c = channel();
    if (!c) return;
    const auto& status = c->mediaStatus();
    // A missing status counts as session 0. While no session is known (id 0) it therefore takes
    // the first branch with an unknown state and finishes nothing; after a real session it means
    // the session has ended. A status of some other session matches neither branch and is ignored.
    const int64_t session = status ? status->mediaSessionId : 0;
    if (session == currentSessionId_) {
        const int state = status ? status->playerState : av::cast::kPlayerStateUnknown;
        if (state == av::cast::kPlayerStatePlaying || state == av::cast::kPlayerStatePaused) currentItem_->setInitialSeekTime(0);
        // Tracks are activated only once the receiver has left the idle and unknown states, and
        // once per load, as the flag is cleared afterwards.
        if (pendingSubtitleLoad_ && state != av::cast::kPlayerStateIdle && state != av::cast::kPlayerStateUnknown) {
            c->setActiveTrackIds({pendingSubtitleLoadTrackId_});
            c->setTextTrackStyle(textTrackStyle());
            pendingSubtitleLoad_ = false;
        }
        if (!haveCalledDidStartPlayback_ && (state == av::cast::kPlayerStatePlaying || state == av::cast::kPlayerStatePaused)) {
            // Set before the call, so repeated statuses report one start per record. A record that
            // comes up paused counts as started too.
            haveCalledDidStartPlayback_ = true;
            if (auto d = dataSource_.lock()) d->ovGCPlayerDidStartPlaybackForItem(*this, currentItem_);
        }
        // The status can be read here, since a missing one gives the unknown state and not idle.
        // Other idle reasons do not end the record.
        if (state == av::cast::kPlayerStateIdle && status->idleReason == av::cast::kIdleReasonFinished)
            currentItemPlaybackFinished();
        lastStatusUpdateTime_ = fnd::Clock::hostTime();
        notifyDelegateUpdate();
    } else if (!status) {
        // The media session is gone: the item counts as finished.
        currentItemPlaybackFinished();
    }
}

void OVGCPlayer::mediaControlChannelRequestDidComplete(av::cast::MediaControlChannel&, int64_t requestId)
{
    // Id 0 means that no request is waiting, so an id of 0 must not match the cleared fields.
    if (requestId && requestId == seekRequestId_) {
        seekRequestId_ = 0;
        finishSeek(true);
    } else if (requestId && requestId == statusRequestId_) {
        statusRequestId_ = 0;
        statusUpdated();
    }
}

void OVGCPlayer::ovGoogleCastDidRejoinApplication(OVGoogleCast*)
{
    if (!currentItem_) return;
    if (auto c = channel()) statusRequestId_ = c->requestStatus();
}

// --- the 0.5 s update ----------------------------------------------------------------------------------

void OVGCPlayer::notifyDelegateUpdate()
{
    auto self = shared_from_this();
    if (auto d = delegate_.lock()) d->ovGCPlayerUpdateUserInterface(*this);
    // Uses the estimate of currentTime(), so the stored last position moves on even between
    // statuses.
    if (currentItem_)
        if (auto d = dataSource_.lock()) d->ovGCPlayerUpdateLastPosition(*this, currentTime(), currentItem_);
    scheduleDelegateUpdate();
}

void OVGCPlayer::scheduleDelegateUpdate()
{
    // Statuses and the timer both lead here; cancelling first keeps a single timer pending.
    unscheduleDelegateUpdate();
    auto s = currentStatus();
    // Pausing, buffering or losing the session ends the chain; a later playing status starts it
    // again.
    if (!s || s->playerState != av::cast::kPlayerStatePlaying) return;
    std::weak_ptr<OVGCPlayer> weak = std::static_pointer_cast<OVGCPlayer>(shared_from_this());
    update_ = fnd::RunLoop::main().performAfter(kUpdateInterval, [weak] {
        if (auto p = weak.lock()) p->notifyDelegateUpdate();
    });
}

void OVGCPlayer::unscheduleDelegateUpdate()
{
    if (update_) update_->cancel();
    update_.reset();
}
