#include "Source/browse/OVBrowseCellStyles.h"

#include "Platform/UI/Styler.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/TableHeaderFooterView.h"
#include "Source/browse/OVBrowseErrorCollectionViewCell.h"
#include "Source/browse/OVBrowseErrorTableViewCell.h"
#include "Source/browse/OVBrowsePlaceholderCollectionViewCell.h"
#include "Source/browse/OVBrowsePlaceholderTableViewCell.h"
#include "Source/browse/OVFolderItemCollectionViewCell.h"
#include "Source/browse/OVFolderItemTableViewCell.h"
#include "Source/browse/OVVideoItemCollectionViewCell.h"
#include "Source/browse/OVVideoItemTableViewCell.h"
#include "Source/core/OVStyleClasses.h"

#include <mutex>
#include <vector>

namespace {

using ui::style::PropertyValue;
using ui::style::SetterArguments;

template <class T>
void number(const char* cls, const char* property, void (T::*setter)(float))
{
    ui::style::registerTypedProperty<T>(cls, property, [setter](T& item, const PropertyValue& v, const SetterArguments&) {
        if (auto n = v.number()) (item.*setter)(float(*n));
    });
}

template <class T>
void size(const char* cls, const char* property, void (T::*setter)(gfx::Size))
{
    ui::style::registerTypedProperty<T>(cls, property, [setter](T& item, const PropertyValue& v, const SetterArguments&) {
        if (auto s = v.size()) (item.*setter)(*s);
    });
}

}  // namespace

void ovRegisterBrowseCellStyles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The application's classes (these cells among them): the stylesheet names them all.
        ovRegisterStyleClasses();

        using List = OVVideoItemTableViewCell;
        number<List>("OVVideoItemTableViewCell", "textMarginLeft", &List::setTextMarginLeft);
        number<List>("OVVideoItemTableViewCell", "textMarginRight", &List::setTextMarginRight);
        number<List>("OVVideoItemTableViewCell", "horizontalSpacing", &List::setHorizontalSpacing);
        size<List>("OVVideoItemTableViewCell", "thumbnailSize", &List::setThumbnailSize);
        number<List>("OVVideoItemTableViewCell", "thumbnailCornerRadius", &List::setThumbnailCornerRadius);

        using Grid = OVVideoItemCollectionViewCell;
        number<Grid>("OVVideoItemCollectionViewCell", "verticalSpacing1", &Grid::setVerticalSpacing1);
        number<Grid>("OVVideoItemCollectionViewCell", "verticalSpacing2", &Grid::setVerticalSpacing2);
        size<Grid>("OVVideoItemCollectionViewCell", "thumbnailSize", &Grid::setThumbnailSize);
        number<Grid>("OVVideoItemCollectionViewCell", "thumbnailCornerRadius", &Grid::setThumbnailCornerRadius);

        using FolderRow = OVFolderItemTableViewCell;
        number<FolderRow>("OVFolderItemTableViewCell", "textMarginLeft", &FolderRow::setTextMarginLeft);
        number<FolderRow>("OVFolderItemTableViewCell", "textMarginRight", &FolderRow::setTextMarginRight);
        number<FolderRow>("OVFolderItemTableViewCell", "horizontalSpacing", &FolderRow::setHorizontalSpacing);
        using FolderTile = OVFolderItemCollectionViewCell;
        number<FolderTile>("OVFolderItemCollectionViewCell", "horizontalSpacing", &FolderTile::setHorizontalSpacing);

        number<OVBrowsePlaceholderTableViewCell>("OVBrowsePlaceholderTableViewCell", "sideMargin",
                                                 &OVBrowsePlaceholderTableViewCell::setSideMargin);
        number<OVBrowsePlaceholderCollectionViewCell>("OVBrowsePlaceholderCollectionViewCell", "sideMargin",
                                                      &OVBrowsePlaceholderCollectionViewCell::setSideMargin);
        using ErrorRow = OVBrowseErrorTableViewCell;
        number<ErrorRow>("OVBrowseErrorTableViewCell", "verticalMargin", &ErrorRow::setVerticalMargin);
        number<ErrorRow>("OVBrowseErrorTableViewCell", "horizontalMargin", &ErrorRow::setHorizontalMargin);
        number<ErrorRow>("OVBrowseErrorTableViewCell", "spacing", &ErrorRow::setSpacing);
        using ErrorTile = OVBrowseErrorCollectionViewCell;
        number<ErrorTile>("OVBrowseErrorCollectionViewCell", "verticalMargin", &ErrorTile::setVerticalMargin);
        number<ErrorTile>("OVBrowseErrorCollectionViewCell", "horizontalMargin", &ErrorTile::setHorizontalMargin);
        number<ErrorTile>("OVBrowseErrorCollectionViewCell", "spacing", &ErrorTile::setSpacing);
    });
}

void ovStyleCellIfNeeded(ui::View& cell)
{
    auto& styler = ui::style::Styler::defaultStyler();
    if (styler.isStyled(cell) && !styler.isStylingPending(cell)) return;
    styler.markTreeForRestyling(cell);
    styler.restyleTreeNow(cell);
}

void ovRestyleTableRowNow(ui::View& view)
{
    auto& styler = ui::style::Styler::defaultStyler();
    styler.markTreeForRestyling(view);
    styler.restyleTreeNow(view);
    std::vector<std::shared_ptr<ui::View>> parts;
    if (auto* cell = dynamic_cast<ui::TableCell*>(&view)) parts = {cell->contentView()};
    if (auto* header = dynamic_cast<ui::TableHeaderFooterView*>(&view)) parts = {header->contentView(), header->backgroundView()};
    for (const auto& part : parts) {
        if (!part) continue;
        styler.markTreeForRestyling(*part);
        styler.restyleTreeNow(*part);
    }
}
