#pragma once
// The rows of the player's settings panes: the label rows' reuse identifier, the chosen stream
// row's mark, a row's and a section title's look as they are about to show, a row's measured
// height, and a title set only when it changes. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class OVSettingsTableViewCellWithLabel;
// The reuse identifier of the panes' label rows: the row class's name, made once (not a
// throwaway row per dequeue).
const std::string& ovSettingsLabelRowIdentifier();
// A stream row of the audio and subtitles panes: the chosen one carries the checkmark and a title
// of the style class "selected"; the others have neither (their titles no style class).
void ovMarkChosenRow(OVSettingsTableViewCellWithLabel& cell, bool chosen);
namespace ui {
class TableCell;
}
// Rows come and go (and recycled ones change their classes) after the pane was styled: a row
// takes the stylesheet, in its place in the table, each time it is about to show.
void ovStyleRowForDisplay(ui::TableCell& cell);

namespace gfx {
struct Color;
}
namespace ui {
class TableView;
class View;
struct IndexPath;
}  // namespace ui
// The stream panes' table answers. A row about to show: styled, on the pane's cell background.
void ovPrepareStreamPaneRow(ui::TableCell& cell, const std::optional<gfx::Color>& background);
// A section title about to show: over the host's background, in the stylesheet's header look.
void ovPrepareStreamPaneSectionTitle(ui::View& view);
// A row's height. A stream row's (one with a `streamTitle`) follows from its title and the
// table's width alone: measured once per pane into `measured`, since every reload asks for all
// rows again. Other rows are measured each time; a row that cannot measure itself takes
// `estimated`. `cell` dequeues the row.
double ovStreamPaneRowHeight(ui::TableView& table, const std::optional<std::string>& streamTitle,
                             std::map<std::string, double>& measured,
                             const std::function<std::shared_ptr<ui::TableCell>()>& cell, double estimated);

namespace ui {
class Label;
}
// A row keeps its measured layout while its title stays the same: the text is set only when it differs.
void ovSetTextIfChanged(ui::Label& label, const std::string& text);
