/*
 * Lays out settings rows made of a title and an optional detail view, and measures their height
 * with the same rule that places them. A cell builds its layout on first use and caches it;
 * layoutSubviews runs it on the content view and heightForWidth measures with it. Subclasses steer
 * the shared row rule by overriding the spacing and width limits, or supply or extend the layout
 * itself. New text in a value label drops the cached layout and asks for a new pass. To measure a
 * row outside the table, heightForTableView adds it for a moment, so that margins and styles are
 * found.
 */
#include "Source/widgets/OVSettingsTableViewCell.h"

#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/TableView.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBlockAction.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutMarginProviderView.h"
#include "Source/ui-framework/OVLayoutState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Assigned to an edge or a width, this releases it, so that the other values set on the rectangle
// decide it.
constexpr float U = OVLayoutRect::kUnset;
constexpr float kInsetTop = 8, kInsetSide = 14, kInsetBottom = 8;
constexpr float kMinRowHeight = 44;
constexpr float kDetailSpacing = 14;
constexpr float kVerticalDetailSpacing = 4;
// A switch's frame is this much wider than the switch.
constexpr float kSwitchExtraWidth = 2;
constexpr float kSliderMinWidth = 100;

// A negative intrinsic width means the view has none, and counts as 0.
float intrinsicWidth(const ui::View& view)
{
    const double w = view.intrinsicContentSize().width;
    return w < 0 ? 0.f : static_cast<float>(w);
}

// True for labels alone: a control is never taken as empty, and a null view gives false.
bool labelWithoutText(const ui::View* view)
{
    auto* label = dynamic_cast<const ui::Label*>(view);
    return label && label->text().empty();
}
}  // namespace

// --- the value label ------------------------------------------------------------------------------------------

OVSettingsTableViewCell* OVSettingsTableViewCellLabel::cell() const
{
    // The label may sit deeper than the content view, as in the stepper cell, so the whole chain
    // is searched. Before the label is in a cell this gives nullptr, and the setters then change
    // just the label.
    for (auto v = superview(); v; v = v->superview())
        if (auto* cell = dynamic_cast<OVSettingsTableViewCell*>(v.get())) return cell;
    return nullptr;
}

// The base call comes first so that the next pass measures the new text. The value's width decides
// where the title ends, so the whole row has to be laid out again, not just the label.
void OVSettingsTableViewCellLabel::setText(const std::string& text)
{
    ui::Label::setText(text);
    if (auto* c = cell()) c->updateLayout();
}

void OVSettingsTableViewCellLabel::setAttributedText(const gfx::AttributedString& text)
{
    ui::Label::setAttributedText(text);
    if (auto* c = cell()) c->updateLayout();
}

// The label's frame is set by the cell's layout, so the cell is asked for a pass too.
void OVSettingsTableViewCellLabel::setNeedsLayout()
{
    if (auto* c = cell()) c->setNeedsLayout();
    ui::Label::setNeedsLayout();
}

// --- the base cell ----------------------------------------------------------------------------------------------

OVSettingsTableViewCell::OVSettingsTableViewCell(std::string reuseIdentifier, std::shared_ptr<ui::View> detailView)
    : OVTableViewCell(Style::Default, std::move(reuseIdentifier)), detailView_(std::move(detailView))
{
    titleLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
    // 0 means no limit on lines, which lets the row rule wrap a long title.
    titleLabel_->setNumberOfLines(0);
    ui::style::setStyleClass(*titleLabel_, "title");
    contentView()->addSubview(titleLabel_);
    if (detailView_) {
        ui::style::setStyleClass(*detailView_, "detail");
        contentView()->addSubview(detailView_);
    }
    setSelectionStyle(SelectionStyle::None);
}

