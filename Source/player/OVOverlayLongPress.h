#pragma once
// The long press the overlay's controls put on themselves to react at the first touch (a button
// lights up, the scrubber's container hands the touch on): 0.2 s, up to 30 pt of wandering, and
// the touches still reach the view. The control is the press's delegate, and the press runs beside
// every other recognizer: it neither waits for another nor makes one wait. Main thread only.

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/View.h"

#include <memory>

class OVOverlayLongPressDelegate : public ui::GestureRecognizerDelegate {
public:
    static constexpr double kMinimumPressDuration = 0.2;
    static constexpr double kAllowableMovement = 30;

    bool gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer&, ui::GestureRecognizer&) override
    {
        return true;
    }
    bool gestureRecognizerShouldRequireFailureOf(ui::GestureRecognizer&, ui::GestureRecognizer&) override
    {
        return false;
    }
    bool gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer&, ui::GestureRecognizer&) override
    {
        return false;
    }

protected:
    // Puts the press on `view` with `owner` as its delegate; every change of the press reaches the
    // owner's longPressRecognizer while the owner lives.
    template <class Owner>
    static std::shared_ptr<ui::LongPressGestureRecognizer> addLongPress(ui::View& view,
                                                                         const std::shared_ptr<Owner>& owner)
    {
        std::weak_ptr<Owner> weak = owner;
        auto press = std::make_shared<ui::LongPressGestureRecognizer>();
        press->addTarget([weak](ui::GestureRecognizer& r) {
            if (auto self = weak.lock()) self->longPressRecognizer(r);
        }, owner.get());
        press->setMinimumPressDuration(kMinimumPressDuration);
        press->setAllowableMovement(kAllowableMovement);
        press->setCancelsTouchesInView(false);
        press->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(owner));
        view.addGestureRecognizer(press);
        return press;
    }
};
