/*
 * Runs a cast session as a state machine that scanner and device-manager callbacks move forward. A
 * receiver coming online either makes the state "devices available" or, during a restore, leads
 * straight to connectToDevice; deviceManagerDidConnect then joins or launches the receiver
 * application, and the application callback sets the connected state. Failures pass through
 * connectionFailed to disconnect, which drops the manager and channel and, through disconnected,
 * the file tokens and the saved session. A restore spans several of these callbacks, tied together
 * by restoring_ and persistentState_, and its last step is the select-item hook. The token table
 * is also read from the HTTP server's callback, so tokensMutex_ guards it.
 */
#include "Source/playback/OVGoogleCast.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Uuid.h"
#include "Platform/Network/HttpFileServer.h"
#include "Platform/Network/InterfaceAddresses.h"
#include "Platform/UI/View.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVProgressVeil.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVSharedInstance.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVGoogleCastPersistentState.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/ui-framework/OVActionSheet.h"

#include <algorithm>

namespace PC = Orvane::Foundation::ProtocolConstants;

namespace {

OVSharedInstance<OVGoogleCast> gShared;

// Kept outside the instance, so the hook can be installed before the service exists. As a
// function-local static it is built on first use, whatever the order of static initialisation.
OVGoogleCast::SelectItemHook& selectItemHook()
{
    static OVGoogleCast::SelectItemHook hook;
    return hook;
}

// Removes every entry for the object, duplicates included, and drops entries whose object has
// died, so the weak lists are tidied at each removal.
template <class T>
void removeWeak(std::vector<std::weak_ptr<T>>& list, const std::shared_ptr<T>& object)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::weak_ptr<T>& w) {
                                  auto s = w.lock();
                                  return !s || s == object;
                              }),
               list.end());
}

constexpr const char* kFilePrefix = "/file/";

}  // namespace

// Construction and setUp are separate steps because setUp calls shared_from_this(), which needs a
// shared_ptr that already owns the object; the constructor could not do this work.
std::shared_ptr<OVGoogleCast> OVGoogleCast::instance()
{
    return gShared.getAndSetUp([] { return std::shared_ptr<OVGoogleCast>(new OVGoogleCast()); },
                               [](const auto& made) { made->setUp(); });
}

void OVGoogleCast::resetInstanceForTesting()
{
    if (const auto old = gShared.take()) {
        if (old->deviceManager_) {
            // The delegate is cleared before disconnecting, so the manager has no delegate left to
            // report this tear-down to.
            old->deviceManager_->setDelegate({});
            old->deviceManager_->disconnect();
        }
        if (old->httpServer_) old->httpServer_->stop();
    }
    selectItemHook() = nullptr;
}

void OVGoogleCast::setSelectItemHook(SelectItemHook hook) { selectItemHook() = std::move(hook); }

// A token of 0 means setUp never registered the observer.
OVGoogleCast::~OVGoogleCast()
{
    if (observerToken_) fnd::NotificationCenter::defaultCenter().remove(observerToken_);
}

// The observer holds the service weakly, so a registration does not keep it alive; the destructor
// is what removes it. The server is only prepared here and starts listening in ensureServerOn.
void OVGoogleCast::setUp()
{
    auto self = std::static_pointer_cast<OVGoogleCast>(shared_from_this());
    deviceScanner_ = av::cast::DeviceScanner::make();
    deviceScanner_->addListener(std::weak_ptr<av::cast::DeviceScannerListener>(self));
    deviceScanner_->setPassiveScan(true);
    deviceScanner_->startScan();
    currentState_ = kStateNoDevice;
    // Start of the restore window that restoring() measures; restoring_ stays set until a restore
    // finishes, the user picks a device or disconnect() runs.
    initialTime_ = fnd::Clock::hostTime();
    restoring_ = true;
    std::weak_ptr<OVGoogleCast> weak = self;
    observerToken_ = fnd::NotificationCenter::defaultCenter().observe(
        OVItemHolderDidLoadItemsNotification, nullptr, [weak](const fnd::Notification& n) {
            auto holder = std::dynamic_pointer_cast<OVItemHolder>(n.object);
            auto cast = weak.lock();
            if (!cast || !holder) return;
            // The work is passed to the main thread with strong references, so both the service
            // and the holder live until it has run.
            ovRunOnMainThread([cast, holder] { cast->itemHolderDidLoadItemsNotification(holder); });
        });
    initHTTPServer();
}

