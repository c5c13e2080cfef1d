// The draw methods of OVStyleKit: what each picture paints, in the picture's own points.

#include "Source/widgets/OVStyleKit.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/TextLayout.h"
#include "Platform/UI/Screen.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

namespace {

using gfx::Color;
using gfx::Point;
using gfx::Rect;

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kHighlightBlue{0, 0.763, 1, 1};
constexpr Color kBlack{0, 0, 0, 1};
constexpr Color kTrackWhite{1, 1, 1, 0.628};
constexpr Color kLimitPeach{1, 0.869, 0.804, 0.759};
constexpr Color kPlayShade{0, 0, 0, 0.321};
constexpr Color kContainerWhite{1, 1, 1, 0.902};
constexpr Color kNewTagBlue{0.436, 0.799, 0.98, 1};
constexpr Color kPartialWhite{1, 1, 1, 0.637};
constexpr Color kPartialGrey{0.667, 0.667, 0.667, 0.637};
constexpr Color kGrey{0.5, 0.5, 0.5, 1};
constexpr Color kFaintWhite{1, 1, 1, 0.097};
constexpr Color kCrumbGrey{0.843, 0.843, 0.843, 1};
constexpr Color kFrameWhite{1, 1, 1, 0.924};
constexpr Color kPlaceholderShade{0, 0, 0, 0.148};
constexpr Color kBackgroundDark{0.082, 0.102, 0.129, 1};
constexpr Color kBackgroundLight{0.25, 0.299, 0.336, 1};
constexpr Color kBackgroundMiddle{0.223, 0.265, 0.297, 1};
// Shown by the front-pane buttons in state 2: the same white at 0.6 alpha, so a pressed button
// dims instead of changing hue.
constexpr Color kPressedWhite = kWhite.withAlpha(0.6);
// Painting with zero alpha leaves the pixels beneath as they are, so a shape can go through the
// same fill step whether or not it should look filled.
constexpr Color kClear = kWhite.withAlpha(0);

// Gives the main colour of the player controls. The shapes are the same in both states, so
// highlighting a control recolours it without moving anything.
Color drawingColor(bool highlighted) { return highlighted ? kHighlightBlue : kWhite; }

// Saves the current context's state for the length of a draw method and restores it after.
class Saved {
public:
    explicit Saved(gfx::Context& c) : c_(c) { c_.save(); }
    ~Saved() { c_.restore(); }
    // Copying is barred because two objects holding one context would restore it twice for a
    // single save.
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;

private:
    gfx::Context& c_;
};

// Expands to plain statements rather than a block, because `c` and `saved` must stay visible to
// the rest of the method and `saved` must live until its end. The bare return limits it to void
// methods, and the fixed variable names limit it to one use per scope. With no current context the
// method ends before painting or saving anything.
#define OV_CONTEXT_OR_RETURN                    \
    gfx::Context* current = gfx::Context::current(); \
    if (!current) return;                       \
    gfx::Context& c = *current;                 \
    Saved saved(c)

// Leaves the fill colour set in the context. The drawing methods rely on their own Saved object to
// undo that, so a helper called outside such a scope would leak its colour.
void fill(gfx::Context& c, const Color& color, const Rect& r)
{
    c.setFillColor(color);
    c.fillRect(r);
}

// Builds the current path without painting it. beginPath drops whatever path was there before, so
// a caller can't add to an earlier outline through this helper. The first point moves the pen and
// the later ones draw lines to it.
void path(gfx::Context& c, std::initializer_list<Point> points, bool closed)
{
    c.beginPath();
    bool first = true;
    for (Point p : points) {
        if (first)
            c.moveTo(p);
        else
            c.lineTo(p);
        first = false;
    }
    if (closed) c.closePath();
}

void stroke(gfx::Context& c, const Color& color, double width, std::initializer_list<Point> points, bool closed = false,
            gfx::LineCap cap = gfx::LineCap::Butt, gfx::LineJoin join = gfx::LineJoin::Miter)
{
    path(c, points, closed);
    c.setStrokeColor(color);
    c.setLineWidth(width);
    c.setLineCap(cap);
    c.setLineJoin(join);
    c.strokePath();
    // Cap and join go back to the defaults so that a later outline in the same method, such as one
    // from strokeEllipse, doesn't inherit a square cap or bevel join. Colour and width are not
    // reset, because the stroking code here sets both each time.
    c.setLineCap(gfx::LineCap::Butt);
    c.setLineJoin(gfx::LineJoin::Miter);
}

void fillPolygon(gfx::Context& c, const Color& color, std::initializer_list<Point> points)
{
    path(c, points, true);
    c.setFillColor(color);
    c.fillPath();
}

void fillEllipse(gfx::Context& c, const Color& color, const Rect& r)
{
    c.beginPath();
    c.addEllipse(r);
    c.setFillColor(color);
    c.fillPath();
}

// The line is centred on the ellipse's edge, so half its width falls outside the rectangle. A
// 19-pt circle at 1.5 with a 0.7-pt line spans 1.15 to 20.85; leave that margin when moving a
// circle near the picture's edge.
void strokeEllipse(gfx::Context& c, const Color& color, double width, const Rect& r)
{
    c.beginPath();
    c.addEllipse(r);
    c.setStrokeColor(color);
    c.setLineWidth(width);
    c.strokePath();
}

// Text centred both ways in the rectangle, clipped to it.
void centredText(gfx::Context& c, const std::string& text, const gfx::Font& font, const Color& color, const Rect& r)
{
    gfx::TextLayout layout(text, font, color);
    layout.setWidth(r.size.width);
    layout.setAlignment(gfx::TextAlign::Center);
    // The height is read after the width is set, so it belongs to the final layout. In a 23-pt
    // rectangle, text 18 pt high starts 2.5 pt below the top; text taller than the rectangle gets
    // a negative offset and loses equal amounts at top and bottom.
    double h = layout.size().height;
    // This inner save keeps the clip from applying to whatever the caller draws after the text.
    c.save();
    c.clipToRect(r);
    layout.draw(c, {r.origin.x, r.origin.y + (r.size.height - h) / 2});
    c.restore();
}

// "?" centred horizontally and top-aligned in the rectangle, without clipping.
void questionMark(gfx::Context& c, const Rect& r)
{
    gfx::TextLayout layout("?", gfx::Font::withName("Helvetica", 21), kWhite);
    layout.setWidth(r.size.width);
    layout.setAlignment(gfx::TextAlign::Center);
    layout.draw(c, r.origin);
}

gfx::Font digitsFont() { return gfx::Font::withName("Futura-Medium", 15); }
gfx::Font badgeFont() { return gfx::Font::withName("Helvetica-Bold", 8); }

// Height and line weight are fixed, and the callers choose just the two x positions. The
// fast-forward pictures keep tipX 18.5 pt to the right of leftX, so their arrows have the same
// slope and differ only by a shift.
void chevron(gfx::Context& c, const Color& w, double tipX, double leftX)
{
    stroke(c, w, 1, {{leftX, 6.5}, {tipX, 22}, {leftX, 37.5}});
}

void knob(gfx::Context& c, const Color& w, const Rect& r)
{
    // The fill goes first, since it would otherwise cover the inner half of the black outline.
    fillEllipse(c, w, r);
    strokeEllipse(c, kBlack, 0.7, r);
}

// A folder outline with a tab, its bottom-left corner at (x, bottom), and its back edge.
void folder(gfx::Context& c, const Color& color, double left, double top, double right, double bottom, double backY,
            double backLeft, double backRight)
{
    // The tab takes 30% of the width. For a folder from x 5.5 to 42.5 it ends at 5.5 + 37 * 0.3 =
    // 16.6, then slopes down over 2.5 pt to the shoulder at 19.1, 3 pt below the tab's top.
    double tabRight = left + (right - left) * 0.3;
    double shoulder = top + 3;
    c.beginPath();
    c.moveTo({left, bottom});
    c.lineTo({left, top + 1});
    // Control points 0.45 pt from the corner make the curve a close match for a quarter circle of
    // radius 1. The shoulder's right corner is rounded the same way, while the two bottom corners
    // stay square.
    c.curveTo({left, top + 0.45}, {left + 0.45, top}, {left + 1, top});
    c.lineTo({tabRight, top});
    c.lineTo({tabRight + 2.5, shoulder});
    c.lineTo({right - 1, shoulder});
    c.curveTo({right - 0.45, shoulder}, {right, shoulder + 0.45}, {right, shoulder + 1});
    c.lineTo({right, bottom});
    c.closePath();
    c.setStrokeColor(color);
    c.setLineWidth(1);
    c.strokePath();
    // The back edge is a separate line placed by the caller, so backY has to be moved together
    // with top and bottom when a folder is shifted.
    stroke(c, color, 1, {{backLeft, backY}, {backRight, backY}});
}

// The comparison is exact, which suits states passed as whole numbers. A value such as 1.5 matches
// no state, and the button is then drawn in its plain look.
bool isState(double s, double v) { return s == v; }

}  // namespace

