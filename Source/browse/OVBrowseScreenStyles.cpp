/*
 * Registers the handlers that carry stylesheet values into the browse screens, once per process.
 * Cell styles go in first, then the home, queue and history screens, then the folder list and
 * grid. Screens with setters are registered through them, while the queue and history screens keep
 * plain floats that a shared template writes, dropping the built layout when a number changes. The
 * number and font handlers written out here leave the screen as it was when a value is of another
 * kind.
 */
#include "Source/browse/OVBrowseScreenStyles.h"

#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowseController.h"
#include "Source/browse/OVBrowseControllerGrid.h"
#include "Source/browse/OVBrowseControllerList.h"
#include "Source/browse/OVConversionQueueController.h"
#include "Source/browse/OVDownloadQueueController.h"
#include "Source/browse/OVHistoryController.h"
#include "Source/browse/OVMainMenuController.h"
#include "Source/browse/OVRootControllerFront.h"
#include "Source/core/OVStyleProperties.h"

#include <initializer_list>
#include <mutex>
#include <utility>

namespace {

using ui::style::PropertyValue;
using ui::style::SetterArguments;

// Metrics a screen keeps as plain float members, each from the stylesheet when not negative. The
// screen's layout holds the values it was written with: a new value has it written again.
template <class Screen>
void registerMetricMembers(const char* className,
                           std::initializer_list<std::pair<const char*, float Screen::*>> metrics)
{
    // Each handler gets its own copy of the member pointer, since it outlives the list. The
    // init-capture makes that copy, because before C++20 a lambda may not capture a structured
    // binding by its bare name. The property names are spelled like the members, but the compiler
    // checks only the pointers.
    for (auto [name, metric] : metrics)
        ui::style::registerTypedProperty<Screen>(
            className, name, [metric = metric](Screen& screen, const PropertyValue& v, const SetterArguments&) {
                auto n = v.number();
                // Written as !(n >= 0) so that NaN is turned away along with negatives; 0 is
                // accepted. The comparison narrows first because the member is a float: 0.1 stored
                // as a float differs from the double 0.1, and without the cast each restyling
                // would count as a change and drop the layout.
                if (!n || !(*n >= 0) || screen.*metric == float(*n)) return;
                screen.*metric = float(*n);
                // The built rules hold the old number, so they go before a new pass is asked for.
                // While the view is not loaded there is no pass to ask for.
                screen.dropScreenLayout();
                if (screen.isViewLoaded()) screen.view()->setNeedsLayout();
            });
}

// The home screen, its menu and the download queue.
void registerHomeScreenStyles()
{
    using Menu = OVMainMenuController;
    ovRegisterNumberStyle("OVMainMenuController", "connectionCellHeight", &Menu::setConnectionCellHeight, true);
    ovRegisterNumberStyle("OVMainMenuController", "mainMenuCellHeight", &Menu::setMainMenuCellHeight, true);
    ovRegisterNumberStyle("OVMainMenuController", "sectionHeaderHeight", &Menu::setSectionHeaderHeight, true);
    // A value that is not a font leaves the menu's present font in place.
    ui::style::registerTypedProperty<Menu>("OVMainMenuController", "fontVesparo", [](Menu& menu, const PropertyValue& v, const SetterArguments&) {
        if (auto f = v.font()) menu.setFontVesparo(*f);
    });
    ui::style::registerTypedProperty<Menu>("OVMainMenuController", "fontHD", [](Menu& menu, const PropertyValue& v, const SetterArguments&) {
        if (auto f = v.font()) menu.setFontHD(*f);
    });
    ovRegisterColorStyle("OVMainMenuController", "colorVesparoHD", &Menu::setColorVesparoHD);

    using Front = OVRootControllerFront;
    ovRegisterColorStyle("OVRootControllerFront", "barTintColor", &Front::setBarTintColor);
    ui::style::registerTypedProperty<Front>(
        "OVRootControllerFront", "breadcrumbMaxWidth", [](Front& pane, const PropertyValue& v, const SetterArguments&) {
            // Zero is refused here, unlike in the metric members above: 240 is passed on, while 0
            // or -1 leaves the width as it was.
            if (auto n = v.number(); n && *n > 0) pane.setBreadcrumbMaxWidth(*n);
        });

    // The queue's heights are plain members (the toolbar's, the headers' and the item rows' come
    // from its base).
    using Queue = OVDownloadQueueController;
    // The screen type is given explicitly: a pointer to an inherited member has the base's type,
    // and it converts to a pointer into Queue only when the target type is already known.
    registerMetricMembers<Queue>("OVDownloadQueueController",
                                 {{"toolbarHeight", &Queue::toolbarHeight},
                                  {"toolbarRightMargin", &Queue::toolbarRightMargin},
                                  {"sectionHeaderHeight", &Queue::sectionHeaderHeight},
                                  {"itemCellHeight", &Queue::itemCellHeight},
                                  {"noDownloadCellHeight", &Queue::noDownloadCellHeight},
                                  {"downloadSpeedCellHeight", &Queue::downloadSpeedCellHeight}});

    // The conversion queue's, the same way.
    using Conversions = OVConversionQueueController;
    // The first four names repeat the download queue's and have to be listed again, as each
    // registration is bound to one class name and type.
    registerMetricMembers<Conversions>(
        "OVConversionQueueController",
        {{"toolbarHeight", &Conversions::toolbarHeight},
         {"toolbarRightMargin", &Conversions::toolbarRightMargin},
         {"sectionHeaderHeight", &Conversions::sectionHeaderHeight},
         {"itemCellHeight", &Conversions::itemCellHeight},
         {"noConversionCellHeight", &Conversions::noConversionCellHeight},
         {"disconnectedFromServerCellHeight", &Conversions::disconnectedFromServerCellHeight}});
}

// The history screen's heights and toolbar margins, and its rows' margins and gaps.
void registerHistoryScreenStyles()
{
    using History = OVHistoryController;
    // Zero passes the template's check, so a stylesheet can take a margin away altogether.
    registerMetricMembers<History>("OVHistoryController",
                                   {{"historyCellHeight", &History::historyCellHeight},
                                    {"showMoreCellHeight", &History::showMoreCellHeight},
                                    {"toolbarLeftMargin", &History::toolbarLeftMargin},
                                    {"toolbarRightMargin", &History::toolbarRightMargin},
                                    {"toolbarHeight", &History::toolbarHeight}});
    using Row = OVHistoryControllerTableViewCell;
    // Rows go through setters: the template above also calls dropScreenLayout() and
    // isViewLoaded(), which are a screen's business.
    ovRegisterNumberStyle("OVHistoryControllerTableViewCell", "leftMargin", &Row::setLeftMargin, true);
    ovRegisterNumberStyle("OVHistoryControllerTableViewCell", "rightMargin", &Row::setRightMargin, true);
    ovRegisterNumberStyle("OVHistoryControllerTableViewCell", "verticalSpacing", &Row::setVerticalSpacing, true);
    ovRegisterNumberStyle("OVHistoryControllerTableViewCell", "horizontalSpacing", &Row::setHorizontalSpacing, true);
}

}  // namespace

