#pragma once
// A row of equal segments with titles; a user's touch on a segment selects it and sends value
// changed. Selecting from code sends nothing. Its height is settable (29 by default).
// Main-thread only. Drawn flat in the tint colour: a rounded outline with dividers, the titles
// in the tint, the selected segment filled with its title in white, the segment under a finger
// lightly filled; faded when disabled.

#include "Platform/UI/Control.h"

#include <string>
#include <vector>

namespace ui {

class SegmentedControl : public Control {
public:
    static constexpr int64_t kNoSegment = -1;

    explicit SegmentedControl(std::vector<std::string> titles = {});
    const char* className() const override { return "SegmentedControl"; }

    int64_t numberOfSegments() const { return static_cast<int64_t>(titles_.size()); }
    // index is clamped to 0...count.
    void insertSegmentWithTitle(const std::string& title, int64_t index, bool animated = false);
    void removeSegmentAtIndex(int64_t index, bool animated = false);
    void removeAllSegments();
    std::string titleForSegmentAtIndex(int64_t index) const;
    void setTitle(const std::string& title, int64_t index);
    int64_t selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int64_t index);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool v) { momentary_ = v; }
    // In bounds coordinates.
    gfx::Rect rectForSegment(int64_t index) const;

    bool beginTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    gfx::Size intrinsicContentSize() const override;
    gfx::Size sizeThatFits(gfx::Size) const override { return intrinsicContentSize(); }
    bool drawsContent() const override { return true; }
    void drawRect(const gfx::Rect& rect) override;
    void stateDidChange() override { setNeedsDisplay(); }
    void tintColorDidChange() override { setNeedsDisplay(); }
    bool continueTracking(const Touch& touch, const Event* event) override;
    void cancelTracking(const Event* event) override;

private:
    std::vector<std::string> titles_;
    int64_t selected_ = kNoSegment;
    bool momentary_ = false;
    int64_t pressed_ = kNoSegment;  // the segment under the finger while tracking
    int64_t segmentAt(gfx::Point p) const;
};

}  // namespace ui
