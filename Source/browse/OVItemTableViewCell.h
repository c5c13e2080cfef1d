#pragma once
// The base of the browse list's item rows: it shows one media item, held weakly (a row never
// keeps an item alive), and tells subclasses through itemChanged when a different item arrives,
// also when reuse takes the item away. Main thread only.

#include "Source/ui-framework/OVSwipeableTableViewCell.h"

#include <memory>
#include <string>

class OVLayout;
class Orvane_OVItem;

class OVItemTableViewCell : public OVSwipeableTableViewCell {
public:
    explicit OVItemTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVItemTableViewCell"; }

    // nil once the item is gone.
    std::shared_ptr<Orvane_OVItem> item() const { return item_.lock(); }
    // A different object (nil included) is stored and announced by itemChanged; the same one does
    // nothing.
    void setItem(const std::shared_ptr<Orvane_OVItem>& item);
    // Subclasses show the new item (or none) here.
    virtual void itemChanged() {}
    // Lets the item go (itemChanged then runs when the cell had one).
    void prepareForReuse() override;

    // The row's text margins and the gap between its picture and its text, from the stylesheet.
    float textMarginLeft() const { return textMarginLeft_; }
    // Drops the built layout.
    void setTextMarginLeft(float v);
    float textMarginRight() const { return textMarginRight_; }
    void setTextMarginRight(float v) { textMarginRight_ = v; }
    float horizontalSpacing() const { return horizontalSpacing_; }
    void setHorizontalSpacing(float v) { horizontalSpacing_ = v; }

protected:
    // The row's layout, built by the subclass when it is first laid out.
    std::shared_ptr<OVLayout> layout_;
    float textMarginLeft_ = 0;
    float textMarginRight_ = 0;
    float horizontalSpacing_ = 0;

private:
    std::weak_ptr<Orvane_OVItem> item_;
};
