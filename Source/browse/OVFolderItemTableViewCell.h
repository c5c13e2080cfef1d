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

    void itemChanged() override;
    void layoutSubviews() override;

private:
    const std::shared_ptr<OVLayout>& layout();

    std::shared_ptr<ui::ImageView> icon_;
    std::shared_ptr<ui::Label> title_;
};
