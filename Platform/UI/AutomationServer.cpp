#include "Platform/UI/AutomationServer.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/RunLoopActivity.h"
#include "Platform/UI/ActionSheet.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/AutomationCommand.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/DesktopWindow.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/FrameClock.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TextInput.h"
#include "Platform/UI/Window.h"

#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace ui {

namespace {

// Why a picture was not written: its surface's state, its size and what the file system said.
std::string pngFailure(const gfx::Context* picture)
{
    if (!picture) return ": nothing was drawn";
    const int err = errno;
    const gfx::Size size = picture->size();
    std::string why = ": " + std::string(cairo_status_to_string(cairo_surface_status(picture->surface()))) + ", " +
                      std::to_string(int(size.width)) + "x" + std::to_string(int(size.height));
    if (err != 0) why += ", " + std::string(std::strerror(err));
    return why;
}

using automation::Command;
using Reply = std::function<void(const std::string&)>;

constexpr double kTapHold = 0.05;
constexpr double kMoveStep = 1.0 / 60;
constexpr double kReplyTimeout = 120;  // seconds a command may take (gestures included)
constexpr double kWaitStep = 0.05;     // how often `wait` looks again

std::string quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out.push_back(c);
    }
    return out + "\"";
}

std::string number(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The text a view shows: a label's text or a button's title.
std::string shownText(View& v)
{
    if (auto* l = dynamic_cast<Label*>(&v)) return l->text();
    if (auto* b = dynamic_cast<Button*>(&v)) return b->currentTitle().value_or("");
    return "";
}

bool isShown(View& v, View& root)
{
    for (View* p = &v; p; p = p->superview().get()) {
        if (p->isHidden() && p != &root) return false;
        if (p->alpha() <= 0) return false;
        if (p == &root) return true;
    }
    return false;
}

std::shared_ptr<Window> keyWindow() { return Application::shared()->keyWindow(); }

std::string dump(Window& window)
{
    std::string out;
    std::function<void(View&, int)> visit = [&](View& v, int depth) {
        if ((v.isHidden() && &v != &window) || v.alpha() <= 0) return;
        gfx::Rect f = v.convertRectToView(v.bounds(), nullptr);
        out += std::string(size_t(depth) * 2, ' ') + v.className() + " (" + number(f.origin.x) + " " +
               number(f.origin.y) + " " + number(f.size.width) + " " + number(f.size.height) + ")";
        std::string text = shownText(v);
        if (!text.empty()) out += " text=" + quote(text);
        if (!v.accessibilityLabel().empty()) out += " label=" + quote(v.accessibilityLabel());
        out += "\n";
        for (auto& s : v.subviews()) visit(*s, depth + 1);
    };
    visit(window, 0);
    return out;
}

// The front-most shown view whose text, title or accessibility label is `target`.
View* findView(Window& window, const std::string& target)
{
    View* found = nullptr;
    window.traverse([&](View& v) {
        if ((shownText(v) == target || v.accessibilityLabel() == target) && isShown(v, window)) found = &v;
    });
    return found;
}

int nextFinger()
{
    static int finger = 1000;
    return ++finger;
}

// A finger along `points` (window coordinates), a step every `step` seconds, lifted after
// `hold` seconds at the end; answered once lifted, or (`answerAtRest`) once it rests at the end.
void drive(const std::shared_ptr<Window>& window, std::vector<gfx::Point> points, double step, double hold, Reply done,
           bool answerAtRest = false)
{
    int finger = nextFinger();
    EventDispatcher::shared().sendTouches(window, {{finger, TouchPhase::Began, points.front()}});
    auto index = std::make_shared<size_t>(1);
    auto next = std::make_shared<std::function<void()>>();
    *next = [window, points, step, hold, done, finger, index, next, answerAtRest] {
        if (*index < points.size()) {
            EventDispatcher::shared().sendTouches(window, {{finger, TouchPhase::Moved, points[*index]}});
            ++*index;
            if (answerAtRest && *index == points.size()) done("ok");
            fnd::RunLoop::main().performAfter(*index < points.size() ? step : hold, *next, {fnd::kCommonRunLoopModes});
            return;
        }
        EventDispatcher::shared().sendTouches(window, {{finger, TouchPhase::Ended, points.back()}});
        if (!answerAtRest) done("ok");
        *next = nullptr;  // ends the self-reference
    };
    fnd::RunLoop::main().performAfter(points.size() > 1 ? step : hold, *next, {fnd::kCommonRunLoopModes});
}

std::string describeAlert(const Alert& a)
{
    std::string out;
    out += "title " + quote(a.title().value_or("")) + "\n";
    out += "message " + quote(a.message()) + "\n";
    for (int64_t i = 0; i < a.numberOfButtons(); ++i) {
        out += "button " + std::to_string(i + 1) + " " + quote(a.buttonTitleAtIndex(i));
        if (i == a.defaultButtonIndex()) out += " default";
        if (i == a.cancelRoleButtonIndex()) out += " cancel";
        out += "\n";
    }
    for (size_t i = 0; i < a.numberOfTextFields(); ++i)
        out += std::string("field ") + std::to_string(i + 1) + (a.textFieldAtIndex(i)->secure ? " secure" : " plain") + "\n";
    return out;
}

std::string describeSheet(const ActionSheet& s)
{
    std::string out;
    out += "title " + quote(s.title().value_or("")) + "\n";
    for (int64_t i = 0; i < s.numberOfButtons(); ++i) {
        out += "button " + std::to_string(i + 1) + " " + quote(s.buttonTitleAtIndex(i));
        if (i == s.destructiveButtonIndex()) out += " destructive";
        if (i == s.cancelButtonIndex()) out += " cancel";
        out += "\n";
    }
    return out;
}

std::shared_ptr<ActionSheet> frontSheet() { return PresentationRegistry::shared().frontActionSheet(); }

// The button index a command names among `titles` (by title, or by number from 1); -1 for none.
int64_t buttonIndex(const Command& cmd, const std::vector<std::string>& titles)
{
    if (!cmd.target) return cmd.button >= 1 && size_t(cmd.button) <= titles.size() ? cmd.button - 1 : -1;
    for (size_t i = 0; i < titles.size(); ++i)
        if (titles[i] == *cmd.target) return int64_t(i);
    return -1;
}

// Whether the text is part of what a shown view of the key window, the front alert or the front
// action sheet says.
bool saysText(const std::string& text)
{
    auto has = [&](const std::string& said) { return said.find(text) != std::string::npos; };
    if (auto a = AlertPresenter::shared().frontAlert()) {
        if (has(a->title().value_or("")) || has(a->message())) return true;
        for (const auto& b : a->buttonTitles())
            if (has(b)) return true;
    }
    if (auto s = frontSheet()) {
        if (has(s->title().value_or(""))) return true;
        for (const auto& b : s->buttonTitles())
            if (has(b)) return true;
    }
    auto window = keyWindow();
    if (!window) return false;
    bool found = false;
    window->traverse([&](View& v) {
        if (found) return;
        if ((has(shownText(v)) || has(v.accessibilityLabel())) && isShown(v, *window)) found = true;
    });
    return found;
}

// Answers once the text is said, or with an error when `deadline` (host time) passes first. Looks
// now and then every kWaitStep on the main loop, in every mode (a drag may be under way).
void waitForText(const std::string& text, double deadline, Reply done)
{
    if (saysText(text)) return done("ok");
    if (fnd::Clock::hostTime() >= deadline) return done("error " + quote(text) + " did not show in time");
    fnd::RunLoop::main().performAfter(
        kWaitStep, [text, deadline, done] { waitForText(text, deadline, done); }, {fnd::kCommonRunLoopModes});
}

// `settle`: the program is at rest once, for kSettleQuiet seconds on end, no frame was pending or ran,
// the frame clock did not tick, the main loop ran nothing but these checks and no timer of it was due
// within kSettleQuiet. Looked at every kSettleStep.
// An animation that repeats past the settle's own deadline (a row's pulse while its file loads or
// converts, a spinner) would keep the clock ticking for ever: while the ticks are for such animations
// only, their frames and the loop's runs of the tick are not counted, and the timers looked at are
// the loop's others. Anything else (a transition, a display link, work on the loop) is waited for.
constexpr double kSettleQuiet = 1.0;
constexpr double kSettleStep = 0.1;

struct Settling {
    double deadline = 0;
    double quietSince = 0;
    uint64_t runs = 0;
    uint64_t frames = 0;
    uint64_t ticks = 0;
    std::string busy = "it had only begun";
};

// Whether the frame clock ticks for nothing but animations that repeat past `deadline` (host time).
bool ticksOnlyForEndlessAnimations(FrameClock& clock, double deadline)
{
    if (!clock.isTicking() || clock.hasActiveDisplayLinks()) return false;
    const double now = fnd::Clock::hostTime();
    return !Layer::hasAnimationsEndingBy(currentMediaTime() + (deadline - now));
}

void settle(const std::shared_ptr<Settling>& st, Reply done, bool first)
{
    auto& loop = fnd::RunLoop::main();
    auto& clock = FrameClock::shared();
    const double now = fnd::Clock::hostTime();
    const uint64_t runs = fnd::mainLoopSourcesRun();
    const auto& stats = clock.stats();
    const bool endless = ticksOnlyForEndlessAnimations(clock, st->deadline);
    // The ticks since the last look: frames of their own, one run of the loop each.
    const uint64_t ticks = endless ? stats.ticks - st->ticks : 0;
    std::string busy;
    if (first) busy = st->busy;
    else if (clock.isTicking() && !endless) busy = "the frame clock ticks";
    else if (clock.isFramePending() || stats.frames - st->frames != ticks) busy = "frames are drawn";
    else if (runs != st->runs + 1 + ticks) busy = "the main loop runs work";  // one: this check
    else if ((endless ? clock.nextFireHostTimeBesidesTicks() : loop.nextFireHostTime()) - now < kSettleQuiet)
        busy = "a timer of the main loop is due";
    if (!busy.empty()) {
        st->quietSince = now;
        st->busy = busy;
    }
    st->runs = runs;
    st->frames = stats.frames;
    st->ticks = stats.ticks;
    if (now - st->quietSince >= kSettleQuiet) return done("ok");
    if (now >= st->deadline) return done("error the program did not settle: " + st->busy);
    loop.performAfter(kSettleStep, [st, done] { settle(st, done, false); }, {fnd::kCommonRunLoopModes});
}

// A touch that begins while the program takes none (a screen's transition is under way: a modal panel
// fading out, a push) is dropped without a trace, yet the command would answer "ok" as if it had
// landed, and what the caller waits for next never comes. The touch waits for the program to take
// touches again instead, for as long as a `wait` does by default.
void whenTakingTouches(double deadline, std::function<void()> go, Reply done)
{
    if (!Application::shared()->isIgnoringInteractionEvents()) return go();
    if (fnd::Clock::hostTime() >= deadline)
        return done("error the program takes no touches: a transition did not end in time");
    fnd::RunLoop::main().performAfter(
        kWaitStep, [deadline, go, done] { whenTakingTouches(deadline, go, done); }, {fnd::kCommonRunLoopModes});
}

const char* kHelp =
    "dump\ntap X Y | tap \"TEXT\"\nlongpress X Y [S] | longpress \"TEXT\" [S]\nswipe X1 Y1 X2 Y2 [S]\ndrag X1 Y1 X2 Y2 S H\ntype \"TEXT\"\n"
    "alert\nsheet\nanswer N [\"FIELD\" ...] | answer \"BUTTON\" [\"FIELD\" ...]\nkey return | key escape\n"
    "wait \"TEXT\" [S]\nsettle [S]\nbackground\nforeground\nmemorywarning\nscreenshot\n"
    "screen connect W H | screen disconnect | screen shot\nstatistics\n";

std::mutex gStatisticsMutex;
AutomationServer::StatisticsProvider gStatisticsProvider;

void run(const Command& cmd, Reply done)
{
    auto app = Application::shared();
    switch (cmd.kind) {
    case Command::Kind::Help:
        done(std::string(kHelp) + "ok");
        return;
    case Command::Kind::Background:
        app->enterBackground();
        done("ok");
        return;
    case Command::Kind::Foreground:
        app->enterForeground();
        done("ok");
        return;
    case Command::Kind::MemoryWarning:
        app->receiveMemoryWarning();
        done("ok");
        return;
    case Command::Kind::Statistics: {
        AutomationServer::StatisticsProvider provider;
        {
            std::lock_guard lock(gStatisticsMutex);
            provider = gStatisticsProvider;
        }
        auto line = provider ? provider() : std::nullopt;
        done(line ? *line + "\nok" : "error nothing is playing");
        return;
    }
    case Command::Kind::Type:
        done(typeIntoFirstResponder(cmd.texts[0]) ? "ok" : "error no text field is being edited");
        return;
    case Command::Kind::Alert: {
        auto a = AlertPresenter::shared().frontAlert();
        done(a ? describeAlert(*a) + "ok" : "error no alert on screen");
        return;
    }
    case Command::Kind::Sheet: {
        auto s = frontSheet();
        done(s ? describeSheet(*s) + "ok" : "error no action sheet on screen");
        return;
    }
    case Command::Kind::Wait:
        waitForText(*cmd.target, fnd::Clock::hostTime() + cmd.seconds.value_or(automation::kDefaultWaitSeconds),
                    std::move(done));
        return;
    case Command::Kind::Settle: {
        auto st = std::make_shared<Settling>();
        st->deadline = fnd::Clock::hostTime() + cmd.seconds.value_or(automation::kDefaultSettleSeconds);
        settle(st, std::move(done), true);
        return;
    }
    case Command::Kind::Answer: {
        // The alert is in front of any sheet: it is answered first.
        if (auto a = AlertPresenter::shared().frontAlert()) {
            int64_t index = buttonIndex(cmd, a->buttonTitles());
            if (index < 0) return done("error the alert has no such button");
            AlertPresenter::shared().answer(a, index, cmd.texts);
            return done("ok");
        }
        auto s = frontSheet();
        if (!s) return done("error no alert or action sheet on screen");
        if (!cmd.texts.empty()) return done("error an action sheet has no text fields");
        int64_t index = buttonIndex(cmd, s->buttonTitles());
        if (index < 0) return done("error the action sheet has no such button");
        s->dismissWithClickedButtonIndex(index, true);
        done("ok");
        return;
    }
    case Command::Kind::Key: {
        auto a = AlertPresenter::shared().frontAlert();
        if (!a) {
            auto s = frontSheet();
            if (!s) return done("error no alert on screen");
            if (cmd.escape && s->cancelButtonIndex() >= 0) {
                s->dismissWithClickedButtonIndex(s->cancelButtonIndex(), true);
                return done("ok");
            }
            return done("error the action sheet has no button for that key");
        }
        int64_t index = cmd.escape ? a->cancelRoleButtonIndex() : a->defaultButtonIndex();
        if (index < 0) return done("error the alert has no button for that key");
        AlertPresenter::shared().answer(a, index);
        done("ok");
        return;
    }
    case Command::Kind::Screen: {
        auto screens = Screen::screens();
        auto last = screens.size() > 1 ? screens.back() : nullptr;
        switch (cmd.screenAction) {
        case Command::ScreenAction::Connect:
            Screen::connectExternalScreen(gfx::Size(cmd.numbers[0], cmd.numbers[1]));
            return done("ok " + std::to_string(Screen::screens().size() - 1));
        case Command::ScreenAction::Disconnect:
            if (!last) return done("error no external screen is connected");
            last->disconnect();
            return done("ok");
        case Command::ScreenAction::Shot: {
            if (!last) return done("error no external screen is connected");
            static int shots = 0;
            std::string path = fnd::Paths::tmp() + "screen-" + std::to_string(++shots) + ".png";
            auto picture = last->renderPicture();
            errno = 0;
            if (!picture || !picture->writePng(path)) return done("error the picture could not be written" + pngFailure(picture.get()));
            return done("ok " + path);
        }
        }
        return done("error unknown screen action");
    }
    case Command::Kind::Screenshot: {
        // What the window shows: the view tree and, over it, the panel of the front alert.
        if (!keyWindow() && !AlertPresenter::shared().frontAlert()) return done("error no window on screen");
        static int counter = 0;
        std::string path = fnd::Paths::tmp() + "screenshot-" + std::to_string(++counter) + ".png";
        auto frame = DesktopWindow::composeFrame(Screen::main().scale());
        errno = 0;
        if (!frame || !frame->writePng(path)) return done("error the picture could not be written" + pngFailure(frame.get()));
        done("ok " + path);
        return;
    }
    default:
        break;
    }
    const bool touches = cmd.kind == Command::Kind::Tap || cmd.kind == Command::Kind::LongPress ||
                         cmd.kind == Command::Kind::Swipe || cmd.kind == Command::Kind::Drag;
    if (touches && app->isIgnoringInteractionEvents()) {
        whenTakingTouches(fnd::Clock::hostTime() + automation::kDefaultWaitSeconds, [cmd, done] { run(cmd, done); },
                          done);
        return;
    }
    auto window = keyWindow();
    if (!window) return done("error no window on screen");
    switch (cmd.kind) {
    case Command::Kind::Dump:
        done(dump(*window) + "ok");
        return;
    case Command::Kind::Tap:
    case Command::Kind::LongPress:
    case Command::Kind::Swipe:
    case Command::Kind::Drag: {
        gfx::Point p;
        if (cmd.target) {
            View* v = findView(*window, *cmd.target);
            if (!v) return done("error no view shows " + quote(*cmd.target));
            gfx::Rect b = v->bounds();
            p = v->convertPointToView({b.midX(), b.midY()}, nullptr);
        } else {
            p = {cmd.numbers[0], cmd.numbers[1]};
        }
        if (cmd.kind == Command::Kind::Tap) return drive(window, {p}, 0, kTapHold, done);
        if (cmd.kind == Command::Kind::LongPress) return drive(window, {p}, 0, cmd.seconds.value_or(1), done);
        double seconds = cmd.seconds.value_or(0.3);
        gfx::Point to{cmd.numbers[2], cmd.numbers[3]};
        int steps = std::max(1, int(std::ceil(seconds / kMoveStep)));
        std::vector<gfx::Point> points;
        for (int i = 0; i <= steps; ++i)
            points.push_back({p.x + (to.x - p.x) * i / steps, p.y + (to.y - p.y) * i / steps});
        if (cmd.kind == Command::Kind::Drag) return drive(window, points, seconds / steps, cmd.numbers[4], done, true);
        return drive(window, points, seconds / steps, kTapHold, done);
    }
    default:
        done("error unsupported command");
    }
}

// --- the socket ---------------------------------------------------------------------------------

struct Server {
    int listenFd = -1;
    int wake[2] = {-1, -1};
    std::string path;
    dev_t device = 0;  // the socket file this server made
    ino_t inode = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
};
std::unique_ptr<Server> gServer;

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

std::string answerOnMain(const std::string& line)
{
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    fnd::RunLoop::main().perform([line, promise] {
        auto once = std::make_shared<std::atomic<bool>>(false);
        try {
            AutomationServer::handleLine(line, [promise, once](const std::string& reply) {
                if (!once->exchange(true)) promise->set_value(reply);
            });
        } catch (const std::exception& e) {
            if (!once->exchange(true)) promise->set_value(std::string("error ") + e.what());
        }
    }, {fnd::kCommonRunLoopModes});
    // Waits in short steps, so that stopping the channel is never held up by a command.
    for (double waited = 0; waited < kReplyTimeout; waited += 0.1) {
        if (future.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) return future.get();
        if (gServer && gServer->stopping.load()) return "error the channel is closing";
    }
    return "error the program did not answer in time";
}

void serveClient(Server& s, int fd)
{
    std::string pending;
    bool tooLong = false;
    char buf[1024];
    while (!s.stopping.load()) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                if (pending.size() < automation::kMaxLineLength + 1) pending.push_back(buf[i]);
                else tooLong = true;
                continue;
            }
            std::string reply = tooLong ? "error line too long" : answerOnMain(pending);
            pending.clear();
            tooLong = false;
            if (!writeAll(fd, reply + "\n")) return;
        }
    }
}

