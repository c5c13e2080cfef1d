#include "Source/widgets/OVStyling.h"

#include "Source/ui-framework/OVTableView.h"
#include "Source/ui-framework/OVTableViewRefresh.h"

void OVStyling::setTableViewRefresh(OVTableView& tableView, int64_t section)
{
    tableView.setRefreshView(std::make_shared<OVTableViewRefresh>(gfx::Rect{0, 0, 100, 60}, section == 0));
}
