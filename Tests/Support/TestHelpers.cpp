#include "Tests/Support/TestHelpers.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Json.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

fnd::Value parseJson(const std::string& text)
{
    std::string error;
    auto v = fnd::Json::parse(text, &error);
    EXPECT_TRUE(v) << error;
    return v ? *v : fnd::Value();
}

}  // namespace testing_support
