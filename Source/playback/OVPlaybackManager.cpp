#include "Source/playback/OVPlaybackManager.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/FileURL.h"
#include "Source/connection/OVCallResponse.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/connection/OVVeil.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVBlockObservation.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVSharedInstance.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVHistory.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/OVItemPlaybackStateManager.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVLastPositionManager.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPlaybackInitRequest.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVKeyURLProtocol.h"
#include "Source/playback/OVPlayerItem.h"

#include <algorithm>
#include <cmath>
#include <utility>

// What a record takes from the store and the folder, read off the main thread (the stored
// position may come from disk).
struct OVPlaybackRecordBasis {
    std::shared_ptr<OVItemPath> itemPath;
    float initialSeekTime = 0;
};

namespace {

constexpr int64_t kQuietCall = 3;  // no veil, no alert for an unhandled error

OVSharedInstance<OVPlaybackManager> gShared;

bool isVideo(const std::shared_ptr<Orvane_OVItem>& item)
{
    return item && item->itemClass() == std::optional<std::string>(OVPlaybackManager::kVideoItemClass);
}

size_t count(const OVPlaybackInitRequest::Strings& list)
{
    return list ? list->size() : 0;
}

// "http://host:port" + path, for the stream URLs on the address that answered.
std::string onAddress(const OVServerAddress& address, const std::string& path)
{
    return "http://" + address.hostName() + ":" + std::to_string(address.port()) + path;
}

fnd::Value object(const char* key, fnd::Value value)
{
    fnd::Value v = fnd::Value::dictionary();
    v[key] = std::move(value);
    return v;
}

// May throw.
OVPlaybackRecordBasis recordBasis(const std::shared_ptr<Orvane_OVItem>& item,
                                  const std::shared_ptr<OVItemPath>& folderPath, bool resume,
                                  std::optional<float> startAt)
{
    OVPlaybackRecordBasis basis;
    if (folderPath)
        basis.itemPath = folderPath->itemPathByReplacingItemSegment(
            OVItemPathSegment::segmentWithItemId(item->itemId(), item->displayName()));
    basis.initialSeekTime = startAt && std::isfinite(*startAt) ? std::max(0.0f, *startAt)
                            : resume                           ? OVLastPositionManager::instance()->lastPositionForItem(item)
                                                               : 0.f;
    return basis;
}

struct RecordStream {
    std::string url;
    std::optional<std::string> simpleURLPatternMainContent;
    std::optional<std::string> simpleURLPatternSubtitles;
    std::optional<std::string> playbackId;
    std::optional<std::string> encryptionKeyPath;
    int32_t itemType = 0;
    bool needPrepareSegment = false;
    double segmentLength = 0;
    std::shared_ptr<OVPlaybackInitRequest> initRequest;
};

std::shared_ptr<OVPlayerItem> makeRecord(const std::shared_ptr<Orvane_OVItem>& item, const OVPlaybackRecordBasis& basis,
                                         const RecordStream& stream)
{
    auto record = std::make_shared<OVPlayerItem>();
    record->setItem(item);
    if (basis.itemPath) record->setItemPath(basis.itemPath);
    record->setUrl(stream.url);
    record->setSimpleURLPatternMainContent(stream.simpleURLPatternMainContent);
    record->setSimpleURLPatternSubtitles(stream.simpleURLPatternSubtitles);
    record->setPlaybackId(stream.playbackId);
    record->setEncryptionKeyPath(stream.encryptionKeyPath);
    record->setItemType(stream.itemType);
    record->setNeedPrepareSegment(stream.needPrepareSegment);
    record->setSegmentLength(stream.segmentLength);
    record->setPlaybackInitRequest(stream.initRequest);
    record->setInitialSeekTime(basis.initialSeekTime);
    return record;
}

// A record made on the main thread from a basis read earlier, when the server has answered.
std::shared_ptr<OVPlayerItem> makeRecordOnMain(const std::shared_ptr<Orvane_OVItem>& item,
                                               const OVPlaybackRecordBasis& basis, const RecordStream& stream)
{
    try {
        return makeRecord(item, basis, stream);
    } catch (const std::exception& e) {
        fnd::Console::logf("Playback record could not be made: %s", e.what());
        return nullptr;
    }
}

}  // namespace