// With an accessory the content ends before it, so the right inset drops from 14 to 0.
gfx::EdgeInsets OVSettingsTableViewCell::contentInsetsForContainerSize(gfx::Size) const
{
    return {kInsetTop, kInsetSide, kInsetBottom, accessoryType() != AccessoryType::None ? 0.f : kInsetSide};
}
float OVSettingsTableViewCell::minRowHeightForContainerSize(gfx::Size) const { return kMinRowHeight; }
float OVSettingsTableViewCell::minDetailSpacingForContainerSize(gfx::Size) const { return kDetailSpacing; }
float OVSettingsTableViewCell::minDetailWidthForContainerSize(gfx::Size) const { return 0; }
// Half the inner width: a row 320 wide without an accessory gives (320 - 14 - 14) * 0.5 = 146.
float OVSettingsTableViewCell::maxDetailWidthForContainerSize(gfx::Size size) const
{
    const auto insets = contentInsetsForContainerSize(size);
    return static_cast<float>((size.width - insets.left - insets.right) * 0.5);
}
// A slider has no natural width worth keeping, so the row rule starts it right after the title and
// lets it take the room up to the right inset, within its limits.
bool OVSettingsTableViewCell::detailSizeToFit() const { return dynamic_cast<ui::Slider*>(detailView_.get()) != nullptr; }

// The one rule goes into both lists, for placing and for measuring, so the measured height matches
// what is shown. The measuring list is filled here, before a subclass can add more placement
// actions.
std::shared_ptr<OVLayout> OVSettingsTableViewCell::makeLayout(void (OVSettingsTableViewCell::*rule)(OVLayoutState&))
{
    auto layout = std::make_shared<OVLayout>();
    // The layout belongs to the cell and never outlives it, so the rule refers to it plainly.
    OVSettingsTableViewCell* cell = this;
    layout->layoutActions()->add(OVLayoutBlockAction::actionWithBlock([cell, rule](OVLayoutState& s) { (cell->*rule)(s); }));
    layout->contentSizeActions()->assign(*layout->layoutActions());
    return layout;
}

std::shared_ptr<OVLayout> OVSettingsTableViewCell::layout()
{
    if (!layout_) layout_ = makeLayout(&OVSettingsTableViewCell::rowRule);
    return layout_;
}

// Settles the widths first and the vertical positions afterwards, since the title's height depends
// on where it wraps. The detail is pinned to the right inset and gives way to the title down to
// its minimum width; after that the title wraps.
void OVSettingsTableViewCell::rowRule(OVLayoutState& state)
{
    const gfx::Size c = state.containerSize();
    gfx::EdgeInsets in = contentInsetsForContainerSize(c);
    const gfx::EdgeInsets margins = state.containerMargins();
    in.left += margins.left;
    in.right += margins.right;
    const float spacing = minDetailSpacingForContainerSize(c);
    const float minW = minDetailWidthForContainerSize(c);
    const float maxW = maxDetailWidthForContainerSize(c);
    const float minH = minRowHeightForContainerSize(c);
    OVLayoutRect* t = state.rectForView(titleLabel_);
    const float width = static_cast<float>(c.width);
    OVLayoutRect* d = nullptr;
    bool wrapped = false;

    // With no detail, or a value label without text, the title gets the whole inner width and d
    // stays null for the vertical part below.
    if (!detailView_ || labelWithoutText(detailView_.get())) {
        t->setLeft(static_cast<float>(in.left));
        t->setRight(width - static_cast<float>(in.right));
    } else {
        d = state.rectForView(detailView_);
        t->setLeft(static_cast<float>(in.left));
        d->setRight(width - static_cast<float>(in.right));
        if (detailSizeToFit()) d->setLeft(t->right() + spacing);
        // Releasing the left edge before giving a width keeps the right edge where it is, so the
        // detail grows or shrinks on its left side.
        if (d->width() < minW) {
            d->setLeft(U);
            d->setWidth(minW);
        }
        if (d->width() > maxW) {
            d->setLeft(U);
            d->setWidth(maxW);
        }
        // The detail overlaps the title, so it first gives up width. In a row 320 wide, a title
        // 200 wide ends at 214 and a value 100 wide starts at 206; moved to 228 it keeps 78
        // points, and with a minimum of 0 the title stays on one line.
        if (d->left() < t->right() + spacing) {
            d->setWidth(U);
            d->setLeft(t->right() + spacing);
            if (d->width() < minW) {
                // The two do not fit on one line: the title wraps in the room left of the detail.
                d->setLeft(U);
                if (d->width() < minW) d->setWidth(minW);
                if (d->width() > maxW) d->setWidth(maxW);
                // Example: a control fixed at 60 in a row 320 wide starts at 246, which leaves the
                // title 246 - 14 - 14 = 218 points to wrap in.
                t->setPreferredMaxLayoutWidth(d->left() - spacing - t->left());
                // A wrapped title can come out narrower than the room it was offered, so the
                // detail is stretched back towards it; the check below cuts it to the maximum
                // again.
                d->setWidth(U);
                d->setLeft(t->right() + spacing);
                wrapped = true;
            }
        }
        if (d->width() > maxW) {
            d->setLeft(U);
            d->setWidth(maxW);
        }
    }

    // The title is centred in a row of at least the minimum height; the detail never adds to it.
    if (t->height() + in.top + in.bottom < minH) {
        const double extra = (minH - t->height() - in.top - in.bottom) / 2;
        in.top += extra;
        in.bottom += extra;
    }
    t->setTop(static_cast<float>(in.top));

    if (d) {
        // A value beside a one-line title reads on the title's line; a control, or a value beside
        // a wrapped title, is centred on the title.
        if (wrapped || !dynamic_cast<ui::Label*>(detailView_.get()))
            d->setCenterY(t->centerY());
        else
            d->setBaseline(t->baseline());
        // The row ends at the title's bottom plus the inset, however far the detail reaches.
        state.setBottomPadding(static_cast<float>(in.bottom) - std::max(0.f, d->bottom() - t->bottom()));
    } else {
        state.setBottomPadding(static_cast<float>(in.bottom));
    }
}

