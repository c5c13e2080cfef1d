/*
 * Binds the detail-loading base to the grid's snapshot key and registers the browse cell styles on
 * construction.
 */
#include "Source/browse/OVItemCollectionViewCellWithDetail.h"

#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/media/OVPropertyKeys.h"

OVItemCollectionViewCellWithDetail::OVItemCollectionViewCellWithDetail(const gfx::Rect& frame)
    : OVItemCellWithDetail(kOVPropertyScaledDownSnapshotForGrid, frame)
{
    ovRegisterBrowseCellStyles();
}