// --- player controls -------------------------------------------------------------------------------------------

void OVStyleKit::drawPauseButtonWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    // The bars cover x 16 to 19 and 25 to 28, which leaves a 6-pt gap and centres the pair on (22,
    // 22).
    fill(c, w, {16, 12, 3, 20});
    fill(c, w, {25, 12, 3, 20});
}

void OVStyleKit::drawPlayButtonWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    fillPolygon(c, drawingColor(highlighted), {{14, 10}, {14, 34}, {31, 22.63}});
}

void OVStyleKit::drawFastForward1WithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    stroke(c, drawingColor(highlighted), 1, {{13.5, 6.5}, {32, 22}, {13.5, 37.5}});
}

void OVStyleKit::drawFastForward2WithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    // The two arrows are 8 pt apart but 18.5 pt wide, so they overlap. Being open lines, they read
    // as nested chevrons rather than as solid shapes.
    chevron(c, w, 35, 16.5);
    chevron(c, w, 27, 8.5);
}

void OVStyleKit::drawFastForward3WithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    chevron(c, w, 39, 20.5);
    chevron(c, w, 31, 12.5);
    chevron(c, w, 23, 4.5);
}

void OVStyleKit::drawSkipBackwardsWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    centredText(c, "30", digitsFont(), w, {4, 11, 36, 23});
    // The minus sign is a bar rather than text, so its place and thickness don't depend on the
    // font. It lies within the left part of the text's rectangle, where the centred digits are
    // expected to leave room.
    fill(c, w, {6, 23, 5, 1});
}

void OVStyleKit::drawSkipForwardsWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    // The digits' rectangle starts 5 pt further right than in the backwards picture, making room
    // for a plus sign that is wider than the minus.
    centredText(c, "30", digitsFont(), w, {9, 11, 36, 23});
    fill(c, w, {9, 23, 7, 1});
    // Together with the bar above this makes the plus: both bars are 7 pt long and centred on
    // (12.5, 23.5). Move them together or the sign goes lopsided.
    fill(c, w, {12, 20, 1, 7});
}

void OVStyleKit::drawStepBackwardsWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    centredText(c, "1", digitsFont(), w, {4, 11, 36, 23});
    // The sign sits 6 pt further right than beside \"30\" (x 12 instead of 6), because a single
    // centred digit begins closer to the middle. The forward picture shifts its plus by the same 6
    // pt.
    fill(c, w, {12, 23, 5, 1});
}

void OVStyleKit::drawStepForwardsWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    centredText(c, "1", digitsFont(), w, {9, 11, 36, 23});
    fill(c, w, {15, 23, 7, 1});
    fill(c, w, {18, 20, 1, 7});
}

