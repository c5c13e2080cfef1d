#pragma once
// Rounded-rectangle paths with a radius per corner. A path is kept as the list of steps a drawing
// context understands, so the caller can add it to any context (and fill, stroke or clip with it).

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"

#include <memory>
#include <vector>

namespace gfx {
class Context;
}

class OVPath {
public:
    struct Step {
        enum class Kind { Move, ArcTo, Close };
        Kind kind;
        gfx::Point p1, p2;  // Move: p1; ArcTo: the corner and the point it heads for
        double radius = 0;
    };
    void moveTo(gfx::Point p) { steps_.push_back({Step::Kind::Move, p, {}, 0}); }
    // A line towards `corner`, then an arc of `radius` tangent to both legs, heading for `toward`.
    void addArcToPoint(gfx::Point corner, gfx::Point toward, double radius)
    {
        steps_.push_back({Step::Kind::ArcTo, corner, toward, radius});
    }
    void close() { steps_.push_back({Step::Kind::Close, {}, {}, 0}); }
    const std::vector<Step>& steps() const { return steps_; }
    // Adds the steps to the context's current path.
    void addTo(gfx::Context& context) const;

private:
    std::vector<Step> steps_;
};

class OVPathUtil : public fnd::Object {
public:
    const char* className() const override { return "OVPathUtil"; }
    // A closed path around `rect`, starting at the middle of the right edge and going through the
    // bottom-right, bottom-left, top-left and top-right corners (each rounded with its own radius,
    // 0 for a sharp corner) back to the start. The caller owns it.
    static std::shared_ptr<OVPath> newPathForRoundedRect(const gfx::Rect& rect, float radiusTopLeft,
                                                         float radiusTopRight, float radiusBottomLeft,
                                                         float radiusBottomRight);
    static std::shared_ptr<OVPath> newPathForRoundedRect(const gfx::Rect& rect, float radius);
};
