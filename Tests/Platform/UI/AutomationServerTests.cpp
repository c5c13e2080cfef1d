// The automation channel: its socket file belongs to the server that made it (stopping never
// takes away a socket another program has made at the same path since); action sheets are
// described and answered; `wait` answers when a text shows or when its time is up; `settle` answers
// once the program is at rest, an animation that repeats for ever on screen notwithstanding.

#include "Platform/UI/AutomationServer.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/ActionSheet.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/AutomationCommand.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/FrameClock.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Touch.h"
#include "Platform/UI/Window.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/ScreenFixture.h"
#include "Tests/Support/TestHome.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace {
std::string gPathWatchedAtListen;
bool gPathShownBeforeListening = false;
} // namespace

// Every `listen` of this test program passes here first (the executable's definition comes before
// the C library's), so that a test can see what a client would find at the moment a socket listens.
extern "C" int listen(int fd, int backlog) noexcept
{
    using Listen = int (*)(int, int);
    static const auto real = reinterpret_cast<Listen>(::dlsym(RTLD_NEXT, "listen"));
    struct stat st {};
    if (!gPathWatchedAtListen.empty() && ::lstat(gPathWatchedAtListen.c_str(), &st) == 0)
        gPathShownBeforeListening = true;
    return real(fd, backlog);
}