// Dropping the layout makes the next pass build it again through layout(), where a subclass may
// choose another rule. The row's height is not measured here.
void OVSettingsTableViewCell::updateLayout()
{
    layout_.reset();
    setNeedsLayout();
}

// The nearest ancestor that provides margins decides, with 14 points added on the right. A cell
// outside such a view gets zero margins, so the result depends on where the cell sits when this
// runs.
gfx::EdgeInsets OVSettingsTableViewCell::layoutMarginsForRow() const
{
    for (auto v = superview(); v; v = v->superview())
        if (auto* provider = dynamic_cast<const OVLayoutMarginProviderView*>(v.get())) {
            gfx::EdgeInsets m = provider->ovLayoutMargins();
            m.right += kInsetSide;
            return m;
        }
    return {};
}

// The margins are set before the base pass, and the base pass runs before the rule, which works
// inside the content view's resulting size.
void OVSettingsTableViewCell::layoutSubviews()
{
    setLayoutMargins(layoutMarginsForRow());
    OVTableViewCell::layoutSubviews();
    if (auto l = layout()) l->performLayoutInContainerView(contentView());
}

// Repeats what layoutSubviews does with margins and layout, but measures without placing. The cell
// keeps the new width afterwards.
float OVSettingsTableViewCell::heightForWidth(float width)
{
    const gfx::Rect f = frame();
    // The content rectangle follows from the cell's frame, so the width has to be set before it is
    // read. An unchanged frame is left alone.
    if (f.origin.x != 0 || f.size.width != width) setFrame({0, f.origin.y, width, f.size.height});
    setLayoutMargins(layoutMarginsForRow());
    // The content rectangle of the cell in its current state (accessory and editing controls
    // take their room), in the content view.
    const gfx::Rect content = ovContentRect();
    return layout()->calculateContentHeightForWidth(static_cast<float>(content.size.width), contentView());
}

// The cell must already have a shared owner, since it may be added to the table here.
float OVSettingsTableViewCell::heightForTableView(ui::TableView& table)
{
    // Remembered so that a cell already in a view stays there, and one added just for measuring is
    // taken out again.
    const bool added = superview() == nullptr;
    if (added) table.addSubview(sharedAs<ui::View>());
    // Styles can change the fonts, and so the height. This runs once the cell is in the table and
    // before it is measured.
    ui::style::Styler::defaultStyler().restyleTreeNow(*this);
    const float height = heightForWidth(static_cast<float>(table.bounds().size.width));
    if (added) removeFromSuperview();
    return height;
}

