/*
 * Forks a child that becomes Xvfb and reads from a pipe the display number it chose. The object
 * then points DISPLAY there for its lifetime. Its destructor closes the window first, while the
 * server behind it still runs.
 */
#include "Tests/Support/Xvfb.h"

#include "Platform/UI/DesktopWindow.h"

#include <cstdlib>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

pid_t startXvfb(std::string& display)
{
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // With the parent's write end closed, a child that exits without writing ends the read loop
    // and leaves this empty.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (number.empty()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    display = ":" + number;
    return pid;
}

XvfbDisplay::XvfbDisplay()
{
    pid_ = startXvfb(display_);
    // Copied before setenv() replaces it; holds no value when DISPLAY was unset, so the destructor
    // unsets it again.
    if (const char* old = std::getenv("DISPLAY")) saved_ = old;
    if (pid_ > 0) {
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
    }
}

XvfbDisplay::~XvfbDisplay()
{
    ui::DesktopWindow::close();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (saved_)
        ::setenv("DISPLAY", saved_->c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

}  // namespace testing_support
