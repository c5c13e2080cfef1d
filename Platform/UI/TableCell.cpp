/*
 * Lays out and draws a table row: a content view with up to two labels, background views, a
 * separator, an accessory, and the controls that appear while the row is edited. Setters mostly
 * just store a value and ask for layout; layoutSubviews then works out the content rectangle from
 * the state mask, places the labels by style and has layoutControls make, show or hide the
 * touchable parts. Those parts hold no pointer to the cell: on a touch they look up the cell
 * around them, which passes the event to the table it sits in. Highlighting takes a path of its
 * own, through applyHighlight, and editing changes go through transitionTo, which wraps the new
 * mask and its layout in the will and did hooks.
 */
#include "Platform/UI/TableCell.h"

#include "Platform/Graphics/Context.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Touch.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr double kValue2TitleWidth = 91;
constexpr double kDetailButtonDiameter = 22;
constexpr double kChevronWidth = 8;
constexpr double kChevronHeight = 13;
constexpr double kCheckmarkWidth = 14;
constexpr double kCheckmarkHeight = 11;
constexpr double kEditControlDiameter = 22;
constexpr gfx::Color kDestructiveRed{1, 0.23, 0.19};
constexpr gfx::Color kInsertGreen{0.3, 0.85, 0.39};
constexpr gfx::Color kChevronGrey{0.78, 0.78, 0.8};
constexpr gfx::Color kGripGrey{0.73, 0.73, 0.75};

// The thickness of one device pixel in points: 0.5 at a scale of 2. A scale of zero or less gives
// 1, so the division is never by zero.
double hairline()
{
    double s = Screen::main().scale();
    return s > 0 ? 1 / s : 1;
}
}  // namespace

