#pragma once
// A table cell with one bold 20-pt label, made on first access: inset 10 pt left and right in the
// content view, moved in by the indentation, clear, white while highlighted. Main thread only.

#include "Platform/UI/TableCell.h"

#include <memory>
#include <string>

namespace ui {
class Label;
}

class OVCellWithLabel : public ui::TableCell {
public:
    explicit OVCellWithLabel(std::string reuseIdentifier = "");
    const char* className() const override { return "OVCellWithLabel"; }

    const std::shared_ptr<ui::Label>& label();

private:
    std::shared_ptr<ui::Label> label_;
};
