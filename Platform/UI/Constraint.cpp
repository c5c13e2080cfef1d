/*
 * Builds layout constraints, stores them on views and solves them into frames. Adding or changing
 * a constraint marks a layout root, the nearest view whose own frame is given rather than
 * constrained; when a view is laid out, the hook climbs to such a root and runs a solve there. The
 * solve gathers the constraints that touch the root's subtree, turns them into rows for a simplex,
 * and writes the resulting rectangles back as frames. A separate parser turns visual format
 * strings into lists of the same constraints, which take effect once they are added to a holder
 * view.
 */
#include "Platform/UI/Constraint.h"

#include "Platform/UI/View.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <sstream>

namespace ui {

// --- the constraint itself ---------------------------------------------------------------------

std::shared_ptr<Constraint> Constraint::make(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute,
                                             LayoutRelation relation, const std::shared_ptr<View>& second,
                                             LayoutAttribute secondAttribute, double multiplier, double constant)
{
    // The views are held weakly, so a constraint does not keep its items alive. The raw pointers
    // beside them serve for identity comparison only.
    auto c = std::make_shared<Constraint>();
    c->first_ = first;
    c->firstRaw_ = first.get();
    c->firstAttribute_ = firstAttribute;
    c->relation_ = relation;
    // A second side needs both a view and an attribute. With either one missing, the second fields
    // keep their defaults and the constraint compares the first attribute with the constant.
    if (second && secondAttribute != LayoutAttribute::NotAnAttribute) {
        c->second_ = second;
        c->secondRaw_ = second.get();
        c->secondAttribute_ = secondAttribute;
    }
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    return c;
}

bool Constraint::references(const View* view) const
{
    // The expiry check matters because a new view can be allocated at the address of a destroyed
    // one. Comparing the raw pointer alone could then match a view that the constraint was not
    // made for.
    return view && ((view == firstRaw_ && !first_.expired()) || (view == secondRaw_ && !second_.expired()));
}

void Constraint::setConstant(double constant)
{
    // An equal value returns before any layout is requested, so setting the same constant on every
    // update costs nothing.
    if (constant == constant_) return;
    constant_ = constant;
    if (auto h = holder()) setNeedsConstraintLayout(*h);
}

void Constraint::setPriority(double priority)
{
    // Priorities outside the range are pulled in, not rejected. Keeping kRequired as the upper end
    // lets the solver treat it as its first level.
    priority_ = std::clamp(priority, 1.0, kRequired);
    if (auto h = holder()) setNeedsConstraintLayout(*h);
}

namespace {

// These names appear in descriptions only.
const char* attributeName(LayoutAttribute a)
{
    switch (a) {
    case LayoutAttribute::Left: return "left";
    case LayoutAttribute::Right: return "right";
    case LayoutAttribute::Top: return "top";
    case LayoutAttribute::Bottom: return "bottom";
    case LayoutAttribute::Leading: return "leading";
    case LayoutAttribute::Trailing: return "trailing";
    case LayoutAttribute::Width: return "width";
    case LayoutAttribute::Height: return "height";
    case LayoutAttribute::CenterX: return "centerX";
    case LayoutAttribute::CenterY: return "centerY";
    default: return "none";
    }
}

std::string itemName(const std::shared_ptr<View>& v) { return v ? v->className() : std::string("nil"); }

}  // namespace

// Gives text such as "Label.left == 1 x Panel.right + -8 @500", or "Label.width >= 40 @500"
// without a second side. A negative constant follows the plus sign as it is, and a view that no
// longer exists prints as "nil".
std::string Constraint::description() const
{
    std::ostringstream out;
    out << itemName(firstItem()) << "." << attributeName(firstAttribute_) << " "
        << (relation_ == LayoutRelation::Equal ? "==" : relation_ == LayoutRelation::LessThanOrEqual ? "<=" : ">=")
        << " ";
    if (secondAttribute_ != LayoutAttribute::NotAnAttribute)
        out << multiplier_ << " x " << itemName(secondItem()) << "." << attributeName(secondAttribute_) << " + ";
    out << constant_ << " @" << priority_;
    return out.str();
}

// --- what a view holds -------------------------------------------------------------------------

namespace {

// The constraint state of one view. It is attached through a shared pointer, so whoever fetches it
// changes the same object and need not write it back.
struct Store {
    ConstraintList list;
    bool translates = true;
};

constexpr const char* kStoreKey = "ui.constraints";

// Returns null for a view that has had no constraint added and no flag changed. The pointer form
// of any_cast yields null on an absent value or another type, where the reference form would
// throw.
std::shared_ptr<Store> storeOf(const View& v)
{
    std::any a = v.associatedValue(kStoreKey);
    if (auto p = std::any_cast<std::shared_ptr<Store>>(&a)) return *p;
    return nullptr;
}

// Creates the store on first use, so reading a view through storeOf leaves it without one.
std::shared_ptr<Store> makeStore(View& v)
{
    if (auto s = storeOf(v)) return s;
    auto s = std::make_shared<Store>();
    v.setAssociatedValue(kStoreKey, s);
    return s;
}

void layoutHook(View& view);

// Registers the layout hook once, at the first constraint or flag change. A program that uses
// neither keeps its views free of the constraint pass.
void installEngine()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    View::setConstraintLayout(&layoutHook);
}

// Marks the layout roots of the holder and both items, since each may sit under a different root.
// Views that are gone are skipped.
void markAround(const Constraint& c)
{
    if (auto h = c.holder()) setNeedsConstraintLayout(*h);
    if (auto f = c.firstItem()) setNeedsConstraintLayout(*f);
    if (auto s = c.secondItem()) setNeedsConstraintLayout(*s);
}

}  // namespace

