#pragma once
// One request to show progress on the modal veil: the texts, the expected duration or the
// progress, the delay before it appears and the cancel action. The shared OVVeilManager decides
// which veil is on screen and when. A veil hides itself when it is freed and when the current
// server connection changes. Main thread only.
//
// Typical use by a long operation:
//   auto veil = std::make_shared<OVVeil>();
//   veil->setLabel("Resolving Connection");
//   veil->setDuration(10);              // the bar fills over 10 s, then the spinner turns
//   veil->setCancel([this] { stop(); });
//   veil->show();  ...  veil->hide();

#include "Source/connection/OVProgressVeil.h"
#include "Platform/Foundation/Value.h"

#include <functional>
#include <optional>
#include <string>

class OVVeil : public OVProgressVeil {
public:
    OVVeil();
    ~OVVeil() override;
    const char* className() const override { return "OVVeil"; }

    // The title line; empty hides it.
    const std::string& label() const override { return label_; }
    void setLabel(const std::string& label) override;
    // The second line; empty hides it.
    const std::string& description() const override { return description_; }
    void setDescription(const std::string& description) override;
    // Run when the user taps the cancel button; empty means no button.
    const std::function<void()>& cancel() const override { return cancel_; }
    void setCancel(std::function<void()> cancel) override;
    // Expected length of the operation in seconds; when positive the bar follows the elapsed
    // share of it.
    double duration() const override { return duration_; }
    void setDuration(double seconds) override;
    // When the duration was last set to a positive value.
    const std::optional<fnd::Date>& durationSetDate() const { return durationSetDate_; }
    // Determinate progress 0...1; negative means none (the start).
    double progress() const { return progress_; }
    void setProgress(double progress);
    // Seconds before the veil becomes visible (0.5 at the start); used at the next show or update.
    double delay() const { return delay_; }
    void setDelay(double seconds) { delay_ = seconds; }
    // Set by every change of the texts, cancel action, duration and progress; never cleared.
    bool dirty() const { return dirty_; }

    void show() override;
    void hide() override;
    // YES while it is the current veil, also during its delay.
    bool visible() const override;
    void update();

private:
    void changed();

    std::string label_;
    std::string description_;
    std::function<void()> cancel_;
    double duration_ = 0;
    std::optional<fnd::Date> durationSetDate_;
    double progress_ = -1.0;
    double delay_ = 0.5;
    bool dirty_ = false;
    uint64_t observation_ = 0;
};
