/*
 * Records a rounded rectangle as a list of steps and replays them in order into a drawing context.
 * Replaying leaves the list unchanged, so one path can be added to several contexts.
 */
#include "Source/ui-framework/OVPathUtil.h"

#include "Platform/Graphics/Context.h"

void OVPath::addTo(gfx::Context& context) const
{
    for (const Step& s : steps_) {
        switch (s.kind) {
        case Step::Kind::Move: context.moveTo(s.p1); break;
        case Step::Kind::ArcTo: context.addArcToPoint(s.p1, s.p2, s.radius); break;
        case Step::Kind::Close: context.closePath(); break;
        }
    }
}

std::shared_ptr<OVPath> OVPathUtil::newPathForRoundedRect(const gfx::Rect& rect, float radiusTopLeft,
                                                          float radiusTopRight, float radiusBottomLeft,
                                                          float radiusBottomRight)
{
    // A negative width or height is normalised first, so the min and max edges are the real ones.
    const gfx::Rect r = rect.standardized();
    auto path = std::make_shared<OVPath>();
    path->moveTo({r.maxX(), r.midY()});
    // The radii are used in drawing order, not parameter order. For a 100 by 40 rectangle at the
    // origin with radius 4, this draws down to (100, 36) and curves to (96, 40).
    path->addArcToPoint({r.maxX(), r.maxY()}, {r.midX(), r.maxY()}, radiusBottomRight);
    path->addArcToPoint({r.minX(), r.maxY()}, {r.minX(), r.midY()}, radiusBottomLeft);
    path->addArcToPoint({r.minX(), r.minY()}, {r.midX(), r.minY()}, radiusTopLeft);
    path->addArcToPoint({r.maxX(), r.minY()}, {r.maxX(), r.midY()}, radiusTopRight);
    path->close();
    return path;
}

std::shared_ptr<OVPath> OVPathUtil::newPathForRoundedRect(const gfx::Rect& rect, float radius)
{
    return newPathForRoundedRect(rect, radius, radius, radius, radius);
}
