#include "Source/browse/OVConversionRulesOverviewController.h"

#include "Platform/UI/Label.h"

OVConversionRulesOverviewController::OVConversionRulesOverviewController() { setTitle("Passthrough Settings"); }

void OVConversionRulesOverviewController::setHideFilesSection(bool hide)
{
    hideFilesSection_ = hide;
    updateText();
}

std::vector<std::string> OVConversionRulesOverviewController::sectionTitles() const
{
    std::vector<std::string> titles;
    if (!hideFilesSection_) titles.push_back("Files");
    titles.push_back("Video Tracks");
    titles.push_back("Audio Tracks");
    return titles;
}

void OVConversionRulesOverviewController::loadView()
{
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 316});
    label_ = std::make_shared<ui::Label>(gfx::Rect{14, 14, 292, 288});
    label_->setNumberOfLines(0);
    label_->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    root->addSubview(label_);
    setView(root);
    updateText();
}

void OVConversionRulesOverviewController::updateText()
{
    if (!label_) return;
    std::string text;
    for (const auto& title : sectionTitles()) text += (text.empty() ? "" : "\n") + title;
    label_->setText(text);
}
