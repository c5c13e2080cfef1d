#include "Source/browse/OVBrowseScreenStyles.h"

#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowseController.h"
#include "Source/browse/OVBrowseControllerGrid.h"
#include "Source/browse/OVBrowseControllerList.h"

#include <mutex>

namespace {

template <class T>
void height(const char* cls, const char* property, void (T::*setter)(double))
{
    ui::style::registerTypedProperty<T>(cls, property,
                                        [setter](T& item, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
                                            if (auto n = v.number(); n && *n >= 0) (item.*setter)(*n);
                                        });
}

}  // namespace

void ovRegisterBrowseScreenStyles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ovRegisterBrowseCellStyles();
        // The folder's back button title: "back-button-title-text-attributes @ { font: …  color: … }".
        ui::style::registerTypedProperty<OVBrowseController>(
            "OVBrowseController", "backButtonTitleTextAttributes",
            [](OVBrowseController& screen, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
                ui::BarButtonItem::TextAttributes attributes;
                for (const auto& [name, child] : v.children()) {
                    if (name == "font") attributes.font = child.font();
                    if (name == "color" || name == "textColor") attributes.color = child.color();
                }
                if (attributes.font || attributes.color) screen.setBackButtonTitleTextAttributes(attributes);
            });
        using List = OVBrowseControllerList;
        height<List>("OVBrowseControllerList", "folderCellHeight", &List::setFolderCellHeight);
        height<List>("OVBrowseControllerList", "itemCellHeight", &List::setItemCellHeight);
        height<List>("OVBrowseControllerList", "placeholderCellHeight", &List::setPlaceholderCellHeight);
        height<List>("OVBrowseControllerList", "downloadSummaryHeight", &List::setDownloadSummaryHeight);
        using Grid = OVBrowseControllerGrid;
        height<Grid>("OVBrowseControllerGrid", "folderCellHeight", &Grid::setFolderCellHeight);
        height<Grid>("OVBrowseControllerGrid", "placeholderCellHeight", &Grid::setPlaceholderCellHeight);
        height<Grid>("OVBrowseControllerGrid", "searchCellHeight", &Grid::setSearchCellHeight);
        height<Grid>("OVBrowseControllerGrid", "downloadSummaryHeight", &Grid::setDownloadSummaryHeight);
    });
}
