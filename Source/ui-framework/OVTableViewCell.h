#pragma once
// The base of the system's table cells: the platform cell with a background view of its own
// class, which subclasses recognise by that class.

#include "Platform/UI/TableCell.h"
#include "Source/ui-framework/OVTableViewCellBackground.h"

#include <string>

class OVTableViewCell : public ui::TableCell {
public:
    explicit OVTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVTableViewCell"; }
};
