#pragma once
// Styling for the tables of the main menu and the browse list. Most of the screens' look comes
// from the stylesheet; what is left here is the pull-to-refresh header. Main thread only.

#include <cstdint>

class OVTableView;

class OVStyling {
public:
    // Gives the table an OVTableViewRefresh header of 100 x 60: dark for 0 (the main menu),
    // light for any other value (the browse list). The value chooses the look only.
    static void setTableViewRefresh(OVTableView& tableView, int64_t section);
};
