#pragma once
// The look of item rows drawn in code: label styles of folder and video names and of the video
// information line, the row backgrounds with their borders, the thumbnail masks, the container of
// an expanded row and its play button. The pictures are the bundle's named ones; a row without
// them keeps its plain views. Class methods only; main thread only.

#include "Source/widgets/OVLabelStyle.h"

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"

#include <memory>

namespace gfx {
class Image;
}
namespace ui {
class Button;
class ImageView;
class View;
}  // namespace ui

class OVItemCellStyle : public fnd::Object {
public:
    const char* className() const override { return "OVItemCellStyle"; }

    static OVLabelStyle styleForFolderItemName();
    static OVLabelStyle styleForCollapsedVideoItemName();
    static OVLabelStyle styleForExpandedVideoItemName();
    // The information line of an expanded row (YES) or of a collapsed one.
    static OVLabelStyle styleForVideoInfoLabel(bool expanded);
    static gfx::Color videoInfoTextColor(bool expanded);

    // "RowLight" and "RowHighlighted"; the selected one carries the borders of addBorders.
    static std::shared_ptr<ui::ImageView> backgroundView();
    static std::shared_ptr<ui::ImageView> selectedBackgroundView();
    // A 1-pt line across the top (black, alpha 0.1) and one across the bottom (black, alpha 0.5),
    // both following the view's width, the bottom one its height.
    static void addBorders(ui::View& view);

    // "ThumbnailMaskSmall" with cap insets of 5 and "ThumbnailMask" with 9, resizable.
    static std::shared_ptr<const gfx::Image> collapsedThumbnailMaskImage();
    static std::shared_ptr<const gfx::Image> expandedThumbnailMaskImage();

    // A clipping view of (57, 58, 59)/255 with 20-pt strips of "ExpandedGradientTop" along the top
    // and "ExpandedGradientBottom" along the bottom.
    static std::shared_ptr<ui::View> expandedContainerViewWithFrame(const gfx::Rect& frame);
    static constexpr double kExpandedGradientHeight = 20;

    // A custom button showing "PlayButton", and "PlayButtonPushed" while highlighted (the drawing
    // kit's play picture for either the bundle lacks), sized to its picture.
    static std::shared_ptr<ui::Button> playButton();
};
