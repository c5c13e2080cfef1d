#pragma once
// Shows, inside any view, the part of the home background's picture that lies under it, with a
// tint above: bars and section headers look like tinted glass over the home background. The
// picture is placed on every layout pass from the background view's bounds converted into the
// overlay, and the overlay registers once (on first entering a window) with the nearest view
// stack, so it follows while the stack slides. It takes no touches and clips to its bounds.
// Main thread only.

#include "Platform/Graphics/Color.h"
#include "Platform/UI/View.h"

#include <memory>

namespace ui {
class ImageView;
}
class OVHomeBackgroundView;

class OVHomeBackgroundOverlayView : public ui::View {
public:
    // The picture the background shows now, at the alpha, under the tint; zero frame.
    static std::shared_ptr<OVHomeBackgroundOverlayView> make(const std::shared_ptr<OVHomeBackgroundView>& background,
                                                             double alpha, const gfx::Color& tintColor);
    struct Token {
    private:
        Token() = default;
        friend class OVHomeBackgroundOverlayView;
    };
    explicit OVHomeBackgroundOverlayView(Token);
    // A bar over the home screen shows the home background through an overlay of its own (behind
    // its other subviews, following its size); with no home background behind the screen it
    // darkens what lies there with black at `fallbackAlpha`.
    static void showHomeBackgroundBehind(ui::View& bar, double fallbackAlpha);
    const char* className() const override { return "OVHomeBackgroundOverlayView"; }

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::View>& colorOverlayView() const { return colorOverlayView_; }
    std::shared_ptr<OVHomeBackgroundView> backgroundView() const { return backgroundView_.lock(); }
    bool registeredForLayoutUpdates() const { return registeredForLayoutUpdates_; }

    void layoutSubviews() override;
    void didMoveToWindow() override;

private:
    std::weak_ptr<OVHomeBackgroundView> backgroundView_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::View> colorOverlayView_;
    bool registeredForLayoutUpdates_ = false;
};
