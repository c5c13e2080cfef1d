#pragma once
// The pull-to-refresh header of the list and grid screens: a spinner of twelve bars round a
// 24-pt circle, one bar layer repeated by a replicator. As the pull grows the bars appear one by
// one clockwise from the top; armed, the header pulses; while reloading the bars fade one after
// another as the spinner turns; at the end it shrinks while it spins. Dark (white bars) or
// light (grey bars). Main thread only.

#include "Platform/UI/Layer.h"
#include "Source/ui-framework/OVRefreshView.h"

#include <memory>

class OVTableViewRefresh : public OVRefreshView {
public:
    static constexpr int kBarCount = 12;

    OVTableViewRefresh(const gfx::Rect& frame, bool dark);
    const char* className() const override { return "OVTableViewRefresh"; }

    void setPullToRefresh(double fraction) override;
    void setReleaseToReload() override;
    void setReloading(bool reloading) override;
    void reloadFinished() override;

    void startAnimation();
    void stopAnimation();
    void addLoadingAnimation();
    void removeLoadingAnimation();

    void layoutSubviews() override;
    gfx::Size intrinsicContentSize() const override { return {100, 60}; }

    bool isDark() const { return dark_; }
    bool isPulling() const { return pulling_; }
    const std::shared_ptr<ui::Layer>& indicator() const { return indicator_; }
    const std::shared_ptr<ui::ReplicatorLayer>& indicatorReplicator() const { return indicatorReplicator_; }

private:
    bool dark_;
    bool pulling_ = false;
    std::shared_ptr<ui::Animation> pulsateAnimation_;
    std::shared_ptr<ui::Layer> indicator_;
    std::shared_ptr<ui::ReplicatorLayer> indicatorReplicator_;
};
