#pragma once
// The main menu's row while no server is known: a vertical label cell (title over an
// explanatory text) with 4 pt more room at the top and 6 pt more at the bottom.

#include "Source/widgets/OVSettingsTableViewCell.h"

class OVNoConnectionCell : public OVSettingsTableViewCellWithLabel {
public:
    using OVSettingsTableViewCellWithLabel::OVSettingsTableViewCellWithLabel;
    const char* className() const override { return "OVNoConnectionCell"; }
    gfx::EdgeInsets contentInsetsForContainerSize(gfx::Size size) const override;
};
