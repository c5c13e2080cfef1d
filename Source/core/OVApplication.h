#pragma once

#include "Platform/UI/Application.h"

#include <cstdint>

// The application class: counts requests to keep the screen awake, so that several users
// can hold it awake independently.
class OVApplication : public ui::Application {
public:
    const char* className() const override { return "OVApplication"; }
    void setIdleTimerDisabled(bool disabled) override;
    int32_t idleTimerCount() const { return idleTimerCount_; }

private:
    int32_t idleTimerCount_ = 0;
};