void addConstraint(View& holder, const std::shared_ptr<Constraint>& constraint)
{
    if (!constraint) return;
    installEngine();
    // A constraint has one holder at a time. Adding it again to the same view does nothing, so the
    // list gets no duplicate; adding it to another view first takes it out of the old list.
    if (auto old = constraint->holder()) {
        if (old.get() == &holder) return;
        removeConstraint(*old, constraint);
    }
    makeStore(holder)->list.push_back(constraint);
    // The holder is also weak. If the view is not owned by a shared pointer, the lock gives null
    // and the constraint has no holder to notify on later changes.
    constraint->holder_ = std::static_pointer_cast<View>(holder.weak_from_this().lock());
    markAround(*constraint);
}

void addConstraints(View& holder, const ConstraintList& list)
{
    for (auto& c : list) addConstraint(holder, c);
}

void removeConstraint(View& holder, const std::shared_ptr<Constraint>& constraint)
{
    auto store = storeOf(holder);
    if (!store || !constraint) return;
    auto it = std::find(store->list.begin(), store->list.end(), constraint);
    if (it == store->list.end()) return;
    store->list.erase(it);
    // This has to run before the holder is cleared, because markAround reads the holder from the
    // constraint.
    markAround(*constraint);
    constraint->holder_.reset();
}

void removeConstraints(View& holder, const ConstraintList& list)
{
    for (auto& c : list) removeConstraint(holder, c);
}

ConstraintList constraints(const View& holder)
{
    auto store = storeOf(holder);
    // The caller gets a copy of the list, so it can add or remove constraints while walking the
    // result.
    return store ? store->list : ConstraintList{};
}

bool translatesAutoresizingMaskIntoConstraints(const View& view)
{
    auto store = storeOf(view);
    // A view without a store counts as frame-driven, which is the default the store itself starts
    // with.
    return !store || store->translates;
}

void setTranslatesAutoresizingMaskIntoConstraints(View& view, bool translates)
{
    if (translatesAutoresizingMaskIntoConstraints(view) == translates) return;
    installEngine();
    // The flag must be stored before the layout request, since the climb to the layout root reads
    // it. When it has just become false, the request goes past this view to its parent.
    makeStore(view)->translates = translates;
    setNeedsConstraintLayout(view);
}

// Climbs past views that follow constraints, because their size may depend on relations outside
// them. If A has a given frame, B in A and C in B both follow constraints, a change at C marks A.
// A view without a superview ends the climb even when it follows constraints.
void setNeedsConstraintLayout(View& view)
{
    // Holds the current view of the climb alive while only a plain pointer to it is used.
    std::shared_ptr<View> r = std::static_pointer_cast<View>(view.weak_from_this().lock());
    View* top = &view;
    while (!translatesAutoresizingMaskIntoConstraints(*top)) {
        auto parent = top->superview();
        if (!parent) break;
        r = parent;
        top = parent.get();
    }
    top->setNeedsLayout();
}

// --- the solver --------------------------------------------------------------------------------
//
// Each view that follows constraints has four unknowns: its rectangle (x, y, width, height) in
// the coordinates of the root the solve runs at. Every relation becomes a row with error
// columns; a lexicographic simplex then minimises the errors of the required rows, then of
// each lower priority in turn, then the sizes, then the moves away from the current positions.
// After a level is optimal, the columns whose reduced cost is positive are barred from
// entering again, which keeps that level's optimum while the later levels are minimised.

namespace {

// Tolerance for treating reduced costs, pivot candidates and ratio differences as zero, so that
// rounding noise does not drive further pivots.
constexpr double kEps = 1e-9;

// A linear expression over the unknowns. A fixed view gives one with no terms and only a constant,
// so free and fixed views mix in the same row.
struct Expr {
    std::map<int, double> terms;  // unknown -> coefficient
    double constant = 0;

