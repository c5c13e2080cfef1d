#include "Tests/Support/TestHelpers.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

ConsoleCapture::ConsoleCapture()
{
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

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name)
{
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
