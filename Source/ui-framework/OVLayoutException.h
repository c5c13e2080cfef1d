#pragma once
// The error a frame-layout action raises. A set-up error is a mistake in the code that wrote the
// layout (an alignment the action cannot do); the other kind comes from the state of the views
// at run time (extents that cannot be measured).

#include <stdexcept>
#include <string>

class OVLayoutException : public std::runtime_error {
public:
    enum class Kind { SetUp, RunTime };
    OVLayoutException(Kind kind, const std::string& reason) : std::runtime_error(reason), kind_(kind) {}
    static constexpr const char* name() { return "OVLayoutException"; }
    std::string reason() const { return what(); }
    Kind kind() const { return kind_; }
    bool isSetUpError() const { return kind_ == Kind::SetUp; }

private:
    Kind kind_;
};