    // Adds k times another expression and merges equal unknowns. Subtracting 2 times a fixed width
    // of 50 from x leaves the term x and the constant -100.
    void add(const Expr& o, double k)
    {
        for (auto& [v, a] : o.terms) terms[v] += a * k;
        constant += o.constant * k;
    }
};

struct Row {
    Expr expr;  // expr (relation) 0
    LayoutRelation relation = LayoutRelation::Equal;
    // Index of the level whose cost counts this row's error; 0 is minimised first.
    int level = 0;
};

// Minimises level by level over rows of the form sum(a x) + c (relation) 0, x free.
class LexSimplex {
public:
    LexSimplex(int unknowns, const std::vector<Row>& rows, int levels)
    {
        int m = static_cast<int>(rows.size());
        // Columns: x+ and x- per unknown, then per row its error and slack columns.
        int n = 2 * unknowns;
        struct Cols {
            int plus = -1, minus = -1, slack = -1;
        };
        std::vector<Cols> cols(m);
        for (int i = 0; i < m; ++i) {
            // An equality can miss on both sides and gets two error columns. An inequality gets an
            // error column only for the side that violates it, and a slack column that takes up
            // the permitted side without cost.
            switch (rows[i].relation) {
            case LayoutRelation::Equal: cols[i].plus = n++; cols[i].minus = n++; break;
            case LayoutRelation::GreaterThanOrEqual: cols[i].minus = n++; cols[i].slack = n++; break;
            case LayoutRelation::LessThanOrEqual: cols[i].plus = n++; cols[i].slack = n++; break;
            }
        }
        n_ = n;
        t_.assign(m, std::vector<double>(n, 0.0));
        b_.assign(m, 0.0);
        basis_.assign(m, -1);
        barred_.assign(n, false);
        levelCost_.assign(levels, std::vector<double>(n, 0.0));
        for (int i = 0; i < m; ++i) {
            auto& row = t_[i];
            for (auto& [v, a] : rows[i].expr.terms) {
                row[2 * v] += a;
                row[2 * v + 1] -= a;
            }
            if (cols[i].plus >= 0) row[cols[i].plus] = -1;   // sum + c = e+ ...
            if (cols[i].minus >= 0) row[cols[i].minus] = 1;  // ... - e-
            if (cols[i].slack >= 0) row[cols[i].slack] = rows[i].relation == LayoutRelation::GreaterThanOrEqual ? -1 : 1;
            // The constant moves to the right-hand side. For x - 110 == 0 the row reads x - e+ +
            // e- = 110, so with x at 0 the row starts with e- = 110, the amount by which x falls
            // short.
            b_[i] = -rows[i].expr.constant;
            // The starting basis needs values that are not negative, so such a row is negated
            // whole. For x + 5 == 0 the right side -5 becomes 5, and e+ rather than e- gets the
            // coefficient +1.
            if (b_[i] < 0) {
                for (double& a : row) a = -a;
                b_[i] = -b_[i];
            }
            // A column with +1 in this row only starts the basis with the value b.
            for (int c : {cols[i].plus, cols[i].minus, cols[i].slack})
                if (c >= 0 && row[c] > 0.5) {
                    basis_[i] = c;
                    break;
                }
            // Each error costs 1 per unit, so a level minimises the sum of its absolute
            // violations. Two conflicting rules of equal priority are traded by total distance,
            // not by number of broken rules.
            auto& cost = levelCost_[rows[i].level];
            if (cols[i].plus >= 0) cost[cols[i].plus] += 1;
            if (cols[i].minus >= 0) cost[cols[i].minus] += 1;
        }
    }

    // Adds cost k on unknown v at a level (for the size level).
    void addUnknownCost(int level, int v, double k)
    {
        levelCost_[level][2 * v] += k;
        levelCost_[level][2 * v + 1] -= k;
    }

    void solve()
    {
        // The order of the vector is the order of importance. Every level continues from the
        // tableau, the basis and the barred columns that the previous one left.
        for (auto& cost : levelCost_) minimise(cost);
    }

    double value(int v) const
    {
        // A column outside the basis is 0, so an unknown with neither column in the basis has the
        // value 0.
        double plus = 0, minus = 0;
        for (size_t i = 0; i < basis_.size(); ++i) {
            if (basis_[i] == 2 * v) plus = b_[i];
            if (basis_[i] == 2 * v + 1) minus = b_[i];
        }
        return plus - minus;
    }

private:
    // Runs simplex pivots for one cost vector, then bars columns for the levels after it. A column
    // enters when raising it from 0 would lower the cost, which is when its reduced cost is
    // negative.
    void minimise(const std::vector<double>& cost)
    {
        int m = static_cast<int>(t_.size());
        std::vector<bool> isBasic(n_, false);
        std::vector<double> d(n_);
        // A bound on the number of pivots, growing with the tableau, so that the loop ends even if
        // rounding upsets the termination argument.
        for (int guard = 0; guard < 50 * (m + n_) + 100; ++guard) {
            std::fill(isBasic.begin(), isBasic.end(), false);
            for (int c : basis_) isBasic[c] = true;
            reducedCosts(cost, d);
            int enter = -1;
            for (int j = 0; j < n_; ++j)
                if (!isBasic[j] && !barred_[j] && d[j] < -kEps) {
                    enter = j;  // Bland: the lowest index, so that the search never cycles
                    break;
                }
            if (enter < 0) break;
            int leave = -1;
            double best = std::numeric_limits<double>::infinity();
            // The ratio test picks the row that reaches 0 first as the entering column grows.
            // Choosing a larger ratio would make another basic value negative. Rows with a
            // coefficient that is zero or negative set no limit.
            for (int i = 0; i < m; ++i) {
                double a = t_[i][enter];
                if (a <= kEps) continue;
                double ratio = b_[i] / a;
                // Ties go to the row with the lower basis column. Bland's rule needs this choice
                // as well as the lowest entering index to rule out cycling.
                if (ratio < best - kEps || (std::fabs(ratio - best) <= kEps && basis_[i] < basis_[leave])) {
                    best = ratio;
                    leave = i;
                }
            }
            if (leave < 0) break;  // unbounded: cannot happen with the rows made here
            pivot(leave, enter);
        }
        // The costs are computed afresh because the loop may also have ended on its pivot limit,
        // with the last values older than the final basis. A barred column is outside the basis
        // and cannot enter later, so it stays at 0.
        std::fill(isBasic.begin(), isBasic.end(), false);
        for (int c : basis_) isBasic[c] = true;
        reducedCosts(cost, d);
        for (int j = 0; j < n_; ++j)
            if (!isBasic[j] && d[j] > kEps) barred_[j] = true;
    }

