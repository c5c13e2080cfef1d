#pragma once
// The process-wide owner of the play queue and of the player facade. A player screen asks it to
// play one item of a folder; it queues the folder's videos (the chosen one first, then those after
// it, then those before it) and, whenever the facade asks for the next item, turns the next one
// into a playback record by one of three roads: a downloaded file; a file the server maps and
// the client streams directly ("mapItem", later "unmapItem"); or an encrypted HLS stream the
// server converts ("initPlayback", "prepareSegment", later "closePlayback"). It records history,
// played marks and last positions, and a version counter makes every asynchronous result that
// returns after the queue changed harmless: such a result releases what it holds on the server
// and is dropped. Main thread only, apart from the two background steps named in the source.

#include "Platform/Foundation/Object.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerErrorHandler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Orvane_OVItem;
class OVItemPath;
class OVPlaybackInitRequest;
class OVPlaybackInitResponse;
class OVServerAddress;
struct OVPlaybackRecordBasis;

class OVPlaybackManager : public fnd::Object, public OVPlayerDataSource, public OVPlayerErrorHandler {
public:
    static constexpr const char* kVideoItemClass = "FileSystemLoader:VideoFile";
    static constexpr const char* kSurroundDownmixNotificationWasShownKey = "surroundDownmixNotificationWasShown";
    static constexpr const char* kDownMixTitle = "Important Update";
    static constexpr const char* kDownMixMessage =
        "Vesparo HD now downmixes audio to stereo when playing on Apple TV and Chromecast. You can enable "
        "surround sound in Audio Menu.";
    static constexpr const char* kPreparingVideo = "Preparing Video";
    // Said when the chosen item is in its folder neither as the same object nor by its id.
    static constexpr const char* kItemNotInFolder = "The item to play is no longer in its folder.";

    // The shared manager, made on first use.
    static std::shared_ptr<OVPlaybackManager> instance();
    // A manager of its own whose facade uses this cast back end (tests; none: never casting).
    static std::shared_ptr<OVPlaybackManager> make(std::shared_ptr<OVCastBackEnd> castBackEnd = nullptr);
    static void resetInstanceForTesting();
    // What instance() gives its player as the cast back end (none: a back end that never casts);
    // the program installs the cast player.
    static void setCastBackEndMaker(std::function<std::shared_ptr<OVCastBackEnd>()> maker);
    const char* className() const override { return "OVPlaybackManager"; }

    // The facade, made on first use (main thread).
    std::shared_ptr<OVPlayer> player();

    void setErrorHandler(std::weak_ptr<OVPlayerErrorHandler> v) { errorHandler_ = std::move(v); }
    std::shared_ptr<OVPlayerErrorHandler> errorHandler() const { return errorHandler_.lock(); }
    // What the scrubbing preview does when playback stops; the player screens fill it.
    void setPlaybackDidStopHook(std::function<void()> hook) { playbackDidStopHook_ = std::move(hook); }
    // The hook the shared manager has (now, and whenever instance() makes one); the program installs it.
    static void setSharedPlaybackDidStopHook(std::function<void()> hook);

    // `startAt`: where the chosen item starts, over its stored position (a restart of the item playing now goes
    // on where it is, even within the stretch before its end where a stored position counts as finished).
    void playItem(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVItemPath>& folderPath,
                  const std::vector<std::shared_ptr<Orvane_OVItem>>& folderContent, bool resume,
                  std::optional<float> startAt = std::nullopt);

    void playItemWithURL(const std::shared_ptr<Orvane_OVItem>& item, const std::string& url,
                         std::optional<std::string> simpleURLPatternMainContent,
                         std::optional<std::string> simpleURLPatternSubtitles, std::optional<std::string> playbackId,
                         std::optional<std::string> encryptionKeyPath, int32_t itemType,
                         const std::shared_ptr<OVPlayer>& player, bool needPrepareSegment, double segmentLength,
                         std::shared_ptr<OVPlaybackInitRequest> initRequest);

