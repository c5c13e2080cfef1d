#pragma once
// The list's row for a folder that could not be loaded: the shared message and description, the
// space below the description equal to the message's distance from the top, the platform's
// separator stretched across the row. Main thread only.

#include "Source/browse/OVBrowseErrorCell.h"
#include "Source/ui-framework/OVTableViewCell.h"

class OVBrowseErrorTableViewCell : public OVBrowseErrorCell<OVTableViewCell> {
public:
    explicit OVBrowseErrorTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "")
        : OVBrowseErrorCell<OVTableViewCell>(style, std::move(reuseIdentifier))
    {
    }
    const char* className() const override { return "OVBrowseErrorTableViewCell"; }

protected:
    void finishLayout(OVLayoutBuilder& builder) override;
    void didLayoutTexts() override;
};
