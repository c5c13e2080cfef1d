// Screens: external screens connect and disconnect, each change announced with the screen; their modes
// (current and preferred, pixel shape), the overscan setting, and the windows attached to them, whose
// picture the screen renders.

#include "Platform/UI/Screen.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Window.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>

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

TEST(Screen, AnExternalScreenIsDrivenInOneOfItsModes)
{
    const ui::ScreenMode sd{{720, 576}, 16.0 / 15.0}, hd{{1280, 720}, 1.0}, full{{1920, 1080}, 1.0};
    auto tv = ui::Screen::connectExternalScreen({sd, hd, full}, 1, 2);
    EXPECT_EQ(tv->availableModes(), (std::vector<ui::ScreenMode>{sd, hd, full}));
    EXPECT_EQ(tv->currentMode(), hd);
    EXPECT_EQ(tv->preferredMode(), full);
    EXPECT_EQ(tv->bounds(), gfx::Rect(0, 0, 1280, 720));
    EXPECT_EQ(tv->overscanCompensation(), ui::OverscanCompensation::Scale);

    // The bounds follow the mode; a mode the screen does not offer is not taken.
    tv->setCurrentMode(sd);
    EXPECT_EQ(tv->currentMode(), sd);
    EXPECT_EQ(tv->bounds(), gfx::Rect(0, 0, 720, 576));
    tv->setCurrentMode(ui::ScreenMode{{800, 600}, 1.0});
    EXPECT_EQ(tv->currentMode(), sd);
    tv->setCurrentMode(tv->preferredMode());
    EXPECT_EQ(tv->bounds(), gfx::Rect(0, 0, 1920, 1080));
    tv->setOverscanCompensation(ui::OverscanCompensation::None);
    EXPECT_EQ(int(tv->overscanCompensation()), 2);

    // Indexes past the list are clamped; a screen of one size has that one mode, current and preferred.
    auto other = ui::Screen::connectExternalScreen({hd}, 5, 7);
    EXPECT_EQ(other->currentMode(), hd);
    EXPECT_EQ(other->preferredMode(), hd);
    auto plain = ui::Screen::connectExternalScreen({640, 480});
    EXPECT_EQ(plain->availableModes(), (std::vector<ui::ScreenMode>{{{640, 480}, 1.0}}));
    // The built-in screen has its one mode, upright in pixels (the tablet's 768 x 1024 points at scale 2).
    auto& main = ui::Screen::main();
    EXPECT_EQ(main.currentMode(), (ui::ScreenMode{{1536, 2048}, 1.0}));
    main.setCurrentMode(ui::ScreenMode{{1, 1}, 1.0});
    EXPECT_EQ(main.availableModes().size(), 1u);
}

TEST(Screen, WindowsAttachedToAnExternalScreenMakeItsPicture)
{
    auto tv = ui::Screen::connectExternalScreen({320, 200});
    int changes = 0;
    auto token = fnd::NotificationCenter::defaultCenter().observe(
        ui::kScreenWindowsDidChangeNotification, tv.get(), [&](const fnd::Notification&) { ++changes; });

    auto back = std::make_shared<ui::Window>(gfx::Rect(0, 0, 320, 200));
    back->setBackgroundColor(gfx::Color(0, 0, 1, 1));
    auto front = std::make_shared<ui::Window>(gfx::Rect(100, 50, 40, 30));
    front->setBackgroundColor(gfx::Color(1, 0, 0, 1));
    auto inner = std::make_shared<ui::View>(gfx::Rect(10, 10, 10, 10));
    inner->setBackgroundColor(gfx::Color(0, 1, 0, 1));
    front->addSubview(inner);
    EXPECT_EQ(back->screen().get(), &ui::Screen::main());
    back->setScreen(tv);
    front->setScreen(tv);
    front->setScreen(tv);  // already there: no change
    EXPECT_EQ(back->screen(), tv);
    EXPECT_EQ(tv->windows(), (std::vector<std::shared_ptr<ui::Window>>{back, front}));
    EXPECT_EQ(changes, 2);

    // Windows start hidden: the screen shows black until they are shown.
    auto pixel = [](gfx::Context& c, int x, int y) {
        cairo_surface_t* s = c.surface();
        cairo_surface_flush(s);
        const uint8_t* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    auto picture = tv->renderPicture();
    EXPECT_EQ(cairo_image_surface_get_width(picture->surface()), 320);
    EXPECT_EQ(cairo_image_surface_get_height(picture->surface()), 200);
    EXPECT_EQ(pixel(*picture, 5, 5), (std::array<int, 3>{0, 0, 0}));

    back->setHidden(false);
    front->setHidden(false);
    picture = tv->renderPicture();
    struct Case {
        int x, y;
        std::array<int, 3> rgb;
    } cases[] = {{5, 5, {0, 0, 255}}, {101, 51, {255, 0, 0}}, {115, 65, {0, 255, 0}}, {139, 79, {255, 0, 0}}, {141, 81, {0, 0, 255}}};
    for (const auto& c : cases) EXPECT_EQ(pixel(*picture, c.x, c.y), c.rgb) << c.x << "," << c.y;

    // Back to the built-in screen, or gone: no longer part of the picture.
    front->setScreen(nullptr);
    EXPECT_EQ(front->screen().get(), &ui::Screen::main());
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(pixel(*tv->renderPicture(), 115, 65), (std::array<int, 3>{0, 0, 255}));
    back.reset();
    EXPECT_TRUE(tv->windows().empty());
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(pixel(*tv->renderPicture(), 5, 5), (std::array<int, 3>{0, 0, 0}));
    fnd::NotificationCenter::defaultCenter().remove(token);
}

}  // namespace
