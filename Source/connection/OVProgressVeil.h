#pragma once
// The face of the modal progress veil as long operations drive it: texts, expected
// duration, a cancel action, show and hide. This base keeps the values and a shown flag
// and puts nothing on screen; the veil with its overlay derives from it (overriding what it
// needs, every member below is virtual) and installs its maker with setMaker(), after which
// every make() returns a real veil. Main thread only.

#include "Platform/Foundation/Object.h"

#include <functional>
#include <memory>
#include <string>

class OVProgressVeil : public fnd::Object {
public:
    using Maker = std::function<std::shared_ptr<OVProgressVeil>()>;

    OVProgressVeil() = default;
    ~OVProgressVeil() override = default;
    const char* className() const override { return "OVProgressVeil"; }

    // A new veil from the installed maker (a plain OVProgressVeil when none is installed).
    static std::shared_ptr<OVProgressVeil> make();
    // Installs the maker of make(); an empty one restores the default.
    static void setMaker(Maker maker);

    virtual void setLabel(const std::string& label) { label_ = label; }
    virtual const std::string& label() const { return label_; }
    virtual void setDescription(const std::string& description) { description_ = description; }
    virtual const std::string& description() const { return description_; }
    // Expected length of the operation in seconds (the progress bar follows it when positive).
    virtual void setDuration(double seconds) { duration_ = seconds; }
    virtual double duration() const { return duration_; }
    // Run when the user taps the veil's cancel button; empty means no button.
    virtual void setCancel(std::function<void()> cancel) { cancel_ = std::move(cancel); }
    virtual const std::function<void()>& cancel() const { return cancel_; }

    virtual void show() { visible_ = true; }
    virtual void hide() { visible_ = false; }
    // Shown and not hidden since (also while waiting out the delay before it appears).
    virtual bool visible() const { return visible_; }

private:
    std::string label_;
    std::string description_;
    double duration_ = 0;
    std::function<void()> cancel_;
    bool visible_ = false;
};
