/*
 * Keeps one shared bar whose hidden flag and style change at once, while a view made on first use
 * shows the change over time. setHidden flips the flag, then places or animates the view, then
 * posts the frame notification, so observers already read the new height() and frame() while the
 * animation may still be running. Setting a value the bar already has does nothing and posts
 * nothing.
 */
#include "Platform/UI/StatusBar.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"

namespace ui {

StatusBar& StatusBar::shared()
{
    static StatusBar bar;
    return bar;
}

void StatusBar::resetForTesting()
{
    auto& bar = shared();
    bar.hidden_ = false;
    bar.style_ = StatusBarStyle::Default;
    bar.pullDownEnabled_ = true;
    bar.view_.reset();
}

double StatusBar::height() const { return hidden_ ? 0 : DeviceProfile::current().statusBarHeight; }

gfx::Rect StatusBar::frame() const { return {{0, 0}, {Screen::main().bounds().size.width, height()}}; }

const std::shared_ptr<View>& StatusBar::view()
{
    // Takes the profile's height, not height(): setHidden sets hidden_ before it asks for the
    // view, so a first hide would otherwise make a view of height 0.
    if (!view_) view_ = std::make_shared<View>(gfx::Rect{{0, 0}, {Screen::main().bounds().size.width, DeviceProfile::current().statusBarHeight}});
    return view_;
}

void StatusBar::setHidden(bool hidden, StatusBarAnimation animation)
{
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    auto& v = view();
    double h = DeviceProfile::current().statusBarHeight;
    gfx::Rect shown{{0, 0}, {Screen::main().bounds().size.width, h}};
    gfx::Rect away = shown;
    away.origin.y = -h;
    switch (animation) {
    case StatusBarAnimation::None:
        View::performWithoutAnimation([&] {
            v->setAlpha(hidden ? 0 : 1);
            v->setFrame(shown);
        });
        break;
    case StatusBarAnimation::Fade:
        // An earlier hide by slide leaves the view above the screen with alpha 1, so it is put
        // back and made clear before fading in.
        if (!hidden)
            View::performWithoutAnimation([&] {
                v->setFrame(shown);
                v->setAlpha(0);
            });
        View::animate(kAnimationDuration, [&] { v->setAlpha(hidden ? 0 : 1); });
        break;
    case StatusBarAnimation::Slide:
        View::performWithoutAnimation([&] {
            // An earlier hide without slide left alpha at 0, which would keep the whole slide
            // unseen.
            v->setAlpha(1);
            if (!hidden) v->setFrame(away);
        });
        View::animate(kAnimationDuration, [&] { v->setFrame(hidden ? away : shown); });
        break;
    }
    if (animation != StatusBarAnimation::None) {
        // The bar's picture changes too (a cross-fade of its contents).
        auto contents = std::make_shared<BasicAnimation>("contents");
        contents->setDuration(kAnimationDuration);
        v->layer()->addAnimation(contents, "contents");
    }
    fnd::NotificationCenter::defaultCenter().post(kStatusBarFrameDidChangeNotification);
}

void StatusBar::setStyle(StatusBarStyle style, bool animated)
{
    if (style_ == style) return;
    style_ = style;
    if (animated) {
        auto contents = std::make_shared<BasicAnimation>("contents");
        contents->setDuration(kAnimationDuration);
        view()->layer()->addAnimation(contents, "contents");
    }
}

}  // namespace ui
