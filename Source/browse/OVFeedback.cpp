/*
 * Adds up the seconds of use for the current version and raises the prompt once they reach
 * kPromptAfter. instance() starts a running period and a chain of delayed checks; going to the
 * background or returning folds that period into the stored total. The stored state is loaded on
 * first use by currentVersionData(), through which the other methods reach it. The chain ends when
 * the prompt shows or has been dismissed.
 */
#include "Source/browse/OVFeedback.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Analytics.h"
#include "Platform/UI/Application.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/core/OVExecution.h"

#include <cmath>
#include <mutex>

namespace {

std::shared_ptr<OVFeedback>& sharedSlot()
{
    static std::shared_ptr<OVFeedback> slot;
    return slot;
}

std::function<bool()>& externalPlaybackProvider()
{
    static std::function<bool()> provider;
    return provider;
}

double now() { return fnd::Clock::absoluteTime(); }

void postStateChange()
{
    fnd::NotificationCenter::defaultCenter().post(OVFeedbackStateDidChangeNotification);
}

}  // namespace

std::shared_ptr<OVFeedback> OVFeedback::instance()
{
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_shared<OVFeedback>();
        // start() uses shared_from_this(), which works only once a shared_ptr owns the object, so
        // this cannot move into the constructor.
        slot->start();
    }
    return slot;
}

void OVFeedback::resetInstanceForTesting() { sharedSlot().reset(); }

void OVFeedback::setExternalPlaybackProvider(std::function<bool()> provider)
{
    externalPlaybackProvider() = std::move(provider);
}

OVFeedback::OVFeedback() = default;

OVFeedback::~OVFeedback()
{
    // The callbacks hold weak pointers and would do nothing after this, but their registrations
    // would otherwise stay in the center.
    for (auto token : observers_) fnd::NotificationCenter::defaultCenter().remove(token);
}

void OVFeedback::start()
{
    currentSessionBegin_ = now();
    scheduleCheck();
    std::weak_ptr<OVFeedback> weak = std::static_pointer_cast<OVFeedback>(shared_from_this());
    auto& center = fnd::NotificationCenter::defaultCenter();
    observers_.push_back(center.observe(fnd::kApplicationDidEnterBackgroundNotification, nullptr,
                                        [weak](const fnd::Notification&) {
                                            if (auto self = weak.lock()) self->didEnterBackground();
                                        }));
    observers_.push_back(center.observe(fnd::kApplicationWillEnterForegroundNotification, nullptr,
                                        [weak](const fnd::Notification&) {
                                            if (auto self = weak.lock()) self->willEnterForeground();
                                        }));
}

void OVFeedback::scheduleCheck()
{
    std::weak_ptr<OVFeedback> weak = std::static_pointer_cast<OVFeedback>(shared_from_this());
    // Fires once; checkVisibility() asks for the next round itself. The weak pointer lets the
    // object go while a check is pending.
    ovPerformBlockAfterDelay(
        [weak] {
            if (auto self = weak.lock()) self->checkVisibility();
        },
        static_cast<float>(kCheckInterval));
}

fnd::Value& OVFeedback::currentVersionData()
{
    if (!loaded_) {
        loaded_ = true;
        fnd::Value stored = fnd::UserDefaults::standard().object(kStateKey);
        data_ = stored.isDictionary() ? stored : fnd::Value::dictionary();
        // Versions are compared with a tolerance of 0.00001, so a rounding difference in the
        // stored number does not discard the total. A reset changes only data_ until the next sync
        // writes it.
        const double version = OVAppInfo::instance()->currentVersion();
        // A state of another version (or none) starts again from nothing for this one.
        if (std::fabs(version - data_[kVersionKey].asDouble()) > 1e-5 || !data_[kVersionKey].isNumber()) {
            data_ = fnd::Value::dictionary();
            data_[kVersionKey] = version;
        }
    }
    return data_;
}

void OVFeedback::syncCurrentVersionData()
{
    if (loaded_) fnd::UserDefaults::standard().set(kStateKey, data_);
}

void OVFeedback::syncCurrentSession()
{
    if (currentSessionBegin_ == 0) return;
    const double t = now();
    fnd::Value& data = currentVersionData();
    data[kTotalDurationKey] = data[kTotalDurationKey].asDouble() + (t - currentSessionBegin_);
    // Moving the start forward keeps seconds from being counted twice: a period begun at 100 and
    // synced at 130 adds 30, and a sync at 150 then adds just 20.
    currentSessionBegin_ = t;
    syncCurrentVersionData();
}

void OVFeedback::didEnterBackground()
{
    // The foreground time must be added before the start is set to 0, or it would be lost.
    syncCurrentSession();
    const auto& external = externalPlaybackProvider();
    // Time in the background counts only while a video plays on an external screen.
    if (!(external && external())) currentSessionBegin_ = 0;
}

void OVFeedback::willEnterForeground()
{
    // If the period kept running for external playback, this adds the background time. Otherwise
    // the start is 0, the call returns early, and the next line opens a new period.
    syncCurrentSession();
    currentSessionBegin_ = now();
}

double OVFeedback::totalSessionDuration()
{
    double total = currentVersionData()[kTotalDurationKey].asDouble();
    // The running period is added without being stored, so asking for the total changes no
    // counter.
    if (currentSessionBegin_ != 0) total += now() - currentSessionBegin_;
    return total;
}

bool OVFeedback::wasDismissed() { return currentVersionData()[kWasDismissedKey].asBool(); }

void OVFeedback::checkVisibility()
{
    // Returning without scheduleCheck() ends the chain of checks.
    if (visible_ || wasDismissed()) return;
    // With 3590 seconds stored, the first check 60 seconds after the start finds about 3650 and
    // shows the prompt.
    if (totalSessionDuration() >= kPromptAfter) {
        visible_ = true;
        ui::Analytics::shared().logEvent("feedback.show");
        postStateChange();
        return;
    }
    scheduleCheck();
}

void OVFeedback::dismiss()
{
    // Cleared before the post, so that an observer reading visible() finds the prompt gone.
    visible_ = false;
    postStateChange();
    currentVersionData()[kWasDismissedKey] = true;
    syncCurrentVersionData();
}

void OVFeedback::rateInAppStore()
{
    // Without an application object no page opens, but the prompt is still ended below.
    if (auto app = ui::Application::shared()) app->openURL(kReviewURL);
    ui::Analytics::shared().logEvent("feedback.rate");
    dismiss();
}
