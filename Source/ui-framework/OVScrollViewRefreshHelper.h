#pragma once
// Pull to refresh for one scroll view: on every layout pass of the scroll view it places the
// header above the content by the pulled distance, reports the pull's progress, arms the header
// while a finger holds the content far enough down, and starts a reload when the finger lifts
// while armed. During a pulled reload the scroll view's content rests below the header (an extra
// inset); a reload can also be started in code, with the header shown over the content.
// States: idle, armed (idle with the last pass armed), pulled reload, programmatic reload.
// Main thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"
#include "Source/ui-framework/OVRefreshView.h"

#include <memory>

namespace ui {
class ScrollView;
}
class OVScrollViewRefreshHelper;

// What the tracked scroll view does for its tracker.
class OVScrollViewRefreshHelperDelegate {
public:
    virtual ~OVScrollViewRefreshHelperDelegate() = default;
    // The user released an armed pull: the scroll view passes the request to its own delegate.
    virtual void ovScrollViewRefreshHelperRequestedReload(OVScrollViewRefreshHelper& helper) = 0;
    // The inset added to the client's own (zero, or the header's height on top).
    virtual void ovSetAdditionalContentInset(const gfx::EdgeInsets& inset) = 0;
};

class OVScrollViewRefreshHelper : public fnd::Object {
public:
    // The first 20 pt of a pull show nothing.
    static constexpr double kPullDeadZone = 20;
    static constexpr double kAnimationDuration = 0.3;

    // The scroll view owns the tracker; it should implement the delegate above (without it the
    // tracker asks nothing of it). Its contentInset() is read as the client's inset.
    explicit OVScrollViewRefreshHelper(ui::ScrollView& scrollView);
    const char* className() const override { return "OVScrollViewRefreshHelper"; }
    // The scroll view is going away: the tracker no longer reaches it.
    void detachScrollView();

    // Installs (or with nullptr removes) the header, directly above the scroll view in its
    // superview; its height is its intrinsic height.
    void setRefreshView(std::shared_ptr<OVRefreshView> view);
    const std::shared_ptr<OVRefreshView>& refreshView() const { return refreshView_; }
    void resetContentInset();
    // Starts (programmatically) or ends a reload; the current state again does nothing.
    void setReloading(bool reloading, bool animated);
    void positionRefreshView(bool force);
    // One tracking pass; the scroll view calls it after each of its layout passes.
    void layoutSubviews();

    bool isReloading() const { return reloading_; }
    bool pulledToReload() const { return pulledToReload_; }
    bool disableReload() const { return disableReload_; }
    bool lastReleaseToReload() const { return lastReleaseToReload_; }
    double refreshViewHeight() const { return refreshViewHeight_; }

private:
    double pulledDistance() const;
    void startPulledReload();

    ui::ScrollView* scrollView_;
    OVScrollViewRefreshHelperDelegate* delegate_;
    std::shared_ptr<OVRefreshView> refreshView_;
    bool reloading_ = false;
    bool pulledToReload_ = false;
    bool disableReload_ = false;
    bool lastTracking_ = false;
    bool lastReleaseToReload_ = false;
    double refreshViewHeight_ = 0;
};
