/*
 * Keeps the values of one veil and passes changes on to the shared manager. The text, cancel,
 * duration and progress setters store first and then call changed(), which marks the veil dirty
 * and asks for an update. Showing, hiding and the visibility test go straight to the manager.
 */
#include "Source/connection/OVVeil.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Source/connection/OVVeilManager.h"

namespace {
// Posted by the server facade when the current connection changes.
constexpr const char* kCurrentConnectionDidChange = "OVServerCurrentConnectionDidChange";
}  // namespace

OVVeil::OVVeil()
{
    observation_ = fnd::NotificationCenter::defaultCenter().observe(
        kCurrentConnectionDidChange, nullptr, [this](const fnd::Notification&) { hide(); });
}

OVVeil::~OVVeil()
{
    fnd::NotificationCenter::defaultCenter().remove(observation_);
    // Uses existingInstance so that freeing a veil does not create a manager just to leave it. The
    // manager keeps raw pointers, so the veil must leave its list here.
    if (auto manager = OVVeilManager::existingInstance()) manager->removeVeil(this);
}

void OVVeil::changed()
{
    dirty_ = true;
    update();
}

void OVVeil::setLabel(const std::string& label)
{
    label_ = label;
    changed();
}

void OVVeil::setDescription(const std::string& description)
{
    description_ = description;
    changed();
}

void OVVeil::setCancel(std::function<void()> cancel)
{
    cancel_ = std::move(cancel);
    changed();
}

void OVVeil::setDuration(double seconds)
{
    duration_ = seconds;
    // Each positive value restarts the clock: setting 10 again after 4 s takes the bar back to the
    // start.
    if (seconds > 0)
        durationSetDate_ = fnd::Date::now();
    else
        durationSetDate_.reset();
    changed();
}

void OVVeil::setProgress(double progress)
{
    progress_ = progress;
    changed();
}

void OVVeil::show() { OVVeilManager::instance()->showVeil(this); }
void OVVeil::hide() { OVVeilManager::instance()->removeVeil(this); }
bool OVVeil::visible() const { return OVVeilManager::instance()->isVeilVisible(this); }
void OVVeil::update() { OVVeilManager::instance()->updateVeil(this); }