// --- the embedded server ------------------------------------------------------------------------

void OVGoogleCast::initHTTPServer()
{
    // The service owns the server and the server owns this handler, so a strong reference here
    // would form a cycle. Once the service is gone, a request resolves to no file.
    std::weak_ptr<OVGoogleCast> weak = std::static_pointer_cast<OVGoogleCast>(shared_from_this());
    httpServer_ = std::make_unique<net::HttpFileServer>([weak](const std::string& path) -> std::optional<std::string> {
        auto cast = weak.lock();
        return cast ? cast->filePathForRequestPath(path) : std::nullopt;
    });
    // It listens from the first file URL on, on the address that URL names (the Wi-Fi address
    // may change while the service lives).
}

// Does nothing when the server already runs on the wanted address. After a change of the Wi-Fi
// address the comparison fails and start is called with the new one. The port passed is 0, so
// callers read the actual one from port() afterwards.
bool OVGoogleCast::ensureServerOn(const std::string& address)
{
    if (httpServer_->isRunning() && httpServer_->address() == address) return true;
    fnd::ErrorPtr error;
    if (!httpServer_->start(address, 0, &error)) {
        fnd::Console::log("Could not start HTTP Server: " + (error ? error->localizedDescription() : std::string()));
        return false;
    }
    return true;
}

std::string OVGoogleCast::getIPAddress()
{
    auto address = net::InterfaceAddresses::ipv4AddressOf(net::InterfaceAddresses::kWifiInterfaceName);
    return address ? *address : "error";
}

// The server is made ready before a token is stored, so a failed call leaves nothing behind in the
// table. Two calls for the same path give two URLs that both work until releaseFilePath or a
// disconnect.
std::optional<std::string> OVGoogleCast::urlForFilePath(const std::string& path)
{
    const std::string address = getIPAddress();
    // No address: no URL (a URL with the host "error" could never be fetched).
    if (address == "error") {
        fnd::Console::log("Could not start HTTP Server: the Wi-Fi interface has no IPv4 address");
        return std::nullopt;
    }
    if (!httpServer_ || !ensureServerOn(address)) return std::nullopt;
    const std::string token = fnd::Uuid::make();
    {
        std::lock_guard<std::mutex> lock(tokensMutex_);
        fileTokens_[token] = path;
    }
    return "http://" + address + ":" + std::to_string(httpServer_->port()) + kFilePrefix + token;
}

// The table is keyed by token, so finding a path means walking all of it, without stopping at the
// first match because a path can have several tokens. erase returns the next valid iterator, which
// keeps the loop sound while it removes.
void OVGoogleCast::releaseFilePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(tokensMutex_);
    for (auto it = fileTokens_.begin(); it != fileTokens_.end();)
        it = it->second == path ? fileTokens_.erase(it) : std::next(it);
}

// For "/file/abc" the six characters of the prefix are cut off and "abc" is looked up. The path
// must begin with the prefix, and what follows is used only as a key, never as part of a file
// name, so only files registered by urlForFilePath can be reached.
std::optional<std::string> OVGoogleCast::filePathForRequestPath(const std::string& requestPath) const
{
    if (requestPath.rfind(kFilePrefix, 0) != 0) return std::nullopt;
    const std::string token = requestPath.substr(std::char_traits<char>::length(kFilePrefix));
    std::lock_guard<std::mutex> lock(tokensMutex_);
    auto it = fileTokens_.find(token);
    if (it == fileTokens_.end()) return std::nullopt;
    return it->second;
}

size_t OVGoogleCast::fileTokenCount() const
{
    std::lock_guard<std::mutex> lock(tokensMutex_);
    return fileTokens_.size();
}

uint16_t OVGoogleCast::httpServerPort() const { return httpServer_ ? httpServer_->port() : 0; }
std::string OVGoogleCast::httpServerAddress() const { return httpServer_ && httpServer_->isRunning() ? httpServer_->address() : ""; }

// --- state ---------------------------------------------------------------------------------------

