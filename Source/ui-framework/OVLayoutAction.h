#pragma once
// One step of a frame layout: it reads and writes the rects of a pass's state. The base does
// nothing.

#include <cstdint>
#include <memory>

class OVLayoutState;

enum OVLayoutAlignmentType : int32_t {
    OVLayoutAlignmentLeading = 1,  // left or top
    OVLayoutAlignmentCenter = 2,
    OVLayoutAlignmentTrailing = 3,  // right or bottom
    OVLayoutAlignmentBaseline = 4,
    OVLayoutAlignmentResize = 5,  // both edges
};

enum OVLayoutAxis : int32_t {
    OVLayoutAxisHorizontal = 0,
    OVLayoutAxisVertical = 1,
};

// Actions are plain objects rather than fnd::Object: a layout runs thousands of them per pass,
// and the object base (locks, observer and associated-value tables) would quadruple their size.
class OVLayoutAction : public std::enable_shared_from_this<OVLayoutAction> {
public:
    OVLayoutAction() = default;
    OVLayoutAction(const OVLayoutAction&) = delete;
    OVLayoutAction& operator=(const OVLayoutAction&) = delete;
    virtual ~OVLayoutAction() = default;
    virtual const char* className() const { return "OVLayoutAction"; }
    // May raise OVLayoutException; a layout pass catches it and skips the action.
    virtual void perform(OVLayoutState& state) { (void)state; }

protected:
    template <class T>
    std::shared_ptr<T> sharedAs()
    {
        return std::static_pointer_cast<T>(shared_from_this());
    }
};