static std::function<std::shared_ptr<OVCastBackEnd>()>& castBackEndMaker()
{
    static std::function<std::shared_ptr<OVCastBackEnd>()> maker;
    return maker;
}

static std::function<void()>& sharedPlaybackDidStopHook()
{
    static std::function<void()> hook;
    return hook;
}

std::shared_ptr<OVPlaybackManager> OVPlaybackManager::instance()
{
    return gShared.get([] {
        auto made = make(castBackEndMaker() ? castBackEndMaker()() : nullptr);
        made->playbackDidStopHook_ = sharedPlaybackDidStopHook();
        return made;
    });
}

void OVPlaybackManager::setSharedPlaybackDidStopHook(std::function<void()> hook)
{
    gShared.withLock([&](const std::shared_ptr<OVPlaybackManager>& shared) {
        sharedPlaybackDidStopHook() = hook;
        if (shared) shared->playbackDidStopHook_ = std::move(hook);
    });
}

void OVPlaybackManager::setCastBackEndMaker(std::function<std::shared_ptr<OVCastBackEnd>()> maker)
{
    gShared.withLock([&](const auto&) { castBackEndMaker() = std::move(maker); });
}

std::shared_ptr<OVPlaybackManager> OVPlaybackManager::make(std::shared_ptr<OVCastBackEnd> castBackEnd)
{
    std::shared_ptr<OVPlaybackManager> manager(new OVPlaybackManager());
    manager->castBackEnd_ = std::move(castBackEnd);
    return manager;
}

OVPlaybackManager::~OVPlaybackManager() = default;

void OVPlaybackManager::resetInstanceForTesting()
{
    const auto old = gShared.take();
    if (old && old->player_) old->player_->stop();
}

std::shared_ptr<OVPlayer> OVPlaybackManager::player()
{
    if (!player_) {
        player_ = OVPlayer::make(castBackEnd_);
        player_->setDataSource(std::weak_ptr<OVPlayerDataSource>(self()));
        player_->setErrorHandler(std::weak_ptr<OVPlayerErrorHandler>(self()));
        std::weak_ptr<OVPlaybackManager> weak = self();
        ovAddObserverForKeyPath(player_, "externalPlaybackActive", [weak](fnd::Object*, const fnd::Change&) {
            if (auto m = weak.lock()) m->showDownMixMessage();
        });
    }
    return player_;
}

// --- starting a folder -----------------------------------------------------------------------------

void OVPlaybackManager::playItem(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVItemPath>& folderPath,
                                 const std::vector<std::shared_ptr<Orvane_OVItem>>& folderContent, bool resume,
                                 std::optional<float> startAt)
{
    auto facade = player();
    ++currentVersion_;
    ++plays_;
    facade->stop();
    resume_ = resume;
    startAt_ = startAt;

    // The chosen item by identity first; a holder that re-created its items (a reload, a sync)
    // hands over an equal item, found by its id. An item listed more than once starts at its last
    // occurrence. The queue keeps every other video, the earlier ones at the end.
    std::vector<std::shared_ptr<Orvane_OVItem>> videos;
    for (const auto& candidate : folderContent)
        if (isVideo(candidate)) videos.push_back(candidate);
    std::optional<size_t> start;
    for (size_t i = videos.size(); i-- > 0 && !start;)
        if (videos[i] == item) start = i;
    if (!start && item && item->itemId())
        for (size_t i = videos.size(); i-- > 0 && !start;)
            if (videos[i]->itemId() == item->itemId()) start = i;

    std::vector<std::shared_ptr<Orvane_OVItem>> queue;
    if (start) {
        queue.assign(videos.begin() + std::ptrdiff_t(*start), videos.end());
        queue.insert(queue.end(), videos.begin(), videos.begin() + std::ptrdiff_t(*start));
    }
    items_ = std::move(queue);
    indexOfNextItem_ = 0;
    folderPath_ = folderPath;

    if (!start) {
        auto record = std::make_shared<OVPlayerItem>();
        record->setItem(item);
        std::weak_ptr<OVPlayer> weakFacade = facade;
        reportToHandler(kItemNotInFolder, record, [weakFacade] {
            if (auto p = weakFacade.lock()) p->stopAndNotifyDelegate();
        });
        return;
    }
    facade->start();
}

// --- handing out items -----------------------------------------------------------------------------

