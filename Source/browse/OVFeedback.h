#pragma once
// The feedback prompt's state: it asks a user who has used the application for an hour of
// foreground time whether they like it. Time is counted per application version and kept in the
// user defaults ("feedbackState": "version", "totalDuration", "wasDimissed" (sic: the stored
// key keeps that spelling)); a new version starts counting again from 0. Time in the background
// counts only while a video plays on an external screen. Once the prompt is ended (closed,
// declined, rated or mailed) it never shows again for the version. Main thread only: the checks
// are run-loop performs and the life-cycle notifications arrive on the main thread.

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

#include <functional>
#include <memory>
#include <vector>

// Posted with no object when the prompt becomes visible and when it is dismissed.
constexpr const char* OVFeedbackStateDidChangeNotification = "OVFeedbackStateDidChangeNotification";

class OVFeedback : public fnd::Object {
public:
    static constexpr const char* kStateKey = "feedbackState";
    static constexpr const char* kVersionKey = "version";
    static constexpr const char* kTotalDurationKey = "totalDuration";
    static constexpr const char* kWasDismissedKey = "wasDimissed";
    static constexpr double kCheckInterval = 60;
    static constexpr double kPromptAfter = 3600;
    // The store's review page of the application.
    static constexpr const char* kReviewURL = "https://apps.vesparo.example/review?id=vesparo-hd";

    // The shared object, made on first use (the launch makes it): counting starts then.
    static std::shared_ptr<OVFeedback> instance();
    // Forgets the shared object (its pending check does nothing afterwards).
    static void resetInstanceForTesting();
    // Whether a video plays on an external screen now; the wiring installs the player's answer.
    // None: never.
    static void setExternalPlaybackProvider(std::function<bool()> provider);

    OVFeedback();
    ~OVFeedback() override;
    const char* className() const override { return "OVFeedback"; }

    bool visible() const { return visible_; }
    // The stored "wasDimissed" of the current version.
    bool wasDismissed();
    // Ends the prompt for this version.
    void dismiss();
    // Opens the store's review page, then ends the prompt.
    void rateInAppStore();
    // Counted seconds of this version, with the running period.
    double totalSessionDuration();

    // --- steps ---
    void checkVisibility();
    // The stored state of the current version, loaded (and reset for another version) on first use.
    fnd::Value& currentVersionData();
    void syncCurrentVersionData();
    void syncCurrentSession();
    void didEnterBackground();
    void willEnterForeground();
    // Absolute seconds the running period began; 0 while nothing is counted.
    double currentSessionBegin() const { return currentSessionBegin_; }

private:
    void start();
    void scheduleCheck();

    bool visible_ = false;
    bool loaded_ = false;
    fnd::Value data_;
    double currentSessionBegin_ = 0;
    std::vector<fnd::NotificationCenter::Token> observers_;
};
