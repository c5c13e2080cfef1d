#pragma once
// A controller's view floating over the window, pointing at a rectangle with an arrow. A tap
// outside asks the delegate whether to go, then reports that it went; pass-through views stay
// touchable; dismissing from code tells no one. Headless: the content sits in a popover view
// above an outside-tap catcher that covers the window. Main-thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"

#include <memory>
#include <vector>

namespace ui {

class BarButtonItem;
class Popover;
class View;
class ViewController;

enum PopoverArrowDirection : unsigned {
    PopoverArrowUp = 1,
    PopoverArrowDown = 2,
    PopoverArrowLeft = 4,
    PopoverArrowRight = 8,
    PopoverArrowAny = 15,
    PopoverArrowUnknown = 0xFFFFFFFFu,
};

class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    virtual bool popoverShouldDismiss(Popover& popover)
    {
        (void)popover;
        return true;
    }
    virtual void popoverDidDismiss(Popover& popover) { (void)popover; }
};

// Whether a view is inside a popover's content.
bool isInsidePopover(const View& view);

class Popover : public fnd::Object {
public:
    static constexpr double kScreenMargin = 10;

    explicit Popover(std::shared_ptr<ViewController> content);
    ~Popover() override;
    const char* className() const override { return "Popover"; }

    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
    void setContentViewController(std::shared_ptr<ViewController> content);
    // 320 x 480 unless set (or the content's preferred size).
    gfx::Size popoverContentSize() const;
    void setPopoverContentSize(gfx::Size size, bool animated = false);
    std::shared_ptr<PopoverDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PopoverDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::vector<std::weak_ptr<View>>& passthroughViews() const { return passthrough_; }
    void setPassthroughViews(std::vector<std::weak_ptr<View>> views) { passthrough_ = std::move(views); }

    // Presents over the window of `view`, pointing at `rect` (in `view`'s coordinates) from one of
    // the permitted directions: below the rectangle (arrow up) first, then above, right, left.
    void presentFromRect(const gfx::Rect& rect, const std::shared_ptr<View>& view, unsigned arrowDirections,
                         bool animated);
    void presentFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, unsigned arrowDirections, bool animated);
    // Without delegate calls.
    void dismiss(bool animated);
    bool isPopoverVisible() const { return visible_; }
    unsigned popoverArrowDirection() const { return arrow_; }

    // The popover's container view (window coordinates) and the catcher under it.
    const std::shared_ptr<View>& popoverView() const { return container_; }
    const std::shared_ptr<View>& outsideTapCatcher() const { return catcher_; }

    // A tap outside the popover (the catcher calls it; tests may too).
    void outsideTapped();
    bool isPassthrough(const View* view) const;

private:
    void place(const gfx::Rect& anchorInWindow, const gfx::Rect& windowBounds, unsigned directions);

    std::shared_ptr<ViewController> content_;
    std::weak_ptr<PopoverDelegate> delegate_;
    std::vector<std::weak_ptr<View>> passthrough_;
    gfx::Size contentSize_;
    bool visible_ = false;
    unsigned arrow_ = PopoverArrowUnknown;
    std::shared_ptr<View> container_;
    std::shared_ptr<View> catcher_;
};

}  // namespace ui
