#pragma once
// A video of a browsed folder as a row of the list: the thumbnail (a drawn placeholder until the
// snapshot arrives, then faded in over 0.3 s), the name, the media information line and, while
// the video is the active item, a gradient marker over the row's right half. A long press (0.7 s)
// runs the screen's action. The screen configures a row with setItem, setActive and
// setLongTapAction; the stylesheet gives the geometry. Main thread only.

#include "Source/browse/OVItemTableViewCellWithDetail.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace gfx {
class Image;
}
namespace ui {
class GestureRecognizer;
class ImageView;
class Label;
class LongPressGestureRecognizer;
}  // namespace ui
class OVLayout;
class OVLinearGradientView;
class OVVideoInfoLabel;

class OVVideoItemTableViewCell : public OVItemTableViewCellWithDetail {
public:
    // Marks decoration the swipeable base leaves out when it measures the row's content.
    static constexpr int64_t kDecorationTag = -13;
    static constexpr double kLongPressDuration = 0.7;
    static constexpr double kFadeInDuration = 0.3;

    explicit OVVideoItemTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");
    ~OVVideoItemTableViewCell() override;
    const char* className() const override { return "OVVideoItemTableViewCell"; }

    const std::shared_ptr<ui::ImageView>& thumbnailImageView() const { return thumbnailImageView_; }
    const std::shared_ptr<ui::Label>& displayNameLabel() const { return displayNameLabel_; }
    const std::shared_ptr<OVLinearGradientView>& activeMarker() const { return activeMarker_; }
    const std::shared_ptr<OVVideoInfoLabel>& videoInfoLabel() const { return videoInfoLabel_; }
    const std::shared_ptr<ui::LongPressGestureRecognizer>& longPressRecognizer() const { return longPress_; }

    bool active() const { return active_; }
    void setActive(bool active);
    const std::function<void()>& longTapAction() const { return longTapAction_; }
    void setLongTapAction(std::function<void()> action) { longTapAction_ = std::move(action); }

    float textMarginLeft() const { return textMarginLeft_; }
    void setTextMarginLeft(float v);
    float textMarginRight() const { return textMarginRight_; }
    void setTextMarginRight(float v) { textMarginRight_ = v; }
    float horizontalSpacing() const { return horizontalSpacing_; }
    void setHorizontalSpacing(float v) { horizontalSpacing_ = v; }
    gfx::Size thumbnailSize() const { return thumbnailSize_; }
    void setThumbnailSize(gfx::Size v) { thumbnailSize_ = v; }
    float thumbnailCornerRadius() const { return thumbnailCornerRadius_; }
    void setThumbnailCornerRadius(float r);

    // The class's shared placeholder (made for the last radius set on any row), or nullptr.
    static std::shared_ptr<const gfx::Image> placeholderImage();

    gfx::Size scaledDownThumbnailSize() const override { return thumbnailSize_; }
    double scaledDownThumbnailCornerRadius() const override { return thumbnailCornerRadius_; }
    void itemChanged() override;
    void detailsLoaded() override;
    void prepareForReuse() override;
    void layoutSubviews() override;
    void longTapGestureRecognizerAction(ui::GestureRecognizer& recognizer);

private:
    void buildLayout();
    void showItem();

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
    struct OVVideoCellContent content() const;
    std::shared_ptr<ui::ImageView> thumbnailImageView_;
    std::shared_ptr<ui::Label> displayNameLabel_;
    std::shared_ptr<OVVideoInfoLabel> videoInfoLabel_;
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress_;
    std::shared_ptr<OVLayout> layout_;
    Laid laid_;
    std::array<gfx::Rect, 4> laidFrames_{};
    bool active_ = true;
    float textMarginLeft_ = 0;
    float textMarginRight_ = 0;
    float horizontalSpacing_ = 0;
    gfx::Size thumbnailSize_{0, 0};
    float thumbnailCornerRadius_ = 0;
    std::function<void()> longTapAction_;
};
