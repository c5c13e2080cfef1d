#pragma once
// The grid's full-width tile for a folder that could not be loaded: a message and the error's
// description, each on as many lines as it needs, and a one-pixel separator that ends the tile
// the vertical margin and 1 pt below the description. One layout places and measures.
// Main thread only.

#include "Platform/UI/CollectionCell.h"

#include <memory>
#include <string>

namespace ui {
class Label;
}
class OVLayout;

class OVBrowseErrorCollectionViewCell : public ui::CollectionCell {
public:
    explicit OVBrowseErrorCollectionViewCell(const gfx::Rect& frame = {});
    const char* className() const override { return "OVBrowseErrorCollectionViewCell"; }

    const std::shared_ptr<ui::Label>& messageLabel() const { return messageLabel_; }
    const std::shared_ptr<ui::Label>& descriptionLabel() const { return descriptionLabel_; }
    const std::shared_ptr<ui::View>& separator() const { return separator_; }
    // Plain text, never markup or a format.
    std::string errorMessage() const;
    void setErrorMessage(const std::string& text);
    std::string errorDescription() const;
    void setErrorDescription(const std::string& text);

    float verticalMargin() const { return verticalMargin_; }
    // Drops the built layout.
    void setVerticalMargin(float v);
    float horizontalMargin() const { return horizontalMargin_; }
    void setHorizontalMargin(float v) { horizontalMargin_ = v; }
    float spacing() const { return spacing_; }
    void setSpacing(float v) { spacing_ = v; }

    // The height the layout needs at that width.
    float cellHeightForWidth(float width);
    const std::shared_ptr<OVLayout>& layout();
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> messageLabel_;
    std::shared_ptr<ui::Label> descriptionLabel_;
    std::shared_ptr<ui::View> separator_;
    std::shared_ptr<OVLayout> layout_;
    float verticalMargin_ = 0;
    float horizontalMargin_ = 0;
    float spacing_ = 0;
};
