/*
 * Keeps one process-wide record of the sound category, active flag, volume, known output routes
 * and picked route, and announces changes to it. All of that sits in one State behind one mutex. A
 * route change describes the old route under the lock, alters the state, unlocks, and only then
 * posts. Route changes go out through a serial queue, volume and wireless-availability changes on
 * the main thread. The route controller keeps no routes of its own: it asks the shared session and
 * runs an optional hook before a pick.
 */
#include "Platform/Media/AudioSession.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace av {

namespace {

std::mutex gSharedMutex;
std::shared_ptr<AudioSession> gShared;

// Both the first entry of the route list and the fallback when the picked ID matches nothing.
Route builtInRoute() { return {kBuiltInRouteID, "Speaker", kAudioSessionPortBuiltInSpeaker}; }

void onMain(std::function<void()> block)
{
    fnd::RunLoop::main().perform(std::move(block), {fnd::kCommonRunLoopModes});
}

}  // namespace

// The helpers here take no lock, so callers hold `mutex`. The picked route is kept as an ID, not a
// pointer, because adding or erasing routes can move the vector's elements.
struct AudioSession::State {
    mutable std::mutex mutex;
    std::string category = kAudioSessionCategorySoloAmbient;
    bool active = false;
    float outputVolume = 0.5f;
    std::vector<Route> routes{builtInRoute()};
    std::string picked = kBuiltInRouteID;
    // Route changes are announced in order, away from the changing thread.
    std::shared_ptr<fnd::DispatchQueue> notices = fnd::DispatchQueue::serial("AudioSession notifications");

    // The pointer leads into `routes`: use it only under the mutex and before the list changes.
    const Route* find(const std::string& id) const
    {
        auto it = std::find_if(routes.begin(), routes.end(), [&](const Route& r) { return r.routeID == id; });
        return it == routes.end() ? nullptr : &*it;
    }
    // Returns a copy, so a description taken before a change still tells the old route afterwards.
    AudioSessionRouteDescription describe() const
    {
        const Route* r = find(picked);
        Route route = r ? *r : builtInRoute();
        return {{{route.portType, route.name, route.routeID}}};
    }
    bool anyWireless() const
    {
        return std::any_of(routes.begin(), routes.end(), [](const Route& r) { return r.isWireless(); });
    }
};

// Makes the session on the first call, and a new one on the first call after a reset. Whoever
// still holds the old pointer keeps the old session with its own state.
std::shared_ptr<AudioSession> AudioSession::shared()
{
    static std::once_flag hook;
    std::call_once(hook, [] { fnd::RunLoop::addMainResetHook([] { resetForTesting(); }); });
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared.reset(new AudioSession());
    return gShared;
}

void AudioSession::resetForTesting()
{
    std::lock_guard lock(gSharedMutex);
    gShared.reset();
}

AudioSession::AudioSession() : state_(std::make_unique<State>()) {}

std::string AudioSession::category() const
{
    std::lock_guard lock(state_->mutex);
    return state_->category;
}

// An unknown name changes nothing and fills `error` if one was given. Setting the current category
// again succeeds without a notification.
bool AudioSession::setCategory(const std::string& category, fnd::ErrorPtr* error)
{
    static const char* known[] = {kAudioSessionCategoryAmbient, kAudioSessionCategorySoloAmbient,
                                  kAudioSessionCategoryPlayback, kAudioSessionCategoryRecord,
                                  kAudioSessionCategoryPlayAndRecord};
    if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return category == k; })) {
        if (error)
            *error = fnd::Error::make(kAudioSessionErrorDomain, kAudioSessionErrorUnknownCategory,
                                      "Unknown audio session category \"" + category + "\".");
        return false;
    }
    AudioSessionRouteDescription previous;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->category == category) return true;
        state_->category = category;
        // The description holds the route alone, so taking it after the category was stored makes
        // no difference.
        previous = state_->describe();
    }
    postRouteChange(kAudioSessionRouteChangeReasonCategoryChange, previous);
    return true;
}

bool AudioSession::isActive() const
{
    std::lock_guard lock(state_->mutex);
    return state_->active;
}

// Only records the flag; it succeeds whatever the value and announces nothing.
bool AudioSession::setActive(bool active, fnd::ErrorPtr*)
{
    std::lock_guard lock(state_->mutex);
    state_->active = active;
    return true;
}

