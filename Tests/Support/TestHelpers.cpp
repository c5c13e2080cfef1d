/*
 * Redirects or records process-wide state for the length of a scope, and makes the inputs tests
 * feed on. The scoped types take over a console hook, descriptor 2 or an environment variable in
 * their constructor and give it back in their destructor, so nested ones must end in reverse
 * order. Their queries read what has gathered so far: recorded lines under a mutex, or the
 * redirected files read afresh at each call. Set-up that fails is mostly reported as a test
 * failure, without throwing.
 */
#include "Tests/Support/TestHelpers.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Json.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

ConsoleCapture::ConsoleCapture()
{
    // The hook holds a bare pointer to this object, so the destructor has to clear it.
    fnd::Console::setCaptureHook([this](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    });
}

ConsoleCapture::~ConsoleCapture() { fnd::Console::clearCaptureHook(); }

std::vector<std::string> ConsoleCapture::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

bool ConsoleCapture::contains(const std::string& part) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

void ConsoleCapture::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // Matches don't overlap, as the search resumes past the whole match: "aa" occurs twice in
    // "aaaa" and once in "aaa". An empty part counts 0, where stepping by its size would loop
    // forever.
    for (size_t at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

TerminalAndLogFile::TerminalAndLogFile()
{
    static std::atomic<int> made{0};
    const std::string tag = std::to_string(++made);
    terminalPath_ = testHome() + "/terminal-" + tag + ".txt";
    folder_ = testHome() + "/Logs-" + tag;
    // Read before setLogFolder below, which would otherwise make our own folder the one to
    // restore.
    const std::string previous = fnd::Console::logFilePath();
    if (!previous.empty()) previousFolder_ = std::filesystem::path(previous).parent_path().string();
    // Text still buffered belongs to the old standard error, so it leaves before descriptor 2
    // changes.
    std::fflush(stderr);
    savedStandardError_ = ::dup(2);
    const int fd = ::open(terminalPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << terminalPath_;
    if (fd >= 0) {
        ::dup2(fd, 2);
        ::close(fd);
    }
    EXPECT_TRUE(fnd::Console::setLogFolder(folder_)) << folder_;
}

TerminalAndLogFile::~TerminalAndLogFile()
{
    fnd::Console::setLogFolder(previousFolder_);
    // Flushed while descriptor 2 is still the file, so late text doesn't spill onto the restored
    // terminal.
    std::fflush(stderr);
    if (savedStandardError_ >= 0) {
        ::dup2(savedStandardError_, 2);
        ::close(savedStandardError_);
    }
}

std::string TerminalAndLogFile::terminal() const
{
    std::fflush(stderr);
    return fileText(terminalPath_);
}

std::string TerminalAndLogFile::logFile() const { return fileText(folder_ + "/console.log"); }

size_t TerminalAndLogFile::onTerminal(const std::string& text) const { return occurrences(terminal(), text); }

size_t TerminalAndLogFile::inLogFile(const std::string& text) const { return occurrences(logFile(), text); }

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name)
{
    // Copied at once, since setenv may invalidate getenv's pointer. An unset variable leaves old_
    // empty and is removed again later, while one set to "" is restored as "".
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

RefusingPort::RefusingPort()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, so bind picks a free one and getsockname tells which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no loopback port to refuse connections on";
        return;
    }
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    if (fd_ >= 0) ::close(fd_);
}

fnd::Value parseJson(const std::string& text)
{
    std::string error;
    auto v = fnd::Json::parse(text, &error);
    EXPECT_TRUE(v) << error;
    return v ? *v : fnd::Value();
}

const std::string& tenSecondClip()
{
    static std::string path;
    // Runs once per process, so a failure is remembered too and not retried.
    static const bool made = [] {
        path = std::filesystem::temp_directory_path().string() + "/ten-second-clip-" + std::to_string(::getpid()) +
               ".mp4";
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                    "testsrc=size=64x64:rate=5:duration=10 -c:v libx264 -pix_fmt yuv420p " + path;
        if (std::system(command.c_str()) != 0) return false;
        std::atexit([] { std::remove(path.c_str()); });
        return true;
    }();
    static const std::string none;
    return made ? path : none;
}

}  // namespace testing_support
