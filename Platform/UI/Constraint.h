#pragma once
// Layout constraints: linear relations between attributes of views (first.attribute relation
// second.attribute x multiplier + constant, with a priority), kept by a holder view, and the
// visual format language that makes them from text. Views that follow constraints (those that
// do not take their autoresizing mask as constraints) get their frames from a small solver when
// their superview lays out. Main-thread only.
//
// How the solver decides: constraints are met in priority order (required first, then each
// lower priority, best effort in the least-error sense); intrinsic content sizes take part with
// a compression resistance of 750 and a hugging of 250; where the constraints still leave room,
// a size takes its smallest allowed value and a position stays where it was.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class View;

enum class LayoutAttribute {
    NotAnAttribute = 0,
    Left,
    Right,
    Top,
    Bottom,
    Leading,   // left (text runs left to right here)
    Trailing,  // right
    Width,
    Height,
    CenterX,
    CenterY,
};

enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

class Constraint : public fnd::Object {
public:
    static constexpr double kRequired = 1000;
    static constexpr double kDefaultHigh = 750;
    static constexpr double kDefaultLow = 250;

    // A relation to a second item, or (second nullptr, attribute NotAnAttribute) to the constant.
    static std::shared_ptr<Constraint> make(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute,
                                            LayoutRelation relation, const std::shared_ptr<View>& second,
                                            LayoutAttribute secondAttribute, double multiplier = 1,
                                            double constant = 0);
    const char* className() const override { return "Constraint"; }

    std::shared_ptr<View> firstItem() const { return first_.lock(); }
    std::shared_ptr<View> secondItem() const { return second_.lock(); }
    // Identity tests without keeping the views alive.
    bool references(const View* view) const;
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    LayoutRelation relation() const { return relation_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    // Marks the views for layout when the constraint is installed.
    void setConstant(double constant);
    double priority() const { return priority_; }
    void setPriority(double priority);

    // "label.width >= 1 x cancelButton.width + 0 @1000": for logs and test messages.
    std::string description() const;

    // The view that holds the constraint (set by addConstraint), or nullptr.
    std::shared_ptr<View> holder() const { return holder_.lock(); }

private:
    friend void addConstraint(View& holder, const std::shared_ptr<Constraint>& constraint);
    friend void removeConstraint(View& holder, const std::shared_ptr<Constraint>& constraint);

    std::weak_ptr<View> first_;
    std::weak_ptr<View> second_;
    const View* firstRaw_ = nullptr;
    const View* secondRaw_ = nullptr;
    LayoutAttribute firstAttribute_ = LayoutAttribute::NotAnAttribute;
    LayoutAttribute secondAttribute_ = LayoutAttribute::NotAnAttribute;
    LayoutRelation relation_ = LayoutRelation::Equal;
    double multiplier_ = 1;
    double constant_ = 0;
    double priority_ = kRequired;
    std::weak_ptr<View> holder_;
};

using ConstraintList = std::vector<std::shared_ptr<Constraint>>;

// --- constraints held by a view --------------------------------------------------------------
// A constraint is held by one view at a time; adding it to another moves it. Adding and
// removing mark the views concerned for layout.
void addConstraint(View& holder, const std::shared_ptr<Constraint>& constraint);
void addConstraints(View& holder, const ConstraintList& constraints);
void removeConstraint(View& holder, const std::shared_ptr<Constraint>& constraint);
void removeConstraints(View& holder, const ConstraintList& constraints);
// In the order of adding.
ConstraintList constraints(const View& holder);

// YES by default: the view's frame (and autoresizing mask) is taken as given. Views placed by
// constraints turn it off.
bool translatesAutoresizingMaskIntoConstraints(const View& view);
void setTranslatesAutoresizingMaskIntoConstraints(View& view, bool translates);

// Asks for a constraint layout of the views around `view` (its intrinsic size or constraints
// changed): marks for layout the nearest ancestor-or-self whose frame is given.
void setNeedsConstraintLayout(View& view);

// Solves now the constraints of the tree at `root` (a view whose frame is given) and sets the
// frames of the views that follow constraints in it. Layout passes call it; tests may too.
void solveConstraints(View& root);

// --- visual format ----------------------------------------------------------------------------
// "H:" or "V:" (optional), "|" for the superview of the views named, "[name]" with optional
// predicates "[name(>=200)]", "[label(>=cancelButton)]", "[v(==40@750,<=80)]", connections
// "-", "-12-", "-metric-", "-(>=metric)-", "-(==8@500)-" or nothing between two views; a bare
// "-" is the standard spacing (8 between views, 20 to the superview). Metrics are numbers in a
// dictionary of fnd::Value; views are bound by name.
enum FormatOptions : unsigned {
    AlignAllLeft = 1u << 1,
    AlignAllRight = 1u << 2,
    AlignAllTop = 1u << 3,
    AlignAllBottom = 1u << 4,
    AlignAllLeading = 1u << 5,
    AlignAllTrailing = 1u << 6,
    AlignAllCenterX = 1u << 9,
    AlignAllCenterY = 1u << 10,
};

using ViewBindings = std::map<std::string, std::shared_ptr<View>>;

// The constraints the format describes, in the order of the format; the alignment options add,
// after them, one equality per further view with the first view. An unreadable format, an
// unknown name or an alignment along the format's own axis gives none and, when asked, the
// reason in `error`.
ConstraintList constraintsWithVisualFormat(const std::string& format, unsigned options, const fnd::Value& metrics,
                                           const ViewBindings& views, std::string* error = nullptr);

}  // namespace ui
