#pragma once
// The on-screen keyboard as a model: a text input that becomes first responder shows it, one
// that resigns hides it. Each change posts will- and did- notices with the begin and end
// frames (screen coordinates), the duration and the curve, both in the user info and as a
// KeyboardChange in the notice's context. Heights come from the idiom and the interface
// orientation. Main-thread only.

#include "Platform/Graphics/Geometry.h"

#include <memory>

namespace fnd {
class PerformHandle;
}

namespace ui {

constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShowNotification";
constexpr const char* kKeyboardDidShowNotification = "KeyboardDidShowNotification";
constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHideNotification";
constexpr const char* kKeyboardDidHideNotification = "KeyboardDidHideNotification";
// User-info keys: frames as arrays [x, y, width, height].
constexpr const char* kKeyboardFrameBeginUserInfoKey = "KeyboardFrameBeginUserInfoKey";
constexpr const char* kKeyboardFrameEndUserInfoKey = "KeyboardFrameEndUserInfoKey";
constexpr const char* kKeyboardAnimationDurationUserInfoKey = "KeyboardAnimationDurationUserInfoKey";
constexpr const char* kKeyboardAnimationCurveUserInfoKey = "KeyboardAnimationCurveUserInfoKey";

struct KeyboardChange {
    gfx::Rect beginFrame;
    gfx::Rect endFrame;
    double duration = 0;
    int curve = 0;
};

class Keyboard {
public:
    static Keyboard& shared();
    static constexpr double kAnimationDuration = 0.25;
    static constexpr int kAnimationCurve = 7;

    bool isVisible() const { return visible_; }
    // Tablet: 264 portrait, 352 landscape; phone: 216.
    double height() const;
    // Where the keyboard is (or would be) on screen.
    gfx::Rect frame() const;

    // A text input became first responder / resigned.
    void show();
    void hide();

    static void resetForTesting();

private:
    Keyboard() = default;
    void post(bool showing);

    bool visible_ = false;
    std::shared_ptr<fnd::PerformHandle> pendingDid_;
};

}  // namespace ui
