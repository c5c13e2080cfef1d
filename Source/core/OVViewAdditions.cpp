/*
 * Free functions that add geometry shortcuts, tree searches, animation helpers and constraint
 * helpers to ui::View. Geometry setters read the whole rectangle, change one part and write it
 * back. Tree functions either recurse down through subviews or climb the superviews. The
 * duration-based animation helpers all end in one ovAnimateWithDuration, while rotation and
 * wiggling talk to the layer or the view directly. Constraint helpers attach what they build and
 * return it, so the caller can change or remove it later.
 */
#include "Source/core/OVViewAdditions.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/ProgressBar.h"
#include "Platform/UI/TextField.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

// --- frame and bounds ------------------------------------------------------------------------------

namespace {
// Works on a copy and writes it back with a single setFrame, so the parts that `change` leaves
// alone keep their values.
template <class F>
void changeFrame(ui::View& view, F change)
{
    gfx::Rect f = view.frame();
    change(f);
    view.setFrame(f);
}
template <class F>
void changeBounds(ui::View& view, F change)
{
    gfx::Rect b = view.bounds();
    change(b);
    view.setBounds(b);
}
}  // namespace

float ovLeft(const ui::View& view) { return static_cast<float>(view.frame().origin.x); }
void ovSetLeft(ui::View& view, float left)
{
    changeFrame(view, [&](gfx::Rect& f) { f.origin.x = left; });
}
float ovTop(const ui::View& view) { return static_cast<float>(view.frame().origin.y); }
void ovSetTop(ui::View& view, float top)
{
    changeFrame(view, [&](gfx::Rect& f) { f.origin.y = top; });
}
float ovWidth(const ui::View& view) { return static_cast<float>(view.frame().size.width); }
void ovSetWidth(ui::View& view, float width)
{
    changeFrame(view, [&](gfx::Rect& f) { f.size.width = width; });
}
float ovHeight(const ui::View& view) { return static_cast<float>(view.frame().size.height); }
void ovSetHeight(ui::View& view, float height)
{
    changeFrame(view, [&](gfx::Rect& f) { f.size.height = height; });
}
float ovRight(const ui::View& view) { return ovLeft(view) + ovWidth(view); }
void ovSetRight(ui::View& view, float right)
{
    // Moves the right edge by changing the width while the left edge stays: with left at 10, right
    // 50 gives width 40 and right 5 gives 0. Set the left edge first when changing both, since
    // ovSetLeft shifts the whole view.
    ovSetWidth(view, std::max(0.0f, right - ovLeft(view)));
}
float ovBottom(const ui::View& view) { return ovTop(view) + ovHeight(view); }
void ovSetBottom(ui::View& view, float bottom)
{
    // The top edge stays put, and a bottom above it gives height 0, not a negative one.
    ovSetHeight(view, std::max(0.0f, bottom - ovTop(view)));
}
gfx::Size ovSize(const ui::View& view)
{
    // Narrowed to float so that the result agrees with ovWidth and ovHeight.
    gfx::Size s = view.frame().size;
    return {static_cast<float>(s.width), static_cast<float>(s.height)};
}
void ovSetSize(ui::View& view, gfx::Size size)
{
    changeFrame(view, [&](gfx::Rect& f) {
        f.size = {static_cast<float>(size.width), static_cast<float>(size.height)};
    });
}
float ovBoundsWidth(const ui::View& view) { return static_cast<float>(view.bounds().size.width); }
void ovSetBoundsWidth(ui::View& view, float width)
{
    changeBounds(view, [&](gfx::Rect& b) { b.size.width = width; });
}
float ovBoundsHeight(const ui::View& view) { return static_cast<float>(view.bounds().size.height); }
void ovSetBoundsHeight(ui::View& view, float height)
{
    changeBounds(view, [&](gfx::Rect& b) { b.size.height = height; });
}

// --- search and traversal ------------------------------------------------------------------------------

std::shared_ptr<ui::View> ovFirstSubviewWithClass(const ui::View& view, const OVViewPredicate& isOfClass)
{
    // Depth first: a match deep inside the first subview wins over a direct second subview. The
    // starting view itself is not tested, and the predicate must not be empty, because it is
    // called unchecked.
    for (auto& sub : view.subviews()) {
        if (isOfClass(*sub)) return sub;
        if (auto found = ovFirstSubviewWithClass(*sub, isOfClass)) return found;
    }
    return nullptr;
}

std::shared_ptr<ui::TextField> ovFirstTextFieldSubview(const ui::View& view)
{
    return ovFirstSubviewWithClass<ui::TextField>(view);
}

std::shared_ptr<ui::View> ovSuperviewWithClass(const ui::View& view, const OVViewPredicate& isOfClass)
{
    // Starts at the parent, so the nearest matching ancestor is returned and never the view
    // itself.
    for (auto v = view.superview(); v; v = v->superview())
        if (isOfClass(*v)) return v;
    return nullptr;
}

bool ovBelongsToSuperview(const ui::View& view, const ui::View* superview)
{
    if (!superview) return false;
    // A view counts as belonging to itself.
    if (&view == superview) return true;
    for (auto v = view.superview(); v; v = v->superview())
        if (v.get() == superview) return true;
    return false;
}

