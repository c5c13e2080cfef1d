/*
 * Builds the parts of an item row from fixed colours and fonts and from pictures looked up by
 * name. Each call makes a new style or view, so a caller may change what it gets without touching
 * another row; the pictures underneath are shared. Nothing here keeps state, and the methods can
 * be called in any order. A picture that is not found leaves an image view or strip empty, while
 * the play button falls back to a drawn one.
 */
#include "Source/widgets/OVItemCellStyle.h"

#include "Source/widgets/OVCellBorder.h"
#include "Source/widgets/OVNamedImage.h"
#include "Source/widgets/OVPatternView.h"
#include "Source/widgets/OVStyleKit.h"

#include "Platform/Graphics/Image.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"

namespace {
constexpr gfx::Color kNameGrey = gfx::Color::white(34.0 / 255);
constexpr gfx::Color kInfoGrey{135.0 / 255, 143.0 / 255, 148.0 / 255};
constexpr gfx::Color kInfoBlue{135.0 / 255, 143.0 / 255, 1};
constexpr gfx::Color kExpandedBackground{57.0 / 255, 58.0 / 255, 59.0 / 255};

// The same inset on all four sides keeps the corners at their own size while the middle stretches.
// A missing picture passes through as nullptr.
std::shared_ptr<const gfx::Image> resizableNamedImage(const char* name, double cap)
{
    auto image = ovNamedImage(name);
    return image ? image->resizable({cap, cap, cap, cap}) : nullptr;
}
}  // namespace

OVLabelStyle OVItemCellStyle::styleForFolderItemName()
{
    // The longer overload: white is the highlighted text colour here, and the clear colour belongs
    // to the shadow.
    return OVLabelStyle::styleWithFont(gfx::Font::systemFont(16), kNameGrey, gfx::Color::whiteColor(),
                                       gfx::Color::clear(), {0, 0});
}

OVLabelStyle OVItemCellStyle::styleForCollapsedVideoItemName()
{
    // The shorter overload: the clear colour is the shadow's, so the {0, 1} offset shows nothing,
    // and the label keeps whatever highlighted colour it has.
    return OVLabelStyle::styleWithFont(gfx::Font::boldSystemFont(15), kNameGrey, gfx::Color::clear(), {0, 1});
}

OVLabelStyle OVItemCellStyle::styleForExpandedVideoItemName()
{
    return OVLabelStyle::styleWithFont(gfx::Font::boldSystemFont(16), gfx::Color::whiteColor(),
                                       gfx::Color(0, 0, 0, 150.0 / 255), {0, -1});
}

OVLabelStyle OVItemCellStyle::styleForVideoInfoLabel(bool expanded)
{
    // The shadow changes side with the background: black and one point above the text when
    // expanded, white and one point below when collapsed.
    if (expanded) return OVLabelStyle::styleWithFont(gfx::Font::boldSystemFont(14), kInfoGrey, gfx::Color::black(), {0, -1});
    return OVLabelStyle::styleWithFont(gfx::Font::boldSystemFont(13), kInfoGrey, gfx::Color::whiteColor(), {0, 1});
}

// The expanded colour differs from the grey in styleForVideoInfoLabel(true). Applying that style
// writes the grey, so a caller that wants the blue sets it afterwards.
gfx::Color OVItemCellStyle::videoInfoTextColor(bool expanded) { return expanded ? kInfoBlue : kInfoGrey; }

std::shared_ptr<ui::ImageView> OVItemCellStyle::backgroundView()
{
    return std::make_shared<ui::ImageView>(ovNamedImage("RowLight"));
}

std::shared_ptr<ui::ImageView> OVItemCellStyle::selectedBackgroundView()
{
    auto view = std::make_shared<ui::ImageView>(ovNamedImage("RowHighlighted"));
    addBorders(*view);
    return view;
}

void OVItemCellStyle::addBorders(ui::View& view)
{
    view.addSubview(OVCellBorder::atTopOf(view, gfx::Color(0, 0, 0, 0.1)));
    view.addSubview(OVCellBorder::atBottomOf(view, gfx::Color(0, 0, 0, 0.5)));
}

std::shared_ptr<const gfx::Image> OVItemCellStyle::collapsedThumbnailMaskImage()
{
    return resizableNamedImage("ThumbnailMaskSmall", 5);
}

std::shared_ptr<const gfx::Image> OVItemCellStyle::expandedThumbnailMaskImage()
{
    return resizableNamedImage("ThumbnailMask", 9);
}

std::shared_ptr<ui::View> OVItemCellStyle::expandedContainerViewWithFrame(const gfx::Rect& frame)
{
    auto container = std::make_shared<ui::View>(frame);
    // Content taller than the frame is cut off at its edges instead of showing over the
    // neighbouring rows.
    container->setClipsToBounds(true);
    container->setBackgroundColor(kExpandedBackground);
    const double width = frame.size.width;
    auto top = std::make_shared<OVPatternView>(gfx::Rect{0, 0, width, kExpandedGradientHeight},
                                               ovNamedImage("ExpandedGradientTop"));
    top->setAutoresizingMask(ui::View::FlexibleWidth);
    container->addSubview(top);
    // Placed from the height at creation: a frame 100 high puts the strip at 80. The flexible top
    // margin then keeps it on the bottom edge when the height changes.
    auto bottom = std::make_shared<OVPatternView>(
        gfx::Rect{0, frame.size.height - kExpandedGradientHeight, width, kExpandedGradientHeight},
        ovNamedImage("ExpandedGradientBottom"));
    bottom->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleTopMargin);
    container->addSubview(bottom);
    return container;
}

std::shared_ptr<ui::Button> OVItemCellStyle::playButton()
{
    auto button = ui::Button::withType(ui::Button::Type::Custom);
    // The drawing kit's play picture, plain and highlighted, where the bundle has none of its own.
    auto normal = ovNamedImage("PlayButton");
    auto pushed = ovNamedImage("PlayButtonPushed");
    // Each state falls back on its own, so one bundle picture can stand beside one drawn picture.
    button->setImage(normal ? normal : OVStyleKit::imageOfPlayButtonWithHighlighted(false), ui::Control::StateNormal);
    button->setImage(pushed ? pushed : OVStyleKit::imageOfPlayButtonWithHighlighted(true), ui::Control::StateHighlighted);
    // The size comes from the pictures, so this has to follow setImage.
    button->sizeToFit();
    return button;
}
