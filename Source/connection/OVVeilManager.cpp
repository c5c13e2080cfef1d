/*
 * Keeps the list of shown veils and draws the newest one on a single set of views that is built
 * once and reused. Showing, hiding or changing the current veil leads to updateView, which cancels
 * all delayed work and then schedules appear or fades the layer out. appear unhides the layer and
 * calls applyValuesAndLayout, which copies the veil's values into the views, rebuilds the panel's
 * constraints and, for a timed veil, schedules itself again. The veils are raw pointers, so a veil
 * has to be removed before it is freed.
 */
#include "Source/connection/OVVeilManager.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Font.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Constraint.h"
#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ProgressBar.h"
#include "Source/connection/OVVeil.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/core/OVSharedInstance.h"

#include <algorithm>

namespace {

constexpr double kFadeDuration = 0.3;
// Wait before appear runs again for a layer that is already on screen.
constexpr double kReappearDelay = 0.2;
constexpr double kRefreshInterval = 0.1;
constexpr double kPanelCornerRadius = 10;

// Delayed work of the manager, cancelled together at every update.
constexpr const char* kAppearAction = "appear";
// Has its own name so that applyValuesAndLayout can replace its pending refresh without cancelling
// a pending appearance.
constexpr const char* kRefreshAction = "refresh";

OVSharedInstance<OVVeilManager> gShared;

OVVeilManager::ParentProvider& parentProvider()
{
    // A function-local static is constructed on first use, so the provider can be set at any point
    // of the launch. It lives apart from the manager and so survives resetForTesting.
    static OVVeilManager::ParentProvider provider;
    return provider;
}

}  // namespace

OVVeilManager::OVVeilManager() = default;
OVVeilManager::~OVVeilManager() = default;

std::shared_ptr<OVVeilManager> OVVeilManager::instance()
{
    return gShared.get();
}

std::shared_ptr<OVVeilManager> OVVeilManager::existingInstance()
{
    return gShared.current();
}

void OVVeilManager::setVeilParentProvider(ParentProvider provider) { parentProvider() = std::move(provider); }

void OVVeilManager::resetForTesting()
{
    std::shared_ptr<OVVeilManager> old = gShared.take();
    if (!old) return;
    // Delayed blocks capture the manager as a plain pointer, so they are cancelled before the old
    // one is released.
    fnd::cancelPreviousPerforms(old.get());
    if (old->background_) {
        old->background_->layer()->removeAllAnimations();
        old->background_->removeFromSuperview();
    }
}

// --- the interface -------------------------------------------------------------------------------------

void OVVeilManager::registerInterface()
{
    if (!ui::InterfaceRegistry::hasInterface(kInterfaceName))
        ui::InterfaceRegistry::registerInterface(kInterfaceName, &OVVeilManager::buildInterface);
}