    // Subtracts each basic column's cost times its row from the original costs. It relies on basic
    // columns being unit columns, which pivot maintains. With e- basic in the row of x - 110 == 0,
    // the column of +x gets 0 - 1 * 1 = -1 and so may enter.
    void reducedCosts(const std::vector<double>& cost, std::vector<double>& d) const
    {
        d = cost;
        for (size_t i = 0; i < t_.size(); ++i) {
            double cb = cost[basis_[i]];
            if (cb == 0) continue;
            const auto& row = t_[i];
            for (int j = 0; j < n_; ++j) d[j] -= cb * row[j];
        }
    }

    void pivot(int r, int c)
    {
        auto& pr = t_[r];
        double p = pr[c];
        for (double& a : pr) a /= p;
        b_[r] /= p;
        // The pivot column is written as exact 1 here and exact 0 in the other rows, so rounding
        // leaves no residue in a column that is now basic.
        pr[c] = 1;
        for (size_t i = 0; i < t_.size(); ++i) {
            if (static_cast<int>(i) == r) continue;
            double k = t_[i][c];
            if (k == 0) continue;
            auto& row = t_[i];
            for (int j = 0; j < n_; ++j) row[j] -= k * pr[j];
            row[c] = 0;
            b_[i] -= k * b_[r];
            // A tiny negative right side from rounding is set to 0, which keeps the next ratio
            // test from working with a negative ratio.
            if (b_[i] < 0 && b_[i] > -kEps) b_[i] = 0;
        }
        basis_[r] = c;
    }

    int n_ = 0;
    // The tableau: row i states that the sum of t_[i][j] times column j equals b_[i]. basis_[i]
    // names the column solved for in that row, whose value is therefore b_[i].
    std::vector<std::vector<double>> t_;
    std::vector<double> b_;
    std::vector<int> basis_;
    std::vector<bool> barred_;
    std::vector<std::vector<double>> levelCost_;
};

// Strictly inside: the root itself does not count, so its rectangle is an input to the solve and
// not a result.
bool isInside(const View* v, const View* root) { return v && v != root && v->isDescendantOf(root); }

View* topOf(View* v)
{
    while (auto p = v->superview()) v = p.get();
    return v;
}

// One solve for one root, meant to be run once. Unknowns 4i to 4i + 3 are x, y, width and height
// of free_[i], and this numbering is shared by the rows, the size costs and the reading of
// results.
class Solve {
public:
    explicit Solve(View& root) : root_(root) {}

