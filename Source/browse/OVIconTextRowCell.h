#pragma once
// What the main menu's rows share: an icon centred in the left text margin and up to two lines of
// text beside it, between the margins, the second line below the first with the stylesheet's
// spacing. Main thread only.

#include "Source/ui-framework/OVTableViewCell.h"

#include <string>

namespace ui {
class ImageView;
class Label;
}

class OVIconTextRowCell : public OVTableViewCell {
public:
    OVIconTextRowCell(Style style, std::string reuseIdentifier) : OVTableViewCell(style, std::move(reuseIdentifier)) {}

    double textMarginLeft() const { return textMarginLeft_; }
    void setTextMarginLeft(double v);
    double textMarginRight() const { return textMarginRight_; }
    void setTextMarginRight(double v) { textMarginRight_ = v; }
    double verticalSpacing() const { return verticalSpacing_; }
    void setVerticalSpacing(double v) { verticalSpacing_ = v; }

protected:
    // Places the icon on the content's centre line and the two lines beside it: centred on that
    // line together, or the first alone when `secondShown` is false (the second then sits below
    // it, where it appears).
    void layoutIconAndLines(ui::ImageView& icon, ui::Label& first, ui::Label& second, bool secondShown);

private:
    double textMarginLeft_ = 0, textMarginRight_ = 0, verticalSpacing_ = 0;
};
