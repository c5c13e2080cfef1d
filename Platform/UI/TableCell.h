#pragma once
// One row of a table: a content view holding the text and detail labels, background and
// selected-background views, an accessory (a view of the screen's, or a drawn glyph: disclosure
// chevron, checkmark, detail button), edit and reorder controls while editing, the delete
// confirmation button, and its separator line as a subview. The controls are touchable; what
// they do is the table's business, which they reach through the cell's superview. Highlight and
// selection reach the labels inside the content view (and any view that asks its enclosing
// cell). Main-thread only.

#include "Platform/UI/View.h"

#include <memory>
#include <string>

namespace ui {

class Label;

class TableCell : public View {
public:
    enum class Style { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
    enum class SelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };
    enum class AccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3, DetailButton = 4 };
    enum class EditingStyle { None = 0, Delete = 1, Insert = 2 };
    enum StateMask : unsigned {
        StateDefaultMask = 0,
        StateShowingEditControlMask = 1u << 0,
        StateShowingDeleteConfirmationMask = 1u << 1,
    };
    static constexpr double kEditControlWidth = 38;
    static constexpr double kReorderControlWidth = 38;
    static constexpr double kLabelInset = 15;
    static constexpr double kDeleteConfirmationMinimumWidth = 82;

    explicit TableCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "TableCell"; }

    Style style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }

    // The content view and the separator join the cell once it has a shared owner.
    const std::shared_ptr<View>& contentView() const
    {
        const_cast<TableCell*>(this)->attachParts();
        return contentView_;
    }
    // Made on first use, inside the content view.
    const std::shared_ptr<Label>& textLabel();
    // Only the value-1, value-2 and subtitle styles have one (nullptr otherwise).
    const std::shared_ptr<Label>& detailTextLabel();

    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);
    SelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(SelectionStyle s) { selectionStyle_ = s; }

    AccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(AccessoryType t);
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    AccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(AccessoryType t);

    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
    virtual void setHighlighted(bool highlighted, bool animated);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { setSelected(selected, false); }
    virtual void setSelected(bool selected, bool animated);

    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditing(editing, false); }
    virtual void setEditing(bool editing, bool animated);
    EditingStyle editingStyle() const { return editingStyle_; }
    void setEditingStyle(EditingStyle s);
    bool showsReorderControl() const { return showsReorderControl_; }
    void setShowsReorderControl(bool v);
    bool shouldIndentWhileEditing() const { return indentWhileEditing_; }
    void setShouldIndentWhileEditing(bool v) { indentWhileEditing_ = v; }

    // The delete button at the right edge (from the edit control's tap, or a swipe).
    bool isShowingDeleteConfirmation() const { return (stateMask_ & StateShowingDeleteConfirmationMask) != 0; }
    void setShowingDeleteConfirmation(bool showing, bool animated);
    const std::string& deleteConfirmationTitle() const { return deleteConfirmationTitle_; }
    void setDeleteConfirmationTitle(std::string title);

    // The touchable parts, made when first shown (nullptr before): the round edit control at the
    // left, the reorder grip at the right, the delete confirmation button, and the accessory glyph
    // (nullptr with no accessory type or with an accessory view).
    const std::shared_ptr<View>& editControl() const { return editControl_; }
    const std::shared_ptr<View>& reorderControl() const { return reorderControl_; }
    const std::shared_ptr<View>& deleteConfirmationButton() const { return deleteButton_; }
    const std::shared_ptr<View>& accessoryGlyphView() const { return accessoryGlyph_; }

    int64_t indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(int64_t level);
    double indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(double w);

    // The hairline at the bottom of the cell (a direct subview), inset as the table asks.
    const std::shared_ptr<View>& separatorView() const
    {
        const_cast<TableCell*>(this)->attachParts();
        return separator_;
    }
    const gfx::EdgeInsets& separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const gfx::EdgeInsets& inset);
    void setSeparatorHidden(bool hidden);

    // Called around a change of the state mask (edit control, delete confirmation).
    virtual void willTransitionToState(unsigned state) { (void)state; }
    virtual void didTransitionToState(unsigned state) { (void)state; }
    unsigned currentStateMask() const { return stateMask_; }
    // Where the content view sits in a state: narrower with an accessory or edit controls.
    gfx::Rect contentRectForState(unsigned state) const;

    // Before the table hands the cell out again: clears highlight, selection and editing.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    void didMoveToSuperview() override;
    gfx::Size sizeThatFits(gfx::Size size) const override;

    // The cell a view is inside (nullptr when none); views that follow their cell's highlight ask it.
    static TableCell* enclosingCell(const View* view);

    // What the touchable parts do: each asks the table the cell is in.
    void editControlTapped();
    void deleteConfirmationTapped();
    void accessoryButtonTapped();
    void reorderTrack(int phase, const Touch* touch);  // 0 begin, 1 move, 2 end, 3 cancel

private:
    void attachParts();
    void transitionTo(unsigned state, bool animated);
    void layoutControls(const gfx::Rect& content);
    AccessoryType shownAccessoryType() const;
    void applyHighlight();
    void updateBackgrounds();
    double accessoryWidth(bool editing) const;

    Style style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<View> separator_;
    std::shared_ptr<View> editControl_;
    std::shared_ptr<View> reorderControl_;
    std::shared_ptr<View> deleteButton_;
    std::shared_ptr<View> accessoryGlyph_;
    std::string deleteConfirmationTitle_ = "Delete";
    gfx::EdgeInsets separatorInset_{0, 15, 0, 0};
    SelectionStyle selectionStyle_ = SelectionStyle::Default;
    AccessoryType accessoryType_ = AccessoryType::None;
    AccessoryType editingAccessoryType_ = AccessoryType::None;
    EditingStyle editingStyle_ = EditingStyle::Delete;
    bool highlighted_ = false;
    bool selected_ = false;
    bool editing_ = false;
    bool showsReorderControl_ = false;
    bool indentWhileEditing_ = true;
    int64_t indentationLevel_ = 0;
    double indentationWidth_ = 10;
    unsigned stateMask_ = StateDefaultMask;
};

}  // namespace ui
