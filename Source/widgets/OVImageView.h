#pragma once
// An image view that can cross-fade to a new image: a new inner image view fades in over the
// old one in 0.3 s, and the old one is removed when the fade ends. Main-thread only.

#include "Platform/UI/ImageView.h"

#include <memory>

class OVImageView : public ui::View {
public:
    static constexpr double kFadeDuration = 0.3;

    // Built whole, with its first inner image view.
    static std::shared_ptr<OVImageView> make(const gfx::Rect& frame = {});
    // Through make() only (the inner view needs the view's shared owner).
    struct Token {
    private:
        Token() = default;
        friend class OVImageView;
    };
    OVImageView(Token, const gfx::Rect& frame);
    const char* className() const override { return "OVImageView"; }

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }

    void setOpaque(bool opaque);
    void setContentMode(ui::ContentMode mode) override;

    void setImage(std::shared_ptr<const gfx::Image> image, bool animated);
    void setImage(std::shared_ptr<const gfx::Image> image, std::shared_ptr<const gfx::Image> highlightedImage,
                  bool animated);
    std::shared_ptr<const gfx::Image> image() const { return imageView_->image(); }
    std::shared_ptr<const gfx::Image> highlightedImage() const { return imageView_->highlightedImage(); }

private:
    // A new inner view over the whole bounds, placed lowest of all.
    std::shared_ptr<ui::ImageView> createAndAddImageView();

    std::shared_ptr<ui::ImageView> imageView_;
};
