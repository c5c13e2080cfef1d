#pragma once
// What the system's table and grid share over their platform view: a pull-to-refresh header run
// by a tracker the view owns; two content insets, the client's (what contentInset() answers) and
// an extra one the header adds while a pulled reload runs, which the view's kind applies in
// updateContentInset; and a minimal scrollable amount, by which short content can still be
// scrolled (the last content size asked for is kept and padded again when the amount changes).
// Main thread only.

#include "Platform/Graphics/Geometry.h"
#include "Source/ui-framework/OVMinimalScrollableAmount.h"
#include "Source/ui-framework/OVScrollViewRefreshHelper.h"

#include <memory>
#include <utility>

template <class PlatformView>
class OVRefreshableScrollView : public PlatformView,
                                public OVScrollViewRefreshHelperDelegate,
                                public OVMinimalScrollableAmount {
public:
    template <class... Args>
    explicit OVRefreshableScrollView(Args&&... args) : PlatformView(std::forward<Args>(args)...)
    {
        refreshHelper_ = std::make_shared<OVScrollViewRefreshHelper>(*this);
    }
    ~OVRefreshableScrollView() override;

    // --- pull to refresh -----------------------------------------------------------------------
    const std::shared_ptr<OVScrollViewRefreshHelper>& refreshHelper() const { return refreshHelper_; }
    void setRefreshView(std::shared_ptr<OVRefreshView> view);
    std::shared_ptr<OVRefreshView> refreshView() const;
    // Shows the header's reloading state over the top of the content.
    void beginReloading();
    // The platform's layout (a reload inside it ends no refresh), then the tracker's pass.
    void layoutSubviews() override;

    // --- content size and insets -----------------------------------------------------------------
    // The client's inset; the platform works with it plus the extra inset.
    const gfx::EdgeInsets& contentInset() const override { return normalContentInset_; }
    void setContentInset(const gfx::EdgeInsets& inset) override;
    const gfx::EdgeInsets& additionalContentInset() const { return additionalContentInset_; }
    // Content sizes pass here, padded with the client inset alone.
    void setContentSize(gfx::Size size) override;
    // With a minimal scrollable amount M, content shorter than bounds height + M - inset top -
    // inset bottom is raised to that height (so it scrolls by M) and shows no vertical indicator;
    // the offset stays where it is.
    void setContentSizeWithContentInset(gfx::Size size, const gfx::EdgeInsets& inset);
    const gfx::Size& lastContentSize() const { return lastContentSize_; }
    // Points; 0: off. Re-applies the last content size.
    float minimalScrollableAmount() const override { return minimalScrollableAmount_; }
    void setMinimalScrollableAmount(float amount) override;

protected:
    // Applies the two insets to the platform view.
    virtual void updateContentInset() = 0;

    bool inLayoutSubviews_ = false;
    float minimalScrollableAmount_ = 0;
    gfx::EdgeInsets normalContentInset_;
    gfx::EdgeInsets additionalContentInset_;

private:
    std::shared_ptr<OVScrollViewRefreshHelper> refreshHelper_;
    gfx::Size lastContentSize_;
};
