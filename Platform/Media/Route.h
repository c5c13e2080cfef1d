#pragma once
// Audio and video routes: where the sound (and, for wireless and HDMI routes, the picture)
// goes. The list and the choice live in the shared audio session (AudioSession.h); a route
// controller is what a route picker uses to choose one, and it passes every choice through a
// process-wide will-pick hook first.

#include "Platform/Foundation/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace av {

// Output port types of the audio session's routes.
constexpr const char* kAudioSessionPortBuiltInSpeaker = "BuiltInSpeaker";
constexpr const char* kAudioSessionPortHeadphones = "Headphones";
constexpr const char* kAudioSessionPortAirPlay = "AirPlay";
constexpr const char* kAudioSessionPortHDMI = "HDMI";
constexpr const char* kAudioSessionPortCarAudio = "CarAudio";

struct Route {
    std::string routeID;   // unique in the list
    std::string name;      // shown to the user; the output port's name
    std::string portType;  // the output port the route gives (kAudioSessionPort...)

    // A wireless device (sound and picture leave over the network).
    bool isWireless() const { return portType == kAudioSessionPortAirPlay; }
    // A cable or a car: chosen on its own the moment it appears, as plugging one in does.
    bool isWired() const
    {
        return portType == kAudioSessionPortHDMI || portType == kAudioSessionPortHeadphones ||
               portType == kAudioSessionPortCarAudio;
    }
    bool operator==(const Route&) const = default;
};

class RouteController : public fnd::Object {
public:
    // Runs on the picking thread before a route is switched to (to get outputs out of the way
    // of a wireless route, say). Process-wide; an empty hook removes it.
    using WillPickHook = std::function<void(RouteController& controller, const Route& route)>;
    static void setWillPickHook(WillPickHook hook);

    RouteController() = default;
    const char* className() const override { return "RouteController"; }

    // The shared audio session's routes, the built-in one first.
    std::vector<Route> routes() const;
    Route pickedRoute() const;
    // Passes the hook, then makes `route` the current one. False (and no switch) when the
    // route is not in the list.
    bool pick(const Route& route);
};

}  // namespace av
