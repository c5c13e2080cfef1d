#pragma once
// The list's row for a folder that holds nothing playable: the placeholder's text, with the
// platform separator drawn across the full width. Main thread only.

#include "Source/browse/OVBrowsePlaceholderCell.h"
#include "Source/ui-framework/OVTableViewCell.h"

class OVBrowsePlaceholderTableViewCell : public OVBrowsePlaceholderCell<OVTableViewCell> {
public:
    explicit OVBrowsePlaceholderTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "")
        : OVBrowsePlaceholderCell(style, std::move(reuseIdentifier))
    {
    }
    const char* className() const override { return "OVBrowsePlaceholderTableViewCell"; }

protected:
    void didLayout() override;
};