    void run()
    {
        collect();
        if (rules_.empty() || free_.empty()) return;
        std::vector<Row> rows;
        // Priorities, highest first; then the size level and the stay level.
        std::set<double, std::greater<double>> priorities;
        for (auto& c : rules_) priorities.insert(c->priority());
        // These three levels are used by the rows added below even if no rule has such a priority.
        // Without them, the lookup in levelOf would create an entry with level 0 and rank those
        // rows with the highest priority.
        priorities.insert(Constraint::kRequired);
        priorities.insert(Constraint::kDefaultHigh);
        priorities.insert(Constraint::kDefaultLow);
        std::map<double, int> levelOf;
        int level = 0;
        for (double p : priorities) levelOf[p] = level++;
        // The size level has costs but no rows: it shrinks sizes that the rules leave open. The
        // stay level comes after it, so keeping a position cannot make a view larger.
        const int sizeLevel = level++;
        const int stayLevel = level++;

        for (auto& c : rules_) {
            Row row;
            // Each rule becomes first - multiplier * second - constant, compared with 0. For
            // a.left == 2 x b.width + 10 with b fixed at width 50, the row is x - 110 == 0.
            row.expr = attribute(c->firstItem().get(), c->firstAttribute());
            if (c->secondAttribute() != LayoutAttribute::NotAnAttribute)
                row.expr.add(attribute(c->secondItem().get(), c->secondAttribute()), -c->multiplier());
            row.expr.constant -= c->constant();
            row.relation = c->relation();
            row.level = levelOf[c->priority()];
            rows.push_back(std::move(row));
        }
        for (size_t i = 0; i < free_.size(); ++i) {
            const View* v = free_[i];
            gfx::Size intrinsic = v->intrinsicContentSize();
            for (int axis = 0; axis < 2; ++axis) {
                int unknown = static_cast<int>(4 * i) + 2 + axis;
                Row nonNegative;
                nonNegative.expr.terms[unknown] = 1;
                nonNegative.relation = LayoutRelation::GreaterThanOrEqual;
                nonNegative.level = levelOf[Constraint::kRequired];
                rows.push_back(nonNegative);
                double size = axis == 0 ? intrinsic.width : intrinsic.height;
                // A negative intrinsic size means none on this axis, so the view gets no content
                // rows there and only the rules and the size level determine its extent.
                if (size < 0) continue;
                // Two separate rows let content resist shrinking more strongly than growing. With
                // an intrinsic width of 80 and a required width of 60, the first row is off by 20
                // and the second, width <= 80, holds.
                Row resist;
                resist.expr.terms[unknown] = 1;
                resist.expr.constant = -size;
                resist.relation = LayoutRelation::GreaterThanOrEqual;
                resist.level = levelOf[Constraint::kDefaultHigh];
                rows.push_back(resist);
                Row hug = resist;
                hug.relation = LayoutRelation::LessThanOrEqual;
                hug.level = levelOf[Constraint::kDefaultLow];
                rows.push_back(hug);
            }
            gfx::Rect now = current(v);
            for (int axis = 0; axis < 2; ++axis) {
                // Asks for the present origin, which settles a position that the rules leave open.
                // Without it such a view could end up at any position the simplex happened to
                // reach.
                Row stay;
                stay.expr.terms[static_cast<int>(4 * i) + axis] = 1;
                stay.expr.constant = -(axis == 0 ? now.origin.x : now.origin.y);
                stay.level = stayLevel;
                rows.push_back(stay);
            }
        }

        int unknowns = static_cast<int>(4 * free_.size());
        LexSimplex lp(unknowns, rows, level);
        for (size_t i = 0; i < free_.size(); ++i) {
            lp.addUnknownCost(sizeLevel, static_cast<int>(4 * i) + 2, 1);
            lp.addUnknownCost(sizeLevel, static_cast<int>(4 * i) + 3, 1);
        }
        lp.solve();

        // Rounds to a millionth, so that 99.99999999 becomes 100. Otherwise rounding noise would
        // make the frame comparison below see a change.
        auto clean = [](double v) { return std::round(v * 1e6) / 1e6; };
        // All rectangles are read before any frame is set, because a child's frame depends on its
        // parent's new rectangle, which may come later in the list.
        std::vector<gfx::Rect> solved(free_.size());
        for (size_t i = 0; i < free_.size(); ++i) {
            int k = static_cast<int>(4 * i);
            solved[i] = gfx::Rect(clean(lp.value(k)), clean(lp.value(k + 1)), std::max(0.0, clean(lp.value(k + 2))),
                                  std::max(0.0, clean(lp.value(k + 3))));
        }
        for (size_t i = 0; i < free_.size(); ++i) {
            auto parent = free_[i]->superview();
            if (!parent) continue;
            gfx::Rect parentRect;
            auto it = index_.find(parent.get());
            if (it != index_.end())
                parentRect = solved[it->second];
            else
                parentRect = current(parent.get());
            gfx::Rect r = solved[i];
            // Converts from root coordinates to the parent's, including the parent's scroll
            // offset. A view at x 130 in a parent at x 100 whose bounds start at 20 gets the frame
            // x 130 - 100 + 20 = 50.
            gfx::Point origin{r.origin.x - parentRect.origin.x + parent->bounds().origin.x,
                              r.origin.y - parentRect.origin.y + parent->bounds().origin.y};
            gfx::Rect frame(origin, r.size);
            // An unchanged frame is not set again.
            if (!(free_[i]->frame() == frame)) free_[i]->setFrame(frame);
        }
    }

private:
    // Gathers usable rules and assigns the unknowns. Constraints held in the root's subtree are
    // candidates, and so are those held by an ancestor if they touch a view inside the root.
    void collect()
    {
        View* top = topOf(&root_);
        std::vector<std::shared_ptr<Constraint>> found;
        root_.traverse([&](View& v) {
            if (auto s = storeOf(v))
                for (auto& c : s->list) found.push_back(c);
        });
        for (auto p = root_.superview(); p; p = p->superview())
            if (auto s = storeOf(*p))
                for (auto& c : s->list) {
                    auto a = c->firstItem(), b = c->secondItem();
                    if (isInside(a.get(), &root_) || isInside(b.get(), &root_)) found.push_back(c);
                }
        for (auto& c : found) {
            auto a = c->firstItem();
            if (!a || c->firstAttribute() == LayoutAttribute::NotAnAttribute) continue;
            auto b = c->secondItem();
            bool hasSecond = c->secondAttribute() != LayoutAttribute::NotAnAttribute;
            if (hasSecond && !b) continue;  // the second view is gone
            // Both items must hang in the same view tree as the root, since otherwise their
            // rectangles could not be expressed in its coordinates. A constraint on a detached
            // view is ignored until a solve finds the view attached.
            if (topOf(a.get()) != top || (b && topOf(b.get()) != top)) continue;
            rules_.push_back(c);
            note(a.get());
            if (b) note(b.get());
        }
    }

