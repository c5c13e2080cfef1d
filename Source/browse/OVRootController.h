#pragma once
// The root of the system's own controller tree: the home pane behind, the browse pane in front.
// It answers the revealing container's pane geometry (how wide the home pane is, how much of the
// browse pane stays in view, whether the browse pane shrinks beside the home pane or slides
// under it), keeps the list or grid view mode in the user defaults, and gives the insets that
// overlays keep clear of. There is one instance, made at launch. Main thread only.

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/NavigationBar.h"
#include "Source/ui-framework/OVRevealingViewController.h"
#include "Source/widgets/OVBreadcrumbsView.h"

#include <functional>
#include <memory>

class OVHomeController;
class OVItemHolder;
class OVItemPath;
class OVDetailScreen;
class Orvane_OVItem;
namespace ui {
class Label;
class View;
}
class OVRootControllerFront;

// A browse screen that offers options for its folder (sort order, view settings) shows them when
// the browse pane's folder-options button is tapped.
class OVFolderOptionsProvider {
public:
    virtual ~OVFolderOptionsProvider() = default;
    virtual void showFolderOptions() = 0;
};

class OVRootController : public OVRevealingViewController,
                         public ui::NavigationBarDelegate,
                         public OVBreadcrumbsViewDelegate {
public:
    // The launch's constructor: the new controller becomes the shared instance.
    static std::shared_ptr<OVRootController> create();
    ~OVRootController() override;
    const char* className() const override { return "OVRootController"; }
    // Null before the launch made one (and after it is gone).
    static std::shared_ptr<OVRootController> instance();

    std::shared_ptr<OVHomeController> homeController() const { return homeController_; }
    std::shared_ptr<OVRootControllerFront> browsePane() const { return front_; }

    // --- navigation ------------------------------------------------------------------------------
    // Rebuilds the browse stack for the path: one browse screen per folder, each restoring the
    // item last visited in it; hides the home pane (animated) when asked. Nil empties the stack.
    void setCurrentPath(std::shared_ptr<OVItemPath> path, bool hideBackView);
    // The same; hides the home pane only where the browse pane slides under it.
    void setCurrentPath(std::shared_ptr<OVItemPath> path);
    const std::shared_ptr<OVItemPath>& currentPath() const { return itemPath_; }
    // Opens a sub-folder of the current path on a new browse screen, animated.
    void pushFolder(const std::string& folderItemId, const std::string& displayName);
    // The current path follows the top browse screen, and the visit is recorded.
    void lastControllerDidChange();

    // --- the bars: both always describe the stack, one is shown -----------------------------------
    // With at most the root item and the first screen's item the back (menu) button toggles the
    // home pane and the item stays; otherwise the stack pops with the bar.
    bool shouldPopItem(ui::NavigationBar& bar, ui::NavigationItem& item) override;
    void didPopItem(ui::NavigationBar& bar, ui::NavigationItem& item) override;
    ui::BarPosition positionForBar(ui::NavigationBar& bar) override;
    // A tapped breadcrumb pops the stack to its screen and trims the hidden navigation bar.
    bool ovBreadcrumbsView(OVBreadcrumbsView& view, int index) override;
    // The drag handle's action.
    void showBackView();
    // The folder-options button's action: the top browse screen shows its folder's options
    // (nothing when it offers none, or when nothing is open).
    void showDisplaySettings();
    void updateViewModeButtons();

    // --- the item detail screen ------------------------------------------------------------------
    // What makes the detail screen when the root's view loads (the program installs the player
    // screen's maker); none leaves the root without one. The screen becomes the mini-player frame source.
    using DetailControllerMaker = std::function<std::shared_ptr<OVDetailScreen>(const std::shared_ptr<OVViewController>& parent)>;
    static void setDetailControllerMaker(DetailControllerMaker maker);
    const std::shared_ptr<OVDetailScreen>& detailController() const { return detailController_; }
    // A swipe between the two player screens hands the slot to the other one.
    void setDetailController(std::shared_ptr<OVDetailScreen> controller);
    // Hands the item (with its folder's holder) to the detail screen and shows it from the view.
    void selectItem(std::shared_ptr<Orvane_OVItem> item, const std::shared_ptr<ui::View>& fromView,
                    std::shared_ptr<OVItemHolder> holder, bool resume, bool playImmediately);

    // --- flash messages --------------------------------------------------------------------------
    // A short message in a yellow box at the bottom-right corner, above everything (also above
    // modal windows); it hides itself 5 s after it has faded in. A second message restarts that.
    // The text is shown as it is, never read as markup.
    void showFlashMessage(const std::string& message);
    void hideFlashMessage();
    const std::shared_ptr<ui::View>& flashMessageContainer() const { return flashMessageContainer_; }
    const std::shared_ptr<ui::Label>& flashMessageLabel() const { return flashMessageLabel_; }
    static constexpr double kFlashHideDelay = 5.0;

    // --- view mode: 0 list, 1 grid; only in the user defaults under "viewMode" -------------------
    static constexpr const char* kViewModeKey = "viewMode";
    int viewMode() const;
    void setViewMode(int mode);

    // --- pane geometry ---------------------------------------------------------------------------
    bool resizableFrontController() const override;
    bool showBreadcrumbsView() const;
    double backControllerWidth() const override;
    double minimalFrontControllerVisibility() const override;
    bool canDragFrontControllerLeftEdge() const override;
    bool allowDragGestureRecognizer() const override;

    // Top 64 (status bar and bars), the footer's height at the bottom (0 without one).
    gfx::EdgeInsets overlayInsets() const;

    // --- the footer slot: a controller across the bottom (the mini player) ---------------------
    // Replaces any footer (that one without animation); the new one slides up while every screen
    // takes in the raised bottom guide. The same controller again, or none, runs no completion.
    void setFooterController(std::shared_ptr<OVViewController> controller, bool animated,
                             std::function<void()> completion = {});
    // Empties the slot (the footer slides down); an empty slot runs no completion.
    void removeFooterController(bool animated, std::function<void()> completion = {});
    const std::shared_ptr<OVViewController>& footerController() const { return footerController_; }
    static constexpr double kFooterDuration = 0.3;

    void loadView() override;
    void viewDidLoad() override;
    void layoutSubviews() override;

    OVRootController() = default;  // use create()

private:
    double width() const;
    double windowShortSide() const;
    bool isTablet() const;

    std::shared_ptr<OVHomeController> homeController_;
    std::shared_ptr<OVRootControllerFront> front_;
    std::shared_ptr<OVItemPath> itemPath_;
    std::shared_ptr<OVDetailScreen> detailController_;
    std::shared_ptr<OVViewController> footerController_;
    std::shared_ptr<ui::View> flashMessageContainer_;
    std::shared_ptr<ui::Label> flashMessageLabel_;
    // Counts the messages shown: a fade-in that ends after a newer message came starts no countdown.
    uint64_t flashGeneration_ = 0;
};