    void reportError(const std::string& message, const std::shared_ptr<OVPlayerItem>& item,
                     std::function<void()> continuation) override;
    void showDownMixMessage();
    std::vector<std::string> getActivePlaybackIdsForPlayer(const std::shared_ptr<OVPlayer>& player);
    std::shared_ptr<OVPlaybackInitRequest> getPlayerItemInitRequest(const std::shared_ptr<OVPlayerItem>& item) const;
    std::optional<std::string> getPlayerItemPlaybackId(const std::shared_ptr<OVPlayerItem>& item) const;

    // --- the facade's data source ---
    void ovPlayerRequestsNextItem(OVPlayer& player) override;
    void ovPlayerRequestsSkipItem(OVPlayer& player) override;
    void ovPlayerDidStartPlaybackForItem(OVPlayer& player, const std::shared_ptr<OVPlayerItem>& item) override;
    void ovPlayerDidEndPlaybackForItem(OVPlayer& player, const std::shared_ptr<OVPlayerItem>& item) override;
    void ovPlayerUpdateLastPosition(OVPlayer& player, float position,
                                    const std::shared_ptr<OVPlayerItem>& item) override;
    bool ovPlayerItemNeedsSegmentPrepare(OVPlayer& player, const std::shared_ptr<OVPlayerItem>& item) override;
    void ovPlayerPrepareSegmentAtPosition(OVPlayer& player, float position, const std::shared_ptr<OVPlayerItem>& item,
                                          std::function<void()> done) override;
    void ovPlayerDidStop(OVPlayer& player) override;

    // State, for the screens and tests.
    const std::vector<std::shared_ptr<Orvane_OVItem>>& items() const { return items_; }
    int32_t indexOfNextItem() const { return indexOfNextItem_; }
    int32_t currentVersion() const { return currentVersion_; }
    bool resume() const { return resume_; }

    // Whether a converted item must ask the server to prepare segments: two or more video
    // profiles, or more than one main audio profile.
    static bool needsSegmentPreparation(const OVPlaybackInitRequest& request);

    // Reads the answers of "mapItem", "initPlayback" and "closePlayback" (public for the fuzz target).
    static std::optional<std::string> mappedIdOfAnswer(const fnd::Value& data);
    static std::shared_ptr<OVPlaybackInitResponse> initResponseOfAnswer(const fnd::Value& data);
    // The message a "closePlayback" answer carries; none for an empty text or anything else.
    static std::optional<std::string> closeMessageOfAnswer(const fnd::Value& data);

    ~OVPlaybackManager() override;

private:
    OVPlaybackManager() = default;
    std::shared_ptr<OVPlaybackManager> self()
    {
        return std::static_pointer_cast<OVPlaybackManager>(shared_from_this());
    }
    void directRoad(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<const OVPlaybackRecordBasis>& basis,
                    int32_t version);
    void convertedRoad(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVPlaybackInitRequest>& request,
                       const std::shared_ptr<const OVPlaybackRecordBasis>& basis, int32_t version);
    void reportToHandler(const std::string& message, const std::shared_ptr<OVPlayerItem>& item,
                         std::function<void()> continuation);
    static void markPlayed(OVPlayerItem& item);
    // What a failed item's report does once it has been read: the player stops and its screen
    // closes, unless the user has started another play since (that play is left alone).
    std::function<void()> closeUnlessPlayedSince(const std::shared_ptr<OVPlayer>& facade);

    std::vector<std::shared_ptr<Orvane_OVItem>> items_;
    int32_t indexOfNextItem_ = 0;
    std::shared_ptr<OVItemPath> folderPath_;
    bool resume_ = false;
    // The first item handed out starts here (taken by it).
    std::optional<float> startAt_;
    int32_t currentVersion_ = 0;
    // Counts the plays the user starts (playItem); a report's closing is dropped once it moved on.
    uint64_t plays_ = 0;
    std::shared_ptr<OVPlayer> player_;
    std::shared_ptr<OVCastBackEnd> castBackEnd_;
    std::weak_ptr<OVPlayerErrorHandler> errorHandler_;
    std::function<void()> playbackDidStopHook_;
};