namespace detail {

// The parts of a cell the user touches. They draw themselves and pass what the user did to the
// cell they sit in.
class TableCellPart : public Control {
public:
    using Control::Control;
    bool drawsContent() const override { return true; }

protected:
    // Looked up at each use, so a part needs no back pointer that could outlive the cell. It is
    // null while the part sits in no cell, which is why callers test it.
    TableCell* cell() const { return TableCell::enclosingCell(this); }
};

// The round control at the left of an editing row: a white bar on red deletes (turned upright
// while the delete button shows), a white cross on green inserts.
class TableEditControl : public TableCellPart {
public:
    TableEditControl()
    {
        setBackgroundColor(gfx::Color::clear());
        // The lambda captures nothing and gets the control as its argument, so the control holds
        // no reference to itself through its own action.
        addAction([](Control& c, const Event*) {
            if (auto* cell = static_cast<TableEditControl&>(c).cell()) cell->editControlTapped();
        }, TouchUpInside);
    }
    const char* className() const override { return "TableCellEditControl"; }
    void show(TableCell::EditingStyle style, bool upright)
    {
        // Called on each layout pass once the control exists, so an unchanged look must not cause
        // a redraw.
        if (style == style_ && upright == upright_) return;
        style_ = style;
        upright_ = upright;
        setNeedsDisplay();
    }
    void drawRect(const gfx::Rect&) override
    {
        gfx::Context* c = gfx::Context::current();
        if (!c || style_ == TableCell::EditingStyle::None) return;
        const gfx::Rect& b = bounds();
        gfx::Point m{b.midX(), b.midY()};
        double r = kEditControlDiameter / 2;
        c->setFillColor(style_ == TableCell::EditingStyle::Delete ? kDestructiveRed : kInsertGreen);
        c->beginPath();
        c->addEllipse({{m.x - r, m.y - r}, {2 * r, 2 * r}});
        c->fillPath();
        c->setFillColor(gfx::Color::whiteColor());
        double len = 12, thick = 2;
        // Delete draws the horizontal bar alone, or the vertical one alone when upright; Insert
        // passes both tests below and so gets a cross.
        bool horizontal = !(style_ == TableCell::EditingStyle::Delete && upright_);
        if (horizontal) c->fillRect({{m.x - len / 2, m.y - thick / 2}, {len, thick}});
        if (!horizontal || style_ == TableCell::EditingStyle::Insert)
            c->fillRect({{m.x - thick / 2, m.y - len / 2}, {thick, len}});
    }

private:
    TableCell::EditingStyle style_ = TableCell::EditingStyle::None;
    bool upright_ = false;
};

// Three grey lines at the right of a movable editing row; dragging them moves the row.
class TableReorderControl : public TableCellPart {
public:
    TableReorderControl() { setBackgroundColor(gfx::Color::clear()); }
    const char* className() const override { return "TableCellReorderControl"; }
    bool beginTracking(const Touch& touch, const Event* event) override
    {
        // The base class keeps its own tracking state and runs first; its answer is dropped and
        // true returned whatever it says. The number given to reorderTrack is the phase: 0 begin,
        // 1 move, 2 end, 3 cancel.
        Control::beginTracking(touch, event);
        if (auto* c = cell()) c->reorderTrack(0, &touch);
        return true;
    }
    bool continueTracking(const Touch& touch, const Event* event) override
    {
        Control::continueTracking(touch, event);
        if (auto* c = cell()) c->reorderTrack(1, &touch);
        return true;
    }
    void endTracking(const Touch* touch, const Event* event) override
    {
        Control::endTracking(touch, event);
        if (auto* c = cell()) c->reorderTrack(2, touch);
    }
    void cancelTracking(const Event* event) override
    {
        Control::cancelTracking(event);
        // A cancelled drag has no touch to report, so the table gets a null one with phase 3.
        if (auto* c = cell()) c->reorderTrack(3, nullptr);
    }
    void drawRect(const gfx::Rect&) override
    {
        gfx::Context* c = gfx::Context::current();
        if (!c) return;
        const gfx::Rect& b = bounds();
        c->setFillColor(kGripGrey);
        double w = 18, x = b.midX() - w / 2;
        for (int i = -1; i <= 1; ++i) c->fillRect({{x, std::round(b.midY() + i * 5 - 1)}, {w, 2}});
    }
};

// The red button that confirms deleting the row.
class TableDeleteConfirmationButton : public TableCellPart {
public:
    TableDeleteConfirmationButton()
    {
        setBackgroundColor(kDestructiveRed);
        label_ = std::make_shared<Label>();
        label_->setTextColor(gfx::Color::whiteColor());
        label_->setTextAlignment(TextAlignment::Center);
        // The label covers the whole button, so it must not take touches or the button would get
        // no tap.
        label_->setUserInteractionEnabled(false);
        addAction([](Control& c, const Event*) {
            if (auto* cell = static_cast<TableDeleteConfirmationButton&>(c).cell()) cell->deleteConfirmationTapped();
        }, TouchUpInside);
    }
    const char* className() const override { return "TableCellDeleteConfirmationButton"; }
    // The background colour and the label make up the whole look, so there is nothing to draw
    // here, unlike the other parts.
    bool drawsContent() const override { return false; }
    void setTitle(const std::string& title)
    {
        // The label joins here and not in the constructor, where no shared_ptr owns the button
        // yet.
        if (!label_->superview()) addSubview(label_);
        label_->setText(title);
    }
    double preferredWidth() const
    {
        // The title's width rounded up plus 30 points of padding, but at least the minimum: a
        // title measuring 61.3 points asks for 62 + 30 = 92. Needs no frame, so the cell can ask
        // before the button is placed.
        return std::max(TableCell::kDeleteConfirmationMinimumWidth, std::ceil(label_->sizeThatFits({1000, 44}).width) + 30);
    }
    void layoutSubviews() override
    {
        Control::layoutSubviews();
        label_->setFrame(bounds());
    }

private:
    std::shared_ptr<Label> label_;
};

// The glyph of an accessory type at the right of the row. Only the detail button (the circled
// "i") answers touches; the chevron and the checkmark let them through to the row.
class TableAccessoryGlyph : public TableCellPart {
public:
    TableAccessoryGlyph()
    {
        setBackgroundColor(gfx::Color::clear());
        addAction([](Control& c, const Event*) {
            if (auto* cell = static_cast<TableAccessoryGlyph&>(c).cell()) cell->accessoryButtonTapped();
        }, TouchUpInside);
    }
    const char* className() const override { return "TableCellAccessoryGlyph"; }
    void setType(TableCell::AccessoryType type)
    {
        if (type == type_) return;
        type_ = type;
        // With interaction off for the plain glyphs, a tap on a chevron or checkmark selects the
        // row like a tap anywhere else on it.
        setUserInteractionEnabled(hasDetailButton());
        setNeedsDisplay();
    }
    bool hasDetailButton() const
    {
        return type_ == TableCell::AccessoryType::DetailButton || type_ == TableCell::AccessoryType::DetailDisclosureButton;
    }
    // The circle of the detail button, in the glyph's own coordinates.
    gfx::Rect detailButtonRect() const
    {
        const gfx::Rect& b = bounds();
        // In the combined type the circle stands left of the chevron, 15 points away. In a glyph
        // 52 wide the right edge is 52 - 8 - 15 = 29, so the circle spans x 7 to 29.
        double right = b.maxX() - (type_ == TableCell::AccessoryType::DetailDisclosureButton ? kChevronWidth + 15 : 0);
        return {{right - kDetailButtonDiameter, b.midY() - kDetailButtonDiameter / 2}, {kDetailButtonDiameter, kDetailButtonDiameter}};
    }
    bool pointInside(gfx::Point p, const Event* event) const override
    {
        (void)event;
        if (!hasDetailButton()) return false;
        // A finger's width around the circle, the row's full height.
        gfx::Rect r = detailButtonRect();
        // The area reaches 11 points past the circle on both sides but stops at the glyph's right
        // edge. For the combined type in a glyph 52 wide that is x -4 up to 40, which leaves the
        // chevron at 44 to 52 to the row.
        return p.x >= r.minX() - 11 && p.x < std::min(bounds().maxX(), r.maxX() + 11) && p.y >= bounds().minY() &&
               p.y < bounds().maxY();
    }
    void drawRect(const gfx::Rect&) override
    {
        gfx::Context* c = gfx::Context::current();
        if (!c) return;
        const gfx::Rect& b = bounds();
        gfx::Color tint = tintColor();
        if (type_ == TableCell::AccessoryType::DisclosureIndicator || type_ == TableCell::AccessoryType::DetailDisclosureButton) {
            // Glyphs are drawn against the right edge of the bounds, so spare width becomes a gap
            // between the content and the glyph.
            double x = b.maxX() - kChevronWidth, y = b.midY() - kChevronHeight / 2;
            c->setStrokeColor(kChevronGrey);
            c->setLineWidth(2);
            c->setLineCap(gfx::LineCap::Square);
            c->setLineJoin(gfx::LineJoin::Miter);
            c->beginPath();
            c->moveTo({x + 1, y + 1});
            c->lineTo({x + kChevronWidth - 1.5, y + kChevronHeight / 2});
            c->lineTo({x + 1, y + kChevronHeight - 1});
            c->strokePath();
        }
        if (type_ == TableCell::AccessoryType::Checkmark) {
            double x = b.maxX() - kCheckmarkWidth, y = b.midY() - kCheckmarkHeight / 2;
            c->setStrokeColor(tint);
            c->setLineWidth(2.5);
            c->setLineCap(gfx::LineCap::Round);
            c->setLineJoin(gfx::LineJoin::Round);
            c->beginPath();
            // The tick runs from the left, a little below the middle, down to its lowest point at
            // 38% of the width, then up to the top right corner.
            c->moveTo({x + 1, y + kCheckmarkHeight * 0.55});
            c->lineTo({x + kCheckmarkWidth * 0.38, y + kCheckmarkHeight - 1});
            c->lineTo({x + kCheckmarkWidth - 1, y + 1});
            c->strokePath();
        }
        if (hasDetailButton()) {
            gfx::Rect r = detailButtonRect();
            c->setStrokeColor(tint);
            c->setLineWidth(1.5);
            c->beginPath();
            // Inset by half the line width, so that the outer edge of the stroke lies on the
            // circle's rectangle and is not cut off at the bounds.
            c->addEllipse(r.insetBy(0.75, 0.75));
            c->strokePath();
            c->setFillColor(tint);
            c->beginPath();
            // The "i" inside the 22-point circle: a dot from 5 to 7.5 points below its top and a
            // stem from 9 to 17.
            c->addEllipse({{r.midX() - 1.25, r.minY() + 5}, {2.5, 2.5}});
            c->fillPath();
            c->fillRect({{r.midX() - 1, r.minY() + 9}, {2, 8}});
        }
    }

private:
    TableCell::AccessoryType type_ = TableCell::AccessoryType::None;
};

}  // namespace detail

