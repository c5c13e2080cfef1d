#pragma once
// The program's key window shown in a desktop window (SDL2) where a display exists: painted in
// the paint phase of the frame clock's frames, repainting and copying to the window only the
// rectangles the frame damaged; between frames it waits on the display connection in a thread of
// its own, so an unchanging window wakes nothing up;
// the mouse becomes touches (a click is a tap, a drag a pan, the wheel a short pan, a right
// drag a pinch about where it started), the keyboard types into the text field being edited,
// and resizing the window changes the screen size. Alerts are drawn as panels over the window
// and answered with the mouse (their buttons) and the keyboard (typing into their fields, Tab
// to the next field, Return for the default button, Escape for the button of the cancel role).
//
// This is the only unit that talks to SDL. Pointer and key input enter through the handlers
// below, which the SDL events call and tests may call as well.

#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace gfx {
class Context;
}

namespace ui {

class DesktopWindow {
public:
    // Opens the window when a display is reachable (X11 or Wayland); false when there is none
    // (the program then runs headless). Call on the main thread after the key window exists or
    // before: the window shows whatever the key window is at each redraw.
    static bool open(const std::string& title);
    static void close();
    static bool isOpen();

    // --- input, in window points ------------------------------------------------------------
    enum class Button { Left, Right };
    static void pointerDown(Button button, gfx::Point p);
    static void pointerMoved(gfx::Point p);
    static void pointerUp(Button button, gfx::Point p);
    static void wheel(gfx::Point at, double dx, double dy);  // in lines; positive dy scrolls down
    static void textTyped(const std::string& text);
    enum class Key { Backspace, Tab, Return, Escape };
    static void keyPressed(Key key);
    static void resized(gfx::Size size);

    // The window shows one pixel per point, whatever the screen's scale: its frames are composed so.
    static constexpr double kPixelsPerPoint = 1;
    // The pixels a point of the key window covers where it is seen: the window's own while it is
    // open, else the screen's scale (at which the automation channel's screenshot composes it).
    static double pixelsPerPointShown();
    // Draws what the window shows now into a new picture (the view tree and the alert panel), at
    // `scale` pixels per point. Needs no display: the automation channel's screenshot uses it.
    static std::unique_ptr<gfx::Context> composeFrame(double scale = kPixelsPerPoint);
    // Renders and shows a frame now if something changed; the main loop does it by itself.
    static void refresh();
    static uint64_t framesShown();
    // Pixels the last frame copied to the window.
    static double lastUploadedPixels();
    // The kept picture the next frame repaints where damaged (nullptr before the first frame).
    static gfx::Context* keptCanvasForTesting();
    // Where the window's content sits on the display, in pixels.
    static gfx::Point screenPosition();
};

}  // namespace ui