std::vector<std::shared_ptr<ui::View>> OVVeilManager::buildInterface(fnd::Object& owner)
{
    // The views are stored in the manager's members, so any other kind of owner gets no views.
    auto* manager = dynamic_cast<OVVeilManager*>(&owner);
    if (!manager) return {};

    auto background = std::make_shared<OVVeilView>(gfx::Rect(0, 0, 320, 480));
    background->setBackgroundColor(gfx::Color(0, 0, 0, 0.4));

    auto container = std::make_shared<ui::View>(gfx::Rect(70, 190, 180, 100));
    container->setBackgroundColor(gfx::Color::white(0.1, 0.85));
    container->setClipsToBounds(true);

    auto label = std::make_shared<ui::Label>();
    label->setFont(gfx::Font::boldSystemFont(17));
    label->setTextColor(gfx::Color::whiteColor());
    label->setTextAlignment(ui::TextAlignment::Center);

    auto description = std::make_shared<ui::Label>();
    description->setFont(gfx::Font::systemFont(14));
    description->setTextColor(gfx::Color::white(0.8));
    description->setTextAlignment(ui::TextAlignment::Center);

    auto spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicator::Style::WhiteLarge);
    auto progress = std::make_shared<ui::ProgressBar>();
    progress->setProgressTintColor(gfx::Color::whiteColor());
    progress->setTrackTintColor(gfx::Color::white(1, 0.25));

    auto cancel = std::make_shared<ui::Button>(gfx::Rect{}, ui::Button::Type::System);
    cancel->setTitle("Cancel");
    cancel->setTitleColor(gfx::Color::whiteColor());
    // The manager holds the button, so a strong capture in this handler would close an ownership
    // cycle.
    std::weak_ptr<OVVeilManager> weakManager = std::static_pointer_cast<OVVeilManager>(manager->shared_from_this());
    cancel->addTarget(manager->shared_from_this(), "cancelTapped:",
                      [weakManager](ui::Control& sender, const ui::Event*) {
                          if (auto m = weakManager.lock()) m->cancelTapped(&sender);
                      },
                      ui::Control::TouchUpInside);

    for (std::shared_ptr<ui::View> v : std::initializer_list<std::shared_ptr<ui::View>>{
             label, spinner, progress, description, cancel}) {
        ui::setTranslatesAutoresizingMaskIntoConstraints(*v, false);
        container->addSubview(v);
    }
    ui::setTranslatesAutoresizingMaskIntoConstraints(*container, false);
    background->addSubview(container);
    // The panel sits in the middle of the layer; these stay when the panel's own constraints
    // are rebuilt.
    ovAddCenterConstraintForChild(*background, container, true, true);

    manager->background_ = background;
    manager->containerView_ = container;
    manager->label_ = label;
    manager->description_ = description;
    manager->activityIndicator_ = spinner;
    manager->progressView_ = progress;
    manager->cancelButton_ = cancel;
    return {background};
}

void OVVeilManager::buildViews()
{
    registerInterface();
    ui::InterfaceRegistry::load(kInterfaceName, *this);
    // Loading fills background_ through buildInterface; it stays null if that did not happen, and
    // updateView checks for this again.
    if (!background_) return;
    // The layer keeps its autoresizing mask as constraints and follows the parent's size.
    background_->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    containerView_->layer()->setCornerRadius(kPanelCornerRadius);
    // Starts hidden and transparent: updateView takes the hidden state as the sign that the veil's
    // own delay still has to pass, and appear fades in from alpha 0.
    background_->setHidden(true);
    background_->setAlpha(0);
    attachToParent();
    applyValuesAndLayout();
}

// A veil shown before the root view exists goes on screen once the parent is there.
void OVVeilManager::attachToParent()
{
    // Does nothing once the layer has a parent, so updateView can call it every time. With no
    // provider or no parent yet it leaves the layer detached, and the next update tries again.
    if (!background_ || background_->superview()) return;
    auto& provider = parentProvider();
    std::shared_ptr<ui::View> parent = provider ? provider() : nullptr;
    if (!parent) return;
    background_->setFrame(parent->bounds());
    parent->addSubview(background_);
}

// --- veils -------------------------------------------------------------------------------------------------

void OVVeilManager::showVeil(OVVeil* veil)
{
    if (!veil) return;
    veils_.push_back(veil);
    currentVeil_ = veil;
    updateView();
}

void OVVeilManager::removeVeil(const OVVeil* veil)
{
    if (!veil) return;
    // With A, B and C shown in that order, hiding A leaves C on screen, and hiding C then brings
    // back B.
    veils_.erase(std::remove(veils_.begin(), veils_.end(), veil), veils_.end());
    if (currentVeil_ != veil) return;
    currentVeil_ = veils_.empty() ? nullptr : veils_.back();
    updateView();
}

void OVVeilManager::updateVeil(const OVVeil* veil)
{
    // A covered veil keeps its changes to itself; they are read from it when it becomes current.
    if (veil && veil == currentVeil_) updateView();
}

bool OVVeilManager::isVeilVisible(const OVVeil* veil) const { return veil && veil == currentVeil_; }

void OVVeilManager::cancelTapped(fnd::Object* sender)
{
    (void)sender;
    if (!currentVeil_) return;
    // A copy: the block may hide and free the veil.
    auto cancel = currentVeil_->cancel();
    if (cancel) cancel();
}

// --- the screen ----------------------------------------------------------------------------------------------

