/*
 * Ties property names of the stylesheet to setters of the browse cells and the home screen's
 * views, and applies the stylesheet to a view on demand. A binding pairs a class name and a
 * property name with a member function, so a value from the stylesheet reaches the view as a plain
 * setter call. ovRegisterBrowseCellStyles makes the bindings under a once flag. The two styling
 * functions share the default styler and work in the same order, marking a tree and then restyling
 * it at once. They differ in that one skips a tree already styled and the other never does.
 */
#include "Source/browse/OVBrowseCellStyles.h"

#include "Platform/UI/Styler.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/TableHeaderFooterView.h"
#include "Source/browse/OVBrowseErrorCollectionViewCell.h"
#include "Source/browse/OVBrowseErrorTableViewCell.h"
#include "Source/browse/OVBrowsePlaceholderCollectionViewCell.h"
#include "Source/browse/OVBrowsePlaceholderTableViewCell.h"
#include "Source/browse/OVConnectionCell.h"
#include "Source/browse/OVConversionQueueCell.h"
#include "Source/browse/OVDownloadQueueCell.h"
#include "Source/browse/OVDownloadSpeedCell.h"
#include "Source/browse/OVFeedbackCells.h"
#include "Source/browse/OVFolderItemCollectionViewCell.h"
#include "Source/browse/OVFolderItemTableViewCell.h"
#include "Source/browse/OVHomeBackgroundView.h"
#include "Source/browse/OVHomeTableViewHeaderView.h"
#include "Source/browse/OVMainMenuCell.h"
#include "Source/browse/OVVideoItemCollectionViewCell.h"
#include "Source/browse/OVVideoItemTableViewCell.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/core/OVStyleProperties.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

using ui::style::PropertyValue;
using ui::style::SetterArguments;

// Binds a size property to a setter. A value that does not read as a size is ignored, so the view
// keeps the size it had. Callers name T themselves: a pointer to an inherited setter has the base
// class's type, and with T given it converts to the derived class that the stylesheet names.
template <class T>
void size(const char* cls, const char* property, void (T::*setter)(gfx::Size))
{
    // The setter is captured by value because the lambda is kept and run long after this call has
    // returned.
    ui::style::registerTypedProperty<T>(cls, property, [setter](T& item, const PropertyValue& v, const SetterArguments&) {
        if (auto s = v.size()) (item.*setter)(*s);
    });
}

// What the list's video row and the grid's video tile share (OVVideoItemCell): the thumbnail's
// size and corner radius.
template <class VideoCell>
void registerVideoCellStyles(const char* cls)
{
    size<VideoCell>(cls, "thumbnailSize", &VideoCell::setThumbnailSize);
    ovRegisterNumberStyle(cls, "thumbnailCornerRadius", &VideoCell::setThumbnailCornerRadius);
}

// What the list's error row and the grid's error tile share (OVBrowseErrorCell): the margins
// around the texts and the spacing between them.
template <class ErrorCell>
void registerErrorCellStyles(const char* cls)
{
    // The setters are looked up on the concrete cell type, so one template serves both cells as
    // long as each has these three.
    ovRegisterNumberStyle(cls, "verticalMargin", &ErrorCell::setVerticalMargin);
    ovRegisterNumberStyle(cls, "horizontalMargin", &ErrorCell::setHorizontalMargin);
    ovRegisterNumberStyle(cls, "spacing", &ErrorCell::setSpacing);
}

// The home screen's rows and views: the server and menu rows, the feedback rows, the queue rows,
// the section header and the background behind them.
void registerHomeStyles()
{
    using Connection = OVConnectionCell;
    ovRegisterNumberStyle("OVConnectionCell", "textMarginLeft", &Connection::setTextMarginLeft);
    ovRegisterNumberStyle("OVConnectionCell", "textMarginRight", &Connection::setTextMarginRight);
    ovRegisterNumberStyle("OVConnectionCell", "verticalSpacing", &Connection::setVerticalSpacing);
    ovRegisterColorStyle("OVConnectionCell", "colorAvailable", &Connection::setColorAvailable);
    ovRegisterColorStyle("OVConnectionCell", "colorNotAvailable", &Connection::setColorNotAvailable);
    ovRegisterColorStyle("OVConnectionCell", "colorPossiblyAvailable", &Connection::setColorPossiblyAvailable);

    ovRegisterNumberStyle("OVMainMenuCell", "textMarginLeft", &OVMainMenuCell::setTextMarginLeft);
    ovRegisterNumberStyle("OVMainMenuCell", "textMarginRight", &OVMainMenuCell::setTextMarginRight);
    ovRegisterNumberStyle("OVMainMenuCell", "progressViewOffset", &OVMainMenuCell::setProgressViewOffset);
    ovRegisterNumberStyle("OVMainMenuCell", "verticalSpacing", &OVMainMenuCell::setVerticalSpacing);

    using Feedback = OVBaseFeedbackCell;
    ovRegisterNumberStyle("OVBaseFeedbackCell", "textMarginLeft", &Feedback::setTextMarginLeft, true);
    ovRegisterNumberStyle("OVBaseFeedbackCell", "textMarginRight", &Feedback::setTextMarginRight, true);
    ovRegisterNumberStyle("OVBaseFeedbackCell", "verticalMargin", &Feedback::setVerticalMargin, true);
    ovRegisterNumberStyle("OVBaseFeedbackCell", "verticalSpacing", &Feedback::setVerticalSpacing, true);

    ovRegisterNumberStyle("OVDownloadQueueCell", "sideMargin", &OVDownloadQueueCell::setSideMargin, true);
    ovRegisterNumberStyle("OVDownloadSpeedCell", "sideMargin", &OVDownloadSpeedCell::setSideMargin, true);
    ovRegisterNumberStyle("OVConversionQueueCell", "sideMargin", &OVConversionQueueCell::setSideMargin, true);
    ovRegisterNumberStyle("OVConversionQueueCell", "spacing", &OVConversionQueueCell::setSpacing, true);

    ovRegisterNumberStyle("OVHomeTableViewHeaderView", "sideMargin", &OVHomeTableViewHeaderView::setSideMargin);
    ovRegisterColorStyle("OVHomeTableViewHeaderView", "backgroundTintColor", &OVHomeTableViewHeaderView::setBackgroundTintColor);

    using Background = OVHomeBackgroundView;
    // Bound by hand rather than through a helper because only the path of the image reference goes
    // to the view. A value that is no image leaves the present background in place.
    ui::style::registerTypedProperty<Background>(
        "OVHomeBackgroundView", "image", [](Background& view, const PropertyValue& v, const SetterArguments&) {
            if (auto ref = v.image()) view.setImageFromFile(ref->path);
        });
    ui::style::registerTypedProperty<Background>(
        "OVHomeBackgroundView", "overlayAlpha", [](Background& view, const PropertyValue& v, const SetterArguments&) {
            // An opacity outside 0 to 1 is pulled to the nearer end, so 1.4 becomes 1 and -0.2
            // becomes 0. A value that is not a number changes nothing.
            if (auto n = v.number()) view.setOverlayAlpha(std::clamp(*n, 0.0, 1.0));
        });
    ovRegisterColorStyle("OVHomeBackgroundView", "overlayTintColor", &Background::setOverlayTintColor);
}

}  // namespace