void OVPlaybackManager::ovPlayerRequestsNextItem(OVPlayer& facade)
{
    if (indexOfNextItem_ < 0 || size_t(indexOfNextItem_) >= items_.size()) return;
    auto item = items_[size_t(indexOfNextItem_++)];
    const int32_t version = currentVersion_;
    const int32_t mode = OVConversionRuleManager::instance()->currentNetworkMode();

    if (item->local()) {
        playItemWithURL(item, av::fileURLForPath(*item->path()), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        OVPlayerItem::kItemTypeLocalFile, facade.sharedAs<OVPlayer>(), false, 0, nullptr);
        return;
    }
    std::weak_ptr<OVPlaybackManager> weak = self();
    // Taken here, on the main thread, where they change. The road and what the record takes from
    // the store are read in one step; the record itself is made on the main thread once the
    // server has answered.
    const bool resume = resume_;
    const std::optional<float> startAt = std::exchange(startAt_, std::nullopt);
    const std::shared_ptr<OVItemPath> folderPath = folderPath_;
    auto choose = [weak, item, mode, version, resume, startAt, folderPath] {
        bool direct = false;
        std::shared_ptr<OVPlaybackInitRequest> request;
        try {
            direct = OVConversionRuleManager::instance()->isDirectlySupported(item, mode);
            if (!direct) request = OVPlaybackInitRequest::requestForItem(item);
        } catch (const std::exception& e) {
            fnd::Console::logf("Playback set-up failed: %s", e.what());
            return;
        }
        auto basis = std::make_shared<OVPlaybackRecordBasis>();
        try {
            *basis = recordBasis(item, folderPath, resume, startAt);
        } catch (const std::exception& e) {
            fnd::Console::logf("Playback record could not be made: %s", e.what());
            return;
        }
        ovPerformBlockOnMainThread([weak, item, direct, request, basis, version] {
            auto manager = weak.lock();
            if (!manager) return;
            if (direct)
                manager->directRoad(item, basis, version);
            else if (request)
                manager->convertedRoad(item, request, basis, version);
        });
    };
    // The step may read the store (the item's settings, the stored position) and goes to the
    // background then. With the item's settings cached and no position to look up it reads
    // memory only and runs here: the server call then leaves without two thread hand-offs
    // before it (the road still starts on a later turn of the main loop, as after the trip).
    const bool positionFromStore = resume && !(startAt && std::isfinite(*startAt));
    if (!positionFromStore && OVItemSettings::isCachedForItem(item) && OVItemStreamSettings::isCachedForItem(item))
        choose();
    else
        ovPerformBlockInBackground(std::move(choose));
}

void OVPlaybackManager::directRoad(const std::shared_ptr<Orvane_OVItem>& item,
                                   const std::shared_ptr<const OVPlaybackRecordBasis>& basis, int32_t version)
{
    std::weak_ptr<OVPlaybackManager> weak = self();
    OVServer::callMethod("mapItem", object("itemId", item->itemId().value_or("")),
                         [weak, item, basis, version](const std::shared_ptr<OVCallResponse>& response) {
                             auto manager = weak.lock();
                             if (!manager || !response) return;
                             auto mappedId = mappedIdOfAnswer(response->data());
                             if (!mappedId) {
                                 fnd::Console::log("The server answered \"mapItem\" without a mapped id");
                                 return;
                             }
                             if (version != manager->currentVersion_) {
                                 OVServer::callMethod("unmapItem", object("mappedId", *mappedId),
                                                      [](const std::shared_ptr<OVCallResponse>&) {});
                                 return;
                             }
                             auto address = response->serverAddress();
                             if (!address) return;
                             RecordStream stream;
                             stream.url = OVDownloadManager::downloadURLForAddress(*address, *mappedId);
                             stream.playbackId = mappedId;
                             stream.itemType = OVPlayerItem::kItemTypeDirectStream;
                             if (auto record = makeRecordOnMain(item, *basis, stream)) manager->player()->addItem(record);
                         });
}

