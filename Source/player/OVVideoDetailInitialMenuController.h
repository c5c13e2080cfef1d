#pragma once
// The phone's item menu below the video: a detail row with the file name and a media overview,
// then button rows ("Audio", "Subtitles", "Video", "Download") that open the item's settings
// panes. Tapping a row selects it: the other rows fade, the row moves to the top and turns into
// a title bar with a back button, and the pane its delegate (the player screen) hands over
// slides in below it. Back, or a rightward pan from the left edge (interactive, abandonable),
// brings the rows back. The menu knows nothing of the panes; it asks its delegate for them and
// tells it when the selection and the menu's height change, so the screen can re-lay its video
// inside the same animation. Main thread only.

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Source/ui-framework/OVViewController.h"
#include "Source/ui-framework/OVViewControllerTransition.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Orvane_OVItem;
class OVInitialMenuControllerScrollView;
class OVInteractiveAnimation;
class OVLayout;
class OVPanGestureRecognizer;
class OVScreenEdgePanGestureRecognizer;
class OVVideoDetailInitialMenuController;
class OVVideoDetailPhoneMenuControllerItem;

// What the menu asks of and tells the screen that shows it.
class OVVideoDetailInitialMenuControllerDelegate {
public:
    virtual ~OVVideoDetailInitialMenuControllerDelegate() = default;
    // The pane to show under the row (nil: none). Asked when the row is being selected, before
    // any view changes.
    virtual std::shared_ptr<OVViewController> initialMenuControllerDidSelectItem(
        OVVideoDetailInitialMenuController& menu, const std::shared_ptr<OVVideoDetailPhoneMenuControllerItem>& item) = 0;
    // The row is no longer selected (nil when nothing was). Told at the start of an animated or
    // immediate deselection, and at the end of a completed interactive one.
    virtual void initialMenuControllerDidDeselectItem(OVVideoDetailInitialMenuController& menu,
                                                      const std::shared_ptr<OVVideoDetailPhoneMenuControllerItem>& item) = 0;
    // The menu's layout is changing; called inside the animation of every selection and
    // deselection, so that the delegate's own layout changes animate with the menu's.
    virtual void initialMenuControllerPerformSelectionAnimation(OVVideoDetailInitialMenuController& menu) = 0;
};

