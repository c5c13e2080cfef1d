#pragma once
// The folder-path bar: one segment per folder of the path, each a title button followed by a
// chevron, in a horizontally scrolling strip. The last segment (the current folder) is white and
// has no chevron; earlier ones are a slightly dimmer white with a chevron. The bar keeps the end of
// the path in view, also while its own width is animated, and fades in a thin rule at either edge
// while there is more path beyond it (over the last 20 pt). Tapping a segment asks the delegate,
// then removes every segment after it. Main thread only.

#include "Platform/UI/ScrollView.h"
#include "Platform/UI/View.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {
class Button;
class Control;
class ImageView;
}  // namespace ui
class OVBreadcrumbsView;
class OVInteractiveAnimation;

class OVBreadcrumbsViewDelegate {
public:
    virtual ~OVBreadcrumbsViewDelegate() = default;
    // Asked before a tap removes the segments after `index`; NO keeps them. Optional (YES).
    virtual bool ovBreadcrumbsView(OVBreadcrumbsView& view, int index)
    {
        (void)view, (void)index;
        return true;
    }
};

// The strip: a drag that starts on a title button scrolls it instead of staying with the button.
class OVBreadcrumbsViewScrollView : public ui::ScrollView {
public:
    using ui::ScrollView::ScrollView;
    const char* className() const override { return "OVBreadcrumbsViewScrollView"; }
    bool touchesShouldCancelInContentView(ui::View* view) override;
};

class OVBreadcrumbsView : public ui::View, public ui::ScrollViewDelegate {
public:
    static std::shared_ptr<OVBreadcrumbsView> make(const gfx::Rect& frame);
    const char* className() const override { return "OVBreadcrumbsView"; }

    static constexpr double kAnimationDuration = 0.3;
    static constexpr double kBorderFadeDistance = 20;

    // The widest title button; 0 or less: no limit.
    double maxButtonWidth() const { return maxButtonWidth_; }
    void setMaxButtonWidth(double width) { maxButtonWidth_ = width; }
    std::shared_ptr<OVBreadcrumbsViewDelegate> breadcrumbsDelegate() const { return delegate_.lock(); }
    void setBreadcrumbsDelegate(std::weak_ptr<OVBreadcrumbsViewDelegate> delegate) { delegate_ = std::move(delegate); }
    int segmentCount() const { return static_cast<int>(segments_.size()); }

    void addSegments(const std::vector<std::string>& titles, bool animated);
    void removeSegments(std::vector<std::shared_ptr<ui::Control>> segments, bool animated);
    void removeLastSegmentAnimated(bool animated);
    void removeAllSegmentsAnimated(bool animated);
    void replaceSegments(const std::vector<std::string>& titles);
    // Removes the last segment in step with the interactive animation; puts it back as the last
    // one when the animation is cancelled. Nothing happens without a segment.
    void removeSegmentInteractively(const std::shared_ptr<OVInteractiveAnimation>& animation);
    // Scrolls just enough to show the segment, unanimated.
    void scrollToView(const ui::View& segment);

    // The scroll position as the distance from the end of the content, and back.
    gfx::Point reverseContentOffsetForBoundsWidth(double width, gfx::Point contentOffset) const;
    gfx::Point contentOffsetForReverseContentOffset(gfx::Point reverse, double width) const;

    void layoutSubviewsChangeZOrder(bool changeZOrder);
    void updateBorderAlpha();
    std::shared_ptr<ui::Control> createSegmentWithLabel(const std::string& title);
    void setSegment(const std::shared_ptr<ui::Control>& segment, bool last, bool animated);
    void segmentTapped(ui::Button& button);

    // --- parts ---------------------------------------------------------------------------------------------
    const std::vector<std::shared_ptr<ui::Control>>& segments() const { return segments_; }
    const std::shared_ptr<OVBreadcrumbsViewScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ui::ImageView>& leftBorder() const { return leftBorder_; }
    const std::shared_ptr<ui::ImageView>& rightBorder() const { return rightBorder_; }
    static std::shared_ptr<ui::Button> titleButton(const ui::View& segment);
    static std::shared_ptr<ui::ImageView> chevron(const ui::View& segment);

    void layoutSubviews() override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;

    struct Key {
    private:
        friend class OVBreadcrumbsView;
        Key() = default;
    };
    OVBreadcrumbsView(Key, const gfx::Rect& frame);

private:
    void doInit();
    bool isResizing() const;
    void finishResizing(gfx::Point reverse);

    std::shared_ptr<OVBreadcrumbsViewScrollView> scrollView_;
    std::shared_ptr<ui::ImageView> leftBorder_;
    std::shared_ptr<ui::ImageView> rightBorder_;
    std::vector<std::shared_ptr<ui::Control>> segments_;
    std::weak_ptr<OVBreadcrumbsViewDelegate> delegate_;
    double maxButtonWidth_ = 0;
    gfx::Size laidOutSize_;
};
