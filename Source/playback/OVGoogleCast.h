#pragma once
// The process-wide cast service: finds cast receivers, keeps the cast state the player screens
// show (0 no receiver, 1 receivers available, 2 connecting, 3 connected with the receiver
// application running), connects to the receiver the user picks and launches or rejoins the
// receiver application there, hands the receiver's media channel to the cast player, and after a
// restart restores a cast session that kept running (within 30 s of its creation).
//
// Local files reach a receiver through an embedded HTTP server at "http://<en0>:<port>/file/<token>".
// The server listens from the first such URL on, and only on the address the URLs name (no address: no URL, never a URL with
// the host "error"); the token table is locked (the server reads it on its own threads) and a
// file's tokens go when its item ends or the receiver disconnects.
//
// A receiver's certificate is remembered per device id on first use, and a changed one refused
// (the sender kit's trust on first use). Main thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Media/Cast/DeviceManager.h"
#include "Platform/Media/Cast/DeviceScanner.h"
#include "Platform/Media/Cast/MediaControlChannel.h"
#include "Source/playback/OVPlayer.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace net {
class HttpFileServer;
}
namespace ui {
class View;
}
class OVActionSheet;
class OVGoogleCastPersistentState;
class OVItemHolder;
class Orvane_OVItem;
class OVProgressVeil;

