/*
 * Builds the two buttons of the phone menu's rows, and leaves their actions and frames to the
 * caller. Each call makes a new button, while the information buttons share one picture drawn on
 * first use.
 */
#include "Source/player/OVPhoneMenuButtons.h"

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Styler.h"
#include "Source/widgets/OVInfoRing.h"
#include "Source/widgets/OVStyleKit.h"

#include <cairo.h>

std::shared_ptr<ui::Button> ovMakePhoneMenuBackButton()
{
    auto button = ui::Button::withType(ui::Button::Type::System);
    button->setTitle("Back");
    button->setImage(OVStyleKit::imageOfNavigationBack());
    button->setContentHorizontalAlignment(ui::Control::HorizontalAlignment::Left);
    ui::style::setStyleClass(*button, "back");
    button->setExclusiveTouch(true);
    return button;
}

std::shared_ptr<ui::Button> ovMakePhoneMenuInfoButton()
{
    auto button = ui::Button::withType(ui::Button::Type::InfoLight);
    // The ringed "i", drawn once and kept.
    static std::shared_ptr<const gfx::Image> picture = [] {
        // The picture keeps the main screen's scale from the first call, as the initializer of a
        // static runs once.
        const double scale = ui::Screen::main().scale();
        auto context = gfx::Context::makeImage({22, 22}, scale);
        auto& c = *context;
        ovDrawInfoRing(c, {11, 11}, 20, gfx::Color(1, 1, 1, 1));
        // Pending drawing has to reach the surface before its pixels are used. The extra reference
        // is for the bitmap that adopts the surface, since the context still holds and later drops
        // its own.
        cairo_surface_t* surface = c.surface();
        cairo_surface_flush(surface);
        return gfx::Image::withBitmap(gfx::Bitmap::adoptSurface(cairo_surface_reference(surface), false), scale);
    }();
    button->setImage(picture);
    return button;
}
