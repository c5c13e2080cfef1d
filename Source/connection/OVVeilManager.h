#pragma once
// The one modal progress overlay: a dimming layer over the whole application with a rounded
// panel (title, second line, spinner or progress bar, cancel button). Veils are shown and
// hidden in any order; the newest veil still shown is the one on screen. A veil appears only
// after its delay, so short operations never flash it, and the layer fades in and out over
// 0.3 s. Main thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/UI/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {
class ActivityIndicator;
class Button;
class Label;
class ProgressBar;
}  // namespace ui

class OVVeil;

// The full-screen dimming layer.
class OVVeilView : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "OVVeilView"; }
};

class OVVeilManager : public fnd::Object {
public:
    OVVeilManager();
    ~OVVeilManager() override;
    const char* className() const override { return "OVVeilManager"; }

    static std::shared_ptr<OVVeilManager> instance();
    // The shared manager if it has been made (nullptr otherwise); never makes one.
    static std::shared_ptr<OVVeilManager> existingInstance();

    // Where the layer goes: the top-level view of the platform root controller ("veil parent"),
    // nullptr while there is none. The launch installs the provider; tests install their own.
    using ParentProvider = std::function<std::shared_ptr<ui::View>()>;
    static void setVeilParentProvider(ParentProvider provider);

    // The interface the views are built from: "OVVeil", registered on first use.
    static constexpr const char* kInterfaceName = "OVVeil";
    static void registerInterface();

    // Appends the veil (again, when it is shown already) and puts it on screen.
    void showVeil(OVVeil* veil);
    // Removes every entry of the veil; the most recently shown veil still shown takes its place.
    void removeVeil(const OVVeil* veil);
    // Brings the screen up to date when the veil is the current one.
    void updateVeil(const OVVeil* veil);
    bool isVeilVisible(const OVVeil* veil) const;
    // The cancel button's action: runs the current veil's cancel block.
    void cancelTapped(fnd::Object* sender);

    // Veils shown and not hidden, in the order of showing (not owned).
    const std::vector<OVVeil*>& veils() const { return veils_; }
    OVVeil* currentVeil() const { return currentVeil_; }

    // The views (nullptr until the first veil is shown).
    const std::shared_ptr<OVVeilView>& background() const { return background_; }
    const std::shared_ptr<ui::View>& containerView() const { return containerView_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::Label>& description() const { return description_; }
    const std::shared_ptr<ui::ActivityIndicator>& activityIndicator() const { return activityIndicator_; }
    const std::shared_ptr<ui::ProgressBar>& progressView() const { return progressView_; }
    const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }

    // Drops the shared manager and takes its layer off screen, for a fresh start in tests.
    static void resetForTesting();

private:
    static std::vector<std::shared_ptr<ui::View>> buildInterface(fnd::Object& owner);
    void updateView();
    void buildViews();
    void attachToParent();
    void applyValuesAndLayout();
    void layoutPanel(bool titleShows, bool spinnerShows, bool descriptionShows, bool cancelShows);
    void appear(const OVVeil* veil);
    void scheduleAppearance(double delay);

    std::vector<OVVeil*> veils_;
    OVVeil* currentVeil_ = nullptr;

    std::shared_ptr<OVVeilView> background_;
    std::shared_ptr<ui::View> containerView_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::Label> description_;
    std::shared_ptr<ui::ActivityIndicator> activityIndicator_;
    std::shared_ptr<ui::ProgressBar> progressView_;
    std::shared_ptr<ui::Button> cancelButton_;
};
