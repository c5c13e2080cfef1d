#pragma once
// A custom button of the overlay that stays lit while pressed: a long press of 0.2 s highlights
// it for as long as the finger stays down, even when it wanders up to 30 pt, and the normal tap
// still works beside it. Main thread only.

#include "Platform/UI/Button.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Source/player/OVOverlayLongPress.h"

#include <memory>
#include <type_traits>

class OVVideoOverlayButton : public ui::Button, public OVOverlayLongPressDelegate {
public:
    static std::shared_ptr<OVVideoOverlayButton> make(const gfx::Rect& frame = {});
    const char* className() const override { return "OVVideoOverlayButton"; }

    // Highlights while the press lasts.
    void longPressRecognizer(ui::GestureRecognizer& recognizer);
    const std::shared_ptr<ui::LongPressGestureRecognizer>& longPress() const { return longPress_; }

protected:
    explicit OVVideoOverlayButton(const gfx::Rect& frame);
    // Adds the long press (every kind's factory runs it once).
    void build();

private:
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress_;
};

// A button of the overlay or the footer with its images for the normal and highlighted states and,
// where given, the selected ones. T is OVVideoOverlayButton (stays lit while pressed) or a plain
// custom ui::Button.
template <class T = OVVideoOverlayButton>
std::shared_ptr<T> ovMakeImageButton(std::shared_ptr<const gfx::Image> normal, std::shared_ptr<const gfx::Image> highlighted,
                                     std::shared_ptr<const gfx::Image> selected = nullptr,
                                     std::shared_ptr<const gfx::Image> selectedHighlighted = nullptr)
{
    std::shared_ptr<T> button;
    if constexpr (std::is_same_v<T, ui::Button>)
        button = ui::Button::withType(ui::Button::Type::Custom);
    else
        button = T::make();
    button->setImage(std::move(normal), ui::Control::StateNormal);
    button->setImage(std::move(highlighted), ui::Control::StateHighlighted);
    if (selected) button->setImage(std::move(selected), ui::Control::StateSelected);
    if (selectedHighlighted)
        button->setImage(std::move(selectedHighlighted), ui::Control::StateSelected | ui::Control::StateHighlighted);
    return button;
}
