#pragma once
// What the main menu's rows share: an icon centred in the left text margin and up to two lines of
// text beside it, between the margins, the second line below the first with the stylesheet's
// spacing. The rows are placed by a frame layout written on the first pass after the row's
// content or margins changed. Main thread only.

#include "Source/ui-framework/OVTableViewCell.h"

#include <memory>
#include <string>

namespace ui {
class ImageView;
class Label;
}
class OVLayout;
class OVLayoutBuilder;

class OVIconTextRowCell : public OVTableViewCell {
public:
    OVIconTextRowCell(Style style, std::string reuseIdentifier) : OVTableViewCell(style, std::move(reuseIdentifier)) {}

    double textMarginLeft() const { return textMarginLeft_; }
    void setTextMarginLeft(double v);
    double textMarginRight() const { return textMarginRight_; }
    void setTextMarginRight(double v);
    double verticalSpacing() const { return verticalSpacing_; }
    void setVerticalSpacing(double v);

    void layoutSubviews() override;

protected:
    // The row's rules, made when missing.
    const std::shared_ptr<OVLayout>& layout();
    // The next pass writes the rules again (they hold the values they were written with).
    void dropLayout();
    // The row kind's rules, written into a new layout.
    virtual void addRules(OVLayoutBuilder& builder) = 0;
    // The icon centred in the left text margin on the content's centre line; both lines from the
    // left text margin to the right one.
    void addIconAndLinesRules(OVLayoutBuilder& builder, const std::shared_ptr<ui::ImageView>& icon,
                              const std::shared_ptr<ui::Label>& first, const std::shared_ptr<ui::Label>& second);
    // The two lines, as one group, centred vertically on the icon.
    static void addLinesCentredOnIcon(OVLayoutBuilder& builder, const std::shared_ptr<ui::ImageView>& icon,
                                      const std::shared_ptr<ui::Label>& first, const std::shared_ptr<ui::Label>& second);

private:
    std::shared_ptr<OVLayout> layout_;
    double textMarginLeft_ = 0, textMarginRight_ = 0, verticalSpacing_ = 0;
};
