#pragma once
// What a video row of the list and a video tile of the grid share: the thumbnail (the class's
// drawn placeholder until the snapshot arrives, then faded in over 0.3 s), the name on up to two
// lines, the media information line, the active state that restyles the name, and a long press
// (0.7 s) that runs the screen's action. The cell kind adds its active decoration and its layout.
// The cell takes touches once it can show something real. Main thread only.

#include "Platform/Graphics/Geometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace gfx {
class Image;
}
namespace ui {
class GestureRecognizer;
class ImageView;
class Label;
class LongPressGestureRecognizer;
}  // namespace ui
class OVVideoInfoLabel;
class Orvane_OVItem;

template <class Cell>
class OVVideoItemCell : public Cell {
public:
    static constexpr double kLongPressDuration = 0.7;
    static constexpr double kFadeInDuration = 0.3;

    template <class... Args>
    explicit OVVideoItemCell(Args&&... args) : Cell(std::forward<Args>(args)...)
    {
        addParts();
    }
    ~OVVideoItemCell() override;

    const std::shared_ptr<ui::ImageView>& thumbnailImageView() const { return thumbnailImageView_; }
    const std::shared_ptr<ui::Label>& displayNameLabel() const { return displayNameLabel_; }
    const std::shared_ptr<OVVideoInfoLabel>& videoInfoLabel() const { return videoInfoLabel_; }
    const std::shared_ptr<ui::LongPressGestureRecognizer>& longPressRecognizer() const { return longPress_; }

    bool active() const { return active_; }
    void setActive(bool active);
    const std::function<void()>& longTapAction() const { return longTapAction_; }
    void setLongTapAction(std::function<void()> action) { longTapAction_ = std::move(action); }

    gfx::Size thumbnailSize() const { return thumbnailSize_; }
    void setThumbnailSize(gfx::Size v) { thumbnailSize_ = v; }
    float thumbnailCornerRadius() const { return thumbnailCornerRadius_; }
    void setThumbnailCornerRadius(float r);

    // The class's shared placeholder (made for the last radius set on any cell of the kind), or
    // nullptr.
    static std::shared_ptr<const gfx::Image> placeholderImage() { return placeholder().image; }

    gfx::Size scaledDownThumbnailSize() const override { return thumbnailSize_; }
    double scaledDownThumbnailCornerRadius() const override { return thumbnailCornerRadius_; }
    void itemChanged() override;
    void detailsLoaded() override;
    void prepareForReuse() override;
    void longTapGestureRecognizerAction(ui::GestureRecognizer& recognizer);

protected:
    // A picture drawn once for a corner radius and shared by every cell of the kind.
    struct SharedPicture {
        std::shared_ptr<const gfx::Image> image;
        std::optional<float> radius;
    };

    // The cell kind shows or hides its active decoration.
    virtual void showActive(bool active) = 0;
    // After a new corner radius made the placeholder.
    virtual void thumbnailCornerRadiusChanged(float radius) { (void)radius; }

    std::shared_ptr<ui::ImageView> thumbnailImageView_;
    std::shared_ptr<ui::Label> displayNameLabel_;
    std::shared_ptr<OVVideoInfoLabel> videoInfoLabel_;
    gfx::Size thumbnailSize_{0, 0};
    float thumbnailCornerRadius_ = 0;

private:
    static SharedPicture& placeholder();
    void addParts();
    // Shows the item, at once or (after its details came) with the new picture fading in over the
    // one shown so far; the cell then takes touches if it can show something real.
    void showItem(bool fadeIn);

    std::shared_ptr<ui::LongPressGestureRecognizer> longPress_;
    bool active_ = false;
    std::function<void()> longTapAction_;
};
