#pragma once
// The list row with the storage summary of the downloaded files: the summary view on the row
// itself (over its content view), stretched to it on all four sides, and no separator line.
// Main thread only.

#include "Source/ui-framework/OVTableViewCell.h"

#include <memory>
#include <string>

class OVDownloadSummaryView;
class OVLayout;

class OVDownloadSummaryTableViewCell : public OVTableViewCell {
public:
    explicit OVDownloadSummaryTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVDownloadSummaryTableViewCell"; }

    const std::shared_ptr<OVDownloadSummaryView>& downloadSummaryView() const { return downloadSummaryView_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<OVDownloadSummaryView> downloadSummaryView_;
    std::shared_ptr<OVLayout> layout_;
};
