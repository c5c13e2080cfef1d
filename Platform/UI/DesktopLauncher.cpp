/*
 * Opens an address in the desktop's own handler program. open() has commandFor() check the scheme
 * and the characters and find the handler through findProgram(), then spawns it and leaves a
 * detached thread to wait for its exit. Every result that open() reports goes through the main run
 * loop to the caller's callback. The enabled flag is only kept here: open() does not consult it,
 * so callers ask isEnabled() themselves.
 */
#include "Platform/UI/DesktopLauncher.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ui::DesktopLauncher {

namespace {

std::atomic<bool> gEnabled{false};

std::string lowerScheme(const std::string& url)
{
    const auto colon = url.find(':');
    // Without a colon the scheme is empty, which commandFor() turns down like any unlisted one.
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return scheme;
}

// No control characters: a handler gets one line of text.
bool printable(const std::string& url)
{
    return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

void setEnabled(bool enabled) { gEnabled = enabled; }
bool isEnabled() { return gEnabled; }

std::string findProgram(const std::string& program)
{
    // A slash would let the name point outside the folders searched.
    if (program.empty() || program.find('/') != std::string::npos) return {};
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // Stepping past the end also finishes the loop: for "/a:/b" (5 characters) start goes 0,
        // 3, 6.
        start = end + 1;
        if (dir.empty()) continue;  // the current folder is never searched
        const std::string candidate = dir + "/" + program;
        struct stat st {};
        // Folders can carry the execute bit too, hence the regular file test.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool hasMailHandler() { return !findProgram("xdg-email").empty() || !findProgram("xdg-open").empty(); }

std::vector<std::string> commandFor(const std::string& url)
{
    const std::string scheme = lowerScheme(url);
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "file") return {};
    if (!printable(url)) return {};
    std::string handler = scheme == "mailto" ? findProgram("xdg-email") : std::string();
    // Also reached for mail when xdg-email is not installed.
    if (handler.empty()) handler = findProgram("xdg-open");
    if (handler.empty()) return {};
    return {handler, url};
}

bool open(const std::string& url, std::function<void(bool succeeded)> finished)
{
    // Holds its own copy of the callback, since the waiting thread may use it long after open()
    // has returned.
    auto report = [finished](bool ok) {
        if (finished) fnd::RunLoop::main().perform([finished, ok] { finished(ok); });
    };
    const auto command = commandFor(url);
    if (command.empty()) {
        fnd::Console::log("Cannot open " + url + ": no program on this system opens such an address");
        report(false);
        return false;
    }
    std::vector<char*> argv;
    // These pointers borrow from command, which must stay unchanged until the spawn.
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does no PATH search, so it needs the full path, and it returns its error instead
    // of setting errno.
    const int error = ::posix_spawn(&pid, command[0].c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        fnd::Console::logf("Cannot open %s: %s could not be started", url.c_str(), command[0].c_str());
        report(false);
        return false;
    }
    // The handler is waited for on a thread of its own, so that it leaves no zombie and its
    // failure is told.
    std::thread([pid, url, handler = command[0], report] {
        // An exception leaving a thread's function would end the whole program.
        try {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            // A handler killed by a signal counts as failed.
            const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!ok) fnd::Console::logf("Cannot open %s: %s failed", url.c_str(), handler.c_str());
            report(ok);
        } catch (const std::exception& e) {
            fnd::Console::log(std::string("Waiting for the desktop's handler failed: ") + e.what());
        }
    }).detach();
    // True only means the handler started; its outcome comes later through the callback.
    return true;
}

}  // namespace ui::DesktopLauncher
