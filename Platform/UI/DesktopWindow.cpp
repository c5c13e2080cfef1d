#include "Platform/UI/DesktopWindow.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/TextLayout.h"
#include "Platform/UI/ActionSheet.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/ApplicationExit.h"
#include "Platform/UI/DamageRegion.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/FrameClock.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TextInput.h"
#include "Platform/UI/Transaction.h"
#include "Platform/UI/Window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

namespace ui {

namespace {

constexpr double kTick = 1.0 / 60;
constexpr double kPanelWidth = 300;
constexpr double kPadding = 16;
constexpr double kFieldHeight = 30;
constexpr double kButtonHeight = 44;
constexpr double kSheetWidth = 320;
constexpr double kSheetRowHeight = 50;
constexpr double kSheetGap = 8;
constexpr double kWheelLine = 40;      // points a wheel notch scrolls
constexpr double kPinchStart = 40;     // half the distance between the two pinch fingers at first

struct Panel {
    std::weak_ptr<Alert> alert;
    std::vector<std::string> fields;
    size_t focus = 0;
    std::vector<gfx::Rect> buttonRects;
    std::vector<gfx::Rect> fieldRects;
    int pressedButton = -1;
};

// The front action sheet, drawn over the window's bottom edge while no alert is up: its button
// rectangles (by button index) and the button or outside area a press began on.
struct SheetPanel {
    std::weak_ptr<ActionSheet> sheet;
    std::vector<std::pair<int64_t, gfx::Rect>> buttonRects;
    std::vector<gfx::Rect> areas;  // the sheet's own rectangles (title and buttons, cancel button)
    int64_t pressedButton = -1;
    bool pressedOutside = false;
};

// Waits on the display connection in its own thread and has the main loop take the events
// when some arrive, so that an idle window costs no wake-ups.
struct EventWatcher {
    std::thread thread;
    int stopFd = -1;
    std::mutex mutex;
    std::condition_variable cv;
    bool taken = true;  // the main loop took what the last wake-up announced
    bool stopping = false;
};

struct State {
    SDL_Window* window = nullptr;
    bool open = false;
    bool repaintAll = true;
    uint64_t frames = 0;
    double uploadedPixels = 0;
    int alertListener = 0;
    int sheetListener = 0;
    int painter = 0;
    std::unique_ptr<gfx::Context> canvas;  // the last frame, repainted where damaged
    const void* shownRoot = nullptr;
    bool panelShown = false;
    std::shared_ptr<fnd::PerformHandle> tick;  // polling, where the display has no descriptor
    std::unique_ptr<EventWatcher> watcher;
    // Pointer.
    int nextFinger = 1;
    int leftFinger = 0;
    int pinchFingers[2] = {0, 0};
    gfx::Point pinchCenter;
    double pinchStartX = 0;
    Panel panel;
    SheetPanel sheetPanel;
};

State& state()
{
    // Never destroyed: its event watcher's thread and condition must not meet exit()'s static
    // destructors; the program's end closes the window in order (DesktopWindow::close).
    static State& s = *new State;
    return s;
}

// The display connection died: nothing may call into it any more (Xlib or SDL on it).
std::atomic<bool> gDisplayGone{false};
std::string& displayName()
{
    static auto* name = new std::string;
    return *name;
}

[[noreturn]] void displayGone()
{
    gDisplayGone = true;
    applicationDisplayLost(displayName());
}

#ifdef OV_HAVE_X11
// Xlib calls this when the connection to the X server breaks, from inside whatever call met the break;
// returning would have Xlib end the process with exit() under the running threads. It never returns.
int onXIOError(Display*) { displayGone(); }
#endif

// SDL's Wayland driver reports a broken connection as a quit: told apart from the window's close by the
// error the connection keeps. The client library is the one SDL loaded, looked up without loading it.
bool waylandConnectionBroken(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    void* library = ::dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return false;
    using GetError = int (*)(void*);
    auto getError = reinterpret_cast<GetError>(::dlsym(library, "wl_display_get_error"));
    const bool broken = getError && info.info.wl.display && getError(info.info.wl.display) != 0;
    ::dlclose(library);
    return broken;
#else
    return false;
#endif
}

std::shared_ptr<Window> keyWindow() { return Application::shared()->keyWindow(); }

gfx::Size frameSize()
{
    if (auto w = keyWindow()) return w->bounds().standardized().size;
    return Screen::main().bounds().size;
}

void send(const std::vector<TouchInput>& changes)
{
    if (auto w = keyWindow()) EventDispatcher::shared().sendTouches(w, changes);
}

// The alert panel and the window around the view tree are not layers: a change to them
// repaints everything.
void repaintAll()
{
    state().repaintAll = true;
    if (state().open) FrameClock::shared().setNeedsFrame();
}

// --- the alert panel ------------------------------------------------------------------------------

std::shared_ptr<Alert> panelAlert()
{
    auto& p = state().panel;
    auto front = AlertPresenter::shared().frontAlert();
    if (front != p.alert.lock()) {
        p = Panel{};
        p.alert = front;
        if (front) p.fields.assign(front->numberOfTextFields(), "");
    }
    return front;
}

std::string masked(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) out += "\u2022";
    return out;
}

void drawText(gfx::Context& c, const std::string& text, const gfx::Font& font, const gfx::Color& color,
              const gfx::Rect& r, gfx::TextAlign align, double* usedHeight = nullptr)
{
    gfx::TextLayout layout(text, font, color);
    layout.setWidth(r.size.width);
    layout.setAlignment(align);
    layout.setLineBreak(gfx::LineBreak::WordWrap);
    if (usedHeight) {
        *usedHeight = layout.size().height;
        layout.draw(c, r.origin);
    } else {
        double h = std::min(layout.size().height, r.size.height);
        layout.draw(c, {r.origin.x, r.origin.y + (r.size.height - h) / 2}, r);
    }
}

void drawPanel(gfx::Context& c, gfx::Size size, Alert& alert)
{
    auto& p = state().panel;
    c.setFillColor({0, 0, 0, 0.4});
    c.fillRect({0, 0, size.width, size.height});

    double width = std::min(kPanelWidth, size.width - 20);
    double inner = width - 2 * kPadding;
    gfx::TextLayout title(alert.title().value_or(""), gfx::Font::boldSystemFont(17));
    title.setWidth(inner);
    gfx::TextLayout message(alert.message(), gfx::Font::systemFont(13));
    message.setWidth(inner);
    double titleH = alert.title() ? title.size().height + 6 : 0;
    double messageH = alert.message().empty() ? 0 : message.size().height;
    size_t n = size_t(alert.numberOfButtons());
    bool sideBySide = n == 2;
    double buttonsH = (sideBySide ? 1 : double(n)) * kButtonHeight;
    double fieldsH = double(p.fields.size()) * (kFieldHeight + 8);
    double height = kPadding + titleH + messageH + (fieldsH > 0 ? 12 + fieldsH : 0) + kPadding + buttonsH;
    gfx::Rect panel((size.width - width) / 2, std::max(10.0, (size.height - height) / 2), width, height);

    c.setFillColor({0.97, 0.97, 0.97, 1});
    c.beginPath();
    c.addRoundedRect(panel, 12);
    c.fillPath();

    double y = panel.origin.y + kPadding;
    if (alert.title()) {
        drawText(c, *alert.title(), gfx::Font::boldSystemFont(17), gfx::Color::black(),
                 {panel.origin.x + kPadding, y, inner, titleH}, gfx::TextAlign::Center, &titleH);
        y += titleH + 6;
    }
    if (messageH > 0) {
        drawText(c, alert.message(), gfx::Font::systemFont(13), gfx::Color::black(),
                 {panel.origin.x + kPadding, y, inner, messageH}, gfx::TextAlign::Center, &messageH);
        y += messageH;
    }
    p.fieldRects.clear();
    if (!p.fields.empty()) y += 12;
    for (size_t i = 0; i < p.fields.size(); ++i) {
        gfx::Rect box(panel.origin.x + kPadding, y, inner, kFieldHeight);
        p.fieldRects.push_back(box);
        c.setFillColor(gfx::Color::whiteColor());
        c.fillRect(box);
        c.setStrokeColor(i == p.focus ? gfx::Color(0, 0.48, 1) : gfx::Color(0.7, 0.7, 0.7));
        c.setLineWidth(1);
        c.strokeRect(box.insetBy(0.5, 0.5));
        bool secure = alert.textFieldAtIndex(i)->secure;
        std::string shown = secure ? masked(p.fields[i]) : p.fields[i];
        if (i == p.focus) shown += "|";
        drawText(c, shown, gfx::Font::systemFont(14), gfx::Color::black(), box.insetBy(6, 0), gfx::TextAlign::Left);
        y += kFieldHeight + 8;
    }
    y = panel.maxY() - buttonsH;
    p.buttonRects.clear();
    c.setFillColor({0.8, 0.8, 0.8, 1});
    c.fillRect({panel.origin.x, y, width, 0.5});
    for (size_t i = 0; i < n; ++i) {
        gfx::Rect r = sideBySide ? gfx::Rect(panel.origin.x + width / 2 * double(i), y, width / 2, kButtonHeight)
                                 : gfx::Rect(panel.origin.x, y + kButtonHeight * double(i), width, kButtonHeight);
        p.buttonRects.push_back(r);
        if (int(i) == p.pressedButton) {
            c.setFillColor({0.85, 0.85, 0.85, 1});
            c.fillRect(r);
        }
        if (i > 0) {
            c.setFillColor({0.8, 0.8, 0.8, 1});
            c.fillRect(sideBySide ? gfx::Rect(r.origin.x, r.origin.y, 0.5, r.size.height)
                                  : gfx::Rect(r.origin.x, r.origin.y, r.size.width, 0.5));
        }
        // The button Return picks stands out.
        bool preferred = int64_t(i) == alert.defaultButtonIndex();
        drawText(c, alert.buttonTitleAtIndex(int64_t(i)),
                 preferred ? gfx::Font::boldSystemFont(17) : gfx::Font::systemFont(17), gfx::Color(0, 0.48, 1),
                 r.insetBy(8, 0), gfx::TextAlign::Center);
    }
}

// --- the action sheet ----------------------------------------------------------------------------

// The front action sheet when no alert covers it.
std::shared_ptr<ActionSheet> panelSheet()
{
    auto& p = state().sheetPanel;
    auto front = AlertPresenter::shared().frontAlert() ? nullptr : PresentationRegistry::shared().frontActionSheet();
    if (front != p.sheet.lock()) {
        p = SheetPanel{};
        p.sheet = front;
    }
    return front;
}

// A column of buttons over the bottom of the window: the title, the destructive button in red,
// the others, and the cancel button apart below them.
void drawSheet(gfx::Context& c, gfx::Size size, ActionSheet& sheet)
{
    auto& p = state().sheetPanel;
    c.setFillColor({0, 0, 0, 0.4});
    c.fillRect({0, 0, size.width, size.height});

    const double width = std::min(kSheetWidth, size.width - 20);
    const double x = (size.width - width) / 2;
    const int64_t cancel = sheet.cancelButtonIndex();
    std::vector<int64_t> rows;
    for (int64_t i = 0; i < sheet.numberOfButtons(); ++i)
        if (i != cancel) rows.push_back(i);
    double titleH = 0;
    if (sheet.title() && !sheet.title()->empty()) {
        gfx::TextLayout title(*sheet.title(), gfx::Font::systemFont(13));
        title.setWidth(width - 2 * kPadding);
        titleH = title.size().height + 2 * 14;
    }
    const bool hasCancel = cancel >= 0 && cancel < sheet.numberOfButtons();
    const double groupH = titleH + kSheetRowHeight * double(rows.size());
    const double cancelH = hasCancel ? kSheetGap + kSheetRowHeight : 0;
    double y = std::max(10.0, size.height - 10 - groupH - cancelH);

    p.buttonRects.clear();
    p.areas.clear();
    const gfx::Color face(0.97, 0.97, 0.97, 1), pressed(0.85, 0.85, 0.85, 1), rule(0.8, 0.8, 0.8, 1);
    auto button = [&](int64_t index, const gfx::Rect& r, bool bold) {
        p.buttonRects.emplace_back(index, r);
        if (index == p.pressedButton) {
            c.setFillColor(pressed);
            c.fillRect(r);
        }
        const gfx::Color color = index == sheet.destructiveButtonIndex() ? gfx::Color(1, 0.23, 0.19) : gfx::Color(0, 0.48, 1);
        drawText(c, sheet.buttonTitleAtIndex(index), bold ? gfx::Font::boldSystemFont(20) : gfx::Font::systemFont(20),
                 color, r.insetBy(8, 0), gfx::TextAlign::Center);
    };
    if (groupH > 0) {
        p.areas.push_back({x, y, width, groupH});
        c.save();
        c.beginPath();
        c.addRoundedRect({x, y, width, groupH}, 12);
        c.clip();
        c.setFillColor(face);
        c.fillRect({x, y, width, groupH});
        if (titleH > 0)
            drawText(c, *sheet.title(), gfx::Font::systemFont(13), gfx::Color(0.45, 0.45, 0.47),
                     {x + kPadding, y, width - 2 * kPadding, titleH}, gfx::TextAlign::Center);
        double rowY = y + titleH;
        for (size_t i = 0; i < rows.size(); ++i, rowY += kSheetRowHeight) {
            if (titleH > 0 || i > 0) {
                c.setFillColor(rule);
                c.fillRect({x, rowY, width, 0.5});
            }
            button(rows[i], {x, rowY, width, kSheetRowHeight}, false);
        }
        c.restore();
        y += groupH + kSheetGap;
    }
    if (hasCancel) {
        gfx::Rect r(x, y, width, kSheetRowHeight);
        p.areas.push_back(r);
        c.save();
        c.beginPath();
        c.addRoundedRect(r, 12);
        c.clip();
        c.setFillColor(face);
        c.fillRect(r);
        button(cancel, r, true);
        c.restore();
    }
}

void answerSheet(int64_t index)
{
    auto sheet = panelSheet();
    if (!sheet || index < 0 || index >= sheet->numberOfButtons()) return;
    state().sheetPanel = SheetPanel{};
    sheet->dismissWithClickedButtonIndex(index, true);
    repaintAll();
}

void answerPanel(int64_t index)
{
    auto alert = panelAlert();
    if (!alert || index < 0 || index >= alert->numberOfButtons()) return;
    auto fields = state().panel.fields;
    state().panel = Panel{};
    AlertPresenter::shared().answer(alert, index, fields);
    repaintAll();
}

// --- the SDL side ---------------------------------------------------------------------------------------

// A picture cairo still draws on: once its context or surface is in error, every later drawing
// on it does nothing, so a kept picture in that state would freeze the window for good.
bool canvasSound(const gfx::Context& canvas)
{
    return cairo_status(canvas.cairo()) == CAIRO_STATUS_SUCCESS &&
           cairo_surface_status(canvas.surface()) == CAIRO_STATUS_SUCCESS;
}

// Paints what the frame damaged into the kept picture and copies only those rectangles to the
// window (everything when the size, the key window or the alert panel changed).
void present()
{
    auto& s = state();
    if (!s.open || gDisplayGone) return;
    gfx::Size size = frameSize();
    auto window = keyWindow();
    DamageRegion damage = window ? window->layer()->takeDamage() : DamageRegion{};
    const bool panel = panelAlert() != nullptr || panelSheet() != nullptr;
    const gfx::Rect whole(0, 0, size.width, size.height);
    if (!s.canvas || !canvasSound(*s.canvas) || s.canvas->size() != size || s.shownRoot != window.get() || panel ||
        s.panelShown)
        s.repaintAll = true;
    if (s.repaintAll) {
        s.canvas = DesktopWindow::composeFrame();
        if (!canvasSound(*s.canvas)) {
            // Nothing drawable (no memory for the picture): nothing is shown, and the next frame tries afresh.
            s.canvas.reset();
            return;
        }
        damage.addAll(whole);
    } else if (damage.isEmpty()) {
        return;
    } else {
        Renderer::renderDamage(*s.canvas, *window->layer(), damage);
    }
    s.repaintAll = false;
    s.shownRoot = window.get();
    s.panelShown = panel;

    cairo_surface_t* surface = s.canvas->surface();
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(s.window, &ww, &wh);
    if (ww != w || wh != h) SDL_SetWindowSize(s.window, w, h);
    SDL_Surface* target = SDL_GetWindowSurface(s.window);
    if (!target) return;
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(surface), w, h, 32,
                                                             cairo_image_surface_get_stride(surface),
                                                             SDL_PIXELFORMAT_ARGB8888);
    if (!source) return;
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    std::vector<SDL_Rect> rects;
    double uploaded = 0;
    for (const gfx::Rect& r : damage.rects()) {
        gfx::Rect px = gfx::Rect(r.origin.x - whole.origin.x, r.origin.y - whole.origin.y, r.width(), r.height()).integral();
        SDL_Rect sr{int(px.origin.x), int(px.origin.y), int(px.size.width), int(px.size.height)};
        SDL_Rect bounds{0, 0, std::min(w, target->w), std::min(h, target->h)};
        SDL_Rect clipped;
        if (!SDL_IntersectRect(&sr, &bounds, &clipped)) continue;
        SDL_Rect dst = clipped;
        SDL_BlitSurface(source, &clipped, target, &dst);
        rects.push_back(clipped);
        uploaded += double(clipped.w) * clipped.h;
    }
    SDL_FreeSurface(source);
    if (!rects.empty()) SDL_UpdateWindowSurfaceRects(s.window, rects.data(), int(rects.size()));
    s.uploadedPixels = uploaded;
    ++s.frames;
}