void OVStyleKit::drawEnterFullScreenWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    // The straight lines lie on half points so that a 1-pt stroke covers whole points: one centred
    // on 9.5 fills 9 to 10. On whole coordinates it would straddle two pixel columns on a 1x
    // screen and look blurred.
    stroke(c, w, 1, {{9.5, 19}, {9.5, 9.5}, {19, 9.5}});
    stroke(c, w, 1, {{9.5, 9.5}, {19.5, 19.5}});
    stroke(c, w, 1, {{34.5, 25}, {34.5, 34.5}, {25, 34.5}});
    stroke(c, w, 1, {{24.5, 24.5}, {34.5, 34.5}});
}

void OVStyleKit::drawExitFullScreenWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    // Here the corners of the arrows face the middle, at (25.5, 25.5) and (18.5, 18.5), with the
    // arms running outwards. In the enter picture the corners are at the outer ends instead.
    stroke(c, w, 1, {{25.5, 35}, {25.5, 25.5}, {35, 25.5}});
    stroke(c, w, 1, {{25.5, 25.5}, {35.5, 35.5}});
    stroke(c, w, 1, {{18.5, 9}, {18.5, 18.5}, {9, 18.5}});
    stroke(c, w, 1, {{8.5, 8.5}, {18.5, 18.5}});
}

void OVStyleKit::drawDoneWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    stroke(c, w, 2, {{9, 9}, {34, 34}});
    stroke(c, w, 2, {{9, 34}, {34, 9}});
}

void OVStyleKit::drawDoneSmallerWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    stroke(c, w, 1.6, {{14, 12}, {35, 33}});
    stroke(c, w, 1.6, {{14, 33}, {35, 12}});
}

void OVStyleKit::drawScrubberTrack()
{
    OV_CONTEXT_OR_RETURN;
    // The tracks, the bars and the white part of the volume limit share this rectangle, so the
    // pieces line up when they are laid over one another. A change of height or offset has to be
    // made in each of them.
    fill(c, kTrackWhite, {0, 4, 15, 2});
}

void OVStyleKit::drawVolumeTrack()
{
    OV_CONTEXT_OR_RETURN;
    fill(c, kTrackWhite, {0, 4, 15, 2});
}

void OVStyleKit::drawScrubberBar()
{
    OV_CONTEXT_OR_RETURN;
    fill(c, kWhite, {0, 4, 15, 2});
}

void OVStyleKit::drawVolumeBar()
{
    OV_CONTEXT_OR_RETURN;
    fill(c, kWhite, {0, 4, 15, 2});
}

void OVStyleKit::drawVolumeLimit()
{
    OV_CONTEXT_OR_RETURN;
    fill(c, kWhite, {0, 4, 15, 2});
    // The peach line starts at 7 while the white strip ends at 6, which leaves a 1-pt gap between
    // them.
    fill(c, kLimitPeach, {0, 7, 15, 1});
}

void OVStyleKit::drawScrubberKnobWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    // The three knobs have the same 19-pt disc and differ in their inset: 1.5 here, 2.5 for volume
    // and 0.5 for the cast volume. The outline adds 0.35 pt outside, so even the smallest inset
    // keeps it within the picture, starting at 0.15.
    knob(c, drawingColor(highlighted), {1.5, 1.5, 19, 19});
}

void OVStyleKit::drawVolumeKnobWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    knob(c, drawingColor(highlighted), {2.5, 2.5, 19, 19});
}

void OVStyleKit::drawGoogleCastVolumeKnobWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    knob(c, drawingColor(highlighted), {0.5, 0.5, 19, 19});
}

void OVStyleKit::drawRouteSelectionWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    // The screen's bottom edge is left open between x 13.65 and 31.28. The triangle drawn next
    // crosses that height at about x 19.2 and 25.5, so some 5.5 pt stay free on either side.
    stroke(c, w, 1, {{13.65, 26.5}, {9.5, 26.5}, {9.5, 10.5}, {34.5, 10.5}, {34.5, 26.5}, {31.28, 26.5}});
    stroke(c, w, 1, {{10.5, 34.5}, {22.46, 23.5}, {33.5, 34.5}}, true);
}

void OVStyleKit::drawInitialPlayButtonWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    // The translucent black shade goes under the outline, which keeps a light outline readable
    // over a bright picture. Drawn in the other order, the shade would darken the outline's inner
    // half.
    fillPolygon(c, kPlayShade, {{18, 11}, {18, 58}, {57.5, 35.74}});
    stroke(c, drawingColor(highlighted), 2, {{18, 11}, {18, 58}, {57.5, 35.74}}, true, gfx::LineCap::Square);
}

void OVStyleKit::drawMiniPlayerContainer()
{
    OV_CONTEXT_OR_RETURN;
    // The quarter-point inset suits the 0.5-pt border: centred on 11.25 it covers 11 to 11.5, a
    // whole pixel at scale 2.
    Rect r{11.25, 11.25, 78, 78};
    fill(c, kContainerWhite, r);
    c.setStrokeColor(kBlack);
    c.setLineWidth(0.5);
    c.strokeRect(r);
}

void OVStyleKit::drawSettingsWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    // Each row is a ring with a bar on either side, and the bars stop short of the ring so that it
    // stays hollow. In the first row the ring spans about 11.6 to 17.4, between bars ending at 11
    // and starting at 18. The rows are 11 pt apart.
    strokeEllipse(c, w, 1, {11.58, 8.67, 5.83, 5.83});
    fill(c, w, {7, 11, 4, 1});
    fill(c, w, {18, 11, 19, 1});
    strokeEllipse(c, w, 1, {17.75, 19.75, 5.83, 5.83});
    fill(c, w, {7, 22, 10.76, 1});
    fill(c, w, {24, 22, 13, 1});
    strokeEllipse(c, w, 1, {24.67, 30.58, 5.83, 5.83});
    fill(c, w, {7, 33, 17.76, 1});
    fill(c, w, {31, 33, 6, 1});
}

