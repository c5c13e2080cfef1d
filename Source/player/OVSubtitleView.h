#pragma once
// The text subtitles of the playing item, drawn over the picture. A legible output attached to the
// platform item delivers the cues of its selected subtitle track; the view joins the lines of the current
// cue and draws them in its own style: a medium sans-serif face with a black outline and a soft black
// shadow, in the colour and scale of the global settings, at a size by device and by player mode (full
// screen, regular, mini player). The text rests at the bottom, or just below the picture in the full-screen
// player when there is room. It shows nothing during external playback, freezes while paused, fades the
// frozen text out on resume, and drops the repeat of the pre-seek cue that the output sends after a flush.
//
// Cue text comes from media files: only its characters are kept (never read as markup), and bytes that are
// not UTF-8 become U+FFFD. Main thread.

#include "Platform/Graphics/AttributedString.h"
#include "Platform/Graphics/Color.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class OVSubtitleView : public ui::View, public av::LegibleOutputPushDelegate {
public:
    // The face of the text, its outline (per cent of the size; negative: around filled glyphs) and shadow.
    static constexpr const char* kFontName = "HelveticaNeue-Medium";
    static constexpr double kStrokeWidth = -1.2;
    static constexpr double kShadowAlpha = 0.7;
    static constexpr double kShadowBlurRadius = 3;
    // The text keeps this far from the view's bottom edge, and from the picture's.
    static constexpr double kMargin = 4;
    static constexpr double kFadeDuration = 1.0;

    // Use create(): the label and the settings observation need the view's shared ownership.
    explicit OVSubtitleView(const gfx::Rect& frame = {});
    ~OVSubtitleView() override;
    static std::shared_ptr<OVSubtitleView> create(const gfx::Rect& frame = {});
    const char* className() const override { return "OVSubtitleView"; }

    // Moves the legible output from the old item to this one (nullptr: none), forgets the current text.
    void setPlayerItem(std::shared_ptr<av::PlayerItem> item);
    const std::shared_ptr<av::PlayerItem>& playerItem() const { return currentItem_; }
    const std::shared_ptr<av::LegibleOutput>& legibleOutput() const { return legibleOutput_; }

    // Paused: deliveries and flushes are ignored, the text stays. reset forgets the text and unpauses.
    void pause() { paused_ = true; }
    void resume() { paused_ = false; }
    void reset();
    bool isPaused() const { return paused_; }
    // Fades the current text out over kFadeDuration; it is forgotten at the end unless a cue came meanwhile.
    void blur();
    bool blurInProgress() const { return blurInProgress_; }
    bool flushed() const { return flushed_; }

    // The picture's bottom edge in the view's coordinates (0: none); the text goes below it when it fits.
    double preferredSubtitleTopPosition() const { return preferredSubtitleTopPosition_; }
    void setPreferredSubtitleTopPosition(double y);
    // A further scale of the text (the external screen's size against the device's); 1 at first.
    double extraSubtitleScaleAdjustment() const { return extraSubtitleScaleAdjustment_; }
    void setExtraSubtitleScaleAdjustment(double s);

    // Builds the text again and places it (at the next layout in the full-screen player).
    void update();
    void globalSettingsDidChange();

    void legibleOutputDidOutputAttributedStrings(av::LegibleOutput& output,
                                                 const std::vector<gfx::AttributedString>& strings,
                                                 const std::vector<std::string>& nativeSamples,
                                                 av::Time itemTime) override;
    void outputSequenceWasFlushed(av::LegibleOutput& output) override;
    // Picture subtitles (DVD, DVB, Blu-ray bitmaps): drawn over the picture frame, their canvas stretched to it.
    void legibleOutputDidOutputPictures(av::LegibleOutput& output, const std::vector<av::SubtitlePicture>& pictures,
                                        av::Time itemTime) override;
    // Where the picture lies in the view's coordinates (empty: the whole view).
    void setPictureFrame(const gfx::Rect& frame);
    const gfx::Rect& pictureFrame() const { return pictureFrame_; }
    const std::shared_ptr<ui::ImageView>& pictureSubtitleView() const { return pictureView_; }

    // One delivered cue in the view's style: its characters only, with colour, outline, shadow and face.
    gfx::AttributedString convertAttributedString(const gfx::AttributedString& string) const;
    // 18 / 12 / 14 points on a phone (full screen / mini player / else), 16 / 26 on a tablet (mini / else).
    double defaultFontSize() const;
    // The view covers the top view under its window.
    bool fullScreen() const;
    // The view's top lies below the top of the top view under its window.
    bool miniPlayer() const;
    void layoutSubviews() override;

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::View>& labelContainer() const { return labelContainer_; }
    double subtitleScaleAdjustment() const { return subtitleScaleAdjustment_; }
    const gfx::Color& color() const { return color_; }
    // The strings of the cue showing (none: nothing shows).
    const std::optional<std::vector<gfx::AttributedString>>& currentStrings() const { return lastAttributedStrings_; }
    // Times the output was taken off its item and put back to drop a repeated pre-seek cue.
    int64_t workaroundCount() const { return workaroundCount_; }

private:
    void doInit();
    void updateLabel();
    void positionLabel();
    void attachOutputDelegate();
    std::shared_ptr<ui::View> topView() const;

    std::shared_ptr<av::LegibleOutput> legibleOutput_;
    std::shared_ptr<av::PlayerItem> currentItem_;
    std::shared_ptr<ui::View> labelContainer_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::ImageView> pictureView_;
    gfx::Rect pictureFrame_;
    bool paused_ = false;
    double subtitleScaleAdjustment_ = 1.0;
    double extraSubtitleScaleAdjustment_ = 1.0;
    gfx::Color color_ = gfx::Color(1, 1, 1, 1);
    bool blurInProgress_ = false;
    std::optional<std::vector<gfx::AttributedString>> lastAttributedStrings_;
    std::optional<std::vector<gfx::AttributedString>> lastAttributedStringsBeforeFlush_;
    bool flushed_ = false;
    double preferredSubtitleTopPosition_ = 0;
    uint64_t settingsToken_ = 0;
    int64_t workaroundCount_ = 0;
};