// --- label cells --------------------------------------------------------------------------------------------------

OVSettingsTableViewCellWithLabel::OVSettingsTableViewCellWithLabel(std::string reuseIdentifier, bool vertical)
    : OVSettingsTableViewCell(std::move(reuseIdentifier), std::make_shared<OVSettingsTableViewCellLabel>(gfx::Rect{})),
      vertical_(vertical)
{
    // The base constructor has already set the class "detail"; this later call sets the one for a
    // value below its title.
    if (vertical_) ui::style::setStyleClass(*detailView(), "detailVertical");
}

std::shared_ptr<OVSettingsTableViewCellLabel> OVSettingsTableViewCellWithLabel::label() const
{
    // The cast needs no check, because the constructor passes a label of this type as the detail
    // view.
    return std::static_pointer_cast<OVSettingsTableViewCellLabel>(detailView());
}

// With no minimum, a value shrinks as far as 0 before the title has to wrap.
float OVSettingsTableViewCellWithLabel::minDetailWidthForContainerSize(gfx::Size) const { return 0; }

// The value gets what a one-line title leaves, not half the row: at 320 wide, a title of 100
// leaves 320 - 100 - 28 - 14 = 178. A title of 300 would leave -22, which becomes 0.
float OVSettingsTableViewCellWithLabel::maxDetailWidthForContainerSize(gfx::Size size) const
{
    const auto insets = contentInsetsForContainerSize(size);
    // The title on one line, whatever width an earlier pass wrapped it to.
    const double titleWidth =
        titleLabel()->sizeThatFits({std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}).width;
    const double room = size.width - titleWidth - insets.left - insets.right - minDetailSpacingForContainerSize(size);
    // Never below zero: a title that does not fit the row alone wraps across it (the value then
    // has no room), where a negative width would keep it on one line past the row's edge.
    return static_cast<float>(std::max(0.0, room));
}

// In a vertical cell this is the gap between the title and the value below it.
float OVSettingsTableViewCellWithLabel::minDetailSpacingForContainerSize(gfx::Size) const
{
    return vertical_ ? kVerticalDetailSpacing : kDetailSpacing;
}

// A vertical cell stacks its value only while there is text; without it the base row rule runs and
// gives the title the whole row.
std::shared_ptr<OVLayout> OVSettingsTableViewCellWithLabel::layout()
{
    if (vertical_) {
        const bool hasText = !label()->text().empty();
        // A change between text and no text needs the other rule, so the cached layout is dropped.
        if (hasText != lastLayoutVertical_) {
            lastLayoutVertical_ = hasText;
            cachedLayout().reset();
        }
        // Filling the cache first makes the base method return this layout instead of building the
        // row rule. The cast to a base member pointer holds because the rule is called on this
        // same cell.
        if (hasText && !cachedLayout())
            cachedLayout() = makeLayout(static_cast<void (OVSettingsTableViewCell::*)(OVLayoutState&)>(
                &OVSettingsTableViewCellWithLabel::stackedRule));
    }
    return OVSettingsTableViewCell::layout();
}

// Works from top to bottom: the title's wrapped height has to be known before the value can be
// placed under it. Unlike the row rule, it applies no minimum height and centres nothing.
void OVSettingsTableViewCellWithLabel::stackedRule(OVLayoutState& state)
{
    const gfx::Size c = state.containerSize();
    gfx::EdgeInsets in = contentInsetsForContainerSize(c);
    const gfx::EdgeInsets margins = state.containerMargins();
    in.left += margins.left;
    in.right += margins.right;
    const float width = static_cast<float>(c.width);
    OVLayoutRect* t = state.rectForView(titleLabel());
    t->setLeft(static_cast<float>(in.left));
    t->setTop(static_cast<float>(in.top));
    t->setRight(width - static_cast<float>(in.right));
    // Both wrap at the inner width.
    t->setPreferredMaxLayoutWidth(t->width());
    OVLayoutRect* l = state.rectForView(detailView());
    l->setLeft(static_cast<float>(in.left));
    l->setRight(width - static_cast<float>(in.right));
    l->setPreferredMaxLayoutWidth(l->width());
    // Whole points up, so that rounding the frame never cuts the last line.
    l->setHeight(std::ceil(l->height()));
    l->setTop(t->bottom() + minDetailSpacingForContainerSize(c));
    state.setBottomPadding(static_cast<float>(in.bottom));
}

