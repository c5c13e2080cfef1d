/*
 * Mirrors the presence of an external screen into the audio session's route list. make() registers
 * for the connect and disconnect notices, then runs update() once for screens already there; each
 * notice looks at all screens afresh instead of tracking single ones.
 */
#include "Source/playback/OVExternalScreenRoute.h"

#include "Platform/Media/AudioSession.h"
#include "Platform/Media/Route.h"
#include "Platform/UI/Screen.h"
#include "Source/media/OVCodecUtil.h"

std::shared_ptr<OVExternalScreenRoute> OVExternalScreenRoute::make()
{
    std::shared_ptr<OVExternalScreenRoute> route(new OVExternalScreenRoute());
    // The observers hold the object weakly, so the notification center does not keep it alive.
    std::weak_ptr<OVExternalScreenRoute> weak = route;
    auto& center = fnd::NotificationCenter::defaultCenter();
    for (const char* name : {ui::kScreenDidConnectNotification, ui::kScreenDidDisconnectNotification})
        route->tokens_.push_back(center.observe(name, nullptr, [weak](const fnd::Notification&) {
            if (auto s = weak.lock()) s->update();
        }));
    route->update();
    return route;
}

OVExternalScreenRoute::~OVExternalScreenRoute()
{
    for (auto token : tokens_) fnd::NotificationCenter::defaultCenter().remove(token);
}

void OVExternalScreenRoute::update()
{
    bool external = false;
    // A device with its own video output draws on a cabled screen itself (TV out): the screen is no route the
    // player could play to.
    if (!OVCodecUtil::deviceHasNativeVideoOutput())
        for (const auto& screen : ui::Screen::screens()) external = external || screen->isExternal();
    // A second screen, or the loss of one of two, leaves the answer unchanged and the session
    // untouched.
    if (external == routeAdded_) return;
    routeAdded_ = external;
    auto session = av::AudioSession::shared();
    if (external) session->addRoute({kOVExternalScreenRouteID, kOVExternalScreenRouteName, av::kAudioSessionPortHDMI});
    else session->removeRoute(kOVExternalScreenRouteID);
}
