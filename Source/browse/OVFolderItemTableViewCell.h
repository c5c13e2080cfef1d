#pragma once
// A sub-folder as a row of the browse list: the folder icon left of its name (two lines), placed
// by the row's text margins. Main thread only.

#include "Source/browse/OVFolderItemCell.h"
#include "Source/browse/OVItemTableViewCell.h"

class OVFolderItemTableViewCell : public OVFolderItemCell<OVItemTableViewCell> {
public:
    explicit OVFolderItemTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "")
        : OVFolderItemCell(2, style, std::move(reuseIdentifier))
    {
    }
    const char* className() const override { return "OVFolderItemTableViewCell"; }

protected:
    std::shared_ptr<const gfx::Image> folderIcon() const override;
    const std::shared_ptr<OVLayout>& layout() override;
};
