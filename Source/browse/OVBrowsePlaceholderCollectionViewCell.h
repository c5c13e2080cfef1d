#pragma once
// The grid's full-width tile for a folder that holds nothing playable: one line of fixed text
// between side margins over a one-pixel separator at the bottom. Main thread only.

#include "Platform/UI/CollectionCell.h"

#include <memory>

namespace ui {
class Label;
}
class OVLayout;

class OVBrowsePlaceholderCollectionViewCell : public ui::CollectionCell {
public:
    explicit OVBrowsePlaceholderCollectionViewCell(const gfx::Rect& frame = {});
    const char* className() const override { return "OVBrowsePlaceholderCollectionViewCell"; }

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::View>& separator() const { return separator_; }
    float sideMargin() const { return sideMargin_; }
    void setSideMargin(float v) { sideMargin_ = v; }

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::View> separator_;
    std::shared_ptr<OVLayout> layout_;
    float sideMargin_ = 0;
};
