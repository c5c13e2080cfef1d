#pragma once
// The player's seek bar: a track image, a played-bar image that fills the track up to the
// playback position, and a knob the user drags. The further the finger moves away from the bar
// vertically while dragging, the smaller the step the knob takes for each point of horizontal
// finger movement (1, 1/2, 1/4, 1/10: fine scrubbing). A finger that rests is reported as a
// hold, and a release close to the held position snaps back to it. Positions are seconds.
// While a drag runs, the owner's setPosition moves only the played bar, so that playback
// updates do not fight the finger. Main thread only.
//
// An empty range (maximum equal to minimum) reads as 0 percent, and a release then never snaps.

#include "Platform/UI/Control.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/View.h"
#include "Source/player/OVOverlayLongPress.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace gfx {
class Image;
}
namespace ui {
class ImageView;
}
class OVScrubber;

// Every operation is optional; a delegate that does not override one does not get it.
class OVScrubberDelegate {
public:
    virtual ~OVScrubberDelegate() = default;
    // A drag began.
    virtual void ovScrubberScrubbingDidBegin(OVScrubber& scrubber) { (void)scrubber; }
    // The drag changed the position.
    virtual void ovScrubberDidMoveToPosition(OVScrubber& scrubber, float position) { (void)scrubber, (void)position; }
    // Answers whether the delegate takes divider changes (1, 2, 4 or 10); only then does the
    // scrubber remember the divider it reported.
    virtual bool ovScrubberDividerDidChange(OVScrubber& scrubber, int64_t divider)
    {
        (void)scrubber, (void)divider;
        return false;
    }
    // The finger rested there for the hold delay.
    virtual void ovScrubberWasHeldAtPosition(OVScrubber& scrubber, float position) { (void)scrubber, (void)position; }
    // The drag ended.
    virtual void ovScrubberReleasedAtPosition(OVScrubber& scrubber, float position) { (void)scrubber, (void)position; }
    // The drag was cancelled; the knob is back at the touch-down position.
    virtual void ovScrubberCancelledAndReturnedToPosition(OVScrubber& scrubber, float position)
    {
        (void)scrubber, (void)position;
    }
    // How long the finger must rest before a hold is reported; nothing: 0.5 s.
    virtual std::optional<double> ovScrubberGetHoldDelay(OVScrubber& scrubber)
    {
        (void)scrubber;
        return std::nullopt;
    }
};

// The scrubber's touch area. A long-press recognizer hands the touch-down to the scrubber as
// soon as the touch arrives (even where the platform delays touches for the control), and the
// container's own touch-down is then not passed on twice.
class OVScrubberContainer : public ui::Control, public OVOverlayLongPressDelegate {
public:
    static std::shared_ptr<OVScrubberContainer> make(const gfx::Rect& frame = {});
    const char* className() const override { return "OVScrubberContainer"; }

    std::shared_ptr<OVScrubber> scrubber() const { return scrubber_.lock(); }
    void setScrubber(std::weak_ptr<OVScrubber> scrubber) { scrubber_ = std::move(scrubber); }
    bool ignoreTouchesBegan() const { return ignoreTouchesBegan_; }
    const std::shared_ptr<ui::LongPressGestureRecognizer>& longPress() const { return longPress_; }

    void longPressRecognizer(ui::GestureRecognizer& recognizer);

    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Touch& touch) override;

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

protected:
    explicit OVScrubberContainer(const gfx::Rect& frame);

private:
    std::weak_ptr<OVScrubber> scrubber_;
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress_;
    bool ignoreTouchesBegan_ = false;
};

class OVScrubber : public ui::View {
public:
    static constexpr double kKnobSize = 32;
    static constexpr double kTouchTolerance = 10;     // beyond half the knob view
    static constexpr double kHorizontalThreshold = 15;
    static constexpr double kHoldMovement = 5;        // a move re-arms the hold timer beyond this
    static constexpr double kDefaultHoldDelay = 0.5;
    static constexpr double kSnapDistance = 5;
    static constexpr double kFadeDuration = 0.3;

    static std::shared_ptr<OVScrubber> make(const gfx::Rect& frame = {});
    ~OVScrubber() override;
    const char* className() const override { return "OVScrubber"; }

