/*
 * Checks the form of an application key, keeps session flags in one shared object and passes named
 * events to the presentation registry, whether or not a session was started.
 */
#include "Platform/UI/Analytics.h"

#include "Platform/UI/PresentationRegistry.h"

#include <algorithm>

namespace ui {

Analytics& Analytics::shared()
{
    static Analytics analytics;
    return analytics;
}

bool Analytics::start(const std::string& applicationKey)
{
    // The length test is what rejects an empty key, because all_of is true for an empty range.
    const bool wellFormed = applicationKey.size() == 20 && std::all_of(applicationKey.begin(), applicationKey.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (!wellFormed) return false;
    ++startCount_;
    started_ = true;
    return true;
}

void Analytics::logEvent(const std::string& name)
{
    PresentationRegistry::shared().analyticsEventSent(name);
}

void Analytics::resetForTesting()
{
    crashReporting_ = false;
    started_ = false;
    startCount_ = 0;
}

}  // namespace ui