void OVStyleKit::drawDownloadWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    fill(c, w, {7, 35, 30, 1});
    // The sides run from 27 to 36 and so overlap the ends of the bottom bar at 35 to 36, which
    // closes the tray's corners.
    fill(c, w, {7, 27, 1, 9});
    fill(c, w, {36, 27, 1, 9});
    fill(c, w, {22, 9, 1, 21});
    stroke(c, w, 1, {{14.5, 22.5}, {22.5, 30.5}, {30.5, 22.5}});
}

namespace {
void pictureInPictureScreens(gfx::Context& c, const Color& w)
{
    // The large screen's outline is broken at its lower right, ending at x 13.97 on the bottom
    // edge and at y 21.1 on the right edge. The small screen, which reaches from 18 and 24 with
    // its stroke, thus stands clear of it.
    stroke(c, w, 1, {{13.97, 27.5}, {5.5, 27.5}, {5.5, 11.5}, {31.5, 11.5}, {31.5, 21.1}});
    Rect small{18.5, 24.5, 16, 10};
    fill(c, w, small);
    c.setStrokeColor(w);
    c.setLineWidth(1);
    c.strokeRect(small);
}
}  // namespace

void OVStyleKit::drawPicutreInPictureEnterWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    pictureInPictureScreens(c, w);
    stroke(c, w, 1, {{8.5, 14.5}, {14.5, 20.5}});
    // The arrowhead's corner is at (14.5, 20.5), the end nearest the small screen, so the arrow
    // points towards it. In the leave picture the corner is at the upper-left end and the arrow
    // points away.
    stroke(c, w, 1, {{10.5, 20.5}, {14.5, 20.5}, {14.5, 16.5}});
}

void OVStyleKit::drawPicutreInPictureLeaveWithHighlighted(bool highlighted)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    pictureInPictureScreens(c, w);
    stroke(c, w, 1, {{9.5, 15.5}, {15.5, 21.5}});
    stroke(c, w, 1, {{13.5, 15.5}, {9.5, 15.5}, {9.5, 19.5}});
}

// --- the cast button ---------------------------------------------------------------------------------------------

void OVStyleKit::drawGoogleCastWithHighlighted(bool highlighted, double s)
{
    OV_CONTEXT_OR_RETURN;
    Color w = drawingColor(highlighted);
    // These are the opacities of the outer wave, the inner wave and the dot. States 1, 2 and 3
    // keep one of them at full strength, in the order dot, inner wave, outer wave, so stepping
    // through them makes the signal travel outwards. For s = 2 the values are 0.5, 1 and 0.5.
    // Other values, 4 included, leave the three at full strength.
    double a1 = (s == 1 || s == 2) ? 0.5 : 1;
    double a2 = (s == 1 || s == 3) ? 0.5 : 1;
    double a3 = (s == 2 || s == 3) ? 0.5 : 1;

    // The screen, cut by a rounded notch at the lower left where the waves come from.
    c.save();
    c.beginTransparencyLayer();
    c.beginPath();
    c.moveTo({39.5, 7.5});
    c.lineTo({39.5, 35.5});
    c.lineTo({19.96, 35.5});
    // The notch follows a circle of radius 11.5 around (9, 32), close to the waves' own centre, so
    // the gap between screen and waves stays nearly even.
    c.curveTo({20.31, 34.4}, {20.5, 33.22}, {20.5, 32});
    c.curveTo({20.5, 26}, {15.91, 21.07}, {10.04, 20.55});
    c.curveTo({9.7, 20.52}, {9.35, 20.5}, {9, 20.5});
    c.curveTo({8.14, 20.5}, {7.3, 20.59}, {6.5, 20.77});
    c.lineTo({6.5, 7.5});
    c.closePath();
    // The path is used as a clip and isn't painted. Its outer edges lie beyond the frame drawn
    // below, so the notch is the part that cuts the frame, taking away its lower-left corner.
    c.clip();
    c.setStrokeColor(w);
    c.setLineWidth(1);
    c.strokeRect({10.5, 13.5, 25, 17});
    // State 4 fills the screen from 12 to 34 and 15 to 29, a 1-pt gap inside the frame's line. It
    // must stay within this save, or the notch wouldn't cut the filled area.
    if (s == 4) fill(c, w, {12, 15, 22, 14});
    c.endTransparencyLayer();
    c.restore();

    // The waves: upper-right quarters of two circles and a dot.
    c.save();
    c.beginTransparencyLayer();
    // The clip covers x 8 to 27 and y 13 to 33, while the circles are centred near (8.5, 32.5).
    // That is how full circles end up as quarter arcs; it trims the dot as well.
    c.clipToRect({8, 13, 19, 20});
    c.save();
    c.beginTransparencyLayer(a1);
    strokeEllipse(c, w, 2, {-1, 23, 19, 19});
    c.endTransparencyLayer();
    c.restore();
    c.save();
    c.beginTransparencyLayer(a2);
    strokeEllipse(c, w, 2, {2.2, 26.8, 12, 12});
    c.endTransparencyLayer();
    c.restore();
    c.save();
    // The dot's fill and stroke overlap, so the opacity is applied to the finished group. With 0.5
    // applied to each separately, the overlap would reach 1 - 0.5 * 0.5 = 0.75 and show as a
    // darker ring.
    c.beginTransparencyLayer(a3);
    fillEllipse(c, w, {7, 31, 3, 3});
    strokeEllipse(c, w, 2, {7, 31, 3, 3});
    c.endTransparencyLayer();
    c.restore();
    c.endTransparencyLayer();
    c.restore();
}

// --- the gradient background -------------------------------------------------------------------------------------

