#pragma once
// The one-line summary of a video under its name in the browse rows and tiles: duration, size
// (and, in the long form, the picture size) as text, followed by the HD, subtitle, new and
// partly-played tags. Without media information it pulses "Loading details…"; the server's
// parsing errors or a missing-plugin notice replace the summary. The played-state tags follow
// the playback-state service; while the user scrolls the state is looked up on the shared
// background queue and the tags fade in when it arrives. Every text from the server is shown as
// plain text. Main thread only.

#include "Source/ui-framework/OVViewWithLayout.h"

#include "Platform/Foundation/NotificationCenter.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ui {
class Animation;
class ImageView;
class Label;
}  // namespace ui
class Orvane_OVItem;

class OVVideoInfoLabel : public OVViewWithLayout {
public:
    // The style does not change the view (the dark tags are always used); the long form adds the
    // picture size and spaces the tags 6 pt apart instead of 4.
    static std::shared_ptr<OVVideoInfoLabel> make(const gfx::Rect& frame, int32_t style, bool longDescription);
    struct Key {};
    OVVideoInfoLabel(Key, const gfx::Rect& frame, bool longDescription);
    ~OVVideoInfoLabel() override;
    const char* className() const override { return "OVVideoInfoLabel"; }

    static constexpr const char* kLoadingText = "Loading details…";
    static constexpr const char* kPulseKey = "opacity";

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::ImageView>& tagHD() const { return tagHD_; }
    const std::shared_ptr<ui::ImageView>& tagSubs() const { return tagSubs_; }
    const std::shared_ptr<ui::ImageView>& tagNew() const { return tagNew_; }
    const std::shared_ptr<ui::ImageView>& tagPartial() const { return tagPartial_; }
    bool longDescription() const { return longDescription_; }
    std::shared_ptr<Orvane_OVItem> item() const { return item_; }

    // Keeps the item; the tags are hidden again only when it is another item than before.
    void updateFromItem(const std::shared_ptr<Orvane_OVItem>& item);
    // Rebuilds the text and the tags from the item.
    void update(bool resetTags);
    void playbackStateDidChange();
    void addLoadingAnimation();
    void removeLoadingAnimation();
    // An alpha of 0 also stops the pulse.
    void setAlpha(double alpha) override;
    // Both answer from the last pass while what the line is made of stays the same (see Parts).
    void layoutSubviews() override;
    gfx::Size intrinsicContentSize() const override;

    // The shared pulse: opacity 1, 0.35, 1 over 2 s, repeated.
    static std::shared_ptr<ui::Animation> loadingAnimation();
    // The summary's size part: "Unknown Size " for no or a non-positive size, else whole
    // mebibytes (at least 1) and ", ".
    static std::string sizeText(int64_t bytes);

private:
    // What the line's own layout reads: the sizes of the text and of the tags that show (a tag
    // that is hidden takes no room). Rows are reused for other items with the same kind of line,
    // so a row laid out again often finds its line made of the same parts.
    struct Parts {
        bool valid = false;
        gfx::Size part[5];
        bool hidden[5] = {};
        bool operator==(const Parts&) const = default;
    };
    // Invalid when the text was given a preferred width (the layout tells it none).
    Parts parts() const;
    struct Laid {
        Parts parts;
        gfx::Size size;
        double scale = 0;
        gfx::EdgeInsets margins;
        gfx::Rect frames[5];
    };

    void setUp();
    void fetchPlaybackState(bool tracking);
    void applyPlaybackState(int32_t state, bool fade);
    void requestLayout();

    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::ImageView> tagHD_;
    std::shared_ptr<ui::ImageView> tagSubs_;
    std::shared_ptr<ui::ImageView> tagNew_;
    std::shared_ptr<ui::ImageView> tagPartial_;
    bool longDescription_ = false;
    std::shared_ptr<Orvane_OVItem> item_;
    fnd::NotificationCenter::Token observation_ = 0;
    mutable Parts measuredParts_;
    mutable gfx::Size measuredSize_;
    Laid laid_;
};
