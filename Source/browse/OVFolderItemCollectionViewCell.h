#pragma once
// A sub-folder as a tile of the browse grid: the folder icon, its name beside it (three lines,
// truncated at the tail). Highlighting dims only the icon. It loads nothing. Main thread only.

#include "Source/widgets/OVItemCollectionViewCell.h"

#include <memory>

namespace ui {
class ImageView;
class Label;
}  // namespace ui
class OVLayout;

class OVFolderItemCollectionViewCell : public OVItemCollectionViewCell {
public:
    explicit OVFolderItemCollectionViewCell(const gfx::Rect& frame = {});
    const char* className() const override { return "OVFolderItemCollectionViewCell"; }

    const std::shared_ptr<ui::ImageView>& icon() const { return icon_; }
    const std::shared_ptr<ui::Label>& title() const { return title_; }

    float horizontalSpacing() const { return horizontalSpacing_; }
    // Drops the built layout.
    void setHorizontalSpacing(float v);

    void itemChanged() override;
    void setHighlighted(bool highlighted) override;
    void layoutSubviews() override;

private:
    const std::shared_ptr<OVLayout>& layout();

    std::shared_ptr<ui::ImageView> icon_;
    std::shared_ptr<ui::Label> title_;
    std::shared_ptr<OVLayout> layout_;
    float horizontalSpacing_ = 0;
};