void OVPlaybackManager::convertedRoad(const std::shared_ptr<Orvane_OVItem>& item,
                                      const std::shared_ptr<OVPlaybackInitRequest>& request,
                                      const std::shared_ptr<const OVPlaybackRecordBasis>& basis, int32_t version)
{
    request->keepPlaybackIds = getActivePlaybackIdsForPlayer(player());
    std::weak_ptr<OVPlaybackManager> weak = self();
    OVServer::callMethod(
        "initPlayback", request->JSONize(),
        [weak, item, request, basis, version](const std::shared_ptr<OVCallResponse>& response) {
            auto manager = weak.lock();
            if (!manager || !response) return;
            auto answer = initResponseOfAnswer(response->data());
            auto address = response->serverAddress();
            if (!answer->playbackId || !answer->playbackURL || !address) {
                fnd::Console::log("The server answered \"initPlayback\" without a playback");
                return;
            }
            // The key goes into the table at once, so that a stale answer's removal below always
            // finds it.
            const bool hasKeyPath = answer->encryptionKeyPath && !answer->encryptionKeyPath->empty();
            if (hasKeyPath) OVKeyURLProtocol::setKey(answer->encryptionKey.value_or(fnd::Data{}), *answer->encryptionKeyPath);
            std::string url = onAddress(*address, *answer->playbackURL);
            std::optional<std::string> main, subtitles;
            if (answer->simpleURLPatternMainContent) main = onAddress(*address, *answer->simpleURLPatternMainContent);
            if (answer->simpleURLPatternSubtitles) subtitles = onAddress(*address, *answer->simpleURLPatternSubtitles);
            const bool prepare = needsSegmentPreparation(*request);
            if (version == manager->currentVersion_) {
                RecordStream stream;
                stream.url = url;
                stream.simpleURLPatternMainContent = main;
                stream.simpleURLPatternSubtitles = subtitles;
                stream.playbackId = answer->playbackId;
                stream.encryptionKeyPath = answer->encryptionKeyPath;
                stream.itemType = OVPlayerItem::kItemTypeConvertedStream;
                stream.needPrepareSegment = prepare;
                stream.segmentLength = answer->segmentLength;
                stream.initRequest = request;
                if (auto record = makeRecordOnMain(item, *basis, stream)) manager->player()->addItem(record);
                return;
            }
            OVServer::callMethod("closePlayback", object("playbackId", *answer->playbackId),
                                 [](const std::shared_ptr<OVCallResponse>&) {});
            if (hasKeyPath) OVKeyURLProtocol::removeKeyForPath(*answer->encryptionKeyPath);
        },
        [weak, item](const fnd::ErrorPtr& error, bool* handled) {
            if (handled) *handled = true;
            auto manager = weak.lock();
            if (!manager) return;
            auto record = std::make_shared<OVPlayerItem>();
            record->setItem(item);
            auto facade = manager->player();
            auto current = facade->currentItem();
            if (current && current->item()) return;  // something plays: not disturbed
            manager->reportToHandler(error ? error->localizedDescription() : std::string(), record,
                                     manager->closeUnlessPlayedSince(facade));
        });
}

// --- building a record ---------------------------------------------------------------------------

void OVPlaybackManager::playItemWithURL(const std::shared_ptr<Orvane_OVItem>& item, const std::string& url,
                                        std::optional<std::string> simpleURLPatternMainContent,
                                        std::optional<std::string> simpleURLPatternSubtitles,
                                        std::optional<std::string> playbackId,
                                        std::optional<std::string> encryptionKeyPath, int32_t itemType,
                                        const std::shared_ptr<OVPlayer>& facade, bool needPrepareSegment,
                                        double segmentLength, std::shared_ptr<OVPlaybackInitRequest> initRequest)
{
    const int32_t version = currentVersion_;
    // Taken here, on the main thread, where they change: the background step sees one state.
    const bool resume = resume_;
    const std::optional<float> startAt = std::exchange(startAt_, std::nullopt);
    const std::shared_ptr<OVItemPath> folderPath = folderPath_;
    std::weak_ptr<OVPlaybackManager> weak = self();
    std::weak_ptr<OVPlayer> weakFacade = facade;
    RecordStream stream;
    stream.url = url;
    stream.simpleURLPatternMainContent = std::move(simpleURLPatternMainContent);
    stream.simpleURLPatternSubtitles = std::move(simpleURLPatternSubtitles);
    stream.playbackId = std::move(playbackId);
    stream.encryptionKeyPath = std::move(encryptionKeyPath);
    stream.itemType = itemType;
    stream.needPrepareSegment = needPrepareSegment;
    stream.segmentLength = segmentLength;
    stream.initRequest = std::move(initRequest);
    ovPerformBlockInBackground([=] {
        std::shared_ptr<OVPlayerItem> record;
        try {
            record = makeRecord(item, recordBasis(item, folderPath, resume, startAt), stream);
        } catch (const std::exception& e) {
            fnd::Console::logf("Playback record could not be made: %s", e.what());
            return;
        }
        ovPerformBlockOnMainThread([weak, weakFacade, record, version] {
            auto manager = weak.lock();
            auto p = weakFacade.lock();
            if (!manager || !p || version != manager->currentVersion_) return;
            p->addItem(record);
        });
    });
}

