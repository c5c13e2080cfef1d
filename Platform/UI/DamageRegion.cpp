/*
 * Collects the areas to repaint as a short list of rectangles. Each addition is clipped, rounded
 * to whole points and then merged into the list, which gives way to one rectangle for the whole
 * limit when it grows too long.
 */
#include "Platform/UI/DamageRegion.h"

#include <algorithm>

namespace ui {

namespace {

double areaOf(const gfx::Rect& r) { return r.isNull() ? 0 : r.width() * r.height(); }

bool covers(const gfx::Rect& outer, const gfx::Rect& inner)
{
    return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

}  // namespace

void DamageRegion::add(const gfx::Rect& r, const gfx::Rect& limit)
{
    if (r.isNull() || limit.isNull()) return;
    gfx::Rect clipped = r.standardized().intersection(limit.standardized());
    // Tested before rounding, so that a rectangle without area inside the limit is not widened
    // into a damaged point.
    if (clipped.isEmpty()) return;
    limit_ = limit.standardized();
    // Rounding outwards can pass a fractional limit, hence the second clip.
    insert(clipped.integral().intersection(limit_));
}

void DamageRegion::addAll(const gfx::Rect& limit)
{
    rects_.clear();
    limit_ = limit.standardized();
    if (!limit_.isEmpty()) rects_.push_back(limit_.integral());
}

void DamageRegion::clear() { rects_.clear(); }

void DamageRegion::insert(gfx::Rect r)
{
    if (r.isEmpty()) return;
    for (;;) {
        bool merged = false;
        for (size_t i = 0; i < rects_.size(); ++i) {
            const gfx::Rect& e = rects_[i];
            if (covers(e, r)) return;
            gfx::Rect u = e.unionWith(r);
            // Side by side, two 10 x 10 squares have a union of 200, equal to their sum, and
            // merge; touching only at a corner, the union is 400 against 200 and both stay.
            if (covers(r, e) || areaOf(u) <= areaOf(e) + areaOf(r)) {
                // The new rectangle takes the old one in; look again, it may now cover others.
                r = u;
                // Erasing invalidates e and the index, so the scan restarts. Each merge shortens
                // the list, so the loop ends.
                rects_.erase(rects_.begin() + long(i));
                merged = true;
                break;
            }
        }
        if (!merged) break;
    }
    rects_.push_back(r);
    // The 17th rectangle replaces the list with the latest limit.
    if (rects_.size() > kMaxRects) addAll(limit_);
}

double DamageRegion::area() const
{
    double a = 0;
    for (const auto& r : rects_) a += areaOf(r);
    return a;
}

gfx::Rect DamageRegion::bounds() const
{
    // The null rectangle is the neutral start for the union, and is the result when nothing is
    // damaged.
    gfx::Rect b = gfx::Rect::null();
    for (const auto& r : rects_) b = b.unionWith(r);
    return b;
}

}  // namespace ui
