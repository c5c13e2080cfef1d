#pragma once
// The status bar as a model: hidden (with no animation, a fade or a slide, each made of real
// layer animations on the bar's own view), style, height (the profile's, 0 while hidden) and
// frame; the pull-down gesture switch is recorded only. Main-thread only.

#include "Platform/Graphics/Geometry.h"

#include <memory>

namespace ui {

class View;

enum class StatusBarAnimation { None = 0, Fade = 1, Slide = 2 };
enum class StatusBarStyle { Default = 0, LightContent = 1 };

// Posted (no object) after the bar's frame changed.
constexpr const char* kStatusBarFrameDidChangeNotification = "StatusBarFrameDidChangeNotification";

class StatusBar {
public:
    static StatusBar& shared();
    static constexpr double kAnimationDuration = 0.35;

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
    StatusBarStyle style() const { return style_; }
    void setStyle(StatusBarStyle style, bool animated = false);
    double height() const;
    gfx::Rect frame() const;  // screen coordinates
    // The view standing for the bar (not in any window).
    const std::shared_ptr<View>& view();
    bool isPullDownGestureEnabled() const { return pullDownEnabled_; }
    void setPullDownGestureEnabled(bool enabled) { pullDownEnabled_ = enabled; }

    static void resetForTesting();

private:
    StatusBar() = default;
    bool hidden_ = false;
    StatusBarStyle style_ = StatusBarStyle::Default;
    bool pullDownEnabled_ = true;
    std::shared_ptr<View> view_;
};

}  // namespace ui
