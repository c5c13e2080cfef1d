/*
 * Applies the app's look to views that already exist: the callers pass in tables, cells, labels
 * and plain views, and the methods set colours and fonts or attach decoration made from named
 * pictures. The cell methods build one background for the normal state and another for the
 * selected state, run both through the same border method and hand them to the cell. Nothing is
 * kept between calls. Decoration is sized from the bounds a view has at the time of the call, and
 * resizing masks let it follow later changes.
 */
#include "Source/widgets/OVStyling.h"

#include "Source/ui-framework/OVTableView.h"
#include "Source/ui-framework/OVTableViewRefresh.h"
#include "Source/widgets/OVCellBorder.h"
#include "Source/widgets/OVLabelStyle.h"
#include "Source/widgets/OVNamedImage.h"
#include "Source/widgets/OVPatternView.h"

#include "Platform/Graphics/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ProgressBar.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/TableView.h"

namespace {
constexpr gfx::Color kHomeBackground{57.0 / 255, 58.0 / 255, 59.0 / 255};
constexpr gfx::Color kMenuShadow{0, 0, 0, 0.3};

// An image view of a named picture over the whole of `container` (nothing shown without the picture).
std::shared_ptr<ui::ImageView> filling(const ui::View& container, const char* name)
{
    // The view is returned without being added anywhere, so the caller decides whether it becomes
    // a background or a subview.
    auto view = std::make_shared<ui::ImageView>(ovNamedImage(name));
    view->setFrame(container.bounds());
    view->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    return view;
}

// A 1-pt line of a named picture, stretched across the top or the bottom of `view`.
std::shared_ptr<ui::ImageView> separator(const ui::View& view, const char* name, bool bottom)
{
    const gfx::Rect& b = view.bounds();
    auto line = std::make_shared<ui::ImageView>(ovNamedImage(name));
    line->setFrame({0, bottom ? b.size.height - 1 : 0, b.size.width, 1});
    // The height isn't flexible, so the line stays 1 pt thick while its width follows the view.
    // For the bottom line the flexible top margin takes up any change in height: in a 44-pt view
    // it starts at y 43, and at 60 pt it moves to 59.
    line->setAutoresizingMask(bottom ? ui::View::FlexibleWidth | ui::View::FlexibleTopMargin : ui::View::FlexibleWidth);
    return line;
}
}  // namespace

void OVStyling::setTableViewRefresh(OVTableView& tableView, int64_t section)
{
    // The second argument is true for section 0 alone. The 100 by 60 frame is the size the refresh
    // view is created with.
    tableView.setRefreshView(std::make_shared<OVTableViewRefresh>(gfx::Rect{0, 0, 100, 60}, section == 0));
}

void OVStyling::styleHomeControllerView(ui::View& view) { view.setBackgroundColor(kHomeBackground); }

// A clear background lets whatever lies behind the table show between and below its rows.
void OVStyling::styleMainMenuTableView(ui::TableView& tableView) { tableView.setBackgroundColor(gfx::Color::clear()); }

void OVStyling::styleBrowseTableView(ui::TableView& tableView)
{
    tableView.setBackgroundColor(gfx::Color::white(238.0 / 255));
}

void OVStyling::connectionCellAddBorders(ui::View& view, bool highlighted)
{
    // The selected background shows the same lines over its own picture.
    (void)highlighted;
    // Both lines take their width and position from the view's bounds, so the view needs its size
    // before this method is called. Calling it twice on one view would stack a second pair of
    // lines.
    view.addSubview(separator(view, "ServerSeparatorDark", false));
    view.addSubview(separator(view, "ServerSeparatorLight", true));
}

void OVStyling::styleConnectionCell(ui::TableCell& cell)
{
    // A plain view serves as the normal background, merely to carry the lines. The selected one is
    // the highlight picture itself, with its own pair of lines on top.
    auto background = std::make_shared<ui::View>(cell.bounds());
    connectionCellAddBorders(*background, false);
    cell.setBackgroundView(background);
    auto selected = filling(cell, "RowHighlighted");
    connectionCellAddBorders(*selected, true);
    cell.setSelectedBackgroundView(selected);
}

