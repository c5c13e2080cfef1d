#pragma once
// The parts of a window that must be repainted: a short list of whole-pixel rectangles in the
// window's coordinates. A rectangle that an existing one covers is dropped, one that covers
// others replaces them, two are merged when their union is no larger than their sum, and past
// the cap the whole window is damaged.

#include "Platform/Graphics/Geometry.h"

#include <cstddef>
#include <vector>

namespace ui {

class DamageRegion {
public:
    static constexpr size_t kMaxRects = 16;

    // Adds `r` (rounded out to whole points and clipped to `limit`).
    void add(const gfx::Rect& r, const gfx::Rect& limit);
    // Everything inside `limit`.
    void addAll(const gfx::Rect& limit);
    void clear();

    bool isEmpty() const { return rects_.empty(); }
    const std::vector<gfx::Rect>& rects() const { return rects_; }
    // Sum of the rectangles' areas (a part where two overlap counts twice).
    double area() const;
    gfx::Rect bounds() const;

private:
    void insert(gfx::Rect r);
    std::vector<gfx::Rect> rects_;
    gfx::Rect limit_;
};

}  // namespace ui
