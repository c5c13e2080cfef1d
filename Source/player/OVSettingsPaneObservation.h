#pragma once
// The block a settings pane registers for changes of its item's settings: it refreshes the pane,
// while the pane lives, on the main thread. The shared-data manager fires its blocks on the main
// thread; one that arrives elsewhere is logged and handed over to the main thread instead of
// touching the pane's views from a foreign thread.

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/core/OVExecution.h"

#include <functional>
#include <memory>

template <class T>
std::function<void()> ovSettingsPaneRefreshBlock(const std::weak_ptr<T>& weak, void (T::*refresh)(), const char* pane)
{
    return [weak, refresh, pane] {
        auto run = [weak, refresh] {
            if (auto self = weak.lock()) (self.get()->*refresh)();
        };
        if (fnd::RunLoop::isMainThread()) {
            run();
            return;
        }
        fnd::Console::logf("%s: a change of the item's settings arrived off the main thread", pane);
        ovPerformBlockOnMainThread(run);
    };
}
