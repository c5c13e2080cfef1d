// fuzz-link: platform_ui
// The automation channel's line parser on arbitrary bytes: it must refuse or parse, never
// crash, and what it parses must stay within its limits.

#include "Platform/UI/AutomationCommand.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string line(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto cmd = ui::automation::parseCommand(line, error);
    if (cmd) {
        if (size > ui::automation::kMaxLineLength) std::abort();
        for (double v : cmd->numbers)
            if (!std::isfinite(v)) std::abort();
        if (cmd->texts.size() > ui::automation::kMaxArguments) std::abort();
        if (cmd->seconds && !(*cmd->seconds >= 0 && *cmd->seconds <= ui::automation::kMaxSeconds)) std::abort();
        if (cmd->kind == ui::automation::Command::Kind::Wait && (!cmd->target || cmd->target->empty())) std::abort();
        // A virtual screen's sides are whole pixels within the cap (the picture of it is allocated).
        if (cmd->kind == ui::automation::Command::Kind::Screen &&
            cmd->screenAction == ui::automation::Command::ScreenAction::Connect) {
            if (cmd->numbers.size() != 2) std::abort();
            for (double v : cmd->numbers)
                if (!(v >= 1 && v <= ui::automation::kMaxScreenSide) || v != std::floor(v)) std::abort();
        }
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
