// Screens: external screens connect and disconnect, each change announced with the screen.

#include "Platform/UI/Screen.h"

#include "Platform/Foundation/NotificationCenter.h"

#include <gtest/gtest.h>

namespace {

TEST(Screen, ExternalScreensConnectAndDisconnectWithANotice)
{
    std::vector<std::pair<std::string, std::shared_ptr<fnd::Object>>> notices;
    auto& center = fnd::NotificationCenter::defaultCenter();
    std::vector<fnd::NotificationCenter::Token> tokens;
    for (const char* name : {ui::kScreenDidConnectNotification, ui::kScreenDidDisconnectNotification})
        tokens.push_back(center.observe(name, nullptr, [&](const fnd::Notification& n) { notices.push_back({n.name, n.object}); }));

    ASSERT_EQ(ui::Screen::screens().size(), 1u);
    EXPECT_FALSE(ui::Screen::screens()[0]->isExternal());
    auto tv = ui::Screen::connectExternalScreen({1920, 1080});
    auto screens = ui::Screen::screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].get(), &ui::Screen::main());
    EXPECT_EQ(screens[1], tv);
    EXPECT_TRUE(tv->isExternal());
    EXPECT_EQ(tv->bounds(), gfx::Rect(0, 0, 1920, 1080));
    EXPECT_EQ(tv->scale(), 1.0);

    tv->disconnect();
    tv->disconnect();  // already gone: nothing more is announced
    ui::Screen::main().disconnect();  // the built-in screen stays
    EXPECT_EQ(ui::Screen::screens().size(), 1u);
    using Notice = std::pair<std::string, std::shared_ptr<fnd::Object>>;
    EXPECT_EQ(notices, (std::vector<Notice>{{ui::kScreenDidConnectNotification, tv}, {ui::kScreenDidDisconnectNotification, tv}}));
    for (auto t : tokens) center.remove(t);
}

}  // namespace