void handle(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT:
        if (waylandConnectionBroken(state().window)) displayGone();
        Application::requestStop();
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) break;
        auto b = e.button.button == SDL_BUTTON_LEFT ? DesktopWindow::Button::Left : DesktopWindow::Button::Right;
        gfx::Point p{double(e.button.x), double(e.button.y)};
        if (e.type == SDL_MOUSEBUTTONDOWN) DesktopWindow::pointerDown(b, p);
        else DesktopWindow::pointerUp(b, p);
        break;
    }
    case SDL_MOUSEMOTION:
        if (e.motion.state) DesktopWindow::pointerMoved({double(e.motion.x), double(e.motion.y)});
        break;
    case SDL_MOUSEWHEEL: {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        DesktopWindow::wheel({double(x), double(y)}, e.wheel.preciseX, -e.wheel.preciseY);
        break;
    }
    case SDL_TEXTINPUT:
        DesktopWindow::textTyped(e.text.text);
        break;
    case SDL_KEYDOWN:
        switch (e.key.keysym.sym) {
        case SDLK_BACKSPACE: DesktopWindow::keyPressed(DesktopWindow::Key::Backspace); break;
        case SDLK_TAB: DesktopWindow::keyPressed(DesktopWindow::Key::Tab); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: DesktopWindow::keyPressed(DesktopWindow::Key::Return); break;
        case SDLK_ESCAPE: DesktopWindow::keyPressed(DesktopWindow::Key::Escape); break;
        default: break;
        }
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            DesktopWindow::resized({double(e.window.data1), double(e.window.data2)});
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
            repaintAll();
        break;
    default:
        break;
    }
}

