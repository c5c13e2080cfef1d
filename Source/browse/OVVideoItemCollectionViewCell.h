#pragma once
// A video of a browsed folder as a tile of the grid: the thumbnail (a drawn placeholder until the
// snapshot arrives, then faded in over 0.3 s), the name centred below it, the media information
// line and, while the video is the active item, a frame drawn over the thumbnail. A long press
// (0.7 s) runs the screen's action; a highlighted tile dims its thumbnail. The screen configures a
// tile with setItem, setActive and setLongTapAction, and measures one tile with cellSize; the
// stylesheet gives the geometry. Main thread only.

#include "Source/browse/OVItemCollectionViewCellWithDetail.h"

#include <functional>
#include <memory>

namespace gfx {
class Image;
}
namespace ui {
class GestureRecognizer;
class ImageView;
class Label;
class LongPressGestureRecognizer;
}  // namespace ui
class OVLayout;
class OVVideoInfoLabel;

class OVVideoItemCollectionViewCell : public OVItemCollectionViewCellWithDetail {
public:
    // Below the thumbnail: the gaps and the name's and information line's room.
    static constexpr float kTextHeight = 34;
    static constexpr double kLongPressDuration = 0.7;
    static constexpr double kFadeInDuration = 0.3;

    explicit OVVideoItemCollectionViewCell(const gfx::Rect& frame = {});
    ~OVVideoItemCollectionViewCell() override;
    const char* className() const override { return "OVVideoItemCollectionViewCell"; }

    const std::shared_ptr<ui::ImageView>& thumbnailView() const { return thumbnailImageView_; }
    const std::shared_ptr<ui::Label>& displayNameLabel() const { return displayNameLabel_; }
    const std::shared_ptr<ui::ImageView>& activeFrame() const { return activeFrame_; }
    const std::shared_ptr<OVVideoInfoLabel>& videoInfoLabel() const { return videoInfoLabel_; }
    const std::shared_ptr<ui::LongPressGestureRecognizer>& longPressRecognizer() const { return longPress_; }

    bool active() const { return active_; }
    void setActive(bool active);
    const std::function<void()>& longTapAction() const { return longTapAction_; }
    void setLongTapAction(std::function<void()> action) { longTapAction_ = std::move(action); }

    float verticalSpacing1() const { return verticalSpacing1_; }
    void setVerticalSpacing1(float v) { verticalSpacing1_ = v; }
    float verticalSpacing2() const { return verticalSpacing2_; }
    void setVerticalSpacing2(float v) { verticalSpacing2_ = v; }
    gfx::Size thumbnailSize() const { return thumbnailSize_; }
    void setThumbnailSize(gfx::Size v) { thumbnailSize_ = v; }
    float thumbnailCornerRadius() const { return thumbnailCornerRadius_; }
    void setThumbnailCornerRadius(float r);

    // The class's shared placeholder and active frame (made for the last radius set on any
    // tile), or nullptr.
    static std::shared_ptr<const gfx::Image> placeholderImage();
    static std::shared_ptr<const gfx::Image> activeFrameImage();
    // The tile's size: the thumbnail's width; its height and the room below it.
    gfx::Size cellSize() const;
    void setHighlighted(bool highlighted) override;

    gfx::Size scaledDownThumbnailSize() const override { return thumbnailSize_; }
    double scaledDownThumbnailCornerRadius() const override { return thumbnailCornerRadius_; }
    void itemChanged() override;
    void detailsLoaded() override;
    void prepareForReuse() override;
    void layoutSubviews() override;
    void longTapGestureRecognizerAction(ui::GestureRecognizer& recognizer);

private:
    void buildLayout();
    void showItem();

    struct OVVideoCellContent content() const;
    std::shared_ptr<ui::ImageView> thumbnailImageView_;
    std::shared_ptr<ui::Label> displayNameLabel_;
    std::shared_ptr<OVVideoInfoLabel> videoInfoLabel_;
    std::shared_ptr<ui::ImageView> activeFrame_;
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress_;
    std::shared_ptr<OVLayout> layout_;
    bool active_ = true;
    float verticalSpacing1_ = 0;
    float verticalSpacing2_ = 0;
    gfx::Size thumbnailSize_{0, 0};
    float thumbnailCornerRadius_ = 0;
    std::function<void()> longTapAction_;
};
