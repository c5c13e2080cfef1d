#pragma once
// A video of a browsed folder as a row of the list: the video cell's thumbnail, name and
// information line side by side and, while the video is the active item, a gradient marker over
// the row's right half. The screen configures a row with setItem, setActive and setLongTapAction;
// the stylesheet gives the geometry. Main thread only.

#include "Source/browse/OVItemTableViewCellWithDetail.h"
#include "Source/browse/OVVideoItemCell.h"

#include <array>
#include <memory>

class OVLayout;
class OVLinearGradientView;

class OVVideoItemTableViewCell : public OVVideoItemCell<OVItemTableViewCellWithDetail> {
public:
    // Marks decoration the swipeable base leaves out when it measures the row's content.
    static constexpr int64_t kDecorationTag = -13;

    explicit OVVideoItemTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVVideoItemTableViewCell"; }

    const std::shared_ptr<OVLinearGradientView>& activeMarker() const { return activeMarker_; }

    void prepareForReuse() override;
    void layoutSubviews() override;

protected:
    void showActive(bool active) override;

private:
    void buildLayout();

    // What the row's layout reads besides the values it was built with: the content's size and
    // margins, the screen's scale, the right text margin, the name's size at the width it may
    // take, the information line's size; and where the last pass left the four parts. A row
    // reused for an item whose name and line measure as the last one's keeps its parts in place.
    struct Laid {
        bool valid = false;
        gfx::Size size;
        gfx::EdgeInsets margins;
        double scale = 0;
        float textMarginRight = 0;
        gfx::Size name, info;
        bool operator==(const Laid&) const = default;
    };
    // Measures the name and the line as the layout's pass does (the name keeps its layout for
    // drawing).
    Laid layoutInputs();
    std::array<gfx::Rect, 4> partFrames() const;

    std::shared_ptr<OVLinearGradientView> activeMarker_;
    Laid laid_;
    std::array<gfx::Rect, 4> laidFrames_{};
};
