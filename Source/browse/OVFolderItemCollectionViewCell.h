#pragma once
// A sub-folder as a tile of the browse grid: the folder icon, its name beside it (three lines).
// Highlighting dims only the icon. Main thread only.

#include "Source/browse/OVFolderItemCell.h"
#include "Source/widgets/OVItemCollectionViewCell.h"

class OVFolderItemCollectionViewCell : public OVFolderItemCell<OVItemCollectionViewCell> {
public:
    explicit OVFolderItemCollectionViewCell(const gfx::Rect& frame = {}) : OVFolderItemCell(3, frame) {}
    const char* className() const override { return "OVFolderItemCollectionViewCell"; }

    float horizontalSpacing() const { return horizontalSpacing_; }
    // Drops the built layout.
    void setHorizontalSpacing(float v);

    void setHighlighted(bool highlighted) override;

protected:
    std::shared_ptr<const gfx::Image> folderIcon() const override;
    const std::shared_ptr<OVLayout>& layout() override;

private:
    std::shared_ptr<OVLayout> layout_;
    float horizontalSpacing_ = 0;
};