bool ovFindAndResignFirstResponder(ui::View& view)
{
    if (view.isFirstResponder()) {
        view.resignFirstResponder();
        return true;
    }
    // Held as a copy, so the loop does not depend on the view's own list while responders change.
    // The search ends at the first responder found.
    auto subviews = view.subviews();
    for (auto& sub : subviews)
        if (ovFindAndResignFirstResponder(*sub)) return true;
    return false;
}

void ovTraverseSubviews(ui::View& view, const OVViewTraversalBlock& block)
{
    // A null predicate lets the block see every subview.
    ovTraverseSubviewsWithClass(view, block, nullptr);
}

void ovTraverseSubviewsWithClass(ui::View& view, const OVViewTraversalBlock& block, const OVViewPredicate& isOfClass)
{
    // A copy: the block may change the tree.
    auto subviews = view.subviews();
    for (auto& sub : subviews) {
        bool shouldContinue = true;
        // Clearing shouldContinue skips only what lies below this subview; its siblings are still
        // visited. Subviews that fail the predicate are not passed to the block, but their
        // children are still searched.
        if ((!isOfClass || isOfClass(*sub)) && block) block(*sub, shouldContinue);
        if (shouldContinue) ovTraverseSubviewsWithClass(*sub, block, isOfClass);
    }
}

bool ovVisibleInHierarchy(const ui::View& view)
{
    // One hidden or fully transparent ancestor is enough to make the view invisible. Being
    // attached to a window is not part of the test.
    for (const ui::View* v = &view; v; v = v->superview().get())
        if (v->isHidden() || v->alpha() == 0) return false;
    return true;
}

void ovRemoveAllSubviews(ui::View& view)
{
    // Iterates over a copy, because each removal changes the view's own list.
    auto subviews = view.subviews();
    for (auto& sub : subviews) sub->removeFromSuperview();
}

// --- sizing ---------------------------------------------------------------------------------------------

float ovNavigationViewHeight(bool tall)
{
    // On a tablet the height is the same whatever `tall` says.
    if (ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Tablet) return 44;
    return tall ? 44 : 32;
}

void ovSizeToFitAligned(ui::View& view)
{
    view.sizeToFit();
    // An even size has its middle on a whole point. The fraction is dropped before the test: 101.6
    // counts as 101 and grows to 102.6, while 100.5 counts as 100 and stays.
    auto odd = [](double v) { return static_cast<int64_t>(v) % 2 != 0; };
    if (odd(view.bounds().size.width)) ovSetWidth(view, ovWidth(view) + 1);
    // A progress bar has the height it has; evening it out would stretch the bar.
    if (!dynamic_cast<const ui::ProgressBar*>(&view) && odd(view.bounds().size.height))
        ovSetHeight(view, ovHeight(view) + 1);
}

// --- animations ---------------------------------------------------------------------------------------------

void ovAnimateWithDuration(double duration, double delay, unsigned options, const OVAnimationsBlock& animations,
                           const OVCompletionBlock& completion)
{
    // With no duration both blocks run before this function returns, and the delay is ignored.
    // Callers must be ready for a completion that arrives synchronously.
    if (duration == 0) {
        if (animations) animations();
        if (completion) completion(true);
        return;
    }
    // An empty animations block is replaced by one that does nothing, so animate receives
    // something callable; the completion is passed on as it is.
    ui::View::animate(duration, delay, options, animations ? animations : OVAnimationsBlock([] {}), completion);
}

void ovAnimateWithDuration(double duration, const OVAnimationsBlock& animations, const OVCompletionBlock& completion)
{
    ovAnimateWithDuration(duration, 0, 0, animations, completion);
}

void ovAnimateFromCurrentStateWithDuration(double duration, const OVAnimationsBlock& animations,
                                           const OVCompletionBlock& completion)
{
    ovAnimateWithDuration(duration, 0, ui::View::AnimationBeginFromCurrentState, animations, completion);
}

void ovAnimateWithUserInteractionAndDuration(double duration, const OVAnimationsBlock& animations,
                                             const OVCompletionBlock& completion)
{
    ovAnimateWithDuration(duration, 0, ui::View::AnimationAllowUserInteraction, animations, completion);
}

void ovRotate360WithDuration(ui::View& view, float duration, float repeatCount)
{
    auto spin = std::make_shared<ui::KeyframeAnimation>("transform");
    // A full turn ends in the same matrix it starts from, so two keyframes would show no movement.
    // The middle one splits it into steps of 3.13, just under pi, which makes the shorter way
    // between neighbours run in the same direction both times.
    spin->setValues({gfx::Transform3D::rotation(0, 0, 0, 1), gfx::Transform3D::rotation(3.13, 0, 0, 1),
                     gfx::Transform3D::rotation(6.26, 0, 0, 1)});
    spin->setCumulative(true);
    spin->setDuration(duration);
    spin->setRepeatCount(repeatCount);
    spin->setRemovedOnCompletion(true);
    view.layer()->addAnimation(spin, "transform");
}

