/*
 * Tracks whether the on-screen keyboard is up and announces a change twice: the will-notice at
 * once, the did-notice from the main run loop after the animation's duration. show and hide return
 * early when the state already matches; otherwise post flips visible_ and sends both notices with
 * the same frames and timing.
 */
#include "Platform/UI/Keyboard.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Screen.h"

namespace ui {

namespace {
fnd::Value rectValue(const gfx::Rect& r)
{
    return fnd::Value(fnd::Value::Array{fnd::Value(r.origin.x), fnd::Value(r.origin.y), fnd::Value(r.size.width),
                                        fnd::Value(r.size.height)});
}
}  // namespace

Keyboard& Keyboard::shared()
{
    static Keyboard keyboard;
    return keyboard;
}

void Keyboard::resetForTesting()
{
    auto& k = shared();
    if (k.pendingDid_) k.pendingDid_->cancel();
    k.pendingDid_.reset();
    k.visible_ = false;
}

double Keyboard::height() const
{
    if (DeviceProfile::current().idiom == Idiom::Phone) return 216;
    int o = Screen::main().interfaceOrientation();
    return o == 3 || o == 4 ? 352 : 264;
}

gfx::Rect Keyboard::frame() const
{
    gfx::Rect screen = Screen::main().bounds();
    double h = height();
    // Hidden, the frame lies just below the screen: with a bottom edge of 568, a phone's keyboard
    // has y 568 when hidden and 568 - 216 = 352 when shown.
    return {{0, screen.maxY() - (visible_ ? h : 0)}, {screen.size.width, h}};
}

void Keyboard::show()
{
    if (visible_) return;
    post(true);
}

void Keyboard::hide()
{
    if (!visible_) return;
    post(false);
}

void Keyboard::post(bool showing)
{
    KeyboardChange change;
    change.beginFrame = frame();
    // frame() reads visible_, so the flip must fall between the two calls. Observers of the
    // will-notice already see the new state.
    visible_ = showing;
    change.endFrame = frame();
    change.duration = kAnimationDuration;
    change.curve = kAnimationCurve;
    fnd::Value::Dictionary info;
    info[kKeyboardFrameBeginUserInfoKey] = rectValue(change.beginFrame);
    info[kKeyboardFrameEndUserInfoKey] = rectValue(change.endFrame);
    info[kKeyboardAnimationDurationUserInfoKey] = fnd::Value(change.duration);
    info[kKeyboardAnimationCurveUserInfoKey] = fnd::Value(change.curve);
    auto& center = fnd::NotificationCenter::defaultCenter();
    // A hide soon after a show cancels the show's did-notice, which would otherwise arrive after
    // the will-hide.
    if (pendingDid_) pendingDid_->cancel();
    center.post(showing ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, nullptr, fnd::Value(info), change);
    pendingDid_ = fnd::RunLoop::main().performAfter(
        kAnimationDuration,
        [showing, info, change] {
            fnd::NotificationCenter::defaultCenter().post(showing ? kKeyboardDidShowNotification : kKeyboardDidHideNotification,
                                                          nullptr, fnd::Value(info), change);
        },
        {fnd::kCommonRunLoopModes});
}

}  // namespace ui