void OVStyleKit::drawGradientBackground()
{
    OV_CONTEXT_OR_RETURN;
    // The second and fourth colours are halfway blends whose stops shape the fall-off. The one
    // between middle and dark sits at 0.57 rather than at the even 0.64, so the background darkens
    // sooner there and more slowly towards the rim.
    gfx::Gradient g{{kBackgroundLight, blendedColorWithFraction(kBackgroundLight, 0.5, kBackgroundMiddle),
                     kBackgroundMiddle, blendedColorWithFraction(kBackgroundMiddle, 0.5, kBackgroundDark),
                     kBackgroundDark},
                    {0, 0.15, 0.28, 0.57, 1}};
    // The clip is needed because drawing past the gradient's end has no outer limit of its own.
    c.clipToRect({0, 0, 150, 150});
    // The radius of 73.47 stops just short of the edges, 75 pt from the centre, and well short of
    // the corners at about 106. The after-end flag paints that remainder in the last, dark colour;
    // without it the corners would stay empty.
    c.drawRadialGradient(g, {75, 75}, 0.01, {75, 75}, 73.47,
                         gfx::GradientDrawsBeforeStart | gfx::GradientDrawsAfterEnd);
}

// --- menu and server icons ----------------------------------------------------------------------------------------

void OVStyleKit::drawIconPC()
{
    OV_CONTEXT_OR_RETURN;
    // Four panes of a window emblem in perspective: the left ones shorter, tops and bottoms bowed.
    auto pane = [&](Point tl, Point tr, Point br, Point bl) {
        c.beginPath();
        c.moveTo(tl);
        // The control points sit a third and two thirds of the way across, slightly off the
        // straight line. For the first pane they are at about (17.63, 18.4) and (21.25, 17.71).
        // The corners must come in the order top left, top right, bottom right, bottom left, or
        // the outline crosses itself.
        c.curveTo({tl.x + (tr.x - tl.x) / 3, tl.y - 0.4}, {tl.x + 2 * (tr.x - tl.x) / 3, tr.y + 0.2}, tr);
        c.lineTo(br);
        c.curveTo({br.x - (br.x - bl.x) / 3, br.y - 0.2}, {br.x - 2 * (br.x - bl.x) / 3, bl.y + 0.2}, bl);
        c.closePath();
        c.setFillColor(kWhite);
        c.fillPath();
    };
    pane({14, 18.8}, {24.88, 17.51}, {24.88, 28.74}, {14, 28.74});
    pane({26, 17.2}, {43, 13.44}, {43, 28.16}, {26, 28.16});
    pane({14, 29.91}, {25, 29.91}, {25, 40.76}, {14, 39.3});
    pane({26.05, 29.91}, {43, 29.91}, {43, 44.8}, {26.05, 41.2});
}

void OVStyleKit::drawIconMac()
{
    OV_CONTEXT_OR_RETURN;
    // Set once for both shapes below, since neither changes the fill colour.
    c.setFillColor(kWhite);
    // The leaf, from its stem at the lower left to its tip at the upper right.
    c.beginPath();
    c.moveTo({29.2, 18.84});
    c.curveTo({28.8, 14.5}, {31.8, 10.6}, {36.05, 10.07});
    c.curveTo({36.4, 14.3}, {33.3, 18.3}, {29.2, 18.84});
    c.closePath();
    c.fillPath();
    // The body with a bite on the right.
    c.beginPath();
    c.moveTo({29.86, 20.4});
    c.curveTo({31.6, 20.4}, {34, 18.3}, {37.3, 18.3});
    c.curveTo({39.6, 18.3}, {42, 19.4}, {43.6, 21.6});
    // This curve is the bite. Its control points, near x 39.5, lie left of both ends, at 43.6 and
    // 45.23, so the edge bends inwards; moved to the right of them, it would bulge.
    c.curveTo({39.4, 24.1}, {39.6, 31.8}, {45.23, 34.3});
    c.curveTo({44.1, 38.6}, {40.6, 45.9}, {37, 45.9});
    c.curveTo({34.4, 45.9}, {33, 44.4}, {29.86, 44.4});
    c.curveTo({26.7, 44.4}, {25.6, 45.9}, {23, 45.9});
    c.curveTo({19.2, 45.9}, {14.49, 37.6}, {14.49, 30.6});
    c.curveTo({14.49, 23.3}, {19, 18.5}, {23.4, 18.5});
    c.curveTo({26, 18.5}, {27.9, 20.4}, {29.86, 20.4});
    c.closePath();
    c.fillPath();
}

void OVStyleKit::drawIconLinux()
{
    OV_CONTEXT_OR_RETURN;
    // The head: round on top, widening to the shoulders.
    c.beginPath();
    c.moveTo({30.02, 15.67});
    c.curveTo({37.5, 15.67}, {42.6, 21.5}, {42.6, 29});
    c.curveTo({42.6, 35}, {43.81, 40.5}, {43.81, 46});
    c.lineTo({16.24, 46});
    c.curveTo({16.24, 40.5}, {17.45, 35}, {17.45, 29});
    c.curveTo({17.45, 21.5}, {22.5, 15.67}, {30.02, 15.67});
    c.closePath();
    c.setStrokeColor(kWhite);
    c.setLineWidth(1);
    c.strokePath();
    for (Rect eye : {Rect{20.68, 26.58, 4.64, 5.72}, Rect{28.28, 25.83, 5.75, 6.49}}) {
        fillEllipse(c, kWhite, eye);
        // A thin line in the fill's own colour enlarges the eye by 0.15 pt all round.
        strokeEllipse(c, kWhite, 0.3, eye);
    }
    strokeEllipse(c, kWhite, 1, {21.19, 32.08, 13.05, 8.12});
    fillEllipse(c, kWhite, {21.14, 35.61, 12.53, 3.62});
    c.beginPath();
    // The rounded bar spans y 36.96 to 46.75 and so covers the middle of the head's bottom line at
    // 46.
    c.addRoundedRect({19.52, 36.96, 19.1, 9.79}, 4);
    c.setFillColor(kWhite);
    c.fillPath();
    c.beginPath();
    // The angles are in radians. From the centre (29.5, 27.5) with radius 21 the arc's ends come
    // out near (41.2, 44.9) and (16, 43.6), close to the lower ends of the head's outline.
    c.addArc({29.5, 27.5}, 21, 0.9774, -4.0143, true);
    c.setStrokeColor(kWhite);
    c.setLineWidth(1);
    c.strokePath();
}

