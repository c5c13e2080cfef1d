#pragma once
// A scroll view whose content can always be scrolled by at least an amount: the list and grid
// screens keep their search bar above the first row that way.

class OVMinimalScrollableAmount {
public:
    virtual ~OVMinimalScrollableAmount() = default;
    // Points; 0 turns it off.
    virtual float minimalScrollableAmount() const = 0;
    virtual void setMinimalScrollableAmount(float amount) = 0;
};
