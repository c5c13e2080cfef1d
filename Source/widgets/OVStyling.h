#pragma once
// Styling for the tables of the main menu and the browse list. Most of the screens' look comes
// from the stylesheet; the screens use the pull-to-refresh header from here. The other methods
// style home, menu, server and placeholder views in code, with the bundle's named pictures (a
// view the bundle has no picture for keeps its plain look). Class methods only; main thread only.

#include "Platform/Foundation/Object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class OVTableView;
namespace ui {
class Label;
class ProgressBar;
class TableCell;
class TableView;
class View;
}  // namespace ui

class OVStyling : public fnd::Object {
public:
    const char* className() const override { return "OVStyling"; }

    // Gives the table an OVTableViewRefresh header of 100 x 60: dark for 0 (the main menu),
    // light for any other value (the browse list). The value chooses the look only.
    static void setTableViewRefresh(OVTableView& tableView, int64_t section);

    static void styleHomeControllerView(ui::View& view);  // (57, 58, 59)/255
    static void styleMainMenuTableView(ui::TableView& tableView);  // clear
    static void styleBrowseTableView(ui::TableView& tableView);  // grey 238/255

    // 1-pt "ServerSeparatorDark" along the top and "ServerSeparatorLight" along the bottom of a
    // server row's background view; `highlighted` names the selected background.
    static void connectionCellAddBorders(ui::View& view, bool highlighted);
    // A plain background and a "RowHighlighted" selected background, both with those borders.
    static void styleConnectionCell(ui::TableCell& cell);

    // The "Grill" pattern with a 19-pt strip of "HorizontalShadowFlipped" at alpha 0.5 down the left edge.
    static void stylePlaceholderView(ui::View& view);
    static constexpr double kPlaceholderShadowWidth = 19;

    // A 100 x 26 header over the "HeaderServer" pattern whose label reads two spaces and the text,
    // bold 16 pt in white 0.8; no text, no header.
    static std::shared_ptr<ui::View> mainMenuHeaderWithText(const std::optional<std::string>& text);
    static constexpr double kMainMenuHeaderWidth = 100;
    static constexpr double kMainMenuHeaderHeight = 26;

    // White alpha 0.09 along the top and black alpha 0.3 along the bottom, as OVCellBorder lines.
    static void mainMenuCellAddBorders(ui::View& view);
    // "RowDark" as the background and "RowHighlighted" as the selected background, each with those lines.
    static void styleMainMenuCellBase(ui::TableCell& cell);
    // Title bold 18 white; description bold 13 white 0.6 (0.9 highlighted); both with a shadow of
    // black 0.3 one point up. The progress bar on "ProgressTrackDark" and "ProgressBarDark".
    static void styleMainMenuCellTitle(ui::Label& title, ui::Label& description, ui::ProgressBar& progress);
    // The accessory: "ArrowDark", "ArrowHighlighted" while highlighted.
    static void styleMainMenuOtherCell(ui::TableCell& cell);
};
