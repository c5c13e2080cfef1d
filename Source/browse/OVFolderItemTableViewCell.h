#pragma once
// A sub-folder as a row of the browse list: the folder icon left of its name (two lines,
// truncated at the tail). It loads nothing. Main thread only.

#include "Source/browse/OVItemTableViewCell.h"

#include <memory>

namespace ui {
class ImageView;
class Label;
}  // namespace ui
class OVLayout;

class OVFolderItemTableViewCell : public OVItemTableViewCell {
public:
    explicit OVFolderItemTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVFolderItemTableViewCell"; }

    const std::shared_ptr<ui::ImageView>& icon() const { return icon_; }
    const std::shared_ptr<ui::Label>& title() const { return title_; }

    float textMarginLeft() const { return textMarginLeft_; }
    // Drops the built layout.
    void setTextMarginLeft(float v);
    float textMarginRight() const { return textMarginRight_; }
    void setTextMarginRight(float v) { textMarginRight_ = v; }
    float horizontalSpacing() const { return horizontalSpacing_; }
    void setHorizontalSpacing(float v) { horizontalSpacing_ = v; }

    void itemChanged() override;
    void layoutSubviews() override;

private:
    const std::shared_ptr<OVLayout>& layout();

    std::shared_ptr<ui::ImageView> icon_;
    std::shared_ptr<ui::Label> title_;
    std::shared_ptr<OVLayout> layout_;
    float textMarginLeft_ = 0;
    float textMarginRight_ = 0;
    float horizontalSpacing_ = 0;
};