// --- the facade's data source --------------------------------------------------------------------

void OVPlaybackManager::ovPlayerDidStartPlaybackForItem(OVPlayer&, const std::shared_ptr<OVPlayerItem>& item)
{
    if (!item) return;
    // Written on the store's own queue, so that the item's first picture never waits for the write
    // (which syncs the store's file). It is handed over once this turn of the main loop is done: the
    // start's own reads of the item's settings come first rather than queue behind the write.
    if (auto media = item->item()) {
        ovPerformBlockOnMainThread([media, path = item->itemPath()] { OVHistory::history()->didPlayItem(media, path); });
    }
    showDownMixMessage();
    item->setCanMarkAsPlayed(true);
    // Held weakly: an item that ended before the mark is due cannot be marked anyway, and holding
    // it would keep its stopped engine (a thread, its decoders and sound) alive until then.
    std::weak_ptr<OVPlayerItem> weakItem = item;
    ovPerformBlockAfterDelay(
        [weakItem] {
            auto item = weakItem.lock();
            if (item && item->canMarkAsPlayed() && item->item()) markPlayed(*item);
        },
        5.0f);
}

void OVPlaybackManager::markPlayed(OVPlayerItem& item)
{
    // Marked once per play: a later position past the played share finds the flag cleared.
    item.setCanMarkAsPlayed(false);
    OVItemPlaybackStateManager::instance()->markItemAsPlayed(item.item());
}

void OVPlaybackManager::ovPlayerDidEndPlaybackForItem(OVPlayer& facade, const std::shared_ptr<OVPlayerItem>& item)
{
    if (!item) return;
    item->setCanMarkAsPlayed(false);
    const auto& playbackId = item->playbackId();
    if (item->itemType() == OVPlayerItem::kItemTypeDirectStream && playbackId) {
        OVServer::callMethod("unmapItem", object("mappedId", *playbackId), OVCallResponseBlock());
        // A file streamed as it is that could not play says so like any other item: its stored error is
        // shown now (without it an empty or unreadable file closed the player without a word), and the
        // player closes once it has been read, as after a converted stream's failure (a file that breaks
        // off while it plays would otherwise leave a black player with nothing to play).
        if (auto error = item->playerError()) {
            item->setPlayerError(std::nullopt);
            reportToHandler(*error, item, closeUnlessPlayedSince(facade.sharedAs<OVPlayer>()));
        }
    } else if (item->itemType() == OVPlayerItem::kItemTypeConvertedStream && playbackId) {
        std::optional<std::string> storedError = item->playerError();
        std::weak_ptr<OVPlaybackManager> weak = self();
        auto close = closeUnlessPlayedSince(facade.sharedAs<OVPlayer>());
        // The item's failure is told once, whatever becomes of the call: the server's words when it
        // answers with some, else the stored error. A call that fails or is cancelled (the server gone
        // for a moment) must not swallow it, or the play ends without a word.
        auto told = std::make_shared<bool>(false);
        auto tell = [weak, close, item, storedError, told](std::optional<std::string> message) {
            auto manager = weak.lock();
            if (!manager || *told) return;
            *told = true;
            if (!message) message = storedError;
            if (message) manager->reportToHandler(*message, item, close);
        };
        OVServer::callMethod(
            "closePlayback", object("playbackId", *playbackId),
            [tell](const std::shared_ptr<OVCallResponse>& response) {
                tell(response ? closeMessageOfAnswer(response->data()) : std::nullopt);
            },
            [tell](const fnd::ErrorPtr&, bool* handled) {
                if (handled) *handled = true;
                tell(std::nullopt);
            },
            [tell](bool) { tell(std::nullopt); }, kQuietCall);
        if (item->encryptionKeyPath()) OVKeyURLProtocol::removeKeyForPath(*item->encryptionKeyPath());
        item->setPlayerError(std::nullopt);
        item->setPlaybackId(std::nullopt);
        item->setEncryptionKeyPath(std::nullopt);
    } else if (auto error = item->playerError()) {
        item->setPlayerError(std::nullopt);
        reportToHandler(*error, item, closeUnlessPlayedSince(facade.sharedAs<OVPlayer>()));
    }
    OVLastPositionManager::instance()->sync();
    if (playbackDidStopHook_) playbackDidStopHook_();
}

