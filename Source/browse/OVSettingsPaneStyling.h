#pragma once
// Styles a view that joins a settings pane after the pane was styled (a table's cell or section
// header when first shown, a ruler's marks after they were rebuilt) with the stylesheet now,
// together with the content view of a cell or header, whose parts join only when laid out.

#include "Platform/UI/Styler.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/TableHeaderFooterView.h"
#include "Platform/UI/View.h"

inline void ovStyleSettingsPaneTree(ui::View& view)
{
    auto& styler = ui::style::Styler::defaultStyler();
    styler.markTreeForRestyling(view);
    styler.restyleTreeNow(view);
    std::shared_ptr<ui::View> part;
    if (auto* cell = dynamic_cast<ui::TableCell*>(&view)) part = cell->contentView();
    if (auto* section = dynamic_cast<ui::TableHeaderFooterView*>(&view)) part = section->contentView();
    if (part) {
        styler.markTreeForRestyling(*part);
        styler.restyleTreeNow(*part);
    }
}

// The same for a view styled before and shown again (a reused section title): only what joined
// it since then takes the stylesheet.
inline void ovStyleNewPartsOfSettingsPaneTree(ui::View& view)
{
    auto& styler = ui::style::Styler::defaultStyler();
    auto markNew = [&styler](ui::View& root) {
        root.traverse([&styler](ui::View& v) {
            if (!styler.isStyled(v)) styler.setNeedsUpdateStyling(v);
        });
        styler.restyleTreeNow(root);
    };
    markNew(view);
    if (auto* section = dynamic_cast<ui::TableHeaderFooterView*>(&view))
        if (auto part = section->contentView()) markNew(*part);
}
