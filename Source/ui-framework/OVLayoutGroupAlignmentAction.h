#pragma once
// Moves a group of views as one piece along one axis so that the group's extent lines up with
// that of reference views (or of the container): leading edges, centres or trailing edges.

#include "Source/ui-framework/OVLayoutAction.h"

#include "Platform/UI/View.h"

#include <limits>
#include <memory>
#include <optional>
#include <vector>

class OVLayoutGroupAlignmentAction : public OVLayoutAction {
public:
    using Views = std::vector<std::shared_ptr<ui::View>>;
    const char* className() const override { return "OVLayoutGroupAlignmentAction"; }

    static std::shared_ptr<OVLayoutGroupAlignmentAction> alignViews(Views views, Views relativeToViews,
                                                                    int32_t type, int32_t axis);
    // Relative to the container (0 to its width or height; margins do not count).
    static std::shared_ptr<OVLayoutGroupAlignmentAction> alignViews(Views views, int32_t type, int32_t axis);

    float minOffset() const { return minOffset_; }
    void setMinOffset(float v) { minOffset_ = v; }
    float additionalOffset() const { return additionalOffset_; }
    void setAdditionalOffset(float v) { additionalOffset_ = v; }
    float maxOffset() const { return maxOffset_; }
    void setMaxOffset(float v) { maxOffset_ = v; }

    // Raises OVLayoutException: a set-up error for resize, baseline and unknown alignments, a
    // run-time error when the extents cannot be measured (the offset is not a finite number).
    void perform(OVLayoutState& state) override;

private:
    Views viewGroup_;
    std::optional<Views> toViewGroup_;
    int32_t type_ = 0;
    int32_t axis_ = 0;
    float minOffset_ = -std::numeric_limits<float>::infinity();
    float additionalOffset_ = 0;
    float maxOffset_ = std::numeric_limits<float>::infinity();
};
