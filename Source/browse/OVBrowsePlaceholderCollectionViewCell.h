#pragma once
// The grid's full-width tile for a folder that holds nothing playable: the placeholder's text
// over a one-pixel separator at the bottom. Main thread only.

#include "Platform/UI/CollectionCell.h"
#include "Source/browse/OVBrowsePlaceholderCell.h"

class OVBrowsePlaceholderCollectionViewCell : public OVBrowsePlaceholderCell<ui::CollectionCell> {
public:
    explicit OVBrowsePlaceholderCollectionViewCell(const gfx::Rect& frame = {});
    const char* className() const override { return "OVBrowsePlaceholderCollectionViewCell"; }

    const std::shared_ptr<ui::View>& separator() const { return separator_; }

protected:
    void addRules(OVLayoutBuilder& b) override;

private:
    std::shared_ptr<ui::View> separator_;
};
