#pragma once
// The phone's item detail menu below the video, in its first, plain form: the item's name over a
// dark list of the four setting rows ("Audio", "Subtitles", "Video", "Download"), none of them
// selectable yet. The player screen pushes it as the bottom of its view stack and reads its
// height to size the video above it; the full menu replaces this one with the same calls. Main
// thread only.

#include "Source/ui-framework/OVViewController.h"

#include <memory>
#include <string>
#include <vector>

class Orvane_OVItem;
namespace ui {
class Label;
}

class OVVideoDetailInitialMenuController : public OVViewController {
public:
    static constexpr double kRowHeight = 44;
    OVVideoDetailInitialMenuController() = default;
    const char* className() const override { return "OVVideoDetailInitialMenuController"; }

    void setItem(std::shared_ptr<Orvane_OVItem> item);
    const std::shared_ptr<Orvane_OVItem>& item() const { return item_; }
    // The detail row and the four button rows: the height the menu needs below the video.
    double contentHeightForWidth(double width, bool selected) const;
    // No row is selectable yet.
    bool hasSelectedControllerItem() const { return false; }
    void setDownloadRowHidden(bool hidden);
    bool downloadRowHidden() const { return downloadRowHidden_; }
    void performInitialAnimation() {}
    // The row titles, top to bottom (the name row first).
    std::vector<std::string> rowTitles() const;

    void loadView() override;
    void layoutSubviews() override;

private:
    std::shared_ptr<Orvane_OVItem> item_;
    std::vector<std::shared_ptr<ui::Label>> labels_;
    bool downloadRowHidden_ = false;
};
