#pragma once
// A view showing one picture: the highlighted image while highlighted (when it has one), else the
// image. The picture is the view's layer contents, placed by the content mode (scale to fill,
// aspect fit and fill, centre, the four edges and four corners; see ContentsGravity.h), so the
// renderer draws it at whatever scale it renders: a picture with cap insets in nine slices, a
// template picture in the view's tint colour. In the natural-size modes the picture may reach past
// the bounds unless the view clips. Touches pass through by default. The intrinsic size is the
// current picture's size in points. Main-thread only.

#include "Platform/UI/View.h"

#include <memory>

namespace gfx {
class Image;
}

namespace ui {

class ImageView : public View {
public:
    // Sized to the image (when one is given).
    explicit ImageView(std::shared_ptr<const gfx::Image> image = nullptr);
    const char* className() const override { return "ImageView"; }

    const std::shared_ptr<const gfx::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const gfx::Image> image);
    const std::shared_ptr<const gfx::Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<const gfx::Image> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // The image shown now.
    std::shared_ptr<const gfx::Image> currentImage() const;

    void setContentMode(ContentMode mode) override;
    gfx::Size intrinsicContentSize() const override;
    gfx::Size sizeThatFits(gfx::Size size) const override;

private:
    void showCurrentImage();

    std::shared_ptr<const gfx::Image> image_;
    std::shared_ptr<const gfx::Image> highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace ui
