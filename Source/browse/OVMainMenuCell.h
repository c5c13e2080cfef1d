#pragma once
// The row of every main-menu entry: an icon, a title, an optional detail line and a progress
// band behind the text (the conversion-queue and download-queue rows fill it). Without details
// the title sits on the icon's centre line; with them, title and details are centred on it as a
// group, and an animated update fades the detail line while the title moves. Main thread only.

#include "Platform/Graphics/Image.h"
#include "Source/browse/OVIconTextRowCell.h"

#include <memory>
#include <string>

namespace ui {
class ImageView;
class Label;
}
class OVCellProgressGradientView;

class OVMainMenuCell : public OVIconTextRowCell {
public:
    static constexpr double kUpdateDuration = 0.3;

    OVMainMenuCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVMainMenuCell"; }

    // Texts are shown as they are.
    void updateWithTitle(const std::string& title, const std::string& details,
                         std::shared_ptr<const gfx::Image> icon, bool animated);
    void updateWithTitle(const std::string& title, const std::string& details, bool animated);
    // 0...1 (anything else is clamped by the band).
    float progress() const;
    void setProgress(float progress);

    double progressViewOffset() const { return progressViewOffset_; }
    void setProgressViewOffset(double v)
    {
        progressViewOffset_ = v;
        dropLayout();
    }

    const std::shared_ptr<ui::ImageView>& icon() const { return icon_; }
    const std::shared_ptr<ui::Label>& title() const { return title_; }
    const std::shared_ptr<ui::Label>& details() const { return details_; }
    const std::shared_ptr<OVCellProgressGradientView>& progressView() const { return progress_; }

    void prepareForReuse() override;

protected:
    void addRules(OVLayoutBuilder& builder) override;

private:
    void update(bool animated);

    std::shared_ptr<ui::ImageView> icon_;
    std::shared_ptr<ui::Label> title_;
    std::shared_ptr<ui::Label> details_;
    std::shared_ptr<OVCellProgressGradientView> progress_;
    double progressViewOffset_ = 0;
};
