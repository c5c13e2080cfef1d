#include "Source/ui-framework/OVTableViewCell.h"

OVTableViewCell::OVTableViewCell(Style style, std::string reuseIdentifier) : ui::TableCell(style, std::move(reuseIdentifier))
{
    setBackgroundView(std::make_shared<OVTableViewCellBackground>());
}
