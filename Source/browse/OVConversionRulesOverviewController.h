#pragma once
// The overview of the conversion rules: per kind of track whether the server keeps it or converts
// it, and (unless hidden) the rules for whole files. A small pane until the full settings screens
// exist: it lists the rules' names under their sections.

#include "Source/browse/OVVideoDetailSettingsController.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {
class Label;
}

class OVConversionRulesOverviewController : public OVVideoDetailSettingsController {
public:
    OVConversionRulesOverviewController();
    const char* className() const override { return "OVConversionRulesOverviewController"; }

    // Hides the "Files" section, so that only the per-track rules show.
    bool hideFilesSection() const { return hideFilesSection_; }
    void setHideFilesSection(bool hide);

    // The sections shown, in order.
    std::vector<std::string> sectionTitles() const;

    void loadView() override;

private:
    void updateText();
    bool hideFilesSection_ = false;
    std::shared_ptr<ui::Label> label_;
};