// Clears every animation on the layer, including those started elsewhere.
void ovStopAnimating(ui::View& view) { view.layer()->removeAllAnimations(); }

void ovWiggle(ui::View& view)
{
    // The random part runs from -0.025 to 0.0249, so a swing lasts about 0.115 to 0.165 seconds
    // and neighbouring views drift out of step.
    double duration = 0.14 + (std::rand() % 500 - 250) / 10000.0;
    ui::View::animate(duration, 0, ui::View::AnimationAutoreverse | ui::View::AnimationRepeat, [&view] {
        view.setTransform(gfx::AffineTransform::rotation(0.03));
        view.setTransform(gfx::AffineTransform::rotation(-0.03));
    });
    // A million swings rather than for ever.
    if (auto a = view.layer()->animationForKey("transform")) a->setRepeatCount(1000000);
}

void ovStopWiggling(ui::View& view)
{
    // ovWiggle leaves the view's transform at -0.03 radians, so removing the animations alone
    // would leave it tilted.
    view.setTransform(gfx::AffineTransform::identity());
    ovStopAnimating(view);
}

// --- constraints ----------------------------------------------------------------------------------------------

namespace {
// The view must already be owned by a shared_ptr; shared_from_this throws for one that is not. The
// cast restores the type that the base class does not carry.
std::shared_ptr<ui::View> sharedOf(ui::View& view) { return std::static_pointer_cast<ui::View>(view.shared_from_this()); }
}  // namespace

std::shared_ptr<ui::Constraint> ovAddWidthConstraint(ui::View& view, float width)
{
    // There is no second item, so the constant alone sets the width. Keep the returned constraint
    // to adjust or remove it later.
    auto c = ui::Constraint::make(sharedOf(view), ui::LayoutAttribute::Width, ui::LayoutRelation::Equal, nullptr,
                                  ui::LayoutAttribute::NotAnAttribute, 1, width);
    ui::addConstraint(view, c);
    return c;
}

std::shared_ptr<ui::Constraint> ovAddHeightConstraint(ui::View& view, float height)
{
    auto c = ui::Constraint::make(sharedOf(view), ui::LayoutAttribute::Height, ui::LayoutRelation::Equal, nullptr,
                                  ui::LayoutAttribute::NotAnAttribute, 1, height);
    ui::addConstraint(view, c);
    return c;
}

std::shared_ptr<ui::Constraint> ovAddCenterConstraintForChild(ui::View& view, const std::shared_ptr<ui::View>& child,
                                                              bool horizontal, bool vertical)
{
    // Only the last constraint made is returned: the vertical one when both are asked for, null
    // when neither is.
    std::shared_ptr<ui::Constraint> last;
    if (horizontal) {
        last = ui::Constraint::make(child, ui::LayoutAttribute::CenterX, ui::LayoutRelation::Equal, sharedOf(view),
                                    ui::LayoutAttribute::CenterX);
        ui::addConstraint(view, last);
    }
    if (vertical) {
        last = ui::Constraint::make(child, ui::LayoutAttribute::CenterY, ui::LayoutRelation::Equal, sharedOf(view),
                                    ui::LayoutAttribute::CenterY);
        ui::addConstraint(view, last);
    }
    return last;
}

ui::ConstraintList ovAddConstraintsWithVisualFormat(ui::View& view, const std::string& format, unsigned options,
                                                    const fnd::Value& metrics, const ui::ViewBindings& views)
{
    std::string error;
    ui::ConstraintList made = ui::constraintsWithVisualFormat(format, options, metrics, views, &error);
    // A bad format is reported to the console and does not stop the call; whatever constraints
    // were made are still added.
    if (!error.empty()) fnd::Console::log(error);  // a mistake in the program's own layout
    ui::addConstraints(view, made);
    return made;
}

ui::ConstraintList ovRemoveConstraintsReferencingView(ui::View& view, const ui::View* item)
{
    // Matches are collected first and removed afterwards, so the list is not changed while it is
    // being walked. Only constraints held by this view are considered, not those held by its
    // ancestors.
    ui::ConstraintList removed;
    for (auto& c : ui::constraints(view))
        if (c->references(item)) removed.push_back(c);
    ui::removeConstraints(view, removed);
    return removed;
}

ui::ConstraintList ovCreateConstraintsToCoverView(ui::View& view, const std::shared_ptr<ui::View>& other)
{
    auto superview = view.superview();
    // Without a superview there is nowhere to attach the constraints, so nothing is made and the
    // list comes back empty.
    if (!superview || !other) return {};
    auto self = sharedOf(view);
    ui::ConstraintList made;
    // Equal size plus equal left and top edges fix the whole rectangle; right and bottom follow
    // from them.
    for (auto attr : {ui::LayoutAttribute::Width, ui::LayoutAttribute::Height, ui::LayoutAttribute::Left,
                      ui::LayoutAttribute::Top})
        made.push_back(ui::Constraint::make(self, attr, ui::LayoutRelation::Equal, other, attr));
    // Attached to the superview and not to the view itself, since they relate it to another view.
    ui::addConstraints(*superview, made);
    return made;
}