void OVStyleKit::drawIconUknownSystem()
{
    OV_CONTEXT_OR_RETURN;
    strokeEllipse(c, kWhite, 1, {11.5, 10.5, 38, 38});
    questionMark(c, {5, 17, 50, 29});
}

void OVStyleKit::drawIconNoConnections()
{
    OV_CONTEXT_OR_RETURN;
    strokeEllipse(c, kWhite, 1, {11.5, 10.5, 38, 38});
    // The ring matches the unknown-system picture, but this text box is half a point further right
    // and one point lower. Its middle, x 30.5, is that of the ring.
    questionMark(c, {5.5, 18, 50, 29});
}

void OVStyleKit::drawIconSharedFolder()
{
    OV_CONTEXT_OR_RETURN;
    folder(c, kWhite, 5.5, 10.51, 42.5, 37.5, 15.5, 7.69, 38.06);
}

void OVStyleKit::drawIconDownloadedFiles()
{
    OV_CONTEXT_OR_RETURN;
    // The arguments equal those of the shared-folder picture, so both folders have the same
    // outline. Change them together.
    folder(c, kWhite, 5.5, 10.51, 42.5, 37.5, 15.5, 7.69, 38.06);
    fill(c, kWhite, {23, 15, 1, 3});
    fill(c, kWhite, {23, 20, 1, 3});
    fill(c, kWhite, {23, 26, 1, 7});
    // The bevel join cuts off the sharp point that the default miter join would leave below the
    // arrow's tip.
    stroke(c, kWhite, 1, {{18.5, 27.5}, {23.5, 33.5}, {28.5, 27.5}}, false, gfx::LineCap::Butt, gfx::LineJoin::Bevel);
}

void OVStyleKit::drawIconDownloadQueue()
{
    OV_CONTEXT_OR_RETURN;
    fill(c, kWhite, {7, 39, 32, 1});
    fill(c, kWhite, {7, 31, 1, 9});
    fill(c, kWhite, {38, 31, 1, 9});
    // The shaft is broken into pieces of 2, 4 and 13 pt that grow towards the tip.
    fill(c, kWhite, {23, 8, 1, 2});
    fill(c, kWhite, {23, 13, 1, 4});
    fill(c, kWhite, {23, 21, 1, 13});
    stroke(c, kWhite, 1, {{15.5, 26.5}, {23.5, 34.5}, {31.5, 26.5}});
}

void OVStyleKit::drawIconHistory()
{
    OV_CONTEXT_OR_RETURN;
    c.beginPath();
    // The arc starts at about (8.5, 22.9), which is inside the arrowhead drawn next, so the line
    // appears to run into the arrow.
    c.addArc({24, 24}, 15.5, -3.0718, -3.8746, true);
    c.setStrokeColor(kWhite);
    c.setLineWidth(1.1);
    c.strokePath();
    stroke(c, kWhite, 1, {{4.5, 22.5}, {8.79, 27.5}, {13.5, 22.5}}, true);
    // Both clock hands form one polygon about 1 pt wide: down from the top, round the bend at the
    // centre and out to the lower right. As a single shape they have no seam or overlap at the
    // bend.
    fillPolygon(c, kWhite, {{23.01, 12.92}, {23.01, 24.83}, {31.18, 31.01}, {32, 30.34}, {24, 24.34}, {24, 13.3}});
}

void OVStyleKit::drawIconConversionQueue()
{
    OV_CONTEXT_OR_RETURN;
    fill(c, kWhite, {8, 13, 1, 22});
    fill(c, kWhite, {39, 13, 1, 22});
    c.beginPath();
    c.moveTo({8.5, 13.5});
    c.curveTo({24, 13.5}, {24, 34.5}, {39.5, 34.5});
    // A second moveTo starts a separate curve in the same path, so one stroke paints both without
    // a line joining them. The curves mirror each other and cross at (24, 24).
    c.moveTo({8.5, 34.5});
    c.curveTo({24, 34.5}, {24, 13.5}, {39.5, 13.5});
    c.setStrokeColor(kWhite);
    c.setLineWidth(1);
    c.strokePath();
}

void OVStyleKit::drawIconSettings()
{
    OV_CONTEXT_OR_RETURN;
    // Eight teeth around (24.5, 23.5): outer radius 16.45 (inside the box with the stroke),
    // the valleys at 13.
    const double cx = 24.5, cy = 23.5, outer = 16.45, inner = 13, pi = 3.14159265358979323846;
    c.beginPath();
    for (int i = 0; i < 8; ++i) {
        // Teeth are 45 degrees apart, starting straight up at -90. Each reaches 22.5 degrees to
        // either side at the inner radius and 9 degrees at the outer one, so the first runs
        // through -112.5, -99, -81 and -67.5. Its last point is also the next tooth's first, which
        // makes the valleys pointed and keeps the outline continuous.
        double a = i * pi / 4 - pi / 2;
        double half = pi / 16;
        auto at = [&](double r, double angle) { return Point{cx + r * std::cos(angle), cy + r * std::sin(angle)}; };
        Point p0 = at(inner, a - 2 * half), p1 = at(outer, a - half * 0.8), p2 = at(outer, a + half * 0.8),
              p3 = at(inner, a + 2 * half);
        if (i == 0)
            c.moveTo(p0);
        else
            c.lineTo(p0);
        c.lineTo(p1);
        c.lineTo(p2);
        c.lineTo(p3);
    }
    c.closePath();
    c.setStrokeColor(kWhite);
    c.setLineWidth(1.1);
    c.strokePath();
    strokeEllipse(c, kWhite, 1.1, {17.5, 16.5, 14, 14});
}