OVSelectableSettingsTableViewCellWithLabel::OVSelectableSettingsTableViewCellWithLabel(std::string reuseIdentifier,
                                                                                       bool vertical)
    : OVSettingsTableViewCellWithLabel(std::move(reuseIdentifier), vertical)
{
    // Overrides the None set by the base constructor, so that the row shows its selection.
    setSelectionStyle(SelectionStyle::Default);
}

// --- single-control cells ----------------------------------------------------------------------------------------

template <class Control, class Cell>
OVSettingsTableViewCellWithControl<Control, Cell>::OVSettingsTableViewCellWithControl(std::string reuseIdentifier,
                                                                                      std::shared_ptr<ui::View> detailView,
                                                                                      float extraWidth)
    : OVSettingsTableViewCell(std::move(reuseIdentifier), std::move(detailView)), extraWidth_(extraWidth)
{
}

// The cast is unchecked, so it holds only where the detail view is itself the control.
template <class Control, class Cell>
std::shared_ptr<Control> OVSettingsTableViewCellWithControl<Control, Cell>::control() const
{
    return std::static_pointer_cast<Control>(detailView());
}

// Shared by the factories, which differ in the events they listen to. Cell has to be constructible
// without arguments.
template <class Control, class Cell>
std::shared_ptr<Cell> OVSettingsTableViewCellWithControl<Control, Cell>::makeCell(const std::string& title,
                                                                                  ui::Control::Handler handler,
                                                                                  unsigned events)
{
    auto cell = std::make_shared<Cell>();
    cell->titleLabel()->setText(title);
    // Called on the concrete Cell, so a control() declared by that class is the one used. An empty
    // handler is not registered.
    if (handler) cell->control()->addAction(std::move(handler), events);
    return cell;
}

template <class Control, class Cell>
std::shared_ptr<Cell> OVSettingsTableViewCellWithControl<Control, Cell>::cellWithTitle(const std::string& title,
                                                                                       ui::Control::Handler valueChanged)
{
    return makeCell(title, std::move(valueChanged), ui::Control::ValueChanged);
}

// The control's own width plus the extra: a switch 50 wide gets 52.
template <class Control, class Cell>
float OVSettingsTableViewCellWithControl<Control, Cell>::minDetailWidthForContainerSize(gfx::Size) const
{
    return intrinsicWidth(*detailView()) + extraWidth_;
}

// The maximum equals the minimum, so the control keeps its width and a long title wraps instead.
// The call is virtual: a subclass that overrides the minimum moves the maximum along with it.
template <class Control, class Cell>
float OVSettingsTableViewCellWithControl<Control, Cell>::maxDetailWidthForContainerSize(gfx::Size size) const
{
    return minDetailWidthForContainerSize(size);
}

// The template's bodies live in this source file, so each control and cell pair has to be
// instantiated here; a new pair needs its own line, or it fails to link.
template class OVSettingsTableViewCellWithControl<ui::Switch, OVSettingsTableViewCellWithSwitch>;
template class OVSettingsTableViewCellWithControl<ui::Slider, OVSettingsTableViewCellWithSlider>;
template class OVSettingsTableViewCellWithControl<ui::SegmentedControl, OVSettingsTableViewCellWithSegmentedControl>;
template class OVSettingsTableViewCellWithControl<ui::Stepper, OVSettingsTableViewCellWithStepper>;

