#pragma once
// A button for navigation bars whose height and background images follow the bar's metrics:
// 30 pt in a normal bar, 24 pt in a compact 32-pt bar, vertically centred on the frame it is
// given. It watches its superview's frame and switches metrics whenever that changes, and
// whenever its own frame, heights or images are set. Main thread only.

#include "Platform/UI/Button.h"
#include "Source/core/OVExecution.h"

#include <map>
#include <memory>

class OVBarButton : public ui::Button {
public:
    explicit OVBarButton(const gfx::Rect& frame = {});
    ~OVBarButton() override;
    const char* className() const override { return "OVBarButton"; }

    // metrics: 0 default, 1 compact.
    void setHeight(double height, int metrics);
    double heightForBarMetrics(int metrics) const;
    using ui::Button::backgroundImageForState;
    using ui::Button::setBackgroundImage;
    // No image (nullptr) is stored too: applying it clears that state's image.
    void setBackgroundImage(std::shared_ptr<const gfx::Image> image, unsigned state, int metrics);
    std::shared_ptr<const gfx::Image> backgroundImageForState(unsigned state, int metrics) const;

    // 1 for a view exactly 32 pt high, else 0.
    static int metricsForSuperview(const ui::View* view);
    // The rectangle with the height of the metrics, keeping its vertical centre.
    gfx::Rect fixFrame(const gfx::Rect& frame, int metrics) const;

    void setFrame(const gfx::Rect& frame) override;
    void superviewFrameChanged();
    void superviewFrameChanged(ui::View* superview);
    void willMoveToSuperview(ui::View* newSuperview) override;

private:
    static int clampMetrics(int metrics) { return metrics == 1 ? 1 : 0; }

    double height_[2] = {0, 0};
    std::map<unsigned, std::shared_ptr<const gfx::Image>> stateToBackgroundImage_[2];
    std::weak_ptr<fnd::Object> observed_;
    OVToken frameToken_ = 0;
};
