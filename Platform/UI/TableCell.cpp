#include "Platform/UI/TableCell.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"

#include <algorithm>

namespace ui {

namespace {
constexpr double kValue2TitleWidth = 91;

double hairline()
{
    double s = Screen::main().scale();
    return s > 0 ? 1 / s : 1;
}
}  // namespace

TableCell::TableCell(Style style, std::string reuseIdentifier)
    : View(gfx::Rect{{0, 0}, {320, 44}}), style_(style), reuseIdentifier_(std::move(reuseIdentifier))
{
    setBackgroundColor(gfx::Color::whiteColor());
    contentView_ = std::make_shared<View>(bounds());
    separator_ = std::make_shared<View>();
    separator_->setBackgroundColor(gfx::Color(0.78, 0.78, 0.8));
    separator_->setUserInteractionEnabled(false);
}

void TableCell::attachParts()
{
    if (weak_from_this().expired()) return;
    if (contentView_->superview().get() != this) addSubview(contentView_);
    if (separator_->superview().get() != this) addSubview(separator_);
}

void TableCell::didMoveToSuperview()
{
    attachParts();
    View::didMoveToSuperview();
}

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

void TableCell::setBackgroundView(std::shared_ptr<View> view)
{
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    setNeedsLayout();
}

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

void TableCell::applyHighlight()
{
    bool on = (highlighted_ || selected_) && selectionStyle_ != SelectionStyle::None;
    contentView_->traverse([on](View& v) {
        if (auto* label = dynamic_cast<Label*>(&v)) label->setHighlighted(on);
        if (auto* image = dynamic_cast<ImageView*>(&v)) image->setHighlighted(on);
    });
    updateBackgrounds();
}

TableCell* TableCell::enclosingCell(const View* view)
{
    for (auto v = view ? view->superview() : nullptr; v; v = v->superview())
        if (auto* cell = dynamic_cast<TableCell*>(v.get())) return cell;
    return nullptr;
}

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
        selectedBackgroundView_->setFrame(bounds());
    }
}

// --- editing ------------------------------------------------------------------------------------------

void TableCell::setEditing(bool editing, bool animated)
{
    if (editing_ == editing) return;
    unsigned next = editing && editingStyle_ != EditingStyle::None ? StateShowingEditControlMask : StateDefaultMask;
    bool maskChanges = next != stateMask_;
    if (maskChanges) willTransitionToState(next);
    editing_ = editing;
    auto apply = [this] {
        setNeedsLayout();
        layoutIfNeeded();
    };
    if (animated && window())
        View::animate(0.3, apply);
    else
        apply();
    if (maskChanges) {
        stateMask_ = next;
        didTransitionToState(next);
    }
}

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
    setHighlighted(false, false);
    setSelected(false, false);
    setEditing(false, false);
    setAlpha(1);
    setTransform({});
}

// --- layout ---------------------------------------------------------------------------------------------

double TableCell::accessoryWidth(bool editing) const
{
    AccessoryType type = editing ? editingAccessoryType_ : accessoryType_;
    if (accessoryView_ && !editing) return accessoryView_->frame().width() + kLabelInset;
    switch (type) {
    case AccessoryType::None: return 0;
    case AccessoryType::DisclosureIndicator: return 33;
    case AccessoryType::Checkmark: return 39;
    case AccessoryType::DetailButton: return 47;
    case AccessoryType::DetailDisclosureButton: return 67;
    }
    return 0;
}

gfx::Rect TableCell::contentRectForState(unsigned state) const
{
    const gfx::Rect& b = bounds();
    bool editing = (state & StateShowingEditControlMask) != 0 || (editing_ && state == stateMask_);
    double left = editing && editingStyle_ != EditingStyle::None && indentWhileEditing_ ? kEditControlWidth : 0;
    double right = accessoryWidth(editing);
    if (editing && showsReorderControl_) right = std::max(right, kReorderControlWidth);
    if (state & StateShowingDeleteConfirmationMask) right = std::max(right, 82.0);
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
    updateBackgrounds();
    attachParts();
    contentView_->setFrame(contentRectForState(editing_ ? StateShowingEditControlMask : StateDefaultMask));
    if (accessoryView_) {
        if (accessoryView_->superview().get() != this) addSubview(accessoryView_);
        gfx::Rect f = accessoryView_->frame();
        accessoryView_->setHidden(editing_);
        accessoryView_->setFrame({{b.size.width - kLabelInset - f.width(), (b.size.height - f.height()) / 2}, f.size});
    }

    // Labels inside the content view.
    gfx::Size c = contentView_->bounds().size;
    double indent = kLabelInset + indentationLevel_ * indentationWidth_;
    double width = std::max(0.0, c.width - indent - kLabelInset);
    if (textLabel_ || detailTextLabel_) {
        switch (style_) {
        case Style::Default:
            if (textLabel_) textLabel_->setFrame({{indent, 0}, {width, c.height}});
            break;
        case Style::Value1: {
            double dw = detailTextLabel_ ? std::min(width, detailTextLabel_->sizeThatFits({width, c.height}).width) : 0;
            if (detailTextLabel_) detailTextLabel_->setFrame({{indent + width - dw, 0}, {dw, c.height}});
            if (textLabel_) textLabel_->setFrame({{indent, 0}, {std::max(0.0, width - dw - (dw > 0 ? 8 : 0)), c.height}});
            break;
        }
        case Style::Value2:
            if (textLabel_) textLabel_->setFrame({{indent, 0}, {kValue2TitleWidth - indent, c.height}});
            if (detailTextLabel_)
                detailTextLabel_->setFrame({{kValue2TitleWidth + 6, 0}, {std::max(0.0, c.width - kValue2TitleWidth - 6 - kLabelInset), c.height}});
            break;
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

    bringSubviewToFront(separator_.get());
    double h = hairline();
    separator_->setFrame({{separatorInset_.left, b.size.height - h},
                          {std::max(0.0, b.size.width - separatorInset_.left - separatorInset_.right), h}});
}

gfx::Size TableCell::sizeThatFits(gfx::Size size) const
{
    // Tall enough for the labels (and 44 at least).
    double h = 0;
    double width = std::max(0.0, size.width - 2 * kLabelInset);
    if (textLabel_) h += textLabel_->sizeThatFits({width, 0}).height;
    if (detailTextLabel_ && style_ == Style::Subtitle) h += detailTextLabel_->sizeThatFits({width, 0}).height;
    return {size.width, std::max(44.0, h + 22)};
}

}  // namespace ui
