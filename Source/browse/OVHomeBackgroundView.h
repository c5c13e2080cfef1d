#pragma once
// The home pane's full-size background picture. The picture is cut to the window's height plus
// 200 pt and, on phones, stretched to the window's width when narrower, then shown at its
// natural size from the top-left corner. It also keeps the alpha and tint that overlays of it
// use: see-through bars and headers show the part of the picture lying under them.
// Main thread only.

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/View.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {
class ImageView;
}
class OVHomeBackgroundOverlayView;

class OVHomeBackgroundView : public ui::View {
public:
    // Pictures from the stylesheet are read only up to this size (the decoder caps the pixels).
    static constexpr uint64_t kMaxPictureFileBytes = 16u * 1024 * 1024;
    // How far the picture reaches below the window.
    static constexpr double kExtraHeight = 200;

    static std::shared_ptr<OVHomeBackgroundView> make(const gfx::Rect& frame = {});
    struct Token {
    private:
        Token() = default;
        friend class OVHomeBackgroundView;
    };
    OVHomeBackgroundView(Token, const gfx::Rect& frame);
    const char* className() const override { return "OVHomeBackgroundView"; }

    // The shown picture (cut and stretched as above); none clears it.
    std::shared_ptr<const gfx::Image> image() const;
    void setImage(std::shared_ptr<const gfx::Image> image);
    // Reads and decodes a picture file (size-capped); false leaves the picture as it was.
    bool setImageFromFile(const std::string& path);
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }

    double overlayAlpha() const { return overlayAlpha_; }
    void setOverlayAlpha(double alpha) { overlayAlpha_ = alpha; }
    const gfx::Color& overlayTintColor() const { return overlayTintColor_; }
    void setOverlayTintColor(const gfx::Color& color) { overlayTintColor_ = color; }

    // A new overlay with the view's own alpha and tint, or with the given ones.
    std::shared_ptr<OVHomeBackgroundOverlayView> newOverlayView();
    std::shared_ptr<OVHomeBackgroundOverlayView> newOverlayViewWithAlpha(double alpha, const gfx::Color& tintColor);

    // What the picture becomes for a window of this size (shorter side first) on a phone or not.
    static std::shared_ptr<const gfx::Image> preparedImage(const std::shared_ptr<const gfx::Image>& image,
                                                           gfx::Size windowSize, bool phone);

    // Cuts the picture again when the window's size is not the one it was cut for.
    void showPicture();
    void layoutSubviews() override;
    void didMoveToWindow() override;

private:
    std::shared_ptr<const gfx::Image> picture_;
    gfx::Size shownForWindow_;
    std::shared_ptr<ui::ImageView> imageView_;
    double overlayAlpha_ = 1;
    gfx::Color overlayTintColor_ = gfx::Color::clear();
};
