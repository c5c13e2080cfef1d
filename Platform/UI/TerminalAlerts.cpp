/*
 * Prints the front alert to one descriptor and turns the lines read from another into its field
 * values and button choice. A detached thread splits the input into lines and posts them to the
 * main run loop, where line() uses them according to stage: one per text field, then one for the
 * button. A change listener calls frontChanged, which starts the question over when a different
 * alert comes to the front. The reader thread itself uses only in and stopped; the question's
 * state is left to the main loop.
 */
#include "Platform/UI/TerminalAlerts.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Alert.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace ui {

namespace {

constexpr size_t kMaxLine = 4096;

// Owned by gAsker and by the reader thread; the change listener and the posted lines hold it
// weakly.
struct Asker : std::enable_shared_from_this<Asker> {
    int in = -1, out = -1;
    int listener = 0;
    // Weak, so that asking does not keep the alert alive; once it is gone, prompt and line do
    // nothing.
    std::weak_ptr<Alert> current;
    size_t stage = 0;  // index of the field asked now; fields.size(): the button
    std::vector<std::string> answers;
    bool echoOff = false;
    std::atomic<bool> stopped{false};

    void write(const std::string& text) const
    {
        // One call may take only part of the text, so the loop sends the rest. An interrupted call
        // is retried; any other failure drops the remainder.
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(out, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += size_t(n);
        }
    }

    void setEcho(bool on)
    {
        struct termios t {};
        if (::tcgetattr(in, &t) != 0) return;  // not a terminal: nothing to hide
        if (on) t.c_lflag |= ECHO;
        else t.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(in, TCSANOW, &t);
        // Reached only on a terminal. For a pipe echoOff stays false, so no line break is written
        // later to replace a hidden Return.
        echoOff = !on;
    }

    static std::string fieldName(const Alert& a, size_t i)
    {
        if (a.style() == Alert::Style::LoginAndPasswordInput) return i == 0 ? "User name" : "Password";
        return a.textFieldAtIndex(i)->secure ? "Password" : "Text";
    }

    void prompt()
    {
        auto a = current.lock();
        if (!a) return;
        if (stage < a->numberOfTextFields()) {
            bool secure = a->textFieldAtIndex(stage)->secure;
            write(fieldName(*a, stage) + (secure ? " (not shown): " : ": "));
            if (secure) setEcho(false);
            return;
        }
        write("Choose 1-" + std::to_string(a->numberOfButtons()) + ": ");
    }

    void frontChanged()
    {
        auto front = AlertPresenter::shared().frontAlert();
        if (front == current.lock()) return;
        if (echoOff) {
            setEcho(true);
            write("\n");
        }
        current = front;
        stage = 0;
        answers.clear();
        if (!front) {
            // The question is answered: the console lines that came meanwhile follow it.
            fnd::Console::releaseStandardError();
            return;
        }
        // Console lines would break into the question and its typing: they wait (the log file
        // has them at once) until it is answered.
        fnd::Console::holdStandardError();
        std::string text = "\n";
        text += "-- " + front->title().value_or("Alert") + " --\n";
        if (!front->message().empty()) text += front->message() + "\n";
        for (int64_t i = 0; i < front->numberOfButtons(); ++i) {
            text += "  " + std::to_string(i + 1) + ") " + front->buttonTitleAtIndex(i);
            std::string keys;
            if (i == front->defaultButtonIndex()) keys = "Return";
            if (i == front->cancelRoleButtonIndex()) keys += keys.empty() ? "Esc" : ", Esc";
            if (!keys.empty()) text += "  [" + keys + "]";
            text += "\n";
        }
        write(text);
        prompt();
    }

    void line(std::string text)
    {
        auto a = current.lock();
        if (!a || !a->isVisible()) return;
        if (stage < a->numberOfTextFields()) {
            if (echoOff) {
                setEcho(true);
                write("\n");
            }
            // An empty line is stored too, so answers[i] belongs to field i; it means the default
            // button only once the fields are done.
            answers.push_back(std::move(text));
            ++stage;
            prompt();
            return;
        }
        // A button number, an empty line (Return) for the default button, Escape for the button
        // of the cancel role; anything else asks again.
        if (text.empty()) {
            AlertPresenter::shared().answer(a, a->defaultButtonIndex(), answers);
            return;
        }
        if (text.find_first_not_of('\x1b') == std::string::npos) {
            if (a->cancelRoleButtonIndex() >= 0) AlertPresenter::shared().answer(a, a->cancelRoleButtonIndex(), answers);
            else prompt();
            return;
        }
        // The whole line must be a number: "2x" leaves end at the x and is asked again, and an
        // overflowing number is clamped by strtol and fails the range check. With three buttons,
        // "2" answers with index 1, as buttons are shown from 1.
        char* end = nullptr;
        long n = std::strtol(text.c_str(), &end, 10);
        bool number = !text.empty() && end && *end == '\0';
        if (!number || n < 1 || n > a->numberOfButtons()) {
            prompt();
            return;
        }
        AlertPresenter::shared().answer(a, n - 1, answers);
    }
};

std::shared_ptr<Asker> gAsker;

void readLines(std::shared_ptr<Asker> asker)
{
    // Kept across reads, since a line can come in pieces and one read can hold several lines.
    std::string pending;
    bool dropping = false;  // inside an over-long line
    char buf[1024];
    while (!asker->stopped.load()) {
        ssize_t n = ::read(asker->in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            char c = buf[i];
            if (c == '\n') {
                if (!pending.empty() && pending.back() == '\r') pending.pop_back();
                std::string text = std::move(pending);
                pending.clear();
                dropping = false;
                std::weak_ptr<Asker> weak = asker;
                fnd::RunLoop::main().perform([weak, text] {
                    // The reader thread may still own the Asker after stop(), so a successful lock
                    // is not enough: the flag discards lines posted before the stop.
                    if (auto a = weak.lock(); a && !a->stopped.load()) a->line(text);
                }, {fnd::kCommonRunLoopModes});
            } else if (!dropping) {
                // Of a 5000-byte line the first 4096 bytes are kept and 904 skipped; the newline
                // ends the dropping.
                if (pending.size() >= kMaxLine) dropping = true;
                else pending.push_back(c);
            }
        }
    }
}

}  // namespace

void TerminalAlerts::start(int inFd, int outFd)
{
    if (gAsker) return;
    auto asker = std::make_shared<Asker>();
    asker->in = inFd;
    asker->out = outFd;
    std::weak_ptr<Asker> weak = asker;
    asker->listener = AlertPresenter::shared().addChangeListener([weak] {
        if (auto a = weak.lock()) a->frontChanged();
    });
    gAsker = asker;
    std::thread(readLines, asker).detach();
    asker->frontChanged();  // an alert already on screen
}

void TerminalAlerts::stop()
{
    if (!gAsker) return;
    // The reader tests this only between reads, so a thread blocked in read notices it when that
    // call returns.
    gAsker->stopped = true;
    fnd::Console::releaseStandardError();
    AlertPresenter::shared().removeChangeListener(gAsker->listener);
    if (gAsker->echoOff) gAsker->setEcho(true);
    gAsker.reset();
}

bool TerminalAlerts::isRunning() { return gAsker != nullptr; }

}  // namespace ui
