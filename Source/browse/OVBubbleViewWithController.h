#pragma once
// A small popover: a controller's view in the drawing kit's container picture, hanging under an
// anchor view over a dimmed backdrop that covers the whole application. While it is up the rest
// of the interface takes no touches and does not rotate; a tap on the backdrop hides it. It
// slides in from the right over 0.2 s and out over 0.3 s; its controller hears the four
// appearance callbacks. A bubble is shown once; each presentation makes a new one. The view
// hierarchy keeps a shown bubble alive until it is hidden. Main thread only.

#include "Platform/UI/View.h"

#include <memory>

class OVViewController;
namespace ui {
class Control;
class ImageView;
}  // namespace ui

class OVBubbleViewWithController : public ui::View {
public:
    static constexpr double kShowDuration = 0.2;
    static constexpr double kHideDuration = 0.3;
    static constexpr double kBackdropAlpha = 0.3;

    static std::shared_ptr<OVBubbleViewWithController> make(std::shared_ptr<OVViewController> controller,
                                                            std::shared_ptr<ui::View> anchorView, gfx::Size contentSize);
    struct Key {};
    OVBubbleViewWithController(Key, std::shared_ptr<OVViewController> controller, std::shared_ptr<ui::View> anchorView,
                               gfx::Size contentSize);
    ~OVBubbleViewWithController() override;
    const char* className() const override { return "OVBubbleViewWithController"; }

    static gfx::EdgeInsets bubbleInsets() { return {4, 4, 4, 4}; }
    static gfx::Size sizeForContentSize(gfx::Size contentSize);

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<OVViewController>& controller() const { return controller_; }
    const std::shared_ptr<ui::View>& anchorView() const { return anchorView_; }
    gfx::Size contentSize() const { return contentSize_; }
    const std::shared_ptr<ui::Control>& backgroundView() const { return backgroundView_; }
    bool isShown() const { return shown_; }
    bool isHiding() const { return hiding_; }

    // Places the bubble's top-right corner at the anchor's bottom-right corner (in the root
    // view's coordinates), kept from crossing the container's left edge.
    void positionBubble();
    void show();
    // Also the backdrop's action; a second call while hiding does nothing.
    void hide();

private:
    std::shared_ptr<ui::View> rootView() const;

    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<OVViewController> controller_;
    std::shared_ptr<ui::View> anchorView_;
    gfx::Size contentSize_;
    std::shared_ptr<ui::Control> backgroundView_;
    std::weak_ptr<ui::View> disabledRoot_;
    bool shown_ = false;
    bool hiding_ = false;
    bool holdsOrientation_ = false;
};

// Shows the controller as a bubble under the anchor view with the content size and answers the
// bubble (the caller may drop it).
std::shared_ptr<OVBubbleViewWithController> showAttachedToView(const std::shared_ptr<OVViewController>& controller,
                                                               const std::shared_ptr<ui::View>& anchorView,
                                                               gfx::Size contentSize);