void OVPlaybackManager::ovPlayerDidStop(OVPlayer&)
{
    items_.clear();
    indexOfNextItem_ = 0;
    folderPath_.reset();
    resume_ = false;
    startAt_.reset();
    ++currentVersion_;
}

void OVPlaybackManager::ovPlayerRequestsSkipItem(OVPlayer&)
{
    if (indexOfNextItem_ >= 0 && size_t(indexOfNextItem_) < items_.size()) ++indexOfNextItem_;
}

void OVPlaybackManager::reportError(const std::string& message, const std::shared_ptr<OVPlayerItem>& item,
                                    std::function<void()> continuation)
{
    auto current = player()->currentItem();
    // An error of an item that is not current (a queued one) is dropped whole: its continuation
    // would stop or end playback that belongs to the current item. A queued item still releases
    // what it holds when it leaves the player.
    if (current && current != item) return;
    if (item) item->setPlayerError(message);
    if (continuation) continuation();
}

std::function<void()> OVPlaybackManager::closeUnlessPlayedSince(const std::shared_ptr<OVPlayer>& facade)
{
    // Taken when the failure is reported: the report may be read long after, when the user may
    // have started something else, which a stale closing must not stop without a word.
    std::weak_ptr<OVPlaybackManager> weak = self();
    std::weak_ptr<OVPlayer> weakFacade = facade;
    const uint64_t play = plays_;
    return [weak, weakFacade, play] {
        auto manager = weak.lock();
        auto p = weakFacade.lock();
        if (!manager || !p || manager->plays_ != play) return;
        p->stopAndNotifyDelegate();
    };
}

void OVPlaybackManager::reportToHandler(const std::string& message, const std::shared_ptr<OVPlayerItem>& item,
                                        std::function<void()> continuation)
{
    if (auto h = errorHandler_.lock())
        h->reportError(message, item, std::move(continuation));
    else if (continuation)
        continuation();
}

void OVPlaybackManager::ovPlayerUpdateLastPosition(OVPlayer&, float position, const std::shared_ptr<OVPlayerItem>& item)
{
    if (!(position > 0) || !item || !item->item()) return;
    OVLastPositionManager::instance()->setLastPosition(position, item->item());
    // A clip shorter than the delay of the played mark ends before the mark is due, and would keep
    // its unplayed look however often it is watched to its end. An item that reaches the position
    // at which it counts as played is therefore marked then, whatever its length.
    if (!item->canMarkAsPlayed()) return;
    const auto& info = item->item()->mediaInfo();
    const OVValue* duration = info ? info->property(kOVPropertyDuration) : nullptr;
    if (!duration || !duration->isNumber()) return;
    if (OVItemPlaybackStateManager::stateFor(true, position, float(duration->asDouble())) ==
        OVItemPlaybackStateManager::kStatePlayed)
        markPlayed(*item);
}

bool OVPlaybackManager::ovPlayerItemNeedsSegmentPrepare(OVPlayer&, const std::shared_ptr<OVPlayerItem>& item)
{
    return item && item->needPrepareSegment();
}

