#pragma once
// The grid's full-width tile for a folder that could not be loaded: the shared message and
// description, and a one-pixel separator that ends the tile the vertical margin and 1 pt below
// the description. Main thread only.

#include "Platform/UI/CollectionCell.h"
#include "Source/browse/OVBrowseErrorCell.h"

class OVBrowseErrorCollectionViewCell : public OVBrowseErrorCell<ui::CollectionCell> {
public:
    explicit OVBrowseErrorCollectionViewCell(const gfx::Rect& frame = {});
    const char* className() const override { return "OVBrowseErrorCollectionViewCell"; }

    const std::shared_ptr<ui::View>& separator() const { return separator_; }

protected:
    void finishLayout(OVLayoutBuilder& builder) override;

private:
    std::shared_ptr<ui::View> separator_;
};
