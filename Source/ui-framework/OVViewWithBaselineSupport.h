#pragma once
// A view that knows where its text baseline lies, measured up from its bottom edge.

class OVViewWithBaselineSupport {
public:
    virtual ~OVViewWithBaselineSupport() = default;
    virtual float ovBaselineOffsetFromBottom() const = 0;
};
