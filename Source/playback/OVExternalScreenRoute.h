#pragma once
// Follows external screens for the audio session: while a screen is connected by cable, the
// session lists an HDMI route (and, wired, it takes the sound and the picture at once, which is
// what makes the queue player play through the screen); when the last one goes, the route goes. A
// device with its own video output never lists it: the program shows its picture on such a screen
// itself (TV out).
// Lives as long as the object that keeps it. Main thread.

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Object.h"

#include <memory>
#include <vector>

constexpr const char* kOVExternalScreenRouteID = "hdmi";
constexpr const char* kOVExternalScreenRouteName = "HDMI";

class OVExternalScreenRoute : public fnd::Object {
public:
    // Starts following at once; a screen already connected adds the route.
    static std::shared_ptr<OVExternalScreenRoute> make();
    ~OVExternalScreenRoute() override;
    const char* className() const override { return "OVExternalScreenRoute"; }

private:
    OVExternalScreenRoute() = default;
    void update();
    std::vector<fnd::NotificationCenter::Token> tokens_;
    bool routeAdded_ = false;
};