namespace {

int bindSocket(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(AutomationServerSocket, StoppingLeavesASocketItDidNotMake)
{
    const std::string path = testing_support::testHome() + "/channel.sock";
    ASSERT_TRUE(ui::AutomationServer::start(path));
    // Another program took the path over meanwhile.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    int other = bindSocket(path);
    ASSERT_GE(other, 0);
    ui::AutomationServer::stop();
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << "the other program's socket is still there";
    ::close(other);
    ::unlink(path.c_str());

    // Its own socket goes when it stops.
    ASSERT_TRUE(ui::AutomationServer::start(path));
    ui::AutomationServer::stop();
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

// A program's starter waits for the socket's path and connects at once: the path must not show
// before the socket listens, or that first connection is refused (seen on a busy machine, where the
// server's thread can be put off between the two). The test binary's own `listen` looks at the path
// just before the socket starts to listen.
TEST(AutomationServerSocket, ThePathShowsOnlyOnceTheSocketListens)
{
    const std::string path = testing_support::testHome() + "/listening.sock";
    gPathWatchedAtListen = path;
    gPathShownBeforeListening = false;
    const bool started = ui::AutomationServer::start(path);
    gPathWatchedAtListen.clear();
    ASSERT_TRUE(started);
    EXPECT_FALSE(gPathShownBeforeListening) << "a client could find the path and be refused";

    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    ::close(fd);
    ui::AutomationServer::stop();
    struct stat st {};
    EXPECT_NE(::lstat((path + ".binding").c_str(), &st), 0) << "no file of the binding is left";
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

// Records the phases of the touches it gets.
class TouchLog : public ui::View {
public:
    using ui::View::View;
    void touchesBegan(const ui::TouchSet&, const ui::Event&) override { phases.push_back("began"); }
    void touchesMoved(const ui::TouchSet& touches, const ui::Event&) override
    {
        phases.push_back("moved");
        last = touches.front()->locationInView(nullptr);
    }
    void touchesEnded(const ui::TouchSet&, const ui::Event&) override { phases.push_back("ended"); }
    std::vector<std::string> phases;
    gfx::Point last;
};

class AutomationChannel : public testing_support::ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        content = std::make_shared<ui::View>(gfx::Rect{});
        showView(content);
    }
    void TearDown() override
    {
        ui::PresentationRegistry::shared().reset();
        ui::AlertPresenter::shared().reset();
        ScreenFixture::TearDown();
    }
    // Runs the line as the channel does; the reply is there once the command has answered.
    std::shared_ptr<std::optional<std::string>> send(const std::string& line)
    {
        auto reply = std::make_shared<std::optional<std::string>>();
        ui::AutomationServer::handleLine(line, [reply](const std::string& text) {
            EXPECT_FALSE(reply->has_value()) << "a second reply: " << text;
            *reply = text;
        });
        return reply;
    }
    std::string answered(const std::string& line)
    {
        auto reply = send(line);
        EXPECT_TRUE(reply->has_value()) << line << " did not answer at once";
        return reply->value_or("");
    }
    // Delete, Keep, Cancel: destructive first, cancel last.
    std::shared_ptr<ui::ActionSheet> showSheet(std::optional<std::string> title, int64_t& clicked)
    {
        auto sheet = std::make_shared<ui::ActionSheet>(title, std::string("Cancel"), std::string("Delete"),
                                                       std::vector<std::string>{"Keep"});
        sheet->setClickHandler([&clicked](ui::ActionSheet&, int64_t i) { clicked = i; });
        sheet->showInView(content);
        return sheet;
    }
    // A pad of 400 x 300 over the content, which records the touches it gets.
    std::shared_ptr<TouchLog> touchPad()
    {
        auto pad = std::make_shared<TouchLog>(gfx::Rect{0, 0, 400, 300});
        content->addSubview(pad);
        return pad;
    }
    // A tap on the pad sent while a transition runs (the program takes no touches until
    // endIgnoringInteractionEvents).
    std::shared_ptr<std::optional<std::string>> tapDuringATransition()
    {
        ui::Application::shared()->beginIgnoringInteractionEvents();
        return send("tap 50 60");
    }

    std::shared_ptr<ui::View> content;
};

TEST_F(AutomationChannel, SheetsAreDescribedAndAnsweredByTitleNumberOrEscape)
{
    EXPECT_EQ(answered("sheet"), "error no action sheet on screen");
    EXPECT_EQ(answered("answer 1"), "error no alert or action sheet on screen");

    int64_t clicked = -9;
    auto sheet = showSheet(std::string("Stop \"converting\"?"), clicked);
    EXPECT_EQ(answered("sheet"), "title \"Stop \\\"converting\\\"?\"\n"
                                 "button 1 \"Delete\" destructive\n"
                                 "button 2 \"Keep\"\n"
                                 "button 3 \"Cancel\" cancel\n"
                                 "ok");

    struct Case {
        const char* line;
        std::string reply;
        int64_t clicked;  // -9: the sheet stays up
    } cases[] = {
        {"answer \"Keep\"", "ok", 1},
        {"answer 1", "ok", 0},
        {"key escape", "ok", 2},
        {"answer \"Nope\"", "error the action sheet has no such button", -9},
        {"answer 4", "error the action sheet has no such button", -9},
        {"answer 2 \"text\"", "error an action sheet has no text fields", -9},
        {"key return", "error the action sheet has no button for that key", -9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        clicked = -9;
        sheet = showSheet(std::string("Stop?"), clicked);
        EXPECT_EQ(answered(c.line), c.reply);
        EXPECT_EQ(clicked, c.clicked);
        EXPECT_EQ(sheet->isVisible(), c.clicked == -9);
        sheet->dismissWithClickedButtonIndex(-1, false);
    }

    // An alert over a sheet is answered first; the sheet waits below it.
    clicked = -9;
    sheet = showSheet(std::nullopt, clicked);
    int64_t alertClicked = -9;
    auto alert = std::make_shared<ui::Alert>(std::string("Error"), "Lost", std::nullopt, std::vector<std::string>{"Continue"});
    alert->setDismissHandler([&](ui::Alert&, int64_t i) { alertClicked = i; });
    alert->show();
    EXPECT_EQ(answered("answer 1"), "ok");
    EXPECT_EQ(alertClicked, 0);
    EXPECT_EQ(clicked, -9);
    EXPECT_EQ(answered("answer \"Delete\""), "ok");
    EXPECT_EQ(clicked, 0);
}

TEST_F(AutomationChannel, WaitAnswersWhenTheTextShowsOrWhenItsTimeIsUp)
{
    auto status = std::make_shared<ui::Label>(gfx::Rect{10, 10, 300, 20});
    content->addSubview(status);
    auto hidden = std::make_shared<ui::Label>(gfx::Rect{10, 40, 300, 20});
    hidden->setText("Conversion Paused");
    hidden->setHidden(true);
    content->addSubview(hidden);

    // A part of a label's text that shows 1.5 s later: the reply comes then, not before.
    fnd::RunLoop::main().performAfter(1.5, [status] { status->setText("Converting File 1 of 3"); });
    auto reply = send("wait \"Converting File 1 of\" 5");
    frames(1.4);
    EXPECT_FALSE(reply->has_value());
    ASSERT_TRUE(pumpUntil([&] { return reply->has_value(); }, 1));
    EXPECT_EQ(**reply, "ok");

    // A hidden view says nothing: the wait ends with an error once its time is up.
    reply = send("wait \"Conversion Paused\" 2");
    frames(1.9);
    EXPECT_FALSE(reply->has_value());
    ASSERT_TRUE(pumpUntil([&] { return reply->has_value(); }, 0.5));
    EXPECT_EQ(**reply, "error \"Conversion Paused\" did not show in time");

    // Without a limit it waits 10 s.
    reply = send("wait \"Never\"");
    frames(9.9);
    EXPECT_FALSE(reply->has_value());
    ASSERT_TRUE(pumpUntil([&] { return reply->has_value(); }, 0.5));

    // What the front alert and the front sheet say counts at once.
    auto alert = std::make_shared<ui::Alert>(std::string("Invalid Certificate"), "The server changed", std::nullopt,
                                             std::vector<std::string>{"Connect Anyway"});
    alert->show();
    EXPECT_EQ(answered("wait \"server changed\" 1"), "ok");
    EXPECT_EQ(answered("wait \"Anyway\" 1"), "ok");
    ui::AlertPresenter::shared().reset();
    int64_t clicked = -9;
    showSheet(std::string("Stop converting?"), clicked);
    EXPECT_EQ(answered("wait \"Keep\" 1"), "ok");
    EXPECT_EQ(answered("wait \"Stop converting\" 1"), "ok");
}

// A pulse of a view's opacity, 2 s a round, `rounds` times (infinity: for ever).
std::shared_ptr<ui::Animation> pulse(double rounds)
{
    auto a = std::make_shared<ui::KeyframeAnimation>("opacity");
    a->setValues({1.0, 0.35, 1.0});
    a->setDuration(2);
    a->setRepeatCount(rounds);
    return a;
}

TEST_F(AutomationChannel, SettleAnswersAtRestThoughAnAnimationRepeatsForEver)
{
    // What runs on screen beside a pulse for ever (a row whose file loads or converts), and when
    // `settle 10` must answer "ok": at rest for a second on end.
    struct Case {
        const char* what;
        std::shared_ptr<ui::Animation> beside;  // on a second view
        std::function<void()> work;             // put on the main loop as the command is sent
        double restsAt;                         // seconds after the command
    };
    auto fade = std::make_shared<ui::BasicAnimation>("opacity");
    fade->setFromValue(1.0);
    fade->setToValue(0.0);
    fade->setDuration(2);
    const Case cases[] = {
        {"the pulse alone", nullptr, nullptr, 1},
        {"the pulse as a spinner sets it (a million rounds)", pulse(1e6), nullptr, 1},
        // Added half a second before the command: they end 1.5 s and 5.5 s after it.
        {"a fade of 2 s", fade, nullptr, 2.5},
        {"a pulse of three rounds", pulse(3), nullptr, 6.5},
        {"a timer due in 1.5 s",
         nullptr,
         [] { fnd::RunLoop::main().performAfter(1.5, [] {}); },
         2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto row = std::make_shared<ui::Label>(gfx::Rect{10, 10, 300, 20});
        row->setText("Converting File 1 of 4");
        content->addSubview(row);
        row->layer()->addAnimation(pulse(std::numeric_limits<double>::infinity()), "pulse");
        auto other = std::make_shared<ui::View>(gfx::Rect{10, 40, 40, 40});
        content->addSubview(other);
        if (c.beside) other->layer()->addAnimation(c.beside, "beside");
        frames(0.5);
        if (c.work) c.work();
        auto reply = send("settle 10");
        // Looked at every tenth of a second: the answer comes within two looks of the rest's end.
        frames(c.restsAt - 0.05);
        EXPECT_FALSE(reply->has_value()) << reply->value_or("");
        ASSERT_TRUE(pumpUntil([&] { return reply->has_value(); }, 0.3));
        EXPECT_EQ(**reply, "ok");
        EXPECT_TRUE(ui::FrameClock::shared().isTicking()) << "the pulse went on";
        row->removeFromSuperview();
        other->removeFromSuperview();
        row->layer()->removeAllAnimations();
        other->layer()->removeAllAnimations();
        frames(0.2);
    }
}

TEST_F(AutomationChannel, SettleWaitsOutWorkBesideAnAnimationThatRepeatsForEver)
{
    auto row = std::make_shared<ui::Label>(gfx::Rect{10, 10, 300, 20});
    content->addSubview(row);
    row->layer()->addAnimation(pulse(std::numeric_limits<double>::infinity()), "pulse");
    // A progress that moves every 0.4 s: the program never rests.
    auto moving = std::make_shared<std::function<void()>>();
    auto step = std::make_shared<int>(0);
    *moving = [row, step, weak = std::weak_ptr<std::function<void()>>(moving)] {
        row->setText("Converting " + std::to_string(++*step) + "%");
        if (auto next = weak.lock()) fnd::RunLoop::main().performAfter(0.4, *next);
    };
    (*moving)();
    auto reply = send("settle 3");
    frames(2.9);
    EXPECT_FALSE(reply->has_value());
    ASSERT_TRUE(pumpUntil([&] { return reply->has_value(); }, 0.3));
    EXPECT_EQ(reply->value_or("").rfind("error the program did not settle: ", 0), 0u) << reply->value_or("");
    moving.reset();
    row->layer()->removeAllAnimations();
    frames(0.5);
}

TEST_F(AutomationChannel, ADragAnswersWhileTheFingerRestsAndLiftsItAfterTheHold)
{
    auto pad = touchPad();
    auto reply = send("drag 10 20 210 20 0.5 2");
    frames(0.45);
    EXPECT_FALSE(reply->has_value());
    ASSERT_TRUE(pumpUntil([&] { return reply->has_value(); }, 0.2));
    EXPECT_EQ(**reply, "ok");
    // Answered at the end of the path with the finger still down there.
    EXPECT_EQ(pad->last, (gfx::Point{210, 20}));
    EXPECT_EQ(std::count(pad->phases.begin(), pad->phases.end(), "ended"), 0);
    frames(1.9);
    EXPECT_EQ(std::count(pad->phases.begin(), pad->phases.end(), "ended"), 0);
    frames(0.2);
    EXPECT_EQ(pad->phases.back(), "ended");
    EXPECT_EQ(pad->phases.front(), "began");
}

// A transition (a modal panel fading out) makes the program take no touches for its length: a tap sent then
// lands once it is over, instead of being dropped while the command answers "ok".
TEST_F(AutomationChannel, ATapWaitsOutATransitionThatTakesNoTouches)
{
    auto pad = touchPad();
    auto reply = tapDuringATransition();
    frames(0.3);
    EXPECT_FALSE(reply->has_value());
    EXPECT_TRUE(pad->phases.empty());
    ui::Application::shared()->endIgnoringInteractionEvents();
    ASSERT_TRUE(pumpUntil([&] { return reply->has_value(); }, 2));
    EXPECT_EQ(**reply, "ok");
    EXPECT_EQ(pad->phases, (std::vector<std::string>{"began", "ended"}));
}

// One that never ends is said, not taken for a tap.
TEST_F(AutomationChannel, ATapDuringATransitionThatNeverEndsIsAnError)
{
    auto pad = touchPad();
    auto reply = tapDuringATransition();
    const bool answered = pumpUntil([&] { return reply->has_value(); }, ui::automation::kDefaultWaitSeconds + 5);
    ui::Application::shared()->endIgnoringInteractionEvents();
    ASSERT_TRUE(answered);
    EXPECT_EQ(reply->value().rfind("error the program takes no touches", 0), 0u) << **reply;
    EXPECT_TRUE(pad->phases.empty());
}

TEST_F(AutomationChannel, AVirtualExternalScreenConnectsShowsItsWindowsAndGoes)
{
    EXPECT_EQ(answered("screen shot"), "error no external screen is connected");
    EXPECT_EQ(answered("screen disconnect"), "error no external screen is connected");
    int connects = 0;
    auto token = fnd::NotificationCenter::defaultCenter().observe(ui::kScreenDidConnectNotification, nullptr,
                                                                  [&](const fnd::Notification&) { ++connects; });
    EXPECT_EQ(answered("screen connect 640 360"), "ok 1");
    EXPECT_EQ(connects, 1);
    auto screens = ui::Screen::screens();
    ASSERT_EQ(screens.size(), 2u);
    auto tv = screens[1];
    EXPECT_EQ(tv->bounds(), gfx::Rect(0, 0, 640, 360));

    // A window on it, as the program would put there: the shot is that screen's picture, not the main window's.
    auto window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 640, 360));
    window->setBackgroundColor(gfx::Color(0, 1, 0, 1));
    window->setScreen(tv);
    window->setHidden(false);
    std::string reply = answered("screen shot");
    ASSERT_EQ(reply.rfind("ok ", 0), 0u) << reply;
    std::ifstream in(reply.substr(3), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto shot = gfx::Image::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->size(), (gfx::Size{640, 360}));
    EXPECT_EQ(testing_support::pixelAt(*shot, 320, 180), (testing_support::Pixel{0, 255, 0, 255}));

    EXPECT_EQ(answered("screen disconnect"), "ok");
    EXPECT_EQ(ui::Screen::screens().size(), 1u);
    EXPECT_EQ(answered("screen shot"), "error no external screen is connected");
    fnd::NotificationCenter::defaultCenter().remove(token);
}

}  // namespace
