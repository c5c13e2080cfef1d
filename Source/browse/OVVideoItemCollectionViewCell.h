#pragma once
// A video of a browsed folder as a tile of the grid: the video cell's thumbnail with the name
// centred below it and the media information line and, while the video is the active item, a
// frame drawn over the thumbnail; a highlighted tile dims its thumbnail. The screen configures a
// tile with setItem, setActive and setLongTapAction, and measures one tile with cellSize; the
// stylesheet gives the geometry. Main thread only.

#include "Source/browse/OVItemCollectionViewCellWithDetail.h"
#include "Source/browse/OVVideoItemCell.h"

#include <memory>

class OVLayout;

class OVVideoItemCollectionViewCell : public OVVideoItemCell<OVItemCollectionViewCellWithDetail> {
public:
    // Below the thumbnail: the gaps and the name's and information line's room.
    static constexpr float kTextHeight = 34;

    explicit OVVideoItemCollectionViewCell(const gfx::Rect& frame = {});
    const char* className() const override { return "OVVideoItemCollectionViewCell"; }

    const std::shared_ptr<ui::ImageView>& thumbnailView() const { return thumbnailImageView_; }
    const std::shared_ptr<ui::ImageView>& activeFrame() const { return activeFrame_; }

    float verticalSpacing1() const { return verticalSpacing1_; }
    void setVerticalSpacing1(float v) { verticalSpacing1_ = v; }
    float verticalSpacing2() const { return verticalSpacing2_; }
    void setVerticalSpacing2(float v) { verticalSpacing2_ = v; }

    // The class's shared active frame (made for the last radius set on any tile), or nullptr.
    static std::shared_ptr<const gfx::Image> activeFrameImage();
    // The tile's size: the thumbnail's width; its height and the room below it.
    gfx::Size cellSize() const;
    void setHighlighted(bool highlighted) override;
    void layoutSubviews() override;

protected:
    void showActive(bool active) override;
    void thumbnailCornerRadiusChanged(float radius) override;

private:
    static SharedPicture& activeFramePicture();
    void buildLayout();

    std::shared_ptr<ui::ImageView> activeFrame_;
    std::shared_ptr<OVLayout> layout_;
    float verticalSpacing1_ = 0;
    float verticalSpacing2_ = 0;
};