bool OVGoogleCast::restoring() const
{
    // The window is exclusive at its end: with setUp at host time 100, a call at 129 still counts
    // as restoring, while one at 130 does not.
    return restoring_ && fnd::Clock::hostTime() - initialTime_ < kRestoreWindow;
}

// Ends a restore but keeps the connection, where disconnect() ends both. Clearing restoring_ also
// lets later connection failures show their alert.
void OVGoogleCast::restoringFinished()
{
    restoring_ = false;
    persistentState_.reset();
    if (restoringVeil_) restoringVeil_->hide();
    restoringVeil_.reset();
}

// Setting the same state again tells nobody, so callers may set a state without checking the
// current one first.
void OVGoogleCast::setCurrentState(int64_t state)
{
    if (state == currentState_) return;
    currentState_ = state;
    fireDidChange();
}

template <class F>
void OVGoogleCast::tellDelegates(F&& call)
{
    // Works on a copy, because a delegate may add or remove delegates during its call, which would
    // invalidate iterators into the member list. A delegate removed during the round can therefore
    // still be called once.
    const auto list = delegates_;
    for (auto& weak : list)
        if (auto d = weak.lock()) call(*d);
}

template <class F>
void OVGoogleCast::tellChannelDelegates(F&& call)
{
    const auto list = mediaControlChannelDelegates_;
    for (auto& weak : list)
        if (auto d = weak.lock()) call(*d);
}

void OVGoogleCast::fireDidChange()
{
    // Keeps the service alive through the round, even if a delegate lets go of the last other
    // reference.
    auto self = shared_from_this();
    tellDelegates([&](OVGoogleCastDelegate& d) {
        d.ovGoogleCastStateDidChange(this);
        // Delegates also get the volume on connecting, since volume() answers a fixed 1.0 until
        // there is a device manager. The state is read afresh for each delegate, so a change made
        // by an earlier one counts.
        if (currentState_ == kStateConnected) d.ovGoogleCastVolumeDidChange(this);
    });
}

std::vector<av::cast::Device> OVGoogleCast::devices() const
{
    return deviceScanner_ ? deviceScanner_->devices() : std::vector<av::cast::Device>{};
}

void OVGoogleCast::setVolume(double volume)
{
    if (deviceManager_) deviceManager_->setVolume(float(volume));
}

double OVGoogleCast::volume() const { return deviceManager_ ? double(deviceManager_->deviceVolume()) : 1.0; }

void OVGoogleCast::addDelegate(const std::shared_ptr<OVGoogleCastDelegate>& delegate)
{
    if (delegate) delegates_.push_back(delegate);
}

void OVGoogleCast::removeDelegate(const std::shared_ptr<OVGoogleCastDelegate>& delegate) { removeWeak(delegates_, delegate); }

void OVGoogleCast::addMediaControlChannelDelegate(const std::shared_ptr<av::cast::MediaControlChannelDelegate>& delegate)
{
    if (delegate) mediaControlChannelDelegates_.push_back(delegate);
}

void OVGoogleCast::removeMediaControlChannelDelegate(const std::shared_ptr<av::cast::MediaControlChannelDelegate>& delegate)
{
    removeWeak(mediaControlChannelDelegates_, delegate);
}

// --- discovery -----------------------------------------------------------------------------------

void OVGoogleCast::deviceDidComeOnline(const av::cast::Device& device)
{
    // The check for a manager keeps a repeated report, or a connection that is already being made,
    // from starting a second restore.
    if (restoring() && !deviceManager_) {
        auto saved = OVGoogleCastPersistentState::loadState();
        if (saved && saved->deviceId() == device.deviceId) {
            auto item = saved->currentItem();
            auto folders = item && item->itemPath() ? item->itemPath()->foldersSubPath() : nullptr;
            auto local = OVItemHolder::localFilesPath();
            if (folders && local && folders->isEqualToItemPath(local.get())) {
                // A downloaded file: its URL used a token of the previous run.
                disconnect();
                // disconnect() has already ended the restore, set the state from the scanner's
                // list and overwritten the saved session, so the check at the end is not needed.
                return;
            }
            std::weak_ptr<OVGoogleCast> weak = std::static_pointer_cast<OVGoogleCast>(shared_from_this());
            restoringVeil_ = OVProgressVeil::make();
            restoringVeil_->setLabel("Restoring Chromecast Session");
            // The service holds the veil, so the cancel handler refers back to it weakly.
            restoringVeil_->setCancel([weak] {
                if (auto cast = weak.lock()) cast->disconnect();
            });
            restoringVeil_->show();
            connectToDevice(device);
            setCurrentState(kStateConnecting);
            // Later steps read this: deviceManagerDidConnect takes the session to join, the
            // application callback the server connection, and itemHolderDidLoadItemsNotification
            // the items.
            persistentState_ = saved;
            return;
        }
    }
    // Only the "no device" state moves on; a receiver that appears while another is connecting or
    // connected changes nothing.
    if (currentState_ == kStateNoDevice) setCurrentState(kStateDevicesAvailable);
}

