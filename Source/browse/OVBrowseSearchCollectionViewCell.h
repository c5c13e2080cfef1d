#pragma once
// The grid's search tile: a minimal search bar ("Search this folder") that always fills the tile.
// The grid sets its text and delegate. Main thread only.

#include "Platform/UI/CollectionCell.h"

#include <memory>

namespace ui {
class SearchBar;
}

class OVBrowseSearchCollectionViewCell : public ui::CollectionCell {
public:
    static constexpr const char* kPlaceholder = "Search this folder";

    explicit OVBrowseSearchCollectionViewCell(const gfx::Rect& frame = {});
    const char* className() const override { return "OVBrowseSearchCollectionViewCell"; }

    const std::shared_ptr<ui::SearchBar>& searchBar() const { return searchBar_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::SearchBar> searchBar_;
};