namespace {
// The room right of the accessory: the cell's right layout margin. A cell that gave up its
// margins altogether (its own layouts place its content) keeps the standard gap, so its glyph
// does not touch the edge.
double accessoryMargin(const TableCell& cell)
{
    const double right = cell.layoutMargins().right;
    return right > 0 ? right : TableCell::kLabelInset;
}
}  // namespace

// Only makes the content view and the separator. They are not added as subviews here, because no
// shared_ptr owns the cell during construction; attachParts does it later.
TableCell::TableCell(Style style, std::string reuseIdentifier)
    : View(gfx::Rect{{0, 0}, {320, 44}}), style_(style), reuseIdentifier_(std::move(reuseIdentifier))
{
    setBackgroundColor(gfx::Color::whiteColor());
    // The accessory sits inside the right margin; a row that asks for other margins moves it.
    View::setLayoutMargins({8, kLabelInset, 8, kLabelInset});
    contentView_ = std::make_shared<View>(bounds());
    separator_ = std::make_shared<View>();
    separator_->setBackgroundColor(gfx::Color(0.78, 0.78, 0.8));
    separator_->setUserInteractionEnabled(false);
}

// Adds the content view and separator once the cell is owned by a shared_ptr. It may be called any
// number of times, and is: on moving to a superview, on the first use of the text label and in
// each layout. It also brings back a part that was taken out of the cell.
void TableCell::attachParts()
{
    if (weak_from_this().expired()) return;
    if (contentView_->superview().get() != this) addSubview(contentView_);
    if (separator_->superview().get() != this) addSubview(separator_);
}