void OVStyleKit::drawIconReloadStyleSheet()
{
    OV_CONTEXT_OR_RETURN;
    fillEllipse(c, kFaintWhite, {1, 1, 46, 46});
}

void OVStyleKit::drawIconDisconnect()
{
    OV_CONTEXT_OR_RETURN;
    strokeEllipse(c, kBlack, 1, {2.5, 3.5, 24, 24});
    c.beginPath();
    c.moveTo({17, 9});
    // Both curves meet at (9.23, 15.5), on the level of the circle's centre, and form an arrowhead
    // pointing left with slightly bent arms.
    c.quadCurveTo({12, 12}, {9.23, 15.5});
    c.quadCurveTo({12, 19.5}, {16.95, 22.31});
    c.setStrokeColor(kBlack);
    c.setLineWidth(1.3);
    c.strokePath();
}

void OVStyleKit::drawIconAddConnection()
{
    OV_CONTEXT_OR_RETURN;
    strokeEllipse(c, kBlack, 1, {2.5, 3.5, 24, 24});
    // The two bars cross at (14.5, 15.5), which is also the circle's centre.
    fill(c, kBlack, {14, 8, 1, 15});
    fill(c, kBlack, {7, 15, 15, 1});
}

void OVStyleKit::drawIconMenu()
{
    OV_CONTEXT_OR_RETURN;
    for (double y : {9.0, 16.0, 23.0}) fill(c, kBlack, {4, y, 22, 1});
}

void OVStyleKit::drawIconFolderSettings()
{
    OV_CONTEXT_OR_RETURN;
    // Shaft and arrowhead are one polygon: a 1-pt shaft whose head spreads to the left alone,
    // leaving the right side free for the bars.
    fillPolygon(c, kBlack, {{9, 26}, {3, 21}, {8, 21}, {8, 7}, {9, 7}});
    const double widths[] = {14, 11, 9, 7, 5};
    // The five bars start at the same x and are 4 pt apart, at y 8 to 24. The widths array and the
    // loop's limit must keep the same length.
    for (int i = 0; i < 5; ++i) fill(c, kBlack, {12, 8.0 + 4 * i, widths[i], 1});
}

// --- front-pane buttons -------------------------------------------------------------------------------------------

void OVStyleKit::drawIconFolderSettingsIPadWithButtonState(double s)
{
    OV_CONTEXT_OR_RETURN;
    Color color = isState(s, 2) ? kPressedWhite : kWhite;
    fillPolygon(c, color, {{16, 32}, {10, 26.47}, {15, 26.47}, {15, 11}, {16, 11}});
    const double widths[] = {14, 11, 9, 7, 5};
    // Uses the same widths and spacing as the smaller picture, but starts at (19, 13), and takes
    // the pressed colour along with the arrow.
    for (int i = 0; i < 5; ++i) fill(c, color, {19, 13.0 + 4 * i, widths[i], 1});
}

void OVStyleKit::drawDragHandleWithButtonState(double s)
{
    OV_CONTEXT_OR_RETURN;
    Color color = isState(s, 2) ? kPressedWhite : kWhite;
    for (double x : {13.0, 21.0, 29.0}) fill(c, color, {x, 9, 1, 26});
}

namespace {
// Shared by the list and grid buttons. State 1 fills the shapes, state 2 dims their outlines, and
// any other value leaves plain white outlines with empty insides. The fill comes before the
// outline, whose inner half it would otherwise cover.
void outlinedShapes(gfx::Context& c, double s, std::initializer_list<Rect> shapes)
{
    Color fillColor = isState(s, 1) ? kWhite : kClear;
    Color strokeColor = isState(s, 2) ? kPressedWhite : kWhite;
    for (const Rect& r : shapes) {
        fill(c, fillColor, r);
        c.setStrokeColor(strokeColor);
        c.setLineWidth(1);
        c.strokeRect(r);
    }
}
}  // namespace

void OVStyleKit::drawIconListWithButtonState(double s)
{
    OV_CONTEXT_OR_RETURN;
    outlinedShapes(c, s, {{11.5, 11.5, 22, 3}, {11.5, 19.5, 22, 3}, {11.5, 27.5, 22, 3}});
}

void OVStyleKit::drawIconGridWithButtonState(double s)
{
    OV_CONTEXT_OR_RETURN;
    outlinedShapes(c, s, {{10.5, 11.5, 8, 6}, {25.5, 11.5, 8, 6}, {10.5, 24.5, 8, 6}, {25.5, 24.5, 8, 6}});
}

// --- navigation and folders ----------------------------------------------------------------------------------------

void OVStyleKit::drawNavigationBack()
{
    OV_CONTEXT_OR_RETURN;
    // Square caps lengthen both ends by half the line width, here 1.5 pt, so the arrow reaches
    // further than its points suggest.
    stroke(c, kWhite, 3, {{11.5, 2.5}, {2.5, 11.5}, {11.5, 20.5}}, false, gfx::LineCap::Square);
}

void OVStyleKit::drawBreadCrumb()
{
    OV_CONTEXT_OR_RETURN;
    stroke(c, kCrumbGrey, 1, {{4, 9}, {15, 22}, {4, 35}}, false, gfx::LineCap::Square);
}