void takeEvents()
{
    auto& s = state();
    SDL_Event e;
    while (s.open && !gDisplayGone && SDL_PollEvent(&e)) handle(e);
}



void scheduleTick();

// Without a descriptor to wait on, the events are looked for at the refresh rate.
void onTick()
{
    auto& s = state();
    if (!s.open) return;
    takeEvents();
    if (!s.open) return;
    scheduleTick();
}

void scheduleTick() { state().tick = fnd::RunLoop::main().performAfter(kTick, onTick, {fnd::kCommonRunLoopModes}); }

// The X connection's descriptor, or -1 when the window is not on X11.
int displayDescriptor(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return -1;
    return ConnectionNumber(info.info.x11.display);
}

void watch(EventWatcher* w, int fd)
{
    try {
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {w->stopFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            {
                std::lock_guard<std::mutex> lock(w->mutex);
                if (w->stopping) return;
                w->taken = false;
            }
            fnd::RunLoop::main().perform(
                [w] {
                    if (state().watcher.get() != w) return;
                    takeEvents();
                    std::lock_guard<std::mutex> lock(w->mutex);
                    w->taken = true;
                    w->cv.notify_all();
                },
                {fnd::kCommonRunLoopModes});
            // Until the main loop has read them, the descriptor stays readable.
            std::unique_lock<std::mutex> lock(w->mutex);
            w->cv.wait(lock, [w] { return w->taken || w->stopping; });
            if (w->stopping) return;
            if (fds[0].revents & (POLLHUP | POLLERR)) return;
        }
    } catch (const std::exception& e) {
        fnd::Console::logf("Desktop window event watcher stopped: %s", e.what());
    }
}