void OVPlaybackManager::ovPlayerPrepareSegmentAtPosition(OVPlayer& facade, float position,
                                                         const std::shared_ptr<OVPlayerItem>& item,
                                                         std::function<void()> done)
{
    if (!ovPlayerItemNeedsSegmentPrepare(facade, item) || !item->playbackId()) {
        if (done) done();
        return;
    }
    auto veil = std::make_shared<OVVeil>();
    veil->setLabel(kPreparingVideo);
    veil->show();
    // Whichever of the three blocks comes, it comes once: the veil hides, the wrapper goes on.
    auto finish = std::make_shared<std::function<void()>>([veil, done] {
        veil->hide();
        if (done) done();
    });
    auto once = [finish] {
        if (*finish) {
            auto f = std::move(*finish);
            *finish = nullptr;
            f();
        }
    };
    fnd::Value args = object("playbackId", *item->playbackId());
    args["time"] = double(position);
    OVServer::callMethod(
        "prepareSegment", args, [once](const std::shared_ptr<OVCallResponse>&) { once(); },
        [once](const fnd::ErrorPtr&, bool*) { once(); }, [once](bool) { once(); }, kQuietCall);
}

// --- down-mix notice -------------------------------------------------------------------------------

void OVPlaybackManager::showDownMixMessage()
{
    if (!player_ || !player_->externalPlaybackActive()) return;
    auto& defaults = fnd::UserDefaults::standard();
    if (defaults.boolForKey(kSurroundDownmixNotificationWasShownKey)) return;
    auto current = player_->currentItem();
    if (!current || !current->playbackInitRequest() || !current->item() || !current->item()->mediaInfo()) return;
    const auto& streamName = current->playbackInitRequest()->audioStreamName;
    if (!streamName) return;
    auto stream = current->item()->mediaInfo()->streamWithName(*streamName);
    if (!stream) return;
    const OVValue* channels = stream->property(kOVPropertyChannels);
    if (!channels || channels->asInt() <= 2 || OVGlobalSettings::settings()->allowSurroundSound()) return;
    ovAlertViewWithTitle(std::string(kDownMixTitle), kDownMixMessage)->show();
    defaults.set(kSurroundDownmixNotificationWasShownKey, true);
}

// --- queries ---------------------------------------------------------------------------------------

std::vector<std::string> OVPlaybackManager::getActivePlaybackIdsForPlayer(const std::shared_ptr<OVPlayer>& facade)
{
    std::vector<std::string> ids;
    if (!facade) return ids;
    if (auto current = facade->currentItem(); current && current->playbackId()) ids.push_back(*current->playbackId());
    for (const auto& queued : facade->queuedItems())
        if (queued && queued->playbackId()) ids.push_back(*queued->playbackId());
    return ids;
}

std::shared_ptr<OVPlaybackInitRequest> OVPlaybackManager::getPlayerItemInitRequest(
    const std::shared_ptr<OVPlayerItem>& item) const
{
    return item ? item->playbackInitRequest() : nullptr;
}

std::optional<std::string> OVPlaybackManager::getPlayerItemPlaybackId(const std::shared_ptr<OVPlayerItem>& item) const
{
    if (!item || item->itemType() != OVPlayerItem::kItemTypeConvertedStream) return std::nullopt;
    return item->playbackId();
}

bool OVPlaybackManager::needsSegmentPreparation(const OVPlaybackInitRequest& request)
{
    return count(request.videoProfiles) >= 2 || count(request.mainAudioProfiles) > 1;
}

// --- answer readers --------------------------------------------------------------------------------

std::optional<std::string> OVPlaybackManager::mappedIdOfAnswer(const fnd::Value& data)
{
    // A mapped id goes (escaped) into a URL's query: a bounded text without control characters.
    if (!data.isString()) return std::nullopt;
    std::string id = data.asString();
    if (id.empty() || id.size() > 256) return std::nullopt;
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    return id;
}

std::shared_ptr<OVPlaybackInitResponse> OVPlaybackManager::initResponseOfAnswer(const fnd::Value& data)
{
    auto answer = OVPlaybackInitResponse::deJSONize(data);
    if (!answer) answer = std::make_shared<OVPlaybackInitResponse>();
    // The playlist and patterns are paths on the answering server.
    auto path = [](std::optional<std::string>& p) {
        if (p && (p->empty() || (*p)[0] != '/' || p->size() > 4096)) p.reset();
    };
    path(answer->playbackURL);
    path(answer->simpleURLPatternMainContent);
    path(answer->simpleURLPatternSubtitles);
    return answer;
}

std::optional<std::string> OVPlaybackManager::closeMessageOfAnswer(const fnd::Value& data)
{
    if (!data.isString()) return std::nullopt;
    std::string text = data.asString();
    if (text.empty()) return std::nullopt;
    return text;
}