void OVStyleKit::drawBreadCrumbBorder()
{
    OV_CONTEXT_OR_RETURN;
    gfx::Gradient g{{kCrumbGrey, kCrumbGrey.withAlpha(0)}, {0, 1}};
    // The solid part runs from 10 to 34, and an 8-pt fade at each end brings the line to 2 and 42.
    // Both fades begin in the full colour where the solid part stops, so no step shows.
    fill(c, kCrumbGrey, {0, 10, 1, 24});
    c.save();
    // A linear gradient has no limit across its direction, so the clip holds it to the 1-pt width.
    // Each fade needs its own save and restore: clips intersect, and these two strips share no
    // area, so the second fade would vanish.
    c.clipToRect({0, 2, 1, 8});
    c.drawLinearGradient(g, {0.5, 10}, {0.5, 2});
    c.restore();
    c.save();
    c.clipToRect({0, 34, 1, 8});
    c.drawLinearGradient(g, {0.5, 34}, {0.5, 42});
    c.restore();
}

void OVStyleKit::drawFolderIcon()
{
    OV_CONTEXT_OR_RETURN;
    folder(c, kGrey, 9.5, 6.53, 58.5, 45.5, 12.5, 11.69, 49.97);
}

void OVStyleKit::drawFolderIconGrid()
{
    OV_CONTEXT_OR_RETURN;
    // The same folder as in drawFolderIcon with its vertical positions moved down by 8 pt.
    folder(c, kGrey, 9.5, 14.53, 58.5, 53.5, 20.5, 11.69, 49.97);
}

void OVStyleKit::drawGridActiveFrameWithCornerRadius(double cornerRadius)
{
    OV_CONTEXT_OR_RETURN;
    bool fine = ui::Screen::main().scale() > 1;
    // The 2-pt line has to land on whole pixels. At scale 1 an inset of 3 gives a line from 2 to
    // 4; on finer screens an inset of 2.5 gives 1.5 to 3.5, which is whole at scale 2. Both
    // rectangles are centred on (34, 34).
    Rect r = fine ? Rect{2.5, 2.5, 63, 63} : Rect{3, 3, 62, 62};
    c.beginPath();
    // The frame lies inside the picture's edge, so its radius is 2 pt smaller to follow the outer
    // corner: 8 becomes 6. Radii below 2 would turn negative and are held at 0, giving square
    // corners.
    c.addRoundedRect(r, std::max(0.0, cornerRadius - 2));
    c.setStrokeColor(fine ? kFrameWhite : kWhite);
    c.setLineWidth(2);
    c.strokePath();
}

void OVStyleKit::drawPlaceholderImageWithCornerRadius(double cornerRadius)
{
    OV_CONTEXT_OR_RETURN;
    c.beginPath();
    c.addRoundedRect({0, 0, 68, 68}, std::max(0.0, cornerRadius));
    c.setFillColor(kPlaceholderShade);
    c.fillPath();
}

void OVStyleKit::drawFolderSettingsContainer()
{
    OV_CONTEXT_OR_RETURN;
    gfx::CornerRadii radii;
    radii.bottomLeft = 16;
    c.beginPath();
    c.addRoundedRect({0, 0, 56, 56}, radii);
    c.setFillColor(kWhite);
    c.fillPath();
}

void OVStyleKit::drawFeedbackClose()
{
    OV_CONTEXT_OR_RETURN;
    // The translation comes first, so the rotation turns around the moved origin. The bars form a
    // plus centred on (9.5, 9.5); turned by an eighth of a circle and shifted, its centre lands
    // near (11.9, 12) and the plus becomes a cross. Swapping the two calls would move it
    // elsewhere.
    c.translate(-1.5, 12);
    c.rotate(-0.7854);
    fill(c, kWhite, {9, 0, 1, 19});
    fill(c, kWhite, {0, 9, 19, 1});
}

// --- file tags -------------------------------------------------------------------------------------------------------

void OVStyleKit::drawFileTagNone() {}

void OVStyleKit::drawFileTagNew()
{
    OV_CONTEXT_OR_RETURN;
    fillEllipse(c, kNewTagBlue, {1, 1, 10, 10});
}

void OVStyleKit::drawFileTagNewDark()
{
    OV_CONTEXT_OR_RETURN;
    fillEllipse(c, kNewTagBlue, {1, 1, 10, 10});
}

namespace {
void leftHalfDisc(gfx::Context& c, const Color& color)
{
    c.save();
    // The clip ends at x 6, the middle of the disc from 1 to 11, which leaves exactly the left
    // half. Its own save and restore let an outline drawn afterwards appear as a full ring.
    c.clipToRect({1, 1, 5, 10});
    fillEllipse(c, color, {1, 1, 10, 10});
    c.restore();
}
}  // namespace

void OVStyleKit::drawFileTagPartial()
{
    OV_CONTEXT_OR_RETURN;
    leftHalfDisc(c, kPartialWhite);
    strokeEllipse(c, kWhite, 1, {1, 1, 10, 10});
}

void OVStyleKit::drawFileTagPartialDark()
{
    OV_CONTEXT_OR_RETURN;
    strokeEllipse(c, kGrey, 1, {1, 1, 10, 10});
    // The half disc is painted after the ring here, so it tints the inner half of the ring's left
    // side. The lighter picture draws the ring last and keeps it even.
    leftHalfDisc(c, kPartialGrey);
}

void OVStyleKit::drawFileTagHDDark()
{
    OV_CONTEXT_OR_RETURN;
    c.beginPath();
    c.addRoundedRect({0.5, 0.5, 21, 11}, 4);
    c.setFillColor(kGrey);
    c.fillPath();
    // The text box and the badge share the centre (11, 6), which is what centres the letters in
    // the badge.
    centredText(c, "HD", badgeFont(), kWhite, {0, 0, 22, 12});
}

void OVStyleKit::drawFileTagSubDark()
{
    OV_CONTEXT_OR_RETURN;
    c.beginPath();
    c.addRoundedRect({0.5, 0.5, 23, 11}, 4);
    c.setFillColor(kGrey);
    c.fillPath();
    // The badge is 2 pt wider than the HD one, so the text box starts at 1 to keep both centred on
    // x 12.
    centredText(c, "SUB", badgeFont(), kWhite, {1, 0, 22, 12});
}