void OVStyling::stylePlaceholderView(ui::View& view)
{
    const gfx::Rect& b = view.bounds();
    auto grill = std::make_shared<OVPatternView>(b, ovNamedImage("Grill"));
    grill->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    // Index 0 puts the pattern behind anything the view already contains.
    view.insertSubview(grill, 0);
    auto shadow = std::make_shared<OVPatternView>(gfx::Rect{0, 0, kPlaceholderShadowWidth, b.size.height},
                                                  ovNamedImage("HorizontalShadowFlipped"));
    shadow->setAlpha(0.5);
    shadow->setAutoresizingMask(ui::View::FlexibleHeight | ui::View::FlexibleRightMargin);
    // The shadow is placed relative to the pattern, so the pattern has to be inserted first. The
    // result from back to front is pattern, shadow, existing content. The mask keeps the shadow's
    // width fixed at the left edge while its height follows the view.
    view.insertSubviewAbove(shadow, grill.get());
}

std::shared_ptr<ui::View> OVStyling::mainMenuHeaderWithText(const std::optional<std::string>& text)
{
    // Without a text there is no header, and callers must be ready for null. An empty string isn't
    // the same: it still produces a header, with a blank label.
    if (!text) return nullptr;
    const gfx::Rect frame{0, 0, kMainMenuHeaderWidth, kMainMenuHeaderHeight};
    auto header = std::make_shared<OVPatternView>(frame, ovNamedImage("HeaderServer"));
    auto label = std::make_shared<ui::Label>(frame);
    label->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    // The two spaces indent the text from the left edge, because the label fills the header's
    // whole width.
    label->setText("  " + *text);
    label->setFont(gfx::Font::boldSystemFont(16));
    label->setTextColor(gfx::Color::white(0.8));
    label->setBackgroundColor(gfx::Color::clear());
    header->addSubview(label);
    return header;
}

void OVStyling::mainMenuCellAddBorders(ui::View& view)
{
    // A faint light line on top and a darker one at the bottom give the row a raised edge.
    view.addSubview(OVCellBorder::atTopOf(view, gfx::Color(1, 1, 1, 0.09)));
    view.addSubview(OVCellBorder::atBottomOf(view, gfx::Color(0, 0, 0, 0.3)));
}

void OVStyling::styleMainMenuCellBase(ui::TableCell& cell)
{
    auto background = filling(cell, "RowDark");
    mainMenuCellAddBorders(*background);
    cell.setBackgroundView(background);
    auto selected = filling(cell, "RowHighlighted");
    // The selected background replaces the normal one in view, so it needs borders of its own or
    // the lines would disappear on selection.
    mainMenuCellAddBorders(*selected);
    cell.setSelectedBackgroundView(selected);
}

void OVStyling::styleMainMenuCellTitle(ui::Label& title, ui::Label& description, ui::ProgressBar& progress)
{
    OVLabelStyle::styleWithFont(gfx::Font::boldSystemFont(18), gfx::Color::whiteColor(), kMenuShadow, {0, -1}).apply(title);
    OVLabelStyle::styleWithFont(gfx::Font::boldSystemFont(13), gfx::Color::white(0.6), gfx::Color::white(0.9),
                                kMenuShadow, {0, -1})
        .apply(description);
    // The 5-pt caps keep the bar's ends in shape while the part between them stretches to the
    // bar's width.
    const gfx::EdgeInsets caps{0, 5, 0, 5};
    // A picture that can't be found is skipped, because resizable is called through the pointer.
    // The progress bar then keeps the image it had, and track and bar are handled independently.
    if (auto track = ovNamedImage("ProgressTrackDark")) progress.setTrackImage(track->resizable(caps));
    if (auto bar = ovNamedImage("ProgressBarDark")) progress.setProgressImage(bar->resizable(caps));
}

void OVStyling::styleMainMenuOtherCell(ui::TableCell& cell)
{
    auto arrow = std::make_shared<ui::ImageView>(ovNamedImage("ArrowDark"));
    // With a second image for the highlighted state, the arrow can change along with the row
    // without being replaced.
    arrow->setHighlightedImage(ovNamedImage("ArrowHighlighted"));
    cell.setAccessoryView(arrow);
}