void OVGoogleCast::deviceDidGoOffline(const av::cast::Device&)
{
    // While connecting or connected the state stays, even with an empty device list;
    // disconnected() works it out from that list when the session ends.
    if (devices().empty() && currentState_ == kStateDevicesAvailable) setCurrentState(kStateNoDevice);
}

// --- connecting ----------------------------------------------------------------------------------

void OVGoogleCast::connectToDevice(const av::cast::Device& device)
{
    // A previous manager loses its delegate first, so that its ending is not taken for a failure
    // of the new connection.
    if (deviceManager_) {
        deviceManager_->setDelegate({});
        deviceManager_->disconnect();
    }
    setCurrentState(kStateConnecting);
    currentDevice_ = device;
    auto self = std::static_pointer_cast<OVGoogleCast>(shared_from_this());
    deviceManager_ = av::cast::DeviceManager::make(device, kClientPackageName);
    deviceManager_->setDelegate(std::weak_ptr<av::cast::DeviceManagerDelegate>(self));
    mediaControlChannel_ = std::make_shared<av::cast::MediaControlChannel>();
    mediaControlChannel_->setDelegate(std::weak_ptr<av::cast::MediaControlChannelDelegate>(self));
    // The channel has its delegate and is attached before connect(), so it is in place by the time
    // the connection comes up.
    deviceManager_->addChannel(mediaControlChannel_);
    deviceManager_->connect();
}

void OVGoogleCast::deviceManagerDidConnect(av::cast::DeviceManager& manager)
{
    // Joining needs the saved session id. If there is none, or the restore window has passed, the
    // application is launched instead.
    if (restoring() && persistentState_ && persistentState_->applicationSessionId())
        manager.joinApplication(PC::castReceiverApplicationId, *persistentState_->applicationSessionId());
    else
        manager.launchApplication(PC::castReceiverApplicationId, true);
}

void OVGoogleCast::deviceManagerDidConnectToCastApplication(av::cast::DeviceManager&, const std::string&, bool)
{
    // The state changes before the restore is looked at, so delegates hear of the connection
    // first. A delegate that disconnects in response clears persistentState_, and the block below
    // is then skipped.
    setCurrentState(kStateConnected);
    if (restoring() && persistentState_) {
        auto connection = persistentState_->connectionId()
                              ? OVConnectionManager::instance()->connectionForId(*persistentState_->connectionId())
                              : nullptr;
        if (connection)
            OVServer::setCurrentConnection(connection);
        else
            disconnect();
    }
}

void OVGoogleCast::deviceManagerVolumeDidChange(av::cast::DeviceManager&, float, bool)
{
    auto self = shared_from_this();
    tellDelegates([&](OVGoogleCastDelegate& d) { d.ovGoogleCastVolumeDidChange(this); });
}

void OVGoogleCast::deviceManagerDidResumeConnection(av::cast::DeviceManager&, bool rejoinedApplication)
{
    if (!rejoinedApplication) return;
    auto self = shared_from_this();
    tellDelegates([&](OVGoogleCastDelegate& d) { d.ovGoogleCastDidRejoinApplication(this); });
}

// The flag must be read before disconnect(), which clears it.
void OVGoogleCast::connectionFailed(const fnd::ErrorPtr& error)
{
    // No alert during a restore: the user did not ask for this connection.
    if (!restoring_ && error) reportError(error);
    disconnect();
}

void OVGoogleCast::deviceManagerDidFailToConnectToApplication(av::cast::DeviceManager&, const fnd::ErrorPtr& error)
{
    connectionFailed(error);
}

