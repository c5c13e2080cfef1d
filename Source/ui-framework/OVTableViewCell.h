#pragma once
// The base of the system's table cells: the platform cell with a background view of its own
// (behind everything, coloured by the cell's background colour), a plain selected-background
// view coloured by the selected-background colour, and a repair of full-width separator lines in
// plain tables whose separators are inset.

#include "Platform/UI/TableCell.h"
#include "Source/ui-framework/OVTableViewCellBackground.h"

#include <memory>
#include <optional>
#include <string>

class OVTableViewCell : public ui::TableCell {
public:
    explicit OVTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVTableViewCell"; }

    // The cell's own background view (not the platform's background view).
    const std::shared_ptr<OVTableViewCellBackground>& cellBackgroundView() const { return cellBackground_; }
    // The platform cell turns clear; the colour goes to the own background view.
    void setBackgroundColor(std::optional<gfx::Color> color) override;
    const std::optional<gfx::Color>& backgroundColor() const { return cellBackground_->backgroundColor(); }
    void setSelectedBackgroundColor(std::optional<gfx::Color> color);
    std::optional<gfx::Color> selectedBackgroundColor() const;

    using ui::TableCell::setHighlighted;
    using ui::TableCell::setSelected;
    void setHighlighted(bool highlighted, bool animated) override;
    void setSelected(bool selected, bool animated) override;
    void willTransitionToState(unsigned state) override;
    void didTransitionToState(unsigned state) override;
    // The mask last passed to didTransitionToState.
    unsigned currentState() const { return currentState_; }
    void layoutSubviews() override;
    void didMoveToSuperview() override;

    // In a plain table with a left or right separator inset, hides the cell's full-width
    // hairlines (direct subviews at x 0, at most 1 pt high, as wide as the cell).
    virtual void ovFixSeparator();
    // Where the content sits in the current state.
    gfx::Rect ovContentRect() const;

private:
    void attachBackground();

    std::shared_ptr<OVTableViewCellBackground> cellBackground_;
    unsigned currentState_ = 0;
};