void TableCell::didMoveToSuperview()
{
    // The parts join before the base class reacts to the move, so that it finds the cell complete.
    attachParts();
    View::didMoveToSuperview();
}

// Made on first request, so a row that never asks for a title carries no label and layout gives it
// no room. A label taken out of the content view is put back by the next call.
const std::shared_ptr<Label>& TableCell::textLabel()
{
    attachParts();
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setHighlightedTextColor(gfx::Color::whiteColor());
        if (style_ == Style::Value2) {
            textLabel_->setTextAlignment(TextAlignment::Right);
            textLabel_->setFont(gfx::Font::boldSystemFont(12));
        }
        // A new label has no frame until layoutSubviews gives it one.
        setNeedsLayout();
    }
    if (!textLabel_->superview()) {
        contentView_->addSubview(textLabel_);
        textLabel_->setHighlighted(highlighted_ || selected_);
    }
    return textLabel_;
}

const std::shared_ptr<Label>& TableCell::detailTextLabel()
{
    // Callers must be ready for a null pointer in this style, which has no second label.
    if (style_ == Style::Default) return detailTextLabel_;  // stays nullptr
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setHighlightedTextColor(gfx::Color::whiteColor());
        if (style_ == Style::Value1) {
            detailTextLabel_->setTextAlignment(TextAlignment::Right);
            detailTextLabel_->setTextColor(gfx::Color(0.56, 0.56, 0.58));
        }
        if (style_ == Style::Subtitle) detailTextLabel_->setFont(gfx::Font::systemFont(12));
        contentView_->addSubview(detailTextLabel_);
        detailTextLabel_->setHighlighted(highlighted_ || selected_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

// The old view leaves at once; the new one joins at the back in the next layout. Null removes the
// background.
void TableCell::setBackgroundView(std::shared_ptr<View> view)
{
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    setNeedsLayout();
}

// The new view is only kept here: it joins the cell when updateBackgrounds runs while the row is
// highlighted or selected. Null leaves the row without one.
void TableCell::setSelectedBackgroundView(std::shared_ptr<View> view)
{
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    setNeedsLayout();
}

void TableCell::setAccessoryType(AccessoryType t)
{
    accessoryType_ = t;
    setNeedsLayout();
}

// The view keeps the size it comes with, since layout only moves it, so it must be sized by
// whoever sets it. Outside editing it takes the place of the accessory type.
void TableCell::setAccessoryView(std::shared_ptr<View> view)
{
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    setNeedsLayout();
}

void TableCell::setEditingAccessoryType(AccessoryType t)
{
    editingAccessoryType_ = t;
    setNeedsLayout();
}

// --- highlight and selection -------------------------------------------------------------------------

void TableCell::setHighlighted(bool highlighted, bool animated)
{
    (void)animated;
    // Highlight and selection are kept apart and combined in applyHighlight, so a selected row
    // keeps its look when the finger lifts and the highlight ends.
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    applyHighlight();
}

void TableCell::setSelected(bool selected, bool animated)
{
    (void)animated;
    if (selected_ == selected) return;
    selected_ = selected;
    applyHighlight();
}

// Brings the row's look in line with the two flags. The walk starts at the content view, so labels
// and image views added by the application change along with the cell's own, while the cell's
// controls are left out.
void TableCell::applyHighlight()
{
    bool on = (highlighted_ || selected_) && selectionStyle_ != SelectionStyle::None;
    contentView_->traverse([on](View& v) {
        if (auto* label = dynamic_cast<Label*>(&v)) label->setHighlighted(on);
        if (auto* image = dynamic_cast<ImageView*>(&v)) image->setHighlighted(on);
    });
    // Views that draw themselves may colour by the cell's state: they draw again.
    traverse([](View& v) {
        if (v.drawsContent()) v.setNeedsDisplay();
    });
    updateBackgrounds();
}

// Begins at the superview, so a cell passed in finds the cell around it and not itself. The result
// is not owned by the caller; null comes back for a null view or when no cell is found.
TableCell* TableCell::enclosingCell(const View* view)
{
    for (auto v = view ? view->superview() : nullptr; v; v = v->superview())
        if (auto* cell = dynamic_cast<TableCell*>(v.get())) return cell;
    return nullptr;
}

// The selected background is a subview only while the row shows as highlighted or selected. It
// goes just above the plain background, or to the very back when that is not in the cell; a plain
// background inserted later at index 0 still ends up beneath it.
void TableCell::updateBackgrounds()
{
    bool on = (highlighted_ || selected_) && selectionStyle_ != SelectionStyle::None;
    if (selectedBackgroundView_) {
        if (on && selectedBackgroundView_->superview().get() != this) {
            if (backgroundView_ && backgroundView_->superview().get() == this)
                insertSubviewAbove(selectedBackgroundView_, backgroundView_.get());
            else
                insertSubview(selectedBackgroundView_, 0);
        }
        if (!on && selectedBackgroundView_->superview().get() == this) selectedBackgroundView_->removeFromSuperview();
        // Sized even while it is out of the cell, so it fits as soon as it is added.
        selectedBackgroundView_->setFrame(bounds());
    }
}

// --- editing ------------------------------------------------------------------------------------------

void TableCell::setEditing(bool editing, bool animated)
{
    if (editing_ == editing) return;
    // Set before the transition because contentRectForState and layoutControls read it during the
    // layout that transitionTo runs.
    editing_ = editing;
    // Entering or leaving table-wide editing drops a delete button a swipe showed.
    transitionTo(editing && editingStyle_ != EditingStyle::None ? StateShowingEditControlMask : StateDefaultMask, animated);
}

void TableCell::setShowingDeleteConfirmation(bool showing, bool animated)
{
    if (showing == isShowingDeleteConfirmation()) return;
    // Changes one bit only, so a row in table-wide editing keeps its edit control while the delete
    // button comes and goes.
    unsigned next = showing ? (stateMask_ | StateShowingDeleteConfirmationMask) : (stateMask_ & ~unsigned(StateShowingDeleteConfirmationMask));
    transitionTo(next, animated);
}

void TableCell::setDeleteConfirmationTitle(std::string title)
{
    if (title == deleteConfirmationTitle_) return;
    deleteConfirmationTitle_ = std::move(title);
    // The button is as wide as its title needs, so a new title can also change the width of the
    // content.
    setNeedsLayout();
}

// The one place where the state mask changes. The will hook still sees the old mask, the did hook
// the new one. Layout runs even when the mask stays the same: a row with EditingStyle::None starts
// editing without a new mask, yet may need its reorder control.
void TableCell::transitionTo(unsigned next, bool animated)
{
    bool changes = next != stateMask_;
    if (changes) willTransitionToState(next);
    stateMask_ = next;
    // Layout is forced inside the closure so that the frames change within the animation block;
    // left to a later pass, they would jump to their new places.
    auto apply = [this] {
        setNeedsLayout();
        layoutIfNeeded();
    };
    // Out of a window nobody can see the change, so it is applied directly.
    if (animated && window())
        View::animate(0.3, apply);
    else
        apply();
    // Follows the call to animate directly and is not tied to the end of the animation.
    if (changes) didTransitionToState(next);
}

namespace {
// Only a table that is the direct superview counts. For a cell placed elsewhere this is null and
// the taps and drags below do nothing.
TableView* tableOf(const TableCell& cell) { return dynamic_cast<TableView*>(cell.superview().get()); }
}  // namespace

void TableCell::editControlTapped()
{
    if (auto* table = tableOf(*this)) table->cellEditControlTapped(*this);
}

void TableCell::deleteConfirmationTapped()
{
    if (auto* table = tableOf(*this)) table->cellDeleteConfirmed(*this);
}

void TableCell::accessoryButtonTapped()
{
    if (auto* table = tableOf(*this)) table->cellAccessoryButtonTapped(*this);
}

// Phase is 0 for begin, 1 for move, 2 for end and 3 for cancel; touch is null on cancel.
void TableCell::reorderTrack(int phase, const Touch* touch)
{
    if (auto* table = tableOf(*this)) table->cellReorder(*this, phase, touch);
}

// Asks for layout only. The state mask is worked out from the style when setEditing runs, so the
// style belongs before that call.
void TableCell::setEditingStyle(EditingStyle s)
{
    editingStyle_ = s;
    setNeedsLayout();
}

void TableCell::setShowsReorderControl(bool v)
{
    showsReorderControl_ = v;
    setNeedsLayout();
}

void TableCell::setIndentationLevel(int64_t level)
{
    indentationLevel_ = level;
    setNeedsLayout();
}

void TableCell::setIndentationWidth(double w)
{
    indentationWidth_ = w;
    setNeedsLayout();
}

void TableCell::setSeparatorInset(const gfx::EdgeInsets& inset)
{
    if (separatorInset_ == inset) return;
    separatorInset_ = inset;
    setNeedsLayout();
}

void TableCell::setSeparatorHidden(bool hidden) { separator_->setHidden(hidden); }

void TableCell::prepareForReuse()
{
    // Needs its own call: a delete button shown by a swipe can be up while the row is not editing,
    // and then setEditing(false) returns early without clearing it. None of these steps is
    // animated, so the row is at rest when it is filled again.
    setShowingDeleteConfirmation(false, false);
    setHighlighted(false, false);
    setSelected(false, false);
    setEditing(false, false);
    setAlpha(1);
    setTransform({});
}

// --- layout ---------------------------------------------------------------------------------------------

double TableCell::accessoryWidth(bool editing) const
{
    // The accessory's own width and the cell's right layout margin beside it.
    AccessoryType type = editing ? editingAccessoryType_ : accessoryType_;
    const double margin = accessoryMargin(*this);
    // An accessory view counts only outside editing; while editing, the editing accessory type
    // decides the width.
    if (accessoryView_ && !editing) return accessoryView_->frame().width() + margin;
    // Each width is the glyph plus a gap to the content: the chevron takes 8 of 18 points, the
    // checkmark 14 of 24 and the detail button 22 of 32, which leaves 10. The combined type takes
    // 22 + 15 + 8 = 45 of 52.
    switch (type) {
    case AccessoryType::None: return 0;
    case AccessoryType::DisclosureIndicator: return 18 + margin;
    case AccessoryType::Checkmark: return 24 + margin;
    case AccessoryType::DetailButton: return 32 + margin;
    case AccessoryType::DetailDisclosureButton: return 52 + margin;
    }
    return 0;
}

// The content's frame for a given state, which need not be the current one. A row 320 wide with a
// chevron and a right margin of 16 loses 18 + 16 = 34 points on the right, so its content is 286
// wide.
gfx::Rect TableCell::contentRectForState(unsigned state) const
{
    const gfx::Rect& b = bounds();
    // The second test covers a row that edits with EditingStyle::None: its mask lacks the edit
    // bit, but in its current state it still shows the editing accessory or reorder control.
    bool editing = (state & StateShowingEditControlMask) != 0 || (editing_ && state == stateMask_);
    double left = editing && editingStyle_ != EditingStyle::None && indentWhileEditing_ ? kEditControlWidth : 0;
    double right = accessoryWidth(editing);
    if (editing && showsReorderControl_) right = std::max(right, kReorderControlWidth);
    if (state & StateShowingDeleteConfirmationMask) {
        double w = deleteButton_ ? static_cast<detail::TableDeleteConfirmationButton&>(*deleteButton_).preferredWidth()
                                 : kDeleteConfirmationMinimumWidth;
        // The delete button covers whatever stands at the right, so the larger width counts and
        // not the sum.
        right = std::max(right, w);
    }
    return {{left, 0}, {std::max(0.0, b.size.width - left - right), b.size.height}};
}

void TableCell::layoutSubviews()
{
    View::layoutSubviews();
    const gfx::Rect& b = bounds();
    if (backgroundView_) {
        if (backgroundView_->superview().get() != this) insertSubview(backgroundView_, 0);
        backgroundView_->setFrame(b);
    }
    // Runs after the plain background is in place, so that the selected one can be put right above
    // it.
    updateBackgrounds();
    attachParts();
    if (isShowingDeleteConfirmation()) {
        // Must come before contentRectForState, which measures the button's title, and before
        // layoutControls, which uses the button without a null check.
        if (!deleteButton_) deleteButton_ = std::make_shared<detail::TableDeleteConfirmationButton>();
        static_cast<detail::TableDeleteConfirmationButton&>(*deleteButton_).setTitle(deleteConfirmationTitle_);
    }
    gfx::Rect content = contentRectForState(stateMask_);
    contentView_->setFrame(content);
    if (accessoryView_) {
        if (accessoryView_->superview().get() != this) addSubview(accessoryView_);
        gfx::Rect f = accessoryView_->frame();
        // Hidden and not removed, so the view comes back as it was when editing ends.
        accessoryView_->setHidden(editing_ || isShowingDeleteConfirmation());
        accessoryView_->setFrame(
            {{b.size.width - accessoryMargin(*this) - f.width(), (b.size.height - f.height()) / 2}, f.size});
    }
    layoutControls(content);

    // Labels inside the content view.
    gfx::Size c = contentView_->bounds().size;
    // Each level moves the labels right by one indentation width: level 2 at 10 points adds 20 to
    // the inset. The room left for text is then cut down to zero at least.
    double indent = kLabelInset + indentationLevel_ * indentationWidth_;
    double width = std::max(0.0, c.width - indent - kLabelInset);
    if (textLabel_ || detailTextLabel_) {
        switch (style_) {
        case Style::Default:
            if (textLabel_) textLabel_->setFrame({{indent, 0}, {width, c.height}});
            break;
        // The detail text is measured first and the title gets what is left, less a gap of 8. With
        // 280 points and a detail 60 wide, the title is 212 wide and the detail starts 220 past
        // the indent.
        case Style::Value1: {
            double dw = detailTextLabel_ ? std::min(width, detailTextLabel_->sizeThatFits({width, c.height}).width) : 0;
            if (detailTextLabel_) detailTextLabel_->setFrame({{indent + width - dw, 0}, {dw, c.height}});
            if (textLabel_) textLabel_->setFrame({{indent, 0}, {std::max(0.0, width - dw - (dw > 0 ? 8 : 0)), c.height}});
            break;
        }
        // The title's right end stays at 91 however deep the indent, so right-aligned titles line
        // up from row to row; the detail starts 6 points further on.
        case Style::Value2:
            if (textLabel_) textLabel_->setFrame({{indent, 0}, {kValue2TitleWidth - indent, c.height}});
            if (detailTextLabel_)
                detailTextLabel_->setFrame({{kValue2TitleWidth + 6, 0}, {std::max(0.0, c.width - kValue2TitleWidth - 6 - kLabelInset), c.height}});
            break;
        // The two labels are centred as one block: heights of 20 and 14 in a row 44 high start at
        // y 5 and y 25. A block taller than the row starts at 0 and runs over the bottom.
        case Style::Subtitle: {
            double th = textLabel_ ? textLabel_->sizeThatFits({width, c.height}).height : 0;
            double dh = detailTextLabel_ ? detailTextLabel_->sizeThatFits({width, c.height}).height : 0;
            double top = std::max(0.0, (c.height - th - dh) / 2);
            if (textLabel_) textLabel_->setFrame({{indent, top}, {width, th}});
            if (detailTextLabel_) detailTextLabel_->setFrame({{indent, top + th}, {width, dh}});
            break;
        }
        }
    }

    // Repeated in each layout, since backgrounds, accessory views and controls added after the
    // separator could otherwise cover it.
    bringSubviewToFront(separator_.get());
    double h = hairline();
    // One device pixel high at the bottom edge: at a scale of 2, a row 44 high has it at y 43.5.
    separator_->setFrame({{separatorInset_.left, b.size.height - h},
                          {std::max(0.0, b.size.width - separatorInset_.left - separatorInset_.right), h}});
}

// The glyph to draw, in order of precedence: none beside a delete button, none beside a reorder
// control while editing, and none where an accessory view takes its place.
TableCell::AccessoryType TableCell::shownAccessoryType() const
{
    if (isShowingDeleteConfirmation()) return AccessoryType::None;
    if (editing_) return showsReorderControl_ ? AccessoryType::None : editingAccessoryType_;
    return accessoryView_ ? AccessoryType::None : accessoryType_;
}

// Each part is made the first time it shows and hidden (not removed) after that.
void TableCell::layoutControls(const gfx::Rect& content)
{
    const gfx::Rect& b = bounds();
    // Takes the member itself by reference, so a part made here is kept for later passes. A part
    // that was never needed is not made just to be hidden.
    auto place = [this](std::shared_ptr<View>& part, bool shown, const gfx::Rect& frame, auto make) {
        if (!shown) {
            if (part) part->setHidden(true);
            return;
        }
        if (!part) part = make();
        if (part->superview().get() != this) addSubview(part);
        part->setHidden(false);
        part->setFrame(frame);
    };

    bool editControl = editing_ && editingStyle_ != EditingStyle::None;
    place(editControl_, editControl, {{0, 0}, {kEditControlWidth, b.size.height}},
          [] { return std::make_shared<detail::TableEditControl>(); });
    if (editControl_)
        static_cast<detail::TableEditControl&>(*editControl_).show(editingStyle_, isShowingDeleteConfirmation());

    bool confirm = isShowingDeleteConfirmation();
    double cw = confirm ? static_cast<detail::TableDeleteConfirmationButton&>(*deleteButton_).preferredWidth() : 0;
    place(deleteButton_, confirm, {{b.size.width - cw, 0}, {cw, b.size.height}},
          [] { return std::make_shared<detail::TableDeleteConfirmationButton>(); });

    // Gives way to the delete button, which stands at the same right edge.
    bool reorder = editing_ && showsReorderControl_ && !confirm;
    place(reorderControl_, reorder, {{b.size.width - kReorderControlWidth, 0}, {kReorderControlWidth, b.size.height}},
          [] { return std::make_shared<detail::TableReorderControl>(); });

    AccessoryType glyph = shownAccessoryType();
    // The glyph fills the strip between the content and the right margin. With content ending at
    // 286 in a row 320 wide and a margin of 16, it gets 320 - 16 - 286 = 18 points, just the
    // chevron's share of accessoryWidth.
    double left = std::max(content.maxX(), 0.0);
    place(accessoryGlyph_, glyph != AccessoryType::None,
          {{left, 0}, {std::max(0.0, b.size.width - accessoryMargin(*this) - left), b.size.height}},
          [] { return std::make_shared<detail::TableAccessoryGlyph>(); });
    // Runs for a hidden glyph too, so its type never lags behind the cell's.
    if (accessoryGlyph_) static_cast<detail::TableAccessoryGlyph&>(*accessoryGlyph_).setType(glyph);
}

gfx::Size TableCell::sizeThatFits(gfx::Size size) const
{
    // Tall enough for the labels (and 44 at least).
    double h = 0;
    double width = std::max(0.0, size.width - 2 * kLabelInset);
    if (textLabel_) h += textLabel_->sizeThatFits({width, 0}).height;
    // Only the subtitle style stacks its labels; in the others the detail sits beside the title
    // and adds no height.
    if (detailTextLabel_ && style_ == Style::Subtitle) h += detailTextLabel_->sizeThatFits({width, 0}).height;
    return {size.width, std::max(44.0, h + 22)};
}

}  // namespace ui