void OVVeilManager::scheduleAppearance(double delay)
{
    // The veil is remembered by identity only: a veil freed meanwhile has left the list and is
    // not current, and freeing it cancelled this anyway.
    const OVVeil* veil = currentVeil_;
    fnd::performAfterDelay(shared_from_this(), kAppearAction, std::monostate{}, delay, [this, veil] { appear(veil); });
}

void OVVeilManager::updateView()
{
    // Cancels the pending appearance and the refresh chain together, so work for an earlier veil
    // cannot run later. It also restarts the delay: a hidden veil with a delay of 0.5 s that is
    // updated after 0.4 s appears at 0.9 s.
    fnd::cancelPreviousPerforms(this);
    if (currentVeil_) {
        if (!background_) buildViews();
        attachToParent();
        if (!background_) return;
        if (background_->isHidden()) {
            // Filled and laid out when it appears: most veils go before their delay is over (a
            // call answered in time), and a hidden panel needs neither layout nor its refreshes.
            scheduleAppearance(currentVeil_->delay());
        } else {
            if (currentVeil_->dirty()) applyValuesAndLayout();
            // The cancel above may have stopped the refresh chain. Running appear again fills the
            // panel, restarts the chain for a timed veil, and brings alpha back to 1 if a fade-out
            // had begun.
            scheduleAppearance(kReappearDelay);
        }
        if (currentVeil_->progress() >= 0) progressView_->setProgress(currentVeil_->progress());
        return;
    }
    if (background_ && !background_->isHidden()) {
        // The blocks hold the layer strongly and the manager weakly, so the fade can finish after
        // the manager is gone; the layer is then hidden as well.
        auto background = background_;
        std::weak_ptr<OVVeilManager> weakSelf = std::static_pointer_cast<OVVeilManager>(shared_from_this());
        ovAnimateWithDuration(
            kFadeDuration, 0, ui::View::AnimationBeginFromCurrentState | ui::View::AnimationAllowUserInteraction,
            [background] { background->setAlpha(0); },
            [background, weakSelf](bool finished) {
                // A veil shown during the fade takes the layer over: it stays.
                auto self = weakSelf.lock();
                if (finished && (!self || !self->currentVeil_)) background->setHidden(true);
            });
    }
}

// The pointer is only compared, not followed, until it is known to equal currentVeil_. A veil that
// was hidden or covered during the delay therefore does nothing here.
void OVVeilManager::appear(const OVVeil* veil)
{
    if (!veil || veil != currentVeil_ || !background_) return;
    // Must come before applyValuesAndLayout, which returns at once while the layer is hidden.
    background_->setHidden(false);
    applyValuesAndLayout();
    unsigned options = ui::View::AnimationBeginFromCurrentState;
    // Lets the cancel button take taps during the fade-in; without a cancel action there is
    // nothing to tap.
    if (currentVeil_->cancel()) options |= ui::View::AnimationAllowUserInteraction;
    auto background = background_;
    ovAnimateWithDuration(kFadeDuration, 0, options, [background] { background->setAlpha(1); }, {});
}

