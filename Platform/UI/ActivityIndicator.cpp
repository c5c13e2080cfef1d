/*
 * Draws a ring of spokes and turns it by moving the leading spoke, lead_, on with the host clock.
 * Starting, stopping, hiding and moving between windows all end in updateTicking, which alone
 * creates the display link; each frame the link calls tick. That works out the lead from the time
 * since startTime_ and asks for a redraw only when it changed, and drawRect shades every spoke by
 * its distance behind the lead.
 */
#include "Platform/UI/ActivityIndicator.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Constraint.h"
#include "Platform/UI/ControlDrawing.h"
#include "Platform/UI/Screen.h"

#include <algorithm>
#include <cmath>

namespace ui {

ActivityIndicator::ActivityIndicator(Style style) : View(gfx::Rect{}), style_(style)
{
    setFrame(gfx::Rect(0, 0, side(), side()));
    setUserInteractionEnabled(false);
    setHidden(true);  // stopped, and hiding while stopped
}

ActivityIndicator::~ActivityIndicator()
{
    if (link_) link_->invalidate();
}

void ActivityIndicator::setStyle(Style style)
{
    if (style == style_) return;
    style_ = style;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

gfx::Color ActivityIndicator::color() const
{
    if (color_) return *color_;
    return style_ == Style::Gray ? gfx::Color::grey() : gfx::Color::whiteColor();
}

void ActivityIndicator::setColor(std::optional<gfx::Color> color)
{
    if (color_ == color) return;
    color_ = color;
    setNeedsDisplay();
}

void ActivityIndicator::startAnimating()
{
    if (animating_) return;
    animating_ = true;
    // Backdates the start so the ring resumes at the spoke where it stopped: with lead_ at 3 it
    // starts 3/12 = 0.25 s in the past. Must precede setHidden(false), which may already start the
    // link.
    startTime_ = fnd::Clock::hostTime() - lead_ * kPeriod / kSpokes;
    setHidden(false);
    updateTicking();
    setNeedsDisplay();
}

void ActivityIndicator::stopAnimating()
{
    if (!animating_) return;
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
    updateTicking();
    setNeedsDisplay();
}

void ActivityIndicator::setHidesWhenStopped(bool hides)
{
    hidesWhenStopped_ = hides;
    // While animating only the flag changes; it takes effect at the next stop.
    if (!animating_) setHidden(hides);
}

gfx::Size ActivityIndicator::intrinsicContentSize() const { return {side(), side()}; }
gfx::Size ActivityIndicator::sizeThatFits(gfx::Size) const { return {side(), side()}; }

void ActivityIndicator::invalidateIntrinsicContentSize()
{
    View::invalidateIntrinsicContentSize();
    setNeedsConstraintLayout(*this);
}

}  // namespace ui

namespace ui {

void ActivityIndicator::setHidden(bool hidden)
{
    View::setHidden(hidden);
    updateTicking();
}

void ActivityIndicator::didMoveToWindow()
{
    View::didMoveToWindow();
    updateTicking();
}

void ActivityIndicator::updateTicking()
{
    const bool wanted = animating_ && !isHidden() && window();
    // A non-null link_ is the record of ticking, so repeated calls with nothing changed do
    // nothing.
    if (wanted == (link_ != nullptr)) return;
    if (!wanted) {
        // Empties link_ first, so isTicking() is already false while the link is being
        // invalidated.
        auto link = std::move(link_);
        link->invalidate();
        return;
    }
    // The spinner owns the link and the link holds this callback; a strong pointer here would
    // close a cycle and keep both alive.
    std::weak_ptr<fnd::Object> weak = weak_from_this();
    link_ = Screen::main().displayLink([weak](DisplayLink&) {
        if (auto self = std::dynamic_pointer_cast<ActivityIndicator>(weak.lock())) self->tick();
    });
    link_->addToRunLoop(fnd::RunLoop::main(), fnd::kCommonRunLoopModes);
}

void ActivityIndicator::tick()
{
    double turns = (fnd::Clock::hostTime() - startTime_) / kPeriod;
    // Takes the fraction of the current turn: 2.3 turns leave 0.3, times 12 is 3.6, so spoke 3
    // leads. The final remainder brings a fraction that rounds up to a whole turn back to spoke 0.
    int lead = static_cast<int>(std::floor((turns - std::floor(turns)) * kSpokes)) % kSpokes;
    if (lead == lead_) return;  // the picture only changes when the leading spoke moves on
    lead_ = lead;
    setNeedsDisplay();
}

void ActivityIndicator::drawRect(const gfx::Rect&)
{
    gfx::Context* c = gfx::Context::current();
    if (!c) return;
    const gfx::Rect b = bounds();
    const double s = std::min(b.size.width, b.size.height);
    if (s <= 0) return;
    const gfx::Point centre{b.midX(), b.midY()};
    const double width = s * 0.1;
    // For a side of 20 the width is 2 and a spoke runs from 5 to 9, leaving half a width for its
    // rounded end before the edge at 10.
    const double inner = s * 0.25, outer = s / 2 - width / 2;
    const gfx::Color base = color();
    for (int i = 0; i < kSpokes; ++i) {
        // Spokes behind the leading one fade towards a faint trail.
        int behind = (lead_ - i + kSpokes) % kSpokes;
        // The leading spoke keeps full alpha and the one 11 behind gets 0.3. With lead_ 2, spoke 5
        // is (2 - 5 + 12) % 12 = 9 behind, about 0.43; adding kSpokes keeps the remainder from
        // going negative.
        double alpha = 1.0 - 0.7 * behind / (kSpokes - 1);
        // The quarter turn taken off puts spoke 0 at the top; spoke 3 then has angle 0 and points
        // right.
        double angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        gfx::Point dir{std::cos(angle), std::sin(angle)};
        detail::strokeLine(*c, {centre.x + dir.x * inner, centre.y + dir.y * inner},
                           {centre.x + dir.x * outer, centre.y + dir.y * outer}, width, base.withAlpha(base.alpha * alpha));
    }
}

}  // namespace ui
