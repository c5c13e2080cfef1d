#pragma once
// The size a label needs for its text within a size, measured again only when the text, the font
// or the size it must fit changes. The ruler gauge moves and renumbers its labels on every
// scroll step; most passes would otherwise measure the same text again.

#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/Label.h"

#include <string>

class OVMeasuredLabelSize {
public:
    gfx::Size sizeFor(const ui::Label& label, gfx::Size within)
    {
        if (!valid_ || label.text() != text_ || !(label.font() == font_) || within != within_) {
            text_ = label.text();
            font_ = label.font();
            within_ = within;
            size_ = label.sizeThatFits(within);
            valid_ = true;
        }
        return size_;
    }

private:
    bool valid_ = false;
    std::string text_;
    gfx::Font font_ = gfx::Font::systemFont(0);
    gfx::Size within_;
    gfx::Size size_;
};
