#pragma once
// The phone menu's first row: the item's file name in a strip that scrolls sideways when the
// name is wider than the row, the media overview on as many lines as it needs, and an
// information button that opens the item's settings pane. Selected, it becomes a title bar
// "File Information" with a "Back" button. The name and the overview come from the server and
// are shown as plain text (invalid UTF-8 replaced); the layout, not a byte count, cuts a long
// name. Sizes come from the stylesheet (0 without one). Main thread only.

#include "Platform/Graphics/Geometry.h"
#include "Source/player/OVVideoDetailPhoneMenuControllerItem.h"

#include <memory>

namespace ui {
class Button;
class Label;
class ScrollView;
}  // namespace ui
class OVLayout;

class OVVideoDetailInitialMenuControllerDetailItem : public OVVideoDetailPhoneMenuControllerItem {
public:
    static constexpr const char* kSelectedTitle = "File Information";
    static constexpr double kFadeInDelay = 0.1;
    static constexpr double kFadeInDuration = 0.3;

    // init / initWithFrame: (the row comes whole from here).
    static std::shared_ptr<OVVideoDetailInitialMenuControllerDetailItem> create(const gfx::Rect& frame = {});
    explicit OVVideoDetailInitialMenuControllerDetailItem(const gfx::Rect& frame = {});  // use create()
    const char* className() const override { return "OVVideoDetailInitialMenuControllerDetailItem"; }

    void detailsButtonTapped();
    void itemDidChange() override;
    // The name and the overview from the menu's item; the overview is set (and the row laid out
    // again) only when it changed.
    void updateLabels();
    void didMoveToWindow() override;
    const std::shared_ptr<OVLayout>& layout();
    void layoutSubviews() override;
    gfx::Size intrinsicContentSize() const override;
    void performSelectionAnimation() override;
    void performDeselectionAnimation() override;
    void performInitialAnimation() override;
    std::string menuTitle() const override;

    const gfx::EdgeInsets& insets() const { return insets_; }
    void setInsets(const gfx::EdgeInsets& v);
    float spacing() const { return spacing_; }
    void setSpacing(float v);
    float heightSelected() const { return heightSelected_; }
    void setHeightSelected(float v);
    float heightRegular() const { return heightRegular_; }
    void setHeightRegular(float v);

    const std::shared_ptr<ui::ScrollView>& fileNameContainer() const { return fileNameContainer_; }
    const std::shared_ptr<ui::Label>& fileNameLabel() const { return fileNameLabel_; }
    const std::shared_ptr<ui::Label>& detailsLabel() const { return detailsLabel_; }
    const std::shared_ptr<ui::Button>& detailsButton() const { return detailsButton_; }

private:
    void addViews();
    void applyAlphas();

    std::shared_ptr<ui::ScrollView> fileNameContainer_;
    std::shared_ptr<ui::Label> fileNameLabel_;
    std::shared_ptr<ui::Label> detailsLabel_;
    std::shared_ptr<ui::Button> detailsButton_;
    gfx::EdgeInsets insets_;
    float spacing_ = 0;
    float heightSelected_ = 0;
    float heightRegular_ = 0;
};
