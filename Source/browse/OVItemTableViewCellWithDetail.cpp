/*
 * Ties a detail loader to the row's life: a new item reaches the loader before the base class, and
 * reuse or removal cancels loading.
 */
#include "Source/browse/OVItemTableViewCellWithDetail.h"

#include "Source/media/OVPropertyKeys.h"

OVItemTableViewCellWithDetail::OVItemTableViewCellWithDetail(Style style, std::string reuseIdentifier)
    : OVItemTableViewCell(style, std::move(reuseIdentifier)), loader_(*this, *this, kOVPropertyScaledDownSnapshotForList)
{
}

void OVItemTableViewCellWithDetail::itemChanged()
{
    loader_.itemChanged();
    OVItemTableViewCell::itemChanged();
}

void OVItemTableViewCellWithDetail::prepareForReuse()
{
    loader_.cancelRunningLoad();
    OVItemTableViewCell::prepareForReuse();
    // Cancelled after the base reset, so a load queued during that reset goes too.
    loader_.cancelPendingLoad();
}

void OVItemTableViewCellWithDetail::willMoveToSuperview(ui::View* newSuperview)
{
    OVItemTableViewCell::willMoveToSuperview(newSuperview);
    if (!newSuperview) loader_.cancelPendingLoad();
}