void OVGoogleCast::deviceManagerDidDisconnectFromApplication(av::cast::DeviceManager&, const fnd::ErrorPtr& error)
{
    connectionFailed(error);
}

void OVGoogleCast::deviceManagerDidFailToConnect(av::cast::DeviceManager&, const fnd::ErrorPtr& error)
{
    connectionFailed(error);
}

void OVGoogleCast::deviceManagerDidDisconnect(av::cast::DeviceManager& manager, const fnd::ErrorPtr& error)
{
    // A connection that ends by itself (lost, refused certificate) counts as a failure.
    if (deviceManager_.get() != &manager) return;
    if (error) {
        connectionFailed(error);
    } else {
        disconnect();
    }
}

// Can be called in any state, also without a manager. The members are cleared before
// disconnected() tells the delegates, so they no longer find the old device or channel.
void OVGoogleCast::disconnect()
{
    restoring_ = false;
    persistentState_.reset();
    if (restoringVeil_) restoringVeil_->hide();
    restoringVeil_.reset();
    if (deviceManager_) {
        deviceManager_->setDelegate({});
        deviceManager_->disconnect();
    }
    deviceManager_.reset();
    currentDevice_.reset();
    mediaControlChannel_.reset();
    disconnected();
}

void OVGoogleCast::disconnected()
{
    // Delegates run inside this call, before the tokens are cleared, so a file URL made in
    // response to the state change does not survive it.
    setCurrentState(devices().empty() ? kStateNoDevice : kStateDevicesAvailable);
    // Files served for the receiver are not served any more.
    {
        std::lock_guard<std::mutex> lock(tokensMutex_);
        fileTokens_.clear();
    }
    // A fresh state replaces the stored one, so that deviceDidComeOnline does not take up the
    // ended session again.
    auto empty = std::make_shared<OVGoogleCastPersistentState>();
    empty->save();
}

void OVGoogleCast::reportError(const fnd::ErrorPtr& error)
{
    auto alert = ovAlertViewWithTitle(std::nullopt, error ? error->localizedDescription() : std::string(), "Continue");
    alert->show();
}

// Returns the sheet even when there is no view to show it from; in that case it is only built.
std::shared_ptr<OVActionSheet> OVGoogleCast::googleCastButtonTapped(const std::shared_ptr<ui::View>& view)
{
    if (OVServer::currentServerInfo() && !OVAppInfo::instance()->featureIsSupported(OVAppInfo::kFeatureChromecast))
        return nullptr;
    std::weak_ptr<OVGoogleCast> weak = std::static_pointer_cast<OVGoogleCast>(shared_from_this());
    std::shared_ptr<OVActionSheet> sheet;
    if (currentState_ == kStateNoDevice || currentState_ == kStateDevicesAvailable) {
        sheet = std::make_shared<OVActionSheet>(std::string("Select Chromecast Device"));
        for (const auto& device : devices()) {
            // The device is captured by value, so the button still works if the scanner's list
            // changes while the sheet is open.
            sheet->addButtonWithTitle(device.friendlyName, [weak, device] {
                if (auto cast = weak.lock()) {
                    // A choice by the user ends the restore: the application is then launched
                    // rather than joined, and failures are reported.
                    cast->restoring_ = false;
                    cast->connectToDevice(device);
                }
            });
        }
    } else {
        const std::string name = currentDevice_ ? currentDevice_->friendlyName : std::string();
        const bool connecting = currentState_ == kStateConnecting;
        sheet = std::make_shared<OVActionSheet>((connecting ? "Connecting to: " : "Connected to: ") + name);
        // Both titles lead to the same disconnect(), so the button is right even if the connection
        // completes while the sheet is open. The returned index marks it as destructive.
        const int64_t index = sheet->addButtonWithTitle(connecting ? "Cancel Connection" : "Disconnect", [weak] {
            if (auto cast = weak.lock()) cast->disconnect();
        });
        sheet->setDestructiveButtonIndex(index);
    }
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle("Cancel", nullptr));
    if (view) sheet->showFromRect(view->bounds(), view, true);
    return sheet;
}

// --- restoring -----------------------------------------------------------------------------------

