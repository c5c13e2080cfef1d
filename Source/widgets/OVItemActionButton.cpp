/*
 * Builds the button in two steps: make first puts it under a shared owner, and initialize then
 * styles the title label, which is why the constructor leaves the label alone.
 */
#include "Source/widgets/OVItemActionButton.h"

std::shared_ptr<OVItemActionButton> OVItemActionButton::make(const gfx::Rect& frame)
{
    auto button = std::make_shared<OVItemActionButton>(frame);
    button->initialize();
    return button;
}

OVItemActionButton::OVItemActionButton(const gfx::Rect& frame) : ui::Button(frame, Type::Custom) {}

void OVItemActionButton::initialize()
{
    const auto& title = titleLabel();
    title->setFont(gfx::Font::boldSystemFont(kTitleFontSize));
    title->setShadowOffset({0, -1});
}
