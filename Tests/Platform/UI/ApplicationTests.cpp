// The application object: remote-control events reach the first responder only while the
// application receives them.

#include "Platform/UI/Application.h"

#include "Platform/UI/Event.h"
#include "Platform/UI/Responder.h"

#include <gtest/gtest.h>

namespace {

class Listener : public ui::Responder {
public:
    bool canBecomeFirstResponder() const override { return true; }
    void remoteControlReceived(const ui::Event& event) override { received.push_back(event.subtype()); }
    std::vector<int> received;
};

TEST(Application, RemoteControlEventsArriveOnlyWhileReceiving)
{
    auto app = std::make_shared<ui::Application>();
    auto listener = std::make_shared<Listener>();
    ASSERT_TRUE(listener->becomeFirstResponder());
    auto send = [&](int subtype) { return app->sendRemoteControlEvent(*ui::Event::remoteControl(subtype)); };

    EXPECT_FALSE(app->isReceivingRemoteControlEvents());
    EXPECT_FALSE(send(ui::Event::RemoteControlPlay));
    app->beginReceivingRemoteControlEvents();
    app->beginReceivingRemoteControlEvents();
    EXPECT_TRUE(send(ui::Event::RemoteControlPause));
    // One end is enough, however many begins came before.
    app->endReceivingRemoteControlEvents();
    EXPECT_FALSE(send(ui::Event::RemoteControlStop));
    EXPECT_EQ(listener->received, std::vector<int>{ui::Event::RemoteControlPause});
    listener->resignFirstResponder();
}

}  // namespace
