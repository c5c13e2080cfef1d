#pragma once
// The base of the browse list's item rows: a swipeable row that shows one media item (see
// OVItemCell), with the text margins the stylesheet gives. Main thread only.

#include "Source/ui-framework/OVSwipeableTableViewCell.h"
#include "Source/widgets/OVItemCell.h"

#include <memory>
#include <string>

class OVLayout;

class OVItemTableViewCell : public OVItemCell<OVSwipeableTableViewCell> {
public:
    explicit OVItemTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVItemTableViewCell"; }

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
};