class OVVideoDetailInitialMenuController : public OVViewController,
                                           public ui::GestureRecognizerDelegate,
                                           public OVViewControllerTransition {
public:
    using Row = OVVideoDetailPhoneMenuControllerItem;
    using RowPtr = std::shared_ptr<Row>;
    using Completion = std::function<void()>;

    // Seconds of the animated selection and deselection, of the interactive deselection, and the
    // height of the menu while a row is selected.
    static constexpr double kSelectionDuration = 0.3;
    static constexpr double kInteractiveDuration = 0.5;
    static constexpr double kSelectedHeight = 300;
    // How far from the menu's left edge the plain pan may begin, and the pan's fixed lead-in.
    static constexpr double kPanEdgeWidth = 40;

    OVVideoDetailInitialMenuController();  // initWithNib: nil; the views come with loadView
    ~OVVideoDetailInitialMenuController() override;
    const char* className() const override { return "OVVideoDetailInitialMenuController"; }
    // Makes the menu's and the rows' classes and stylesheet properties known (once).
    static void registerStyles();

    // --- rows ------------------------------------------------------------------------------------
    // Appends the row, makes the menu its controller, tells it the item and adds it to the
    // scroll view; both layouts are dropped.
    void addControllerItem(const RowPtr& row);
    const std::vector<RowPtr>& controllerItems() const { return controllerItems_; }
    const RowPtr& selectedControllerItem() const { return selectedControllerItem_; }
    bool hasSelectedControllerItem() const { return selectedControllerItem_ != nullptr; }
    // The last row that is not hidden (nil without one).
    RowPtr lastVisibleItem() const;
    // The titles of the rows that show, top to bottom (the file name first).
    std::vector<std::string> rowTitles() const;

    // --- the item --------------------------------------------------------------------------------
    void setItem(std::shared_ptr<Orvane_OVItem> item);
    const std::shared_ptr<Orvane_OVItem>& item() const { return item_; }
    // Every row reads the item again; both layouts are dropped.
    void itemDidChange();
    // The rows fly in (each time the screen shows).
    void performInitialAnimation();

    // --- selection -------------------------------------------------------------------------------
    // Selects the row, or deselects with nil. The completion runs when the transition has ended
    // (without animation: before this returns); it does not run when nothing changed.
    void selectControllerItem(const RowPtr& row, bool animated, Completion completion = {});
    // The pane shown under the selected row (nil without one).
    const std::shared_ptr<OVViewController>& currentController() const { return currentController_; }

    // --- layout ----------------------------------------------------------------------------------
    // Drops both cached layouts (rows call it when shown or hidden).
    void refreshLayout();
    // With a selected row: every other row transparent, that one opaque; otherwise all opaque.
    void updateAlpha();
    const std::shared_ptr<OVLayout>& layoutRegular();
    const std::shared_ptr<OVLayout>& layoutSelected();
    // The menu's height at the width: 300 while selected, else what the rows need (cached per width).
    double contentHeightForWidth(double width, bool selected);
    float bottomPadding() const { return bottomPadding_; }
    void setBottomPadding(float v);

    std::shared_ptr<OVVideoDetailInitialMenuControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OVVideoDetailInitialMenuControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- parts (for the screen and tests) ----------------------------------------------------------
    const std::shared_ptr<OVInitialMenuControllerScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<OVPanGestureRecognizer>& panGestureRecognizer() const { return panGestureRecognizer_; }
    const std::shared_ptr<OVScreenEdgePanGestureRecognizer>& screenEdgeGestureRecognizer() const
    {
        return screenEdgeGestureRecognizer_;
    }
    // Exists only while an interactive deselection runs.
    const std::shared_ptr<OVInteractiveAnimation>& interactiveAnimation() const { return interactiveAnimation_; }

    // --- controller ------------------------------------------------------------------------------
    void loadView() override;
    void layoutSubviews() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    // The shown pane gets the menu's appearance callbacks.
    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override;

    // --- interactive deselection -------------------------------------------------------------------
    void panGestureRecognizerAction(ui::GestureRecognizer& recognizer);
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Touch& touch) override;
    bool gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other) override;
    // Progress of a pan that moved `translation` across a menu `width` wide, and the speed a pan
    // released there finishes with. A menu not wider than the pan's lead-in gives progress 0
    // and speed 1 (it has not been laid out yet).
    static double interactiveProgress(double translation, double width);
    static double interactiveFinishSpeed(double translation, double width);
    // Whether a pan released with that translation and average velocity plays back.
    static bool interactiveFinishCancels(double translation, double velocity, double width);

    // The transition the shown pane gets while a finger drives the deselection.
    void scheduleAnimation(std::function<void()> block) override;
    bool animated() const override { return true; }
    bool interactive() const override { return true; }
    double animationDuration() const override { return kInteractiveDuration; }
    bool transitionCancelled() const override;

private:
    std::shared_ptr<OVVideoDetailInitialMenuController> menuSelf()
    {
        return std::static_pointer_cast<OVVideoDetailInitialMenuController>(self());
    }
    void layoutWindow();
    void beginInteractiveDeselection();
    void interactiveDeselectionDidEnd(const RowPtr& row, const std::shared_ptr<OVViewController>& pane);

    std::vector<RowPtr> controllerItems_;
    std::shared_ptr<OVLayout> layoutRegular_;
    gfx::Size lastContentSizeRegular_;
    std::shared_ptr<OVLayout> layoutSelected_;
    gfx::Size lastContentSizeSelected_;
    RowPtr selectedControllerItem_;
    std::shared_ptr<OVViewController> currentController_;
    std::shared_ptr<OVPanGestureRecognizer> panGestureRecognizer_;
    std::shared_ptr<OVScreenEdgePanGestureRecognizer> screenEdgeGestureRecognizer_;
    std::shared_ptr<OVInteractiveAnimation> interactiveAnimation_;
    std::shared_ptr<OVInitialMenuControllerScrollView> scrollView_;
    float bottomPadding_ = 0;
    std::shared_ptr<Orvane_OVItem> item_;
    std::weak_ptr<OVVideoDetailInitialMenuControllerDelegate> delegate_;
};
