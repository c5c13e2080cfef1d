#pragma once
// What the frame layout needs of a controller: the views of its top and bottom layout guides
// (either may be missing). Controllers that layouts refer to implement it.

#include "Platform/UI/View.h"

#include <memory>

class OVLayoutGuideProvider {
public:
    virtual ~OVLayoutGuideProvider() = default;
    virtual std::shared_ptr<ui::View> topLayoutGuideView() const = 0;
    virtual std::shared_ptr<ui::View> bottomLayoutGuideView() const = 0;
};
