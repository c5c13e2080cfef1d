#pragma once
// Conveniences every screen uses on views: frame and bounds parts, searches and traversals of
// the view tree, sizing, animations and constraints. They keep no state. Main thread only.
// Geometry is in points, as 32-bit floats.

#include "Platform/Foundation/Value.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/Constraint.h"
#include "Platform/UI/View.h"

#include <functional>
#include <memory>
#include <string>

// --- frame and bounds: each setter writes the frame (bounds) back with only that part changed ---

float ovLeft(const ui::View& view);
void ovSetLeft(ui::View& view, float left);
float ovTop(const ui::View& view);
void ovSetTop(ui::View& view, float top);
float ovWidth(const ui::View& view);
void ovSetWidth(ui::View& view, float width);
float ovHeight(const ui::View& view);
void ovSetHeight(ui::View& view, float height);
// Origin x plus width; setting it moves the right edge (the left edge stays; the width is
// never below 0).
float ovRight(const ui::View& view);
void ovSetRight(ui::View& view, float right);
float ovBottom(const ui::View& view);
void ovSetBottom(ui::View& view, float bottom);
gfx::Size ovSize(const ui::View& view);
void ovSetSize(ui::View& view, gfx::Size size);
float ovBoundsWidth(const ui::View& view);
void ovSetBoundsWidth(ui::View& view, float width);
float ovBoundsHeight(const ui::View& view);
void ovSetBoundsHeight(ui::View& view, float height);

// --- search and traversal ---------------------------------------------------------------------------

// A view "of a class" is one the predicate accepts; the templates take a C++ class (subclasses
// included).
using OVViewPredicate = std::function<bool(const ui::View& view)>;
// "Continue" starts YES; clearing it skips the subviews of the view just visited.
using OVViewTraversalBlock = std::function<void(ui::View& view, bool& shouldContinue)>;

// The first view below `view` (never `view` itself) of the class, depth first in subview order:
// each subview before its own subviews, a whole branch before the next subview.
std::shared_ptr<ui::View> ovFirstSubviewWithClass(const ui::View& view, const OVViewPredicate& isOfClass);
template <class T>
std::shared_ptr<T> ovFirstSubviewWithClass(const ui::View& view)
{
    return std::dynamic_pointer_cast<T>(
        ovFirstSubviewWithClass(view, [](const ui::View& v) { return dynamic_cast<const T*>(&v) != nullptr; }));
}
namespace ui {
class TextField;
}
// The first text field below `view`, as ovFirstSubviewWithClass finds it.
std::shared_ptr<ui::TextField> ovFirstTextFieldSubview(const ui::View& view);
// The nearest superview (not `view`) of the class.
std::shared_ptr<ui::View> ovSuperviewWithClass(const ui::View& view, const OVViewPredicate& isOfClass);
template <class T>
std::shared_ptr<T> ovSuperviewWithClass(const ui::View& view)
{
    return std::dynamic_pointer_cast<T>(
        ovSuperviewWithClass(view, [](const ui::View& v) { return dynamic_cast<const T*>(&v) != nullptr; }));
}
// YES when `superview` is `view` itself or one of its superviews.
bool ovBelongsToSuperview(const ui::View& view, const ui::View* superview);
// Resigns the first responder when it is `view` or below it (the first found depth first);
// YES when one was found.
bool ovFindAndResignFirstResponder(ui::View& view);
// Pre-order over every view below `view`: the block sees the views of the class (every view
// without a predicate); views not of the class are skipped, their subviews still visited.
void ovTraverseSubviews(ui::View& view, const OVViewTraversalBlock& block);
void ovTraverseSubviewsWithClass(ui::View& view, const OVViewTraversalBlock& block, const OVViewPredicate& isOfClass);
template <class T>
void ovTraverseSubviewsWithClass(ui::View& view, const OVViewTraversalBlock& block)
{
    ovTraverseSubviewsWithClass(view, block, [](const ui::View& v) { return dynamic_cast<const T*>(&v) != nullptr; });
}
// YES when neither the view nor any superview up to the top is hidden or has an alpha of 0.
bool ovVisibleInHierarchy(const ui::View& view);
void ovRemoveAllSubviews(ui::View& view);

// --- sizing -----------------------------------------------------------------------------------------

// The navigation bar height: 44 on a tablet; on a phone 44 with the flag, else 32.
float ovNavigationViewHeight(bool tall);
// Size to fit, then an odd whole width (height) grows by 1; a progress bar keeps its height.
void ovSizeToFitAligned(ui::View& view);

// --- animations ---------------------------------------------------------------------------------------

using OVAnimationsBlock = std::function<void()>;
using OVCompletionBlock = std::function<void(bool finished)>;

// A view animation; with a duration of 0 the animations run at once (no delay), then the
// completion with YES, before this returns. Empty blocks are skipped.
void ovAnimateWithDuration(double duration, double delay, unsigned options, const OVAnimationsBlock& animations,
                           const OVCompletionBlock& completion);
void ovAnimateWithDuration(double duration, const OVAnimationsBlock& animations, const OVCompletionBlock& completion = {});
// Delay 0, beginning from the state on screen.
void ovAnimateFromCurrentStateWithDuration(double duration, const OVAnimationsBlock& animations,
                                           const OVCompletionBlock& completion = {});
// Delay 0, the animated views keep taking touches.
void ovAnimateWithUserInteractionAndDuration(double duration, const OVAnimationsBlock& animations,
                                             const OVCompletionBlock& completion = {});
// A full turn about the z axis (cumulative key frames 0, 3.13, 6.26 rad) under "transform".
void ovRotate360WithDuration(ui::View& view, float duration, float repeatCount);
// Removes every animation of the view's layer.
void ovStopAnimating(ui::View& view);
// Rocks the view by ±0.03 rad, autoreversing, for as long as it is not stopped.
void ovWiggle(ui::View& view);
void ovStopWiggling(ui::View& view);

// --- constraints -----------------------------------------------------------------------------------------

// Added to the view itself: its width (height) equals the constant.
std::shared_ptr<ui::Constraint> ovAddWidthConstraint(ui::View& view, float width);
std::shared_ptr<ui::Constraint> ovAddHeightConstraint(ui::View& view, float height);
// Added to `view`: the child's centre x (y) equals the view's. Returns the last one made.
std::shared_ptr<ui::Constraint> ovAddCenterConstraintForChild(ui::View& view, const std::shared_ptr<ui::View>& child,
                                                              bool horizontal, bool vertical);
// Added to `view`: what the visual format describes (none for a format that does not read).
ui::ConstraintList ovAddConstraintsWithVisualFormat(ui::View& view, const std::string& format, unsigned options,
                                                    const fnd::Value& metrics, const ui::ViewBindings& views);
// Removes from `view` every constraint whose first or second item is `item` and returns them.
ui::ConstraintList ovRemoveConstraintsReferencingView(ui::View& view, const ui::View* item);
// Added to the view's superview: width, height, left and top of the view equal those of `other`.
ui::ConstraintList ovCreateConstraintsToCoverView(ui::View& view, const std::shared_ptr<ui::View>& other);