AudioSessionRouteDescription AudioSession::currentRoute() const
{
    std::lock_guard lock(state_->mutex);
    return state_->describe();
}

float AudioSession::outputVolume() const
{
    std::lock_guard lock(state_->mutex);
    return state_->outputVolume;
}

void AudioSession::setOutputVolume(float volume)
{
    // std::clamp would let NaN through, and as NaN equals nothing, the check for an unchanged
    // volume below would never stop it. A volume of 1.7 becomes 1, so setting it while already at
    // 1 announces nothing.
    volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    float old;
    {
        std::lock_guard lock(state_->mutex);
        old = state_->outputVolume;
        if (old == volume) return;
        state_->outputVolume = volume;
    }
    auto self = std::static_pointer_cast<AudioSession>(shared_from_this());
    // Old and new values are captured by copy, so an announcement that waits for the main thread
    // still reports its own step after a later change. `self` keeps the session alive until then.
    auto announce = [self, old, volume] { self->didChangeValueForKey(kAudioSessionOutputVolumeKey, old, volume); };
    if (fnd::RunLoop::isMainThread()) announce();
    else onMain(announce);
}

std::vector<Route> AudioSession::availableRoutes() const
{
    std::lock_guard lock(state_->mutex);
    return state_->routes;
}

Route AudioSession::pickedRoute() const
{
    std::lock_guard lock(state_->mutex);
    const Route* r = state_->find(state_->picked);
    return r ? *r : builtInRoute();
}

bool AudioSession::wirelessRoutesAvailable() const
{
    std::lock_guard lock(state_->mutex);
    return state_->anyWireless();
}

// A route with a known ID replaces the entry in place, otherwise it is appended. A wired route is
// picked at once; others wait in the list until they are selected.
void AudioSession::addRoute(Route route)
{
    if (route.routeID.empty() || route.routeID == kBuiltInRouteID) return;
    bool wirelessBefore, wirelessAfter, pickNow = route.isWired();
    {
        std::lock_guard lock(state_->mutex);
        wirelessBefore = state_->anyWireless();
        auto it = std::find_if(state_->routes.begin(), state_->routes.end(),
                               [&](const Route& r) { return r.routeID == route.routeID; });
        if (it != state_->routes.end()) *it = route;
        else state_->routes.push_back(route);
        wirelessAfter = state_->anyWireless();
    }
    // Posted only when the answer flips: the first wireless route posts, a second one does not.
    if (wirelessBefore != wirelessAfter) postWirelessRoutesChange();
    // Must come after the unlock, since selectRoute() takes the same non-recursive mutex. If
    // another thread removed the route in between, the selection fails and the pick stays as it
    // was.
    if (pickNow) selectRoute(route.routeID, kAudioSessionRouteChangeReasonNewDeviceAvailable);
}

void AudioSession::removeRoute(const std::string& routeID)
{
    // The built-in entry never leaves the list, so there is a route to fall back on.
    if (routeID == kBuiltInRouteID) return;
    bool wirelessBefore, wirelessAfter, wasPicked;
    AudioSessionRouteDescription previous;
    {
        std::lock_guard lock(state_->mutex);
        auto it = std::find_if(state_->routes.begin(), state_->routes.end(),
                               [&](const Route& r) { return r.routeID == routeID; });
        if (it == state_->routes.end()) return;
        // Taken before the erase: afterwards the picked ID would no longer be found and the
        // built-in route would be described instead.
        previous = state_->describe();
        wirelessBefore = state_->anyWireless();
        state_->routes.erase(it);
        wirelessAfter = state_->anyWireless();
        wasPicked = state_->picked == routeID;
        if (wasPicked) state_->picked = kBuiltInRouteID;
    }
    if (wirelessBefore != wirelessAfter) postWirelessRoutesChange();
    if (wasPicked) postRouteChange(kAudioSessionRouteChangeReasonOldDeviceUnavailable, previous);
}