void OVGoogleCast::itemHolderDidLoadItemsNotification(const std::shared_ptr<OVItemHolder>& holder)
{
    // Goes on only for the folder that holds the saved current item; loads of other folders are
    // ignored and the restore keeps waiting.
    if (!restoring() || !persistentState_ || !holder) return;
    auto current = persistentState_->currentItem();
    if (!current || !current->itemPath() || !holder->itemPath()) return;
    auto folders = current->itemPath()->foldersSubPath();
    if (!folders || !folders->isEqualToItemPath(holder->itemPath().get())) return;
    // Finds the loaded item with the saved id, or null when the path has no item segment or no id.
    auto mediaItemOf = [&](const std::shared_ptr<OVPlayerItem>& playerItem) -> std::shared_ptr<Orvane_OVItem> {
        if (!playerItem || !playerItem->itemPath() || !playerItem->itemPath()->itemSegment()) return nullptr;
        const auto& id = playerItem->itemPath()->itemSegment()->itemId();
        return id ? holder->itemForItemId(*id) : nullptr;
    };
    current->setItem(mediaItemOf(current));
    // Queued entries with no match get a null item and do not stop the restore; only a missing
    // current item does.
    for (const auto& queued : persistentState_->queuedItems())
        if (queued) queued->setItem(mediaItemOf(queued));
    auto media = current->item();
    if (!media || !selectItemHook()) {
        disconnect();
        return;
    }
    // The hook is copied, so replacing it while the details load does not affect this restore; the
    // captured item and holder stay alive until the callback runs.
    auto hook = selectItemHook();
    auto keep = media;
    media->loadDetailsWithCallback([hook, keep, holder] { hook(keep, holder); });
}

// --- the media channel, passed on ----------------------------------------------------------------

void OVGoogleCast::mediaControlChannelDidCompleteLoad(av::cast::MediaControlChannel& c, int64_t sessionId)
{
    // The service is the channel's only delegate and passes events on, so listeners stay
    // registered here while connectToDevice replaces the channel. The other channel callbacks work
    // the same way.
    tellChannelDelegates([&](av::cast::MediaControlChannelDelegate& d) { d.mediaControlChannelDidCompleteLoad(c, sessionId); });
}

void OVGoogleCast::mediaControlChannelDidFailToLoad(av::cast::MediaControlChannel& c, const fnd::ErrorPtr& e)
{
    tellChannelDelegates([&](av::cast::MediaControlChannelDelegate& d) { d.mediaControlChannelDidFailToLoad(c, e); });
}

void OVGoogleCast::mediaControlChannelDidUpdateStatus(av::cast::MediaControlChannel& c)
{
    tellChannelDelegates([&](av::cast::MediaControlChannelDelegate& d) { d.mediaControlChannelDidUpdateStatus(c); });
}

void OVGoogleCast::mediaControlChannelDidUpdateMetadata(av::cast::MediaControlChannel& c)
{
    tellChannelDelegates([&](av::cast::MediaControlChannelDelegate& d) { d.mediaControlChannelDidUpdateMetadata(c); });
}

void OVGoogleCast::mediaControlChannelRequestDidComplete(av::cast::MediaControlChannel& c, int64_t id)
{
    tellChannelDelegates([&](av::cast::MediaControlChannelDelegate& d) { d.mediaControlChannelRequestDidComplete(c, id); });
}

void OVGoogleCast::mediaControlChannelDidReplaceRequest(av::cast::MediaControlChannel& c, int64_t id)
{
    tellChannelDelegates([&](av::cast::MediaControlChannelDelegate& d) { d.mediaControlChannelDidReplaceRequest(c, id); });
}

void OVGoogleCast::mediaControlChannelDidCancelRequest(av::cast::MediaControlChannel& c, int64_t id)
{
    tellChannelDelegates([&](av::cast::MediaControlChannelDelegate& d) { d.mediaControlChannelDidCancelRequest(c, id); });
}

void OVGoogleCast::mediaControlChannelRequestDidFail(av::cast::MediaControlChannel& c, int64_t id, const fnd::ErrorPtr& e)
{
    tellChannelDelegates([&](av::cast::MediaControlChannelDelegate& d) { d.mediaControlChannelRequestDidFail(c, id, e); });
}