void ovRegisterBrowseScreenStyles()
{
    static std::once_flag once;
    // The first call does the work and later ones return without registering again; a concurrent
    // caller waits until the first has finished.
    std::call_once(once, [] {
        ovRegisterBrowseCellStyles();
        registerHomeScreenStyles();
        registerHistoryScreenStyles();
        // The folder's back button title: "back-button-title-text-attributes @ { font: …  color: … }".
        ui::style::registerTypedProperty<OVBrowseController>(
            "OVBrowseController", "backButtonTitleTextAttributes",
            [](OVBrowseController& screen, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
                // Starts empty for each value, so the title gets just what this value names and no
                // mix with an earlier one.
                ui::BarButtonItem::TextAttributes attributes;
                for (const auto& [name, child] : v.children()) {
                    // "color" and "textColor" fill the same field, so when both are given, the one
                    // later in children() wins.
                    if (name == "font") attributes.font = child.font();
                    if (name == "color" || name == "textColor") attributes.color = child.color();
                }
                // Either attribute is enough. With neither, the call is skipped and the screen
                // keeps what it had.
                if (attributes.font || attributes.color) screen.setBackButtonTitleTextAttributes(attributes);
            });
        using List = OVBrowseControllerList;
        // List and grid are registered separately, even for heights they have in common such as
        // folderCellHeight, so a new shared height needs a line in both groups.
        ovRegisterNumberStyle("OVBrowseControllerList", "folderCellHeight", &List::setFolderCellHeight, true);
        ovRegisterNumberStyle("OVBrowseControllerList", "itemCellHeight", &List::setItemCellHeight, true);
        ovRegisterNumberStyle("OVBrowseControllerList", "placeholderCellHeight", &List::setPlaceholderCellHeight, true);
        ovRegisterNumberStyle("OVBrowseControllerList", "downloadSummaryHeight", &List::setDownloadSummaryHeight, true);
        using Grid = OVBrowseControllerGrid;
        ovRegisterNumberStyle("OVBrowseControllerGrid", "folderCellHeight", &Grid::setFolderCellHeight, true);
        ovRegisterNumberStyle("OVBrowseControllerGrid", "placeholderCellHeight", &Grid::setPlaceholderCellHeight, true);
        ovRegisterNumberStyle("OVBrowseControllerGrid", "searchCellHeight", &Grid::setSearchCellHeight, true);
        ovRegisterNumberStyle("OVBrowseControllerGrid", "downloadSummaryHeight", &Grid::setDownloadSummaryHeight, true);
    });
}