std::string AudioSession::portTypeForDeviceName(const std::string& deviceName)
{
    std::string lower = deviceName;
    // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
    // for non-ASCII bytes.
    for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // A match anywhere in the name counts, so "USB Headset" gives headphones, while a name with
    // none of these words counts as the speaker.
    for (const char* word : {"headphone", "headset", "earphone", "earbud"})
        if (lower.find(word) != std::string::npos) return kAudioSessionPortHeadphones;
    return kAudioSessionPortBuiltInSpeaker;
}

// Renames the built-in entry and sets its port type from the name. The ID stays, so a pick of it
// remains valid; the change is announced only while that entry is picked.
void AudioSession::setDefaultOutput(const std::string& deviceName)
{
    if (deviceName.empty()) return;
    AudioSessionRouteDescription previous;
    bool announce = false;
    {
        std::lock_guard lock(state_->mutex);
        auto it = std::find_if(state_->routes.begin(), state_->routes.end(),
                               [](const Route& r) { return r.routeID == kBuiltInRouteID; });
        if (it == state_->routes.end()) return;
        Route now{kBuiltInRouteID, deviceName, portTypeForDeviceName(deviceName)};
        if (*it == now) return;
        previous = state_->describe();
        *it = now;
        announce = state_->picked == kBuiltInRouteID;
    }
    if (announce) postRouteChange(kAudioSessionRouteChangeReasonNewDeviceAvailable, previous);
}

// False means the ID is not listed. Picking the current route again returns true but posts
// nothing.
bool AudioSession::selectRoute(const std::string& routeID, AudioSessionRouteChangeReason reason)
{
    AudioSessionRouteDescription previous;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->find(routeID)) return false;
        if (state_->picked == routeID) return true;
        previous = state_->describe();
        state_->picked = routeID;
    }
    postRouteChange(reason, previous);
    return true;
}

// Delivery is asynchronous, so the session may have moved on by the time an observer asks for the
// current route; `previous` travels with the notification for that reason.
void AudioSession::postRouteChange(AudioSessionRouteChangeReason reason, AudioSessionRouteDescription previous)
{
    auto self = std::static_pointer_cast<AudioSession>(shared_from_this());
    state_->notices->async([self, reason, previous] {
        fnd::Value info = fnd::Value::dictionary();
        info[kAudioSessionRouteChangeReasonKey] = fnd::Value(int64_t(reason));
        fnd::NotificationCenter::defaultCenter().post(kAudioSessionRouteChangeNotification, self, info, previous);
    });
}

void AudioSession::postWirelessRoutesChange()
{
    auto self = std::static_pointer_cast<AudioSession>(shared_from_this());
    onMain([self] { fnd::NotificationCenter::defaultCenter().post(kWirelessRoutesAvailableDidChangeNotification, self); });
}

// --- route controller ----------------------------------------------------------------------

namespace {
std::mutex gHookMutex;
RouteController::WillPickHook gWillPick;
}  // namespace

// Replaces the earlier hook; an empty one removes it. The first call also registers a clean-up
// that drops the hook when the main run loop is reset.
void RouteController::setWillPickHook(WillPickHook hook)
{
    static std::once_flag reset;
    std::call_once(reset, [] {
        fnd::RunLoop::addMainResetHook([] {
            std::lock_guard lock(gHookMutex);
            gWillPick = nullptr;
        });
    });
    std::lock_guard lock(gHookMutex);
    gWillPick = std::move(hook);
}

std::vector<Route> RouteController::routes() const { return AudioSession::shared()->availableRoutes(); }

Route RouteController::pickedRoute() const { return AudioSession::shared()->pickedRoute(); }

// Only the ID of `route` is compared with the list; an unlisted one returns false before the hook
// runs.
bool RouteController::pick(const Route& route)
{
    auto session = AudioSession::shared();
    auto listed = session->availableRoutes();
    if (std::find_if(listed.begin(), listed.end(), [&](const Route& r) { return r.routeID == route.routeID; }) ==
        listed.end())
        return false;
    WillPickHook hook;
    {
        std::lock_guard lock(gHookMutex);
        // Copied so that it runs without the lock: a hook may then call setWillPickHook() itself
        // without deadlock.
        hook = gWillPick;
    }
    if (hook) hook(*this, route);
    // Looks the ID up again, so a route that went away while the hook ran yields false.
    return session->selectRoute(route.routeID, kAudioSessionRouteChangeReasonOverride);
}

}  // namespace av
