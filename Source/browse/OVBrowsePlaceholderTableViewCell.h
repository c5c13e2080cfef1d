#pragma once
// The list's row for a folder that holds nothing playable: one line of fixed text between side
// margins, with the platform separator drawn across the full width. Main thread only.

#include "Source/ui-framework/OVTableViewCell.h"

#include <memory>

namespace ui {
class Label;
}
class OVLayout;

class OVBrowsePlaceholderTableViewCell : public OVTableViewCell {
public:
    static constexpr const char* kText = "This folder contains no playable items";

    explicit OVBrowsePlaceholderTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVBrowsePlaceholderTableViewCell"; }

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    float sideMargin() const { return sideMargin_; }
    void setSideMargin(float v) { sideMargin_ = v; }

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<OVLayout> layout_;
    float sideMargin_ = 0;
};