class OVGoogleCast : public fnd::Object,
                     public av::cast::DeviceScannerListener,
                     public av::cast::DeviceManagerDelegate,
                     public av::cast::MediaControlChannelDelegate {
public:
    enum State : int64_t { kStateNoDevice = 0, kStateDevicesAvailable = 1, kStateConnecting = 2, kStateConnected = 3 };
    static constexpr double kRestoreWindow = 30.0;
    static constexpr const char* kClientPackageName = "com.orvane.VesparoHD";

    static std::shared_ptr<OVGoogleCast> instance();
    // Tears the shared service down (its server, scanner and connection); the next instance()
    // makes a fresh one.
    static void resetInstanceForTesting();
    ~OVGoogleCast() override;
    const char* className() const override { return "OVGoogleCast"; }

    // The root controller selects an item to play (the restore's last step); the root shell
    // installs it. Without it a restore stops before playback and disconnects.
    using SelectItemHook = std::function<void(const std::shared_ptr<Orvane_OVItem>& item,
                                              const std::shared_ptr<OVItemHolder>& holder)>;
    static void setSelectItemHook(SelectItemHook hook);

    // --- state
    int64_t currentState() const { return currentState_; }
    void setCurrentState(int64_t state);
    bool restoring() const;
    void restoringFinished();
    const std::optional<av::cast::Device>& currentDevice() const { return currentDevice_; }
    const std::shared_ptr<av::cast::DeviceManager>& deviceManager() const { return deviceManager_; }
    const std::shared_ptr<av::cast::MediaControlChannel>& mediaControlChannel() const { return mediaControlChannel_; }
    const std::shared_ptr<OVGoogleCastPersistentState>& persistentState() const { return persistentState_; }
    std::vector<av::cast::Device> devices() const;

    // --- volume
    void setVolume(double volume);
    double volume() const;

    // --- local files
    // A new URL for a local file, or nothing when the embedded server cannot serve on the
    // Wi-Fi address. Every call makes a new token.
    std::optional<std::string> urlForFilePath(const std::string& path);
    // Forgets every token of the file (its item ended).
    void releaseFilePath(const std::string& path);
    // The IPv4 address of "en0", or "error".
    static std::string getIPAddress();
    // The file a request path names ("/file/<token>"), for the server's threads.
    std::optional<std::string> filePathForRequestPath(const std::string& requestPath) const;
    size_t fileTokenCount() const;
    uint16_t httpServerPort() const;
    std::string httpServerAddress() const;

    // --- delegates (held weakly, in order)
    void addDelegate(const std::shared_ptr<OVGoogleCastDelegate>& delegate);
    void removeDelegate(const std::shared_ptr<OVGoogleCastDelegate>& delegate);
    void addMediaControlChannelDelegate(const std::shared_ptr<av::cast::MediaControlChannelDelegate>& delegate);
    void removeMediaControlChannelDelegate(const std::shared_ptr<av::cast::MediaControlChannelDelegate>& delegate);

    // --- connecting
    void connectToDevice(const av::cast::Device& device);
    void disconnect();
    void reportError(const fnd::ErrorPtr& error);
    // The cast button: the sheet for the current state (nothing when the server is too old, which
    // shows the upgrade alert instead).
    std::shared_ptr<OVActionSheet> googleCastButtonTapped(const std::shared_ptr<ui::View>& view);

    // --- scanner
    void deviceDidComeOnline(const av::cast::Device& device) override;
    void deviceDidGoOffline(const av::cast::Device& device) override;
    // --- device connection
    void deviceManagerDidConnect(av::cast::DeviceManager&) override;
    void deviceManagerDidConnectToCastApplication(av::cast::DeviceManager&, const std::string& sessionId,
                                                  bool launchedApplication) override;
    void deviceManagerVolumeDidChange(av::cast::DeviceManager&, float volume, bool muted) override;
    void deviceManagerDidFailToConnectToApplication(av::cast::DeviceManager&, const fnd::ErrorPtr&) override;
    void deviceManagerDidDisconnectFromApplication(av::cast::DeviceManager&, const fnd::ErrorPtr&) override;
    void deviceManagerDidFailToConnect(av::cast::DeviceManager&, const fnd::ErrorPtr&) override;
    void deviceManagerDidDisconnect(av::cast::DeviceManager&, const fnd::ErrorPtr&) override;
    void deviceManagerDidResumeConnection(av::cast::DeviceManager&, bool rejoinedApplication) override;
    // --- media channel: passed on to the media-channel delegates
    void mediaControlChannelDidCompleteLoad(av::cast::MediaControlChannel&, int64_t sessionId) override;
    void mediaControlChannelDidFailToLoad(av::cast::MediaControlChannel&, const fnd::ErrorPtr&) override;
    void mediaControlChannelDidUpdateStatus(av::cast::MediaControlChannel&) override;
    void mediaControlChannelDidUpdateMetadata(av::cast::MediaControlChannel&) override;
    void mediaControlChannelRequestDidComplete(av::cast::MediaControlChannel&, int64_t requestId) override;
    void mediaControlChannelDidReplaceRequest(av::cast::MediaControlChannel&, int64_t requestId) override;
    void mediaControlChannelDidCancelRequest(av::cast::MediaControlChannel&, int64_t requestId) override;
    void mediaControlChannelRequestDidFail(av::cast::MediaControlChannel&, int64_t requestId, const fnd::ErrorPtr&) override;

    void itemHolderDidLoadItemsNotification(const std::shared_ptr<OVItemHolder>& holder);

private:
    OVGoogleCast() = default;
    void setUp();
    void initHTTPServer();
    bool ensureServerOn(const std::string& address);
    void fireDidChange();
    void disconnected();
    void connectionFailed(const fnd::ErrorPtr& error);
    template <class F> void tellChannelDelegates(F&& call);
    template <class F> void tellDelegates(F&& call);

    int64_t currentState_ = kStateNoDevice;
    std::shared_ptr<av::cast::DeviceScanner> deviceScanner_;
    std::shared_ptr<av::cast::DeviceManager> deviceManager_;
    std::optional<av::cast::Device> currentDevice_;
    std::shared_ptr<av::cast::MediaControlChannel> mediaControlChannel_;
    std::vector<std::weak_ptr<OVGoogleCastDelegate>> delegates_;
    std::vector<std::weak_ptr<av::cast::MediaControlChannelDelegate>> mediaControlChannelDelegates_;
    double initialTime_ = 0;
    bool restoring_ = false;
    std::shared_ptr<OVGoogleCastPersistentState> persistentState_;
    std::shared_ptr<OVProgressVeil> restoringVeil_;
    std::unique_ptr<net::HttpFileServer> httpServer_;
    uint64_t observerToken_ = 0;

    mutable std::mutex tokensMutex_;
    std::map<std::string, std::string> fileTokens_;  // token -> path
};
