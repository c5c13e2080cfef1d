#pragma once
// The base of pull-to-refresh headers: the refresh tracker calls these hooks as the pull grows,
// arms, starts a reload and ends it. The base shows nothing and ignores them.

#include "Platform/UI/View.h"

class OVRefreshView : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "OVRefreshView"; }

    // Pull progress: 0 at rest, 1 where a release would reload (larger values are possible).
    virtual void setPullToRefresh(double fraction) { (void)fraction; }
    // The pull is armed: lifting the finger now reloads.
    virtual void setReleaseToReload() {}
    virtual void setReloading(bool reloading) { (void)reloading; }
    // The reload ended; the header may play its finishing animation.
    virtual void reloadFinished() {}
};
