#pragma once
// What is being cast, saved so that a restarted application can rejoin the receiver application
// that kept playing and pick up the play queue: one compact JSON object in
// "<caches>/GoogleCastState.json". The player items are saved without their media items, which a
// restore finds again in the server's folder.
//
// The file is written atomically with mode 0600 (a half-written file can never be read back),
// and read with a size cap; a missing, truncated or malformed file means nothing to restore, and
// a member of the wrong type reads as absent without dropping the others.

#include "Platform/Foundation/Object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class OVPlayerItem;

class OVGoogleCastPersistentState : public fnd::Object {
public:
    static constexpr const char* kStateFileName = "GoogleCastState.json";
    // A larger file is not read.
    static constexpr size_t kMaxFileBytes = 4 * 1024 * 1024;

    const char* className() const override { return "OVGoogleCastPersistentState"; }

    static std::string pathForStateFile();

    // Writes the state, or removes the file (and answers false) when the device id, the
    // application session id, the connection id or the current item is missing.
    bool save() const;
    // Fills the fields from the file; leaves them empty when there is no usable file.
    void load();
    // The same from the file's bytes.
    void loadFromText(std::string_view text);
    // A state read from the file when it has an application session id, else null. (The class
    // method of the same name in the original design; C++ cannot overload on staticness.)
    static std::shared_ptr<OVGoogleCastPersistentState> loadState();

    const std::optional<std::string>& deviceId() const { return deviceId_; }
    void setDeviceId(std::optional<std::string> v) { deviceId_ = std::move(v); }
    const std::optional<std::string>& applicationSessionId() const { return applicationSessionId_; }
    void setApplicationSessionId(std::optional<std::string> v) { applicationSessionId_ = std::move(v); }
    const std::optional<std::string>& connectionId() const { return connectionId_; }
    void setConnectionId(std::optional<std::string> v) { connectionId_ = std::move(v); }
    const std::shared_ptr<OVPlayerItem>& currentItem() const { return currentItem_; }
    void setCurrentItem(std::shared_ptr<OVPlayerItem> v) { currentItem_ = std::move(v); }
    const std::vector<std::shared_ptr<OVPlayerItem>>& queuedItems() const { return queuedItems_; }
    void setQueuedItems(std::vector<std::shared_ptr<OVPlayerItem>> v) { queuedItems_ = std::move(v); }
    int64_t playbackSessionId() const { return playbackSessionId_; }
    void setPlaybackSessionId(int64_t v) { playbackSessionId_ = v; }

private:
    std::optional<std::string> deviceId_;
    std::optional<std::string> applicationSessionId_;
    std::optional<std::string> connectionId_;
    std::shared_ptr<OVPlayerItem> currentItem_;
    std::vector<std::shared_ptr<OVPlayerItem>> queuedItems_;
    int64_t playbackSessionId_ = 0;
};