    // Makes a view free the first time a rule mentions it. A view that follows constraints but
    // appears in no usable rule gets no unknowns and keeps its frame.
    void note(View* v)
    {
        if (!isInside(v, &root_) || translatesAutoresizingMaskIntoConstraints(*v) || index_.count(v)) return;
        index_[v] = free_.size();
        free_.push_back(v);
    }

    // The rectangle of a view in the root's coordinates, as it stands.
    gfx::Rect current(const View* v) const
    {
        // Rows use the root's own inner coordinates, so its left edge is the origin of its bounds,
        // which need not be 0, and not the origin of its frame.
        if (v == &root_) return root_.bounds();
        return v->convertRectToView(v->bounds(), &root_);
    }

    // Expresses an attribute through unknowns for a free view, or through constants for any other.
    // For free view 2 the unknowns start at 8, so its right edge is unknown 8 plus unknown 10.
    // Leading and trailing are treated as left and right.
    Expr attribute(const View* v, LayoutAttribute a) const
    {
        Expr x, y, w, h;
        auto it = index_.find(v);
        if (it != index_.end()) {
            int k = static_cast<int>(4 * it->second);
            x.terms[k] = 1;
            y.terms[k + 1] = 1;
            w.terms[k + 2] = 1;
            h.terms[k + 3] = 1;
        } else {
            gfx::Rect r = current(v);
            x.constant = r.origin.x;
            y.constant = r.origin.y;
            w.constant = r.size.width;
            h.constant = r.size.height;
        }
        Expr e;
        switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading: e = x; break;
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing: e = x; e.add(w, 1); break;
        case LayoutAttribute::Top: e = y; break;
        case LayoutAttribute::Bottom: e = y; e.add(h, 1); break;
        case LayoutAttribute::Width: e = w; break;
        case LayoutAttribute::Height: e = h; break;
        case LayoutAttribute::CenterX: e = x; e.add(w, 0.5); break;
        case LayoutAttribute::CenterY: e = y; e.add(h, 0.5); break;
        default: break;
        }
        return e;
    }

    View& root_;
    ConstraintList rules_;
    std::vector<View*> free_;
    std::map<const View*, size_t> index_;
};

// The platform layout of a view places its subviews that follow constraints. The solve runs at
// the nearest ancestor-or-self whose frame is given, so that a view placed by constraints is
// never held at its old size by its own layout.
void layoutHook(View& view)
{
    // Views without constrained children leave here, so they pay only for this scan.
    bool placesChildren = false;
    for (auto& sub : view.subviews())
        if (!translatesAutoresizingMaskIntoConstraints(*sub)) {
            placesChildren = true;
            break;
        }
    if (!placesChildren) return;
    View* root = &view;
    while (!translatesAutoresizingMaskIntoConstraints(*root)) {
        auto parent = root->superview();
        if (!parent) break;
        root = parent.get();
    }
    // Keeps the root alive through the solve, since the shared pointer from the climb has already
    // gone out of scope.
    auto keep = root->weak_from_this().lock();
    solveConstraints(*root);
}

}  // namespace

void solveConstraints(View& root)
{
    Solve solve(root);
    solve.run();
}

// --- visual format -----------------------------------------------------------------------------

namespace {

// One entry of a parenthesised list, such as ">=40@500". Without an operator the relation is
// equality, and without "@" the priority is required.
struct Predicate {
    LayoutRelation relation = LayoutRelation::Equal;
    double constant = 0;
    std::string view;  // a view to relate to, instead of the constant
    double priority = Constraint::kRequired;
};

// Thrown by the parser and the conversion, and caught in constraintsWithVisualFormat, so it does
// not reach callers.
struct FormatError {
    std::string message;
};

// A recursive descent parser over one format string. It keeps references to the format, the
// metrics and the views, so all three must outlive it. The public fields hold the result after
// parse returns.
class FormatParser {
public:
    FormatParser(const std::string& format, const fnd::Value& metrics, const ViewBindings& views)
        : s_(format), metrics_(metrics), views_(views)
    {
    }

    struct Element {
        std::shared_ptr<View> view;
        std::vector<Predicate> sizes;
    };
    struct Connection {
        // Empty also for a flush connection, so flush has to be tested first.
        std::vector<Predicate> spacing;  // empty: standard spacing
        bool flush = false;
    };

    bool vertical = false;
    bool leadingSuperview = false, trailingSuperview = false;
    Connection leading, trailing;
    std::vector<Element> views;
    std::vector<Connection> between;  // between[i] joins views[i] and views[i + 1]

    // Reads an optional axis, an optional leading superview, then views separated by connections.
    // On success between has one entry fewer than views, which the conversion relies on when it
    // indexes both.
    void parse()
    {
        skipSpaces();
        if (take("V:"))
            vertical = true;
        else
            take("H:");
        if (take("|")) {
            leadingSuperview = true;
            leading = connection();
        }
        views.push_back(element());
        skipSpaces();
        while (!atEnd()) {
            // A connection may be empty, as in "[a][b]", so connection() accepts text it does not
            // know as flush. Checking the next character first gives a clear error for such text.
            if (!peek('-') && !peek('[') && !peek('|')) fail("unexpected text");
            Connection c = connection();
            if (take("|")) {
                trailingSuperview = true;
                trailing = c;
                break;
            }
            between.push_back(c);
            views.push_back(element());
            skipSpaces();
        }
        skipSpaces();
        if (!atEnd()) fail("unexpected text after the superview");
    }

