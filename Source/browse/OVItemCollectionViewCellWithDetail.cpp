#include "Source/browse/OVItemCollectionViewCellWithDetail.h"

#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/media/OVPropertyKeys.h"

OVItemCollectionViewCellWithDetail::OVItemCollectionViewCellWithDetail(const gfx::Rect& frame)
    : OVItemCollectionViewCell(frame), loader_(*this, *this, kOVPropertyScaledDownSnapshotForGrid)
{
    ovRegisterBrowseCellStyles();
}

void OVItemCollectionViewCellWithDetail::itemChanged()
{
    loader_.itemChanged();
    OVItemCollectionViewCell::itemChanged();
}

void OVItemCollectionViewCellWithDetail::prepareForReuse()
{
    loader_.cancelRunningLoad();
    OVItemCollectionViewCell::prepareForReuse();
    loader_.cancelPendingLoad();
}

void OVItemCollectionViewCellWithDetail::willMoveToSuperview(ui::View* newSuperview)
{
    OVItemCollectionViewCell::willMoveToSuperview(newSuperview);
    if (!newSuperview) loader_.cancelPendingLoad();
}