void serve(Server& s)
{
    try {
        while (!s.stopping.load()) {
            pollfd fds[2] = {{s.listenFd, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            int fd = ::accept4(s.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            serveClient(s, fd);
            ::close(fd);
        }
    } catch (const std::exception& e) {
        fnd::Console::logf("Automation channel stopped: %s", e.what());
    }
}

}  // namespace

void AutomationServer::handleLine(const std::string& line, std::function<void(const std::string& reply)> done)
{
    std::string error;
    auto cmd = automation::parseCommand(line, error);
    if (!cmd) return done("error " + error);
    run(*cmd, std::move(done));
}

bool AutomationServer::start(const std::string& path)
{
    if (gServer) return false;
    // The socket is bound at a name of its own and given its path only once it listens: a client that
    // sees the path (a test starting the program waits for it) is never refused in between.
    const std::string bindingPath = path + ".binding";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || bindingPath.size() >= sizeof addr.sun_path) {
        fnd::Console::logf("Automation channel: the socket path is too long (%zu bytes)", path.size());
        return false;
    }
    std::copy(bindingPath.begin(), bindingPath.end(), addr.sun_path);
    auto s = std::make_unique<Server>();
    s->path = path;
    s->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s->listenFd < 0 || ::pipe2(s->wake, O_CLOEXEC) != 0) {
        fnd::Console::logf("Automation channel: no socket (%s)", std::strerror(errno));
        if (s->listenFd >= 0) ::close(s->listenFd);
        return false;
    }
    // Only a socket of an earlier run is replaced, never another kind of file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
    if (::lstat(bindingPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(bindingPath.c_str());
    // The socket is made private to the user from the start.
    mode_t old = ::umask(0177);
    int bound = ::bind(s->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::listen(s->listenFd, 4) != 0 || ::chmod(bindingPath.c_str(), 0600) != 0 ||
        ::rename(bindingPath.c_str(), path.c_str()) != 0) {
        fnd::Console::logf("Automation channel: cannot listen at %s (%s)", path.c_str(), std::strerror(errno));
        if (bound == 0) ::unlink(bindingPath.c_str());
        ::close(s->listenFd);
        ::close(s->wake[0]);
        ::close(s->wake[1]);
        return false;
    }
    if (::lstat(path.c_str(), &st) == 0) {
        s->device = st.st_dev;
        s->inode = st.st_ino;
    }
    Server* raw = s.get();
    s->thread = std::thread([raw] { serve(*raw); });
    gServer = std::move(s);
    fnd::Console::logf("Automation channel at %s", path.c_str());
    return true;
}

void AutomationServer::stop()
{
    if (!gServer) return;
    gServer->stopping = true;
    char c = 1;
    (void)!::write(gServer->wake[1], &c, 1);
    if (gServer->thread.joinable()) gServer->thread.join();
    ::close(gServer->listenFd);
    ::close(gServer->wake[0]);
    ::close(gServer->wake[1]);
    // Only the socket this server made goes: one another program made at the path since stays.
    struct stat st {};
    if (::lstat(gServer->path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == gServer->device &&
        st.st_ino == gServer->inode)
        ::unlink(gServer->path.c_str());
    gServer.reset();
}

bool AutomationServer::isRunning() { return gServer != nullptr; }

void AutomationServer::setStatisticsProvider(StatisticsProvider provider)
{
    std::lock_guard lock(gStatisticsMutex);
    gStatisticsProvider = std::move(provider);
}

}  // namespace ui