// Runs on appearance, on changes to a visible veil and from its own refresh timer. It takes
// everything from the current veil on each run, so it can be repeated freely.
void OVVeilManager::applyValuesAndLayout()
{
    OVVeil* veil = currentVeil_;
    if (!veil || !background_ || background_->isHidden()) return;

    label_->setText(veil->label());
    label_->setAlpha(veil->label().empty() ? 0 : 1);
    description_->setText(veil->description());
    description_->setAlpha(veil->description().empty() ? 0 : 1);

    // Progress set by the caller wins over the clock. Otherwise, with a duration of 10 and 2.5 s
    // elapsed, p becomes 0.25; from 10 s on it stays negative and the spinner shows.
    double p = veil->progress();
    if (p < 0 && veil->duration() > 0 && veil->durationSetDate()) {
        double elapsed = fnd::Date::now().timeIntervalSince(*veil->durationSetDate());
        if (elapsed < veil->duration()) p = elapsed / veil->duration();
    }
    // Tests the veil's own progress, not p, which the clock may just have filled in; testing p
    // would end the chain after its first step and freeze the bar.
    if (veil->progress() < 0 && veil->duration() > 0 && veil->durationSetDate()) {
        // The bar follows the clock: this step again in a tenth of a second (one chain only).
        fnd::cancelPreviousPerforms(this, kRefreshAction);
        fnd::performAfterDelay(shared_from_this(), kRefreshAction, std::monostate{}, kRefreshInterval,
                               [this] { applyValuesAndLayout(); });
    }
    bool spinnerShows = p < 0;
    if (spinnerShows) {
        activityIndicator_->setAlpha(1);
        activityIndicator_->startAnimating();
        progressView_->setAlpha(0);
    } else {
        activityIndicator_->stopAnimating();
        activityIndicator_->setAlpha(0);
        progressView_->setAlpha(1);
        progressView_->setProgress(p);
    }
    // The button is made transparent rather than removed, because layoutPanel still names it in
    // its bindings and constraints.
    bool cancelShows = static_cast<bool>(veil->cancel());
    cancelButton_->setAlpha(cancelShows ? 1 : 0);

    layoutPanel(!veil->label().empty(), spinnerShows, !veil->description().empty(), cancelShows);
}

// Rebuilds the panel's constraints from nothing, since the rows differ from veil to veil. The
// flags have to agree with the alphas set by applyValuesAndLayout, or a transparent view would
// take up a row.
void OVVeilManager::layoutPanel(bool titleShows, bool spinnerShows, bool descriptionShows, bool cancelShows)
{
    ui::View& panel = *containerView_;
    ui::removeConstraints(panel, ui::constraints(panel));

    fnd::Value metrics = fnd::Value::dictionary();
    metrics["horizontalMargin"] = 20;
    metrics["verticalMargin"] = 14;
    metrics["verticalSpacing"] = 12;
    metrics["minContainerWidth"] = 180;
    // With margins of 20 on both sides, the text lines can be at most 240 wide.
    metrics["maxContainerWidth"] = 280;
    const ui::ViewBindings views{
        {"label", label_},
        {"description", description_},
        {"activityIndicator", activityIndicator_},
        {"progressView", progressView_},
        {"cancelButton", cancelButton_},
        {"containerView", containerView_},
    };
    auto add = [&](const std::string& format, unsigned options = 0) {
        ovAddConstraintsWithVisualFormat(panel, format, options, metrics, views);
    };
    add("|-(>=horizontalMargin)-[label]-(>=horizontalMargin)-|");
    // A bar of at least 200 plus two margins of 20 makes the panel at least 240 wide; with the
    // spinner it may shrink to 180.
    if (!spinnerShows) add("|-(>=horizontalMargin)-[progressView(>=200)]-(>=horizontalMargin)-|");
    add("[containerView(>=minContainerWidth)]");
    add("[containerView(<=maxContainerWidth)]");
    add("|-(>=horizontalMargin)-[description]-(>=horizontalMargin)-|");
    // The spinner and the button get no side margins, only centring; their vertical place comes
    // from the column built below.
    ovAddCenterConstraintForChild(panel, activityIndicator_, true, false);
    ovAddCenterConstraintForChild(panel, cancelButton_, true, false);

    // Builds one column from the rows that show. Title, bar and cancel button without a
    // description give
    // "V:|-verticalMargin-[label(>=cancelButton)]-verticalSpacing-[progressView]-verticalSpacing-[cancelButton]-verticalMargin-|".
    // The spinner or the bar is always present, so the spacings on either side of it have
    // something to attach to.
    std::string vertical = "V:|-verticalMargin-";
    if (titleShows) vertical += "[label(>=cancelButton)]-verticalSpacing-";
    vertical += spinnerShows ? "[activityIndicator]" : "[progressView]";
    if (descriptionShows) vertical += "-verticalSpacing-[description]";
    if (cancelShows) vertical += "-verticalSpacing-[cancelButton]";
    vertical += "-verticalMargin-|";
    add(vertical, ui::AlignAllCenterX);

    // Lays out at once, so that when appear starts its fade the panel already has its final frame
    // and only the alpha animates.
    background_->updateConstraintsIfNeeded();
    background_->layoutIfNeeded();
}
