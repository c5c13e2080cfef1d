#pragma once
// A view showing an image (a highlighted one while highlighted) in its content mode; touches
// pass through it by default. Drawing (nine-slice stretching, tiling, template tint) is the
// renderer's; this view holds the images and sizes itself to them (in points). Main-thread only.

#include "Platform/UI/View.h"

#include <memory>

namespace gfx {
class Image;
}

namespace ui {

class ImageView : public View {
public:
    explicit ImageView(std::shared_ptr<const gfx::Image> image = nullptr);
    const char* className() const override { return "UIImageView"; }

    const std::shared_ptr<const gfx::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const gfx::Image> image);
    const std::shared_ptr<const gfx::Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<const gfx::Image> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // The image shown now.
    std::shared_ptr<const gfx::Image> currentImage() const;

    gfx::Size intrinsicContentSize() const override;
    gfx::Size sizeThatFits(gfx::Size size) const override;
    bool drawsContent() const override { return true; }

private:
    std::shared_ptr<const gfx::Image> image_;
    std::shared_ptr<const gfx::Image> highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace ui
