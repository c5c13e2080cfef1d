#pragma once
// A rectangle on screen that can hold other views: the tree, its geometry and the
// layout cycle. Main-thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"

#include <memory>
#include <vector>

namespace ui {

class Window;

class View : public fnd::Object {
public:
    explicit View(const gfx::Rect& frame = {});
    ~View() override;
    const char* className() const override { return "UIView"; }

    // --- tree -------------------------------------------------------------------
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    virtual Window* window() const;
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    virtual void removeFromSuperview();
    bool isDescendantOf(const View* other) const;
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}

    // --- geometry ---------------------------------------------------------------
    gfx::Rect frame() const;
    virtual void setFrame(const gfx::Rect& frame);
    const gfx::Rect& bounds() const { return bounds_; }
    virtual void setBounds(const gfx::Rect& bounds);
    const gfx::Point& center() const { return center_; }
    virtual void setCenter(const gfx::Point& center);
    const gfx::AffineTransform& transform() const { return transform_; }
    virtual void setTransform(const gfx::AffineTransform& t);
    gfx::Point convertPointToView(gfx::Point p, const View* to) const;    // nullptr: window coordinates
    gfx::Point convertPointFromView(gfx::Point p, const View* from) const;
    gfx::Rect convertRectToView(const gfx::Rect& r, const View* to) const;
    gfx::Rect convertRectFromView(const gfx::Rect& r, const View* from) const;

    // --- appearance -------------------------------------------------------------
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden) { hidden_ = hidden; }
    double alpha() const { return alpha_; }
    virtual void setAlpha(double alpha) { alpha_ = alpha; }
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool v) { clipsToBounds_ = v; }
    int64_t tag() const { return tag_; }
    void setTag(int64_t tag) { tag_ = tag; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool v) { userInteractionEnabled_ = v; }

    // --- layout -----------------------------------------------------------------
    enum Autoresizing : unsigned {
        AutoresizingNone = 0,
        FlexibleLeftMargin = 1,
        FlexibleWidth = 2,
        FlexibleRightMargin = 4,
        FlexibleTopMargin = 8,
        FlexibleHeight = 16,
        FlexibleBottomMargin = 32,
    };
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    virtual void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual gfx::Size sizeThatFits(gfx::Size size) const { return bounds_.size; (void)size; }
    void sizeToFit();

    // Depth-first visit of this view and every descendant, parents before children.
    void traverse(const std::function<void(View&)>& visit);

protected:
    // Keeps a subview's margins or size as the autoresizing mask asks when this view's size changes.
    void resizeSubviews(gfx::Size oldSize);
    void notifyMovedToWindow();

private:
    void detachFromSuperview();
    void attachSubview(const std::shared_ptr<View>& view, size_t index);
    gfx::AffineTransform transformToWindow() const;  // this view's coordinates -> window

    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<View> superview_;
    gfx::Rect bounds_;
    gfx::Point center_;
    gfx::AffineTransform transform_;
    bool hidden_ = false;
    double alpha_ = 1;
    bool clipsToBounds_ = false;
    bool userInteractionEnabled_ = true;
    bool needsLayout_ = false;
    int64_t tag_ = 0;
    unsigned autoresizingMask_ = 0;
};

}  // namespace ui