    // --- images --------------------------------------------------------------------------------
    using ImagePtr = std::shared_ptr<const gfx::Image>;
    void setTrackImage(ImagePtr image);
    ImagePtr trackImage() const;
    void setBarImage(ImagePtr image);
    ImagePtr barImage() const;
    // Setting either knob image shows the normal one.
    void setKnobImage(ImagePtr image);
    ImagePtr knobImage() const { return knobImage_; }
    void setKnobHighlightedImage(ImagePtr image);
    ImagePtr knobHighlightedImage() const { return knobHighlightedImage_; }

    // --- position ------------------------------------------------------------------------------
    float position() const { return position_; }
    // The knob follows unless a drag owns it; the played bar always follows.
    void setPosition(float position);
    float minPosition() const { return minPosition_; }
    void setMinPosition(float v) { minPosition_ = v; }
    float maxPosition() const { return maxPosition_; }
    void setMaxPosition(float v) { maxPosition_ = v; }
    float barPosition() const { return barPosition_; }
    // Fraction of the range (0 for an empty range).
    float positionPercent() const;
    void setPositionPercent(float percent);
    bool tracking() const { return tracking_; }

    // The knob's image view (the scrubbing preview attaches its picture to it).
    std::shared_ptr<ui::ImageView> knobView() const;
    const std::shared_ptr<OVScrubberContainer>& container() const { return container_; }

    // --- showing -------------------------------------------------------------------------------
    void showSliderAnimated(bool animated);
    void hideSliderAnimated(bool animated);
    bool isSliderVisible() const;

    std::shared_ptr<OVScrubberDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OVScrubberDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- geometry ------------------------------------------------------------------------------
    double sliderX1() const;
    double sliderX2() const;
    double sliderRange() const;
    double sliderPositionForPercent(double percent) const;
    double percentDeltaForPositionDelta(double delta) const;
    void positionSlider();
    void updateKnobImage(bool highlighted);
    // 1, 2, 4 or 10 for the finger's vertical distance from the bar.
    int64_t dividerForVerticalDelta(double delta) const;
    // How far (points) from the knob's centre a touch-down still starts a drag.
    double forceTolerance() const;

    // --- hold timer ----------------------------------------------------------------------------
    void scheduleHeldAtPosition();
    void cancelHeldAtPosition();
    void fireHeldAtPosition();

    // --- touches (from the container; event may be nullptr) ------------------------------------
    using ui::View::touchesBegan;
    using ui::View::touchesCancelled;
    using ui::View::touchesEnded;
    using ui::View::touchesMoved;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event);
    void touchesMoved(const ui::TouchSet& touches, const ui::Event* event);
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event);
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event);
    bool pointInside(gfx::Point point, const ui::Event* event) const override;

    void layoutSubviews() override;

    // Read by tests and the owners' probes.
    int64_t lastReportedDivider() const { return lastReportedDivider_; }
    float lastHeldPosition() const { return lastHeldPosition_; }
    bool horizontalTresholdPassed() const { return horizontalTresholdPassed_; }

protected:
    explicit OVScrubber(const gfx::Rect& frame);
    void build();

private:
    gfx::Point locationOf(const ui::TouchSet& touches) const;
    void setSliderAlpha(double alpha, bool animated);

    std::shared_ptr<OVScrubberContainer> container_;
    std::shared_ptr<ui::View> trackContainer_;
    std::shared_ptr<ui::ImageView> trackImageView_;
    std::shared_ptr<ui::View> barContainer_;
    std::shared_ptr<ui::ImageView> barImageView_;
    std::shared_ptr<ui::ImageView> knobImageView_;
    ImagePtr knobImage_;
    ImagePtr knobHighlightedImage_;
    std::weak_ptr<OVScrubberDelegate> delegate_;
    std::shared_ptr<fnd::Object> holdTimer_ = std::make_shared<fnd::Object>();

    float minPosition_ = 0;
    float maxPosition_ = 100;
    float position_ = 0;
    float barPosition_ = 0;
    bool tracking_ = false;
    gfx::Point lastLocation_;
    gfx::Point initialLocation_;
    float initialPosition_ = 0;
    bool horizontalTresholdPassed_ = false;
    int64_t lastReportedDivider_ = -1;
    float lastReportedPosition_ = 0;
    float lastHeldLocation_ = 0;
    float lastHeldPosition_ = 0;
};
