#pragma once
// A view filled with a picture repeated from its top left corner across the bounds, as a pattern
// colour fills a background. Without a picture it draws nothing. Main thread only.

#include "Platform/UI/View.h"

#include <memory>

namespace gfx {
class Image;
}

class OVPatternView : public ui::View {
public:
    explicit OVPatternView(const gfx::Rect& frame = {}, std::shared_ptr<const gfx::Image> pattern = nullptr);
    const char* className() const override { return "OVPatternView"; }

    const std::shared_ptr<const gfx::Image>& pattern() const { return pattern_; }
    void setPattern(std::shared_ptr<const gfx::Image> pattern);

    bool drawsContent() const override { return true; }
    void drawRect(const gfx::Rect& rect) override;

private:
    std::shared_ptr<const gfx::Image> pattern_;
};
