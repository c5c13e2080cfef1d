#pragma once
// Screens built around one table. Main thread only.

#include "Platform/UI/TableView.h"
#include "Source/ui-framework/OVTableView.h"

#include <memory>

// A clear root of that frame with a table of that style filling it and resizing with it: the
// host's background shows between the rows and behind the section titles.
inline std::shared_ptr<ui::View> ovClearTableRoot(const gfx::Rect& frame, ui::TableView::Style style,
                                                  std::shared_ptr<OVTableView>& table)
{
    auto root = std::make_shared<ui::View>(frame);
    table = std::make_shared<OVTableView>(root->bounds(), style);
    table->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    root->setBackgroundColor(gfx::Color::clear());
    table->setBackgroundColor(gfx::Color::clear());
    root->addSubview(table);
    return root;
}

// The queue and history screens' root: clear, of the phone's size, holding a plain clear table
// without separators and, above it, an empty toolbar (the screen places both as it lays out).
inline std::shared_ptr<ui::View> ovTableWithToolbarRoot(std::shared_ptr<OVTableView>& table, std::shared_ptr<ui::View>& toolbar)
{
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
    root->setBackgroundColor(gfx::Color::white(0, 0));
    table = std::make_shared<OVTableView>(root->bounds());
    table->setBackgroundColor(gfx::Color::white(0, 0));
    table->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
    toolbar = std::make_shared<ui::View>();
    root->addSubview(table);
    root->addSubview(toolbar);
    return root;
}

// The screen becomes the table's data source and delegate; the table holds both through the
// screen's own shared pointer, so they live as long as the screen.
template <class Screen>
void ovServeTable(Screen& screen, ui::TableView& table)
{
    auto self = screen.template sharedAs<Screen>();
    table.setDataSource(std::shared_ptr<ui::TableViewDataSource>(self, static_cast<ui::TableViewDataSource*>(&screen)));
    table.setDelegate(std::shared_ptr<ui::TableViewDelegate>(self, static_cast<OVTableViewDelegate*>(&screen)));
}
