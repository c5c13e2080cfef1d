/*
 * Turns a download manager's current speed into one line of label text in a table row. Storing a
 * manager leaves the label as it is, so a row given another manager needs update() to show that
 * one's speed. The layout is built on the first pass and performed again on every pass.
 */
#include "Source/browse/OVDownloadSpeedCell.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"

#include <cstdio>

OVDownloadSpeedCell::OVDownloadSpeedCell(Style style, std::string reuseIdentifier)
    : ui::TableCell(style, std::move(reuseIdentifier))
{
    ovRegisterBrowseCellStyles();
    label_ = std::make_shared<ui::Label>();
    label_->setNumberOfLines(1);
    label_->setFont(gfx::Font::systemFont(14));
    label_->setTextColor(gfx::Color::white(0.85, 1));
    ui::style::setStyleClass(*label_, "speed");
    contentView()->addSubview(label_);
    setSelectionStyle(SelectionStyle::None);
}

std::string OVDownloadSpeedCell::speedText(uint64_t speed)
{
    // Tested first, since as a plain number this value would fall through to the MB/s branch.
    if (speed == ~uint64_t(0)) return "TBD";
    char text[64];
    // Each bound keeps its int cast in range: 1048575 gives "1023 KB/s", while 1572864 gives "1.50
    // MB/s".
    if (speed < 1024) std::snprintf(text, sizeof text, "%i bytes/s", int(speed));
    else if (speed < 1048576) std::snprintf(text, sizeof text, "%i KB/s", int(speed / 1024));
    else std::snprintf(text, sizeof text, "%.2f MB/s", double(speed) / 1048576.0);
    return text;
}

void OVDownloadSpeedCell::update()
{
    auto manager = downloadManager_.lock();
    // With the manager gone, the label keeps its last text.
    if (!manager) return;
    label_->setText("Download Speed: " + speedText(manager->downloadSpeed()));
}

void OVDownloadSpeedCell::layoutSubviews()
{
    ui::TableCell::layoutSubviews();
    if (!layout_) {
        layout_ = std::make_shared<OVLayout>();
        OVLayoutBuilder b(layout_->layoutActions());
        const float margin = sideMargin_;
        b.view(label_)->stretchToContainerVertically();
        b.view(label_)->left()->equals()->container()->left()->plus(margin);
        b.view(label_)->right()->equals()->container()->right()->minus(margin);
    }
    layout_->performLayoutInContainerView(contentView());
}