void startWatching()
{
    auto& s = state();
    int fd = displayDescriptor(s.window);
    int stop = fd >= 0 ? ::eventfd(0, EFD_CLOEXEC) : -1;
    if (fd < 0 || stop < 0) {
        scheduleTick();
        return;
    }
    s.watcher = std::make_unique<EventWatcher>();
    s.watcher->stopFd = stop;
    s.watcher->thread = std::thread(watch, s.watcher.get(), fd);
}

void stopWatching()
{
    auto& s = state();
    if (!s.watcher) return;
    {
        std::lock_guard<std::mutex> lock(s.watcher->mutex);
        s.watcher->stopping = true;
        s.watcher->cv.notify_all();
    }
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(s.watcher->stopFd, &one, sizeof one);
    if (s.watcher->thread.joinable()) s.watcher->thread.join();
    ::close(s.watcher->stopFd);
    s.watcher.reset();
}

}  // namespace

bool DesktopWindow::open(const std::string& title)
{
    auto& s = state();
    if (s.open) return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
    // The program takes its signals itself (Application::main).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The window's pixels go up as a plain framebuffer. Left to itself SDL would make a GL context
    // (and a software renderer's worker threads) to judge whether a GL texture would be faster; the
    // GL renderer of the video comes only when a video is shown.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A display that cannot be opened is said in one line of the program's own; SDL's text
    // (and its X11 details) is not for the person starting the program.
    const std::string where = wayland && *wayland ? wayland : x11;
    // Only the display systems named in the environment: SDL would otherwise fall back to drivers
    // that show nothing (or try Wayland with its own complaints on stderr) and the program would
    // believe it had a window. SDL_VIDEODRIVER, when set, still wins.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland && *wayland ? (x11 && *x11 ? "wayland,x11" : "wayland") : "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fnd::Console::logf("no display at %s; running headless", where.c_str());
        return false;
    }
    gfx::Size size = frameSize();
    s.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, int(size.width),
                                int(size.height), SDL_WINDOW_RESIZABLE);
    if (!s.window) {
        fnd::Console::logf("no display at %s; running headless", where.c_str());
        if (s.window) SDL_DestroyWindow(s.window);
        s.window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_StartTextInput();
    s.open = true;
    displayName() = where;
#ifdef OV_HAVE_X11
    XSetIOErrorHandler(onXIOError);
#endif
    s.painter = FrameClock::shared().addPainter(present);
    s.alertListener = AlertPresenter::shared().addChangeListener(repaintAll);
    s.sheetListener = PresentationRegistry::shared().addSheetChangeListener(repaintAll);
    startWatching();
    repaintAll();
    takeEvents();
    return true;
}

