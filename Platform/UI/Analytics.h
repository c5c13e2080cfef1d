#pragma once
// The usage-analytics sink. This build has no analytics service: the kit's calls are kept in the
// presentation registry (events) and here (start and crash reporting), and nothing leaves the
// machine. The application key is checked for its form only and never stored. Main-thread only.

#include <string>

namespace ui {

class Analytics {
public:
    static Analytics& shared();

    void setCrashReportingEnabled(bool enabled) { crashReporting_ = enabled; }
    bool crashReportingEnabled() const { return crashReporting_; }

    // Starts the session once; false (and not started) for a key that is not 20 upper-case
    // letters and digits.
    bool start(const std::string& applicationKey);
    bool isStarted() const { return started_; }
    int startCount() const { return startCount_; }

    // A plain named event, recorded in the presentation registry.
    void logEvent(const std::string& name);

    void resetForTesting();

private:
    Analytics() = default;
    bool crashReporting_ = false;
    bool started_ = false;
    int startCount_ = 0;
};

}  // namespace ui
