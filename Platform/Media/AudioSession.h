#pragma once
// The process's audio session, as a model a test (or a later device back end) drives: the
// category, whether it is active, the output volume, and the routes with the one in use.
// The current route's outputs follow the picked route. A change of route is announced with
// kAudioSessionRouteChangeNotification from the session's own thread (its observers handle
// any thread); the other observable changes happen on the main thread:
//   "outputVolume"  old/new float
//   kWirelessRoutesAvailableDidChangeNotification when wireless routes appear or all leave.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Media/Route.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace av {

constexpr const char* kAudioSessionErrorDomain = "AudioSessionErrorDomain";
enum AudioSessionErrorCode : int64_t {
    kAudioSessionErrorUnknownCategory = 1,
};

constexpr const char* kAudioSessionCategoryAmbient = "Ambient";
constexpr const char* kAudioSessionCategorySoloAmbient = "SoloAmbient";
constexpr const char* kAudioSessionCategoryPlayback = "Playback";
constexpr const char* kAudioSessionCategoryRecord = "Record";
constexpr const char* kAudioSessionCategoryPlayAndRecord = "PlayAndRecord";

constexpr const char* kAudioSessionRouteChangeNotification = "AudioSessionRouteChangeNotification";
// userInfo: {kAudioSessionRouteChangeReasonKey: reason}; context: the previous
// AudioSessionRouteDescription.
constexpr const char* kAudioSessionRouteChangeReasonKey = "AudioSessionRouteChangeReasonKey";
enum AudioSessionRouteChangeReason : int64_t {
    kAudioSessionRouteChangeReasonUnknown = 0,
    kAudioSessionRouteChangeReasonNewDeviceAvailable = 1,
    kAudioSessionRouteChangeReasonOldDeviceUnavailable = 2,
    kAudioSessionRouteChangeReasonCategoryChange = 3,
    kAudioSessionRouteChangeReasonOverride = 4,
};

constexpr const char* kWirelessRoutesAvailableDidChangeNotification = "WirelessRoutesAvailableDidChangeNotification";

constexpr const char* kAudioSessionOutputVolumeKey = "outputVolume";
constexpr const char* kBuiltInRouteID = "built-in";

struct AudioSessionPortDescription {
    std::string portType;  // kAudioSessionPort...
    std::string portName;
    std::string uid;
    bool operator==(const AudioSessionPortDescription&) const = default;
};

struct AudioSessionRouteDescription {
    std::vector<AudioSessionPortDescription> outputs;
    bool operator==(const AudioSessionRouteDescription&) const = default;
};

class AudioSession : public fnd::Object {
public:
    // Made on first use; every test gets a fresh one (built-in speaker, no other route).
    static std::shared_ptr<AudioSession> shared();
    static void resetForTesting();
    const char* className() const override { return "AVAudioSession"; }

    std::string category() const;
    // False with an error for an unknown category.
    bool setCategory(const std::string& category, fnd::ErrorPtr* error = nullptr);
    bool isActive() const;
    bool setActive(bool active, fnd::ErrorPtr* error = nullptr);

    // The outputs of the picked route.
    AudioSessionRouteDescription currentRoute() const;

    // 0...1 (the device's buttons in the model; the volume view's slider).
    float outputVolume() const;
    void setOutputVolume(float volume);

    // --- the route model ---
    // The built-in route first, then the others in the order they appeared.
    std::vector<Route> availableRoutes() const;
    Route pickedRoute() const;
    // A new route (an existing id is replaced); a wired one becomes the picked route at once.
    void addRoute(Route route);
    // When the picked route leaves, the built-in one takes over. The built-in route stays.
    void removeRoute(const std::string& routeID);
    bool wirelessRoutesAvailable() const;

    // The sound output describes the device behind the built-in route: its name, and headphones
    // where the name says so (a route change is announced when the picked route changes).
    void setDefaultOutput(const std::string& deviceName);
    static std::string portTypeForDeviceName(const std::string& deviceName);

private:
    friend class RouteController;
    AudioSession();
    // False when no such route is listed.
    bool selectRoute(const std::string& routeID, AudioSessionRouteChangeReason reason);
    // From the session's own thread.
    void postRouteChange(AudioSessionRouteChangeReason reason, AudioSessionRouteDescription previous);
    void postWirelessRoutesChange();

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace av