OVSettingsTableViewCellWithSwitch::OVSettingsTableViewCellWithSwitch(std::string reuseIdentifier)
    : OVSettingsTableViewCellWithControl(std::move(reuseIdentifier), std::make_shared<ui::Switch>(gfx::Rect{}),
                                         kSwitchExtraWidth)
{
}

OVSettingsTableViewCellWithSlider::OVSettingsTableViewCellWithSlider(std::string reuseIdentifier)
    : OVSettingsTableViewCellWithControl(std::move(reuseIdentifier), std::make_shared<ui::Slider>(gfx::Rect{}))
{
}

// Runs the handler when the finger lifts, on the slider or off it, rather than at each change of
// value while dragging.
std::shared_ptr<OVSettingsTableViewCellWithSlider> OVSettingsTableViewCellWithSlider::cellWithTitleTouchUp(
    const std::string& title, ui::Control::Handler touchUp)
{
    return makeCell(title, std::move(touchUp), ui::Control::TouchUpInside | ui::Control::TouchUpOutside);
}

float OVSettingsTableViewCellWithSlider::minDetailWidthForContainerSize(gfx::Size) const { return kSliderMinWidth; }
// Goes past the template's version to the half-row limit; with maximum and minimum equal, the
// slider would stay at 100 points and could not stretch.
float OVSettingsTableViewCellWithSlider::maxDetailWidthForContainerSize(gfx::Size size) const
{
    return OVSettingsTableViewCell::maxDetailWidthForContainerSize(size) + extraWidth();
}

OVSettingsTableViewCellWithSegmentedControl::OVSettingsTableViewCellWithSegmentedControl(std::string reuseIdentifier)
    : OVSettingsTableViewCellWithControl(std::move(reuseIdentifier), std::make_shared<ui::SegmentedControl>())
{
}

// --- stepper cells ---------------------------------------------------------------------------------------------------

OVSettingsTableViewCellWithStepper::OVSettingsTableViewCellWithStepper(std::string reuseIdentifier)
    : OVSettingsTableViewCellWithControl(std::move(reuseIdentifier), std::make_shared<ui::View>(gfx::Rect{}))
{
    // This label type reports new text to the cell, which matters here because its width is part
    // of the minimum below.
    valueLabel_ = std::make_shared<OVSettingsTableViewCellLabel>(gfx::Rect{});
    ui::style::setStyleClass(*valueLabel_, "valueLabel");
    detailView()->addSubview(valueLabel_);
    stepper_ = std::make_shared<ui::Stepper>(gfx::Rect{});
    detailView()->addSubview(stepper_);
}

// The width of label, gap and stepper side by side. It grows with the value's text, and the
// template's maximum follows it.
float OVSettingsTableViewCellWithStepper::minDetailWidthForContainerSize(gfx::Size) const
{
    return intrinsicWidth(*stepper_) + kValueLabelSpacing + intrinsicWidth(*valueLabel_);
}

std::shared_ptr<OVLayout> OVSettingsTableViewCellWithStepper::layout()
{
    // Without this return, each call would add the placement actions below to the same cached
    // layout again.
    if (cachedLayout()) return cachedLayout();
    // The base method builds the layout and caches it, so the actions added here stay with the
    // cached one.
    auto layout = OVSettingsTableViewCell::layout();
    // Placement only: measuring keeps the base rule's height.
    OVLayoutBuilder b(layout->layoutActions());
    auto container = detailView();
    // The row rule places just the container; these actions arrange its contents from the right:
    // the stepper at the edge, then the label to its left, both centred.
    b.view(stepper_)->right()->equals()->view(container)->right();
    b.view(stepper_)->centerY()->equals()->view(container)->centerY();
    b.view(valueLabel_)->right()->equals()->view(stepper_)->left()->minus(kValueLabelSpacing);
    b.view(valueLabel_)->centerY()->equals()->view(container)->centerY();
    // The stepper alone sets the container's height; the label, centred on it, does not count.
    b.view(container)->height()->equals()->view(stepper_)->height();
    return layout;
}