void DesktopWindow::close()
{
    auto& s = state();
    if (!s.open) return;
    s.open = false;
    stopWatching();
    if (s.tick) s.tick->cancel();
    FrameClock::shared().removePainter(s.painter);
    AlertPresenter::shared().removeChangeListener(s.alertListener);
    PresentationRegistry::shared().removeSheetChangeListener(s.sheetListener);
    // A dead connection is left as it is: every call into it would fail again.
    if (!gDisplayGone) {
        SDL_StopTextInput();
        SDL_DestroyWindow(s.window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    s = State{};
}

bool DesktopWindow::isOpen() { return state().open; }

double DesktopWindow::pixelsPerPointShown()
{
    if (state().open) return kPixelsPerPoint;
    const double scale = Screen::main().scale();
    return scale > 0 ? scale : 1;
}
uint64_t DesktopWindow::framesShown() { return state().frames; }

gfx::Point DesktopWindow::screenPosition()
{
    int x = 0, y = 0;
    if (state().window) SDL_GetWindowPosition(state().window, &x, &y);
    return {double(x), double(y)};
}

void DesktopWindow::refresh()
{
    if (!state().open) return;
    present();
    // Reading the display for drawing may have queued events the descriptor no longer shows.
    takeEvents();
}

double DesktopWindow::lastUploadedPixels() { return state().uploadedPixels; }

gfx::Context* DesktopWindow::keptCanvasForTesting() { return state().canvas.get(); }

std::unique_ptr<gfx::Context> DesktopWindow::composeFrame(double scale)
{
    gfx::Size size = frameSize();
    auto frame = gfx::Context::makeImage(size, scale > 0 ? scale : 1, true);
    if (auto w = keyWindow()) Renderer::renderLayerTree(*frame, *w->layer());
    if (auto alert = panelAlert()) drawPanel(*frame, size, *alert);
    else if (auto sheet = panelSheet()) drawSheet(*frame, size, *sheet);
    return frame;
}

// --- input ---------------------------------------------------------------------------------------------

void DesktopWindow::pointerDown(Button button, gfx::Point p)
{
    auto& s = state();
    if (auto alert = panelAlert()) {
        repaintAll();
        auto& panel = s.panel;
        for (size_t i = 0; i < panel.buttonRects.size(); ++i)
            if (panel.buttonRects[i].contains(p)) panel.pressedButton = int(i);
        for (size_t i = 0; i < panel.fieldRects.size(); ++i)
            if (panel.fieldRects[i].contains(p)) panel.focus = i;
        return;  // the panel is modal
    }
    if (panelSheet()) {
        repaintAll();
        auto& sheet = s.sheetPanel;
        sheet.pressedButton = -1;
        sheet.pressedOutside = std::none_of(sheet.areas.begin(), sheet.areas.end(), [&](const gfx::Rect& r) { return r.contains(p); });
        for (const auto& [index, rect] : sheet.buttonRects)
            if (rect.contains(p)) sheet.pressedButton = index;
        return;  // so is the sheet
    }
    if (button == Button::Left) {
        if (s.leftFinger) return;
        s.leftFinger = s.nextFinger++;
        send({{s.leftFinger, TouchPhase::Began, p}});
        return;
    }
    if (s.pinchFingers[0]) return;
    s.pinchFingers[0] = s.nextFinger++;
    s.pinchFingers[1] = s.nextFinger++;
    s.pinchCenter = p;
    s.pinchStartX = p.x;
    send({{s.pinchFingers[0], TouchPhase::Began, {p.x - kPinchStart, p.y}},
          {s.pinchFingers[1], TouchPhase::Began, {p.x + kPinchStart, p.y}}});
}

void DesktopWindow::pointerMoved(gfx::Point p)
{
    auto& s = state();
    if (s.leftFinger) send({{s.leftFinger, TouchPhase::Moved, p}});
    if (s.pinchFingers[0]) {
        // Dragging right spreads the fingers, left brings them together.
        double half = std::max(2.0, kPinchStart + (p.x - s.pinchStartX) / 2);
        gfx::Point c = s.pinchCenter;
        send({{s.pinchFingers[0], TouchPhase::Moved, {c.x - half, c.y}},
              {s.pinchFingers[1], TouchPhase::Moved, {c.x + half, c.y}}});
    }
}

void DesktopWindow::pointerUp(Button button, gfx::Point p)
{
    auto& s = state();
    if (panelAlert()) {
        repaintAll();
        auto& panel = s.panel;
        int pressed = panel.pressedButton;
        panel.pressedButton = -1;
        if (pressed >= 0 && size_t(pressed) < panel.buttonRects.size() && panel.buttonRects[size_t(pressed)].contains(p))
            answerPanel(pressed);
    }
    if (panelSheet()) {
        repaintAll();
        auto& sheet = s.sheetPanel;
        const int64_t pressed = sheet.pressedButton;
        const bool outside = sheet.pressedOutside;
        sheet.pressedButton = -1;
        sheet.pressedOutside = false;
        bool released = false;  // over the button it was pressed on
        for (const auto& [index, rect] : sheet.buttonRects)
            if (rect.contains(p)) released = index == pressed;
        const bool stillOutside = std::none_of(sheet.areas.begin(), sheet.areas.end(), [&](const gfx::Rect& r) { return r.contains(p); });
        // A tap beside the sheet answers its cancel button; without one it leaves the sheet up.
        if (pressed >= 0 && released) answerSheet(pressed);
        else if (outside && stillOutside) answerSheet(panelSheet()->cancelButtonIndex());
    }
    if (button == Button::Left && s.leftFinger) {
        send({{s.leftFinger, TouchPhase::Ended, p}});
        s.leftFinger = 0;
    }
    if (button == Button::Right && s.pinchFingers[0]) {
        double half = std::max(2.0, kPinchStart + (p.x - s.pinchStartX) / 2);
        gfx::Point c = s.pinchCenter;
        send({{s.pinchFingers[0], TouchPhase::Ended, {c.x - half, c.y}},
              {s.pinchFingers[1], TouchPhase::Ended, {c.x + half, c.y}}});
        s.pinchFingers[0] = s.pinchFingers[1] = 0;
    }
}

void DesktopWindow::wheel(gfx::Point at, double dx, double dy)
{
    auto& s = state();
    if (panelAlert() || panelSheet() || s.leftFinger || (dx == 0 && dy == 0)) return;
    // A short pan: content follows the finger, so scrolling down moves the finger up. It rests
    // at the end before lifting, so that the pan ends without a fling.
    int finger = s.nextFinger++;
    gfx::Point to{at.x - dx * kWheelLine, at.y - dy * kWheelLine};
    gfx::Point mid{(at.x + to.x) / 2, (at.y + to.y) / 2};
    send({{finger, TouchPhase::Began, at}});
    auto& loop = fnd::RunLoop::main();
    fnd::Modes modes{fnd::kCommonRunLoopModes};
    loop.performAfter(kTick, [finger, mid] { send({{finger, TouchPhase::Moved, mid}}); }, modes);
    loop.performAfter(2 * kTick, [finger, to] { send({{finger, TouchPhase::Moved, to}}); }, modes);
    loop.performAfter(8 * kTick, [finger, to] { send({{finger, TouchPhase::Moved, to}}); }, modes);
    loop.performAfter(9 * kTick, [finger, to] { send({{finger, TouchPhase::Ended, to}}); }, modes);
}

void DesktopWindow::textTyped(const std::string& text)
{
    if (auto alert = panelAlert()) {
        repaintAll();
        auto& panel = state().panel;
        if (panel.focus < panel.fields.size()) panel.fields[panel.focus] += text;
        return;
    }
    if (panelSheet()) return;
    typeIntoFirstResponder(text);
}

void DesktopWindow::keyPressed(Key key)
{
    if (auto alert = panelAlert()) {
        repaintAll();
        auto& panel = state().panel;
        switch (key) {
        case Key::Backspace:
            if (panel.focus < panel.fields.size()) {
                std::string& f = panel.fields[panel.focus];
                while (!f.empty() && (static_cast<unsigned char>(f.back()) & 0xC0) == 0x80) f.pop_back();
                if (!f.empty()) f.pop_back();
            }
            break;
        case Key::Tab:
            if (!panel.fields.empty()) panel.focus = (panel.focus + 1) % panel.fields.size();
            break;
        case Key::Return:
            answerPanel(alert->defaultButtonIndex());
            break;
        case Key::Escape:
            if (alert->cancelRoleButtonIndex() >= 0) answerPanel(alert->cancelRoleButtonIndex());
            break;
        }
        return;
    }
    if (auto sheet = panelSheet()) {
        if (key == Key::Escape) answerSheet(sheet->cancelButtonIndex());
        return;
    }
    if (key == Key::Backspace) deleteBackwardInFirstResponder();
}

void DesktopWindow::resized(gfx::Size size)
{
    if (size.width < 1 || size.height < 1) return;
    // The screen takes the window's size in its current orientation.
    DeviceProfile profile = DeviceProfile::current();
    int o = Screen::main().interfaceOrientation();
    bool landscape = o == 3 || o == 4;
    profile.portraitScreenSize = landscape ? gfx::Size{size.height, size.width} : size;
    DeviceProfile::setCurrent(profile);
    if (auto w = keyWindow()) w->setFrame({0, 0, size.width, size.height});
    repaintAll();
}

}  // namespace ui