    // Rejects a name bound to a null view as well as an unbound one, so later code can use the
    // result without a check.
    std::shared_ptr<View> bound(const std::string& name) const
    {
        auto it = views_.find(name);
        if (it == views_.end() || !it->second) throw FormatError{"unknown view \"" + name + "\""};
        return it->second;
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw FormatError{what + " at position " + std::to_string(pos_)};
    }
    bool atEnd() const { return pos_ >= s_.size(); }
    void skipSpaces()
    {
        while (!atEnd() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    bool peek(char c)
    {
        skipSpaces();
        return !atEnd() && s_[pos_] == c;
    }
    // Consumes the text if it comes next. On a mismatch only leading spaces are consumed, so
    // alternatives can be tried one after another.
    bool take(const char* text)
    {
        skipSpaces();
        size_t n = std::char_traits<char>::length(text);
        if (s_.compare(pos_, n, text) == 0) {
            pos_ += n;
            return true;
        }
        return false;
    }
    void expect(const char* text)
    {
        if (!take(text)) fail(std::string("expected \"") + text + "\"");
    }

    std::string identifier()
    {
        skipSpaces();
        size_t start = pos_;
        if (!atEnd() && (std::isalpha(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) {
            ++pos_;
            while (!atEnd() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
        }
        // Returns an empty string when no name starts here, and the callers turn that into their
        // own error message.
        return s_.substr(start, pos_ - start);
    }

    std::optional<double> number()
    {
        skipSpaces();
        size_t start = pos_;
        // A sign belongs to the number only when a digit or point follows. So "--5-" reads as a
        // spacing of -5 between its dashes, while a dash before "[" is left for the connection.
        if (!atEnd() && (s_[pos_] == '-' || s_[pos_] == '+') && pos_ + 1 < s_.size() &&
            (std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])) || s_[pos_ + 1] == '.'))
            ++pos_;
        bool digits = false;
        while (!atEnd() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) {
            digits = true;
            ++pos_;
        }
        if (!digits) {
            // Restores the position so that the caller can try a name at the same place.
            pos_ = start;
            return std::nullopt;
        }
        try {
            return std::stod(s_.substr(start, pos_ - start));
        } catch (...) {
            fail("bad number");
        }
    }

    double metric(const std::string& name) const
    {
        const fnd::Value& v = metrics_[name];
        if (!v.isNumber()) throw FormatError{"unknown metric \"" + name + "\""};
        return v.asDouble();
    }

    // A number or a metric name.
    double constant()
    {
        if (auto n = number()) return *n;
        std::string name = identifier();
        if (name.empty()) fail("expected a number or a metric");
        return metric(name);
    }

    Predicate predicate(bool allowView)
    {
        Predicate p;
        if (take("=="))
            p.relation = LayoutRelation::Equal;
        else if (take("<="))
            p.relation = LayoutRelation::LessThanOrEqual;
        else if (take(">="))
            p.relation = LayoutRelation::GreaterThanOrEqual;
        if (auto n = number()) {
            p.constant = *n;
        } else {
            std::string name = identifier();
            if (name.empty()) fail("expected a number, a metric or a view");
            // Metrics are looked up before views, so a name found in both means the metric. A view
            // name is accepted only for sizes, as in "[a(b)]", because a spacing has no view to
            // compare with.
            if (metrics_[name].isNumber())
                p.constant = metric(name);
            else if (allowView && views_.count(name))
                p.view = name;
            else
                throw FormatError{"unknown metric \"" + name + "\""};
        }
        if (take("@")) p.priority = std::clamp(constant(), 1.0, Constraint::kRequired);
        return p;
    }

    std::vector<Predicate> predicateList(bool allowView)
    {
        std::vector<Predicate> list;
        expect("(");
        do {
            list.push_back(predicate(allowView));
        } while (take(","));
        expect(")");
        return list;
    }

    Element element()
    {
        expect("[");
        Element e;
        std::string name = identifier();
        if (name.empty()) fail("expected a view name");
        e.view = bound(name);
        if (peek('(')) e.sizes = predicateList(true);
        expect("]");
        return e;
    }

    // What joins two elements: nothing (flush), "-" (standard), "-12-", "-metric-", "-(...)-".
    Connection connection()
    {
        Connection c;
        // Without a dash nothing is consumed and the neighbours touch. "[a]-[b]" uses standard
        // spacing, while "[a]-12-[b]" needs the second dash, which is checked after the value.
        if (!take("-")) {
            c.flush = true;
            return c;
        }
        if (peek('[') || peek('|')) return c;  // standard spacing
        if (peek('('))
            c.spacing = predicateList(false);
        else
            c.spacing.push_back(Predicate{LayoutRelation::Equal, constant(), "", Constraint::kRequired});
        expect("-");
        return c;
    }

    const std::string& s_;
    const fnd::Value& metrics_;
    const ViewBindings& views_;
    size_t pos_ = 0;
};

}  // namespace

// For "|-[a(100)]-12-[b]-|" the result is a.left == superview.left + 20, a.width == 100, b.left ==
// a.right + 12 and superview.right == b.right + 20, in that order. The constraints are returned
// without being added to a view.
ConstraintList constraintsWithVisualFormat(const std::string& format, unsigned options, const fnd::Value& metrics,
                                           const ViewBindings& views, std::string* error)
{
    FormatParser p(format, metrics, views);
    ConstraintList out;
    try {
        p.parse();
        const bool v = p.vertical;
        const LayoutAttribute lead = v ? LayoutAttribute::Top : LayoutAttribute::Left;
        const LayoutAttribute trail = v ? LayoutAttribute::Bottom : LayoutAttribute::Right;
        const LayoutAttribute size = v ? LayoutAttribute::Height : LayoutAttribute::Width;

        std::shared_ptr<View> superview;
        if (p.leadingSuperview || p.trailingSuperview) {
            // The first view supplies the superview for both ends of the format.
            superview = p.views.front().view->superview();
            if (!superview) throw FormatError{"\"|\" used for a view without a superview"};
        }
        auto spacing = [&](const FormatParser::Connection& c, const std::shared_ptr<View>& after,
                           const std::shared_ptr<View>& before, bool toSuperview) {
            // after.lead (relation) before.trail + spacing
            LayoutAttribute beforeAttr = before == superview && toSuperview ? lead : trail;
            LayoutAttribute afterAttr = after == superview && toSuperview ? trail : lead;
            if (c.flush) {
                out.push_back(Constraint::make(after, afterAttr, LayoutRelation::Equal, before, beforeAttr, 1, 0));
                return;
            }
            if (c.spacing.empty()) {
                // The standard gap is 20 to the superview and 8 between siblings.
                double standard = toSuperview ? 20 : 8;
                out.push_back(Constraint::make(after, afterAttr, LayoutRelation::Equal, before, beforeAttr, 1, standard));
                return;
            }
            for (auto& pr : c.spacing) {
                auto made = Constraint::make(after, afterAttr, pr.relation, before, beforeAttr, 1, pr.constant);
                made->setPriority(pr.priority);
                out.push_back(made);
            }
        };
        auto sizes = [&](const FormatParser::Element& e) {
            for (auto& pr : e.sizes) {
                std::shared_ptr<Constraint> made;
                if (!pr.view.empty())
                    made = Constraint::make(e.view, size, pr.relation, p.bound(pr.view), size, 1, 0);
                else
                    made = Constraint::make(e.view, size, pr.relation, nullptr, LayoutAttribute::NotAnAttribute, 1,
                                            pr.constant);
                made->setPriority(pr.priority);
                out.push_back(made);
            }
        };

        // Trailing space passes the superview as the later item, so a positive spacing is an inset
        // at both ends and ">=" means at least that much room.
        if (p.leadingSuperview) spacing(p.leading, p.views.front().view, superview, true);
        for (size_t i = 0; i < p.views.size(); ++i) {
            sizes(p.views[i]);
            if (i + 1 < p.views.size()) spacing(p.between[i], p.views[i + 1].view, p.views[i].view, false);
        }
        if (p.trailingSuperview) spacing(p.trailing, superview, p.views.back().view, true);

        // Alignment of every further view with the first one, across the format's axis.
        static const std::pair<unsigned, LayoutAttribute> kAlign[] = {
            {AlignAllLeft, LayoutAttribute::Left},       {AlignAllRight, LayoutAttribute::Right},
            {AlignAllTop, LayoutAttribute::Top},         {AlignAllBottom, LayoutAttribute::Bottom},
            {AlignAllLeading, LayoutAttribute::Leading}, {AlignAllTrailing, LayoutAttribute::Trailing},
            {AlignAllCenterX, LayoutAttribute::CenterX}, {AlignAllCenterY, LayoutAttribute::CenterY},
        };
        for (auto& [bit, attr] : kAlign) {
            if (!(options & bit)) continue;
            bool horizontalAttr = attr == LayoutAttribute::Left || attr == LayoutAttribute::Right ||
                                  attr == LayoutAttribute::Leading || attr == LayoutAttribute::Trailing ||
                                  attr == LayoutAttribute::CenterX;
            // A row can be aligned by its vertical edges' positions only across its axis: top,
            // bottom and centerY for a horizontal format, the left and right group for a vertical
            // one. Aligning along the axis would conflict with the spacing, so it is an error.
            if (horizontalAttr != v) throw FormatError{"an alignment along the format's own axis"};
            for (size_t i = 1; i < p.views.size(); ++i)
                out.push_back(Constraint::make(p.views[i].view, attr, LayoutRelation::Equal, p.views[0].view, attr));
        }
    } catch (const FormatError& e) {
        if (error) *error = "visual format \"" + format + "\": " + e.message;
        // An error discards the constraints made so far, so the caller gets the full list or an
        // empty one. The error string, if given, tells the cases apart because success clears it.
        return {};
    }
    if (error) error->clear();
    return out;
}

}  // namespace ui