// Can be called by whoever needs the styles first, with no need to know whether they are
// registered. A second thread arriving meanwhile waits until the first has finished, and if the
// work throws, the flag stays unset and the next call runs it from the top.
void ovRegisterBrowseCellStyles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The application's classes (these cells among them): the stylesheet names them all.
        ovRegisterStyleClasses();
        registerHomeStyles();

        using List = OVVideoItemTableViewCell;
        ovRegisterNumberStyle("OVVideoItemTableViewCell", "textMarginLeft", &List::setTextMarginLeft);
        ovRegisterNumberStyle("OVVideoItemTableViewCell", "textMarginRight", &List::setTextMarginRight);
        ovRegisterNumberStyle("OVVideoItemTableViewCell", "horizontalSpacing", &List::setHorizontalSpacing);
        registerVideoCellStyles<List>("OVVideoItemTableViewCell");

        using Grid = OVVideoItemCollectionViewCell;
        ovRegisterNumberStyle("OVVideoItemCollectionViewCell", "verticalSpacing1", &Grid::setVerticalSpacing1);
        ovRegisterNumberStyle("OVVideoItemCollectionViewCell", "verticalSpacing2", &Grid::setVerticalSpacing2);
        registerVideoCellStyles<Grid>("OVVideoItemCollectionViewCell");

        using FolderRow = OVFolderItemTableViewCell;
        ovRegisterNumberStyle("OVFolderItemTableViewCell", "textMarginLeft", &FolderRow::setTextMarginLeft);
        ovRegisterNumberStyle("OVFolderItemTableViewCell", "textMarginRight", &FolderRow::setTextMarginRight);
        ovRegisterNumberStyle("OVFolderItemTableViewCell", "horizontalSpacing", &FolderRow::setHorizontalSpacing);
        using FolderTile = OVFolderItemCollectionViewCell;
        ovRegisterNumberStyle("OVFolderItemCollectionViewCell", "horizontalSpacing", &FolderTile::setHorizontalSpacing);

        ovRegisterNumberStyle("OVBrowsePlaceholderTableViewCell", "sideMargin",
                                                 &OVBrowsePlaceholderTableViewCell::setSideMargin);
        ovRegisterNumberStyle("OVBrowsePlaceholderCollectionViewCell", "sideMargin",
                                                      &OVBrowsePlaceholderCollectionViewCell::setSideMargin);
        // The class name is a plain string that the compiler cannot compare with the template
        // argument, so a renamed cell needs both changed together.
        registerErrorCellStyles<OVBrowseErrorTableViewCell>("OVBrowseErrorTableViewCell");
        registerErrorCellStyles<OVBrowseErrorCollectionViewCell>("OVBrowseErrorCollectionViewCell");
    });
}

// Cheap enough to call on each layout, since a cell that is styled and has nothing pending returns
// at the check.
void ovStyleCellIfNeeded(ui::View& cell)
{
    auto& styler = ui::style::Styler::defaultStyler();
    // Both answers are needed: a cell styled earlier but marked again since then must still go on
    // to the restyle.
    if (styler.isStyled(cell) && !styler.isStylingPending(cell)) return;
    styler.markTreeForRestyling(cell);
    styler.restyleTreeNow(cell);
}

// Does not ask whether the view is styled already, unlike ovStyleCellIfNeeded, so each call pays
// for a full pass over the tree and its parts.
void ovRestyleTableRowNow(ui::View& view)
{
    auto& styler = ui::style::Styler::defaultStyler();
    styler.markTreeForRestyling(view);
    styler.restyleTreeNow(view);
    std::vector<std::shared_ptr<ui::View>> parts;
    // The view's real type decides which parts get a pass of their own. A view that is neither a
    // cell nor a header leaves the list empty, and only its own tree is styled.
    if (auto* cell = dynamic_cast<ui::TableCell*>(&view)) parts = {cell->contentView()};
    if (auto* header = dynamic_cast<ui::TableHeaderFooterView*>(&view)) parts = {header->contentView(), header->backgroundView()};
    for (const auto& part : parts) {
        // A part may be null, for instance a header without a background view.
        if (!part) continue;
        styler.markTreeForRestyling(*part);
        styler.restyleTreeNow(*part);
    }
}
