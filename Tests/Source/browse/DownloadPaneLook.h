#pragma once
// What the download panes must look like wherever they show (the phone's settings menu, the
// tablet's popover): every shown row's texts have the room their text needs in the fonts they
// show (none cut short, none running past its row) and are light on the dark panel. The value of
// a label row is the one text that may be cut: it has the room beside its one-line title and no
// more, and ends in an ellipsis there; it never reaches over its title or past the row.

#include "Platform/UI/Label.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/View.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace download_pane_look {

// The texts of the shown rows under `root` that were checked.
inline std::vector<std::string> expectReadableRows(ui::View& root)
{
    std::vector<std::string> checked;
    root.traverse([&](ui::View& v) {
        auto* cell = dynamic_cast<ui::TableCell*>(&v);
        if (!cell || cell->isHidden() || !cell->superview()) return;
        cell->traverse([&](ui::View& part) {
            auto* label = dynamic_cast<ui::Label*>(&part);
            if (!label || label->text().empty()) return;
            for (const ui::View* up = label; up && up != cell; up = up->superview().get())
                if (up->isHidden()) return;
            const gfx::Rect box = label->bounds();
            const gfx::Size needed = label->sizeThatFits({box.size.width, 1e6});
            EXPECT_LE(needed.height, box.size.height + 0.5) << label->text();
            const gfx::Rect inCell = label->convertRectToView(box, cell);
            auto* row = dynamic_cast<OVSettingsTableViewCellWithLabel*>(cell);
            if (row && !row->isVertical() && label == row->label().get()) {
                const gfx::Rect title = row->titleLabel()->convertRectToView(row->titleLabel()->bounds(), cell);
                EXPECT_GE(inCell.origin.x, title.maxX() + 14 - 0.5) << label->text() << " reaches over its title";
                EXPECT_LE(inCell.maxX(), cell->bounds().size.width + 0.5) << label->text();
            } else if (label->numberOfLines() == 1) {
                EXPECT_LE(label->intrinsicContentSize().width, box.size.width + 0.5) << label->text();
            }
            EXPECT_GE(inCell.origin.y, -0.5) << label->text();
            EXPECT_LE(inCell.maxY(), cell->bounds().size.height + 0.5) << label->text();
            const gfx::Color c = label->textColor();
            EXPECT_GT((c.red + c.green + c.blue) / 3, 0.45) << label->text() << " is dark text";
            checked.push_back(label->text());
        });
    });
    return checked;
}

}  // namespace download_pane_look
