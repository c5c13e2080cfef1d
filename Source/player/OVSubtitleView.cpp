/*
 * Turns the cues and bitmaps pushed by a legible output into what the viewer sees. Text deliveries
 * and flushes change lastAttributedStrings_, updateLabel renders that state into the label, and
 * positionLabel measures and places the result, so text must be built before it is placed. Three
 * flags steer this flow: paused_ makes the output callbacks leave the display alone, flushed_ arms
 * the check for a repeated cue, and blurInProgress_ keeps updateLabel away from a fading label.
 * Because the strings are stored unstyled, a change of colour, scale or size only needs another
 * updateLabel.
 */
#include "Source/player/OVSubtitleView.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Graphics/Font.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"

#include <algorithm>
#include <any>
#include <cmath>

namespace {

// The text with every byte sequence that is not UTF-8 (cut, overlong, a surrogate, past U+10FFFF) replaced by
// U+FFFD, one replacement per bad byte.
std::string validUtf8(const std::string& in)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    // Only a first guess at the size: a bad byte grows from one byte to three, so the result can
    // be longer than the input.
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        size_t len = 0;
        uint32_t cp = 0, min = 0;
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
            continue;
        }
        // The lead byte gives the sequence length, the first payload bits and the smallest code
        // point that needs that length. A stray continuation byte or a lead of 0xF8 and up matches
        // no case, leaves len at 0 and is treated as bad.
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
        // The length test comes first and guards the loop below, so a sequence cut off at the end
        // of the string is never read past its last byte.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Rejects what is well formed bit by bit but still not UTF-8. C0 80 decodes to 0, below
        // the minimum of 0x80 for two bytes, so it counts as overlong.
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            out += kReplacement;
            // Moves on by one byte, not by len, so that valid text after a broken lead survives:
            // E2 82 41 gives two replacements and then the letter A.
            ++i;
            continue;
        }
        out.append(in, i, len);
        i += len;
    }
    return out;
}

// Compares two attribute values by their held type. The type check up front is what makes the
// second any_cast in each line non-null and its dereference valid. A type not listed here compares
// unequal even to itself, so a string carrying such an attribute never counts as a repeat and its
// cue is shown rather than dropped.
bool sameValue(const std::any& a, const std::any& b)
{
    if (a.type() != b.type()) return false;
    if (auto x = std::any_cast<fnd::Value>(&a)) return *x == *std::any_cast<fnd::Value>(&b);
    if (auto x = std::any_cast<gfx::Color>(&a)) return *x == *std::any_cast<gfx::Color>(&b);
    if (auto x = std::any_cast<gfx::Font>(&a)) return *x == *std::any_cast<gfx::Font>(&b);
    if (auto x = std::any_cast<double>(&a)) return *x == *std::any_cast<double>(&b);
    if (auto x = std::any_cast<gfx::TextShadow>(&a)) return *x == *std::any_cast<gfx::TextShadow>(&b);
    if (auto x = std::any_cast<bool>(&a)) return *x == *std::any_cast<bool>(&b);
    return false;
}

// Equal text and equal attribute runs.
bool sameAttributedString(const gfx::AttributedString& a, const gfx::AttributedString& b)
{
    // Runs are compared index by index, so the same styling split into different runs counts as
    // different.
    if (a.string() != b.string() || a.runs().size() != b.runs().size()) return false;
    for (size_t i = 0; i < a.runs().size(); ++i) {
        const auto& ra = a.runs()[i];
        const auto& rb = b.runs()[i];
        // With equal attribute counts, finding each name of one run in the other is enough to
        // prove that both hold the same names.
        if (!(ra.range == rb.range) || ra.attributes.size() != rb.attributes.size()) return false;
        for (const auto& [name, value] : ra.attributes) {
            auto it = rb.attributes.find(name);
            if (it == rb.attributes.end() || !sameValue(value, it->second)) return false;
        }
    }
    return true;
}

bool externalPlaybackActive()
{
    auto player = OVPlaybackManager::instance()->player();
    return player && player->externalPlaybackActive();
}

}  // namespace

OVSubtitleView::OVSubtitleView(const gfx::Rect& frame) : ui::View(frame) {}

OVSubtitleView::~OVSubtitleView()
{
    // Both members are unset when the view was constructed without doInit, hence the tests.
    if (settingsToken_) fnd::NotificationCenter::defaultCenter().remove(settingsToken_);
    if (currentItem_ && legibleOutput_) currentItem_->removeOutput(legibleOutput_);
}

std::shared_ptr<OVSubtitleView> OVSubtitleView::create(const gfx::Rect& frame)
{
    auto view = std::make_shared<OVSubtitleView>(frame);
    view->doInit();
    return view;
}

void OVSubtitleView::doInit()
{
    setUserInteractionEnabled(false);
    legibleOutput_ = std::make_shared<av::LegibleOutput>();
    attachOutputDelegate();

    // The label sits inside a container that layoutSubviews shrinks to a line of zero height at
    // the bottom edge, and its frame is measured upwards from there.
    labelContainer_ = std::make_shared<ui::View>(bounds());
    addSubview(labelContainer_);
    label_ = std::make_shared<ui::Label>(gfx::Rect{});
    label_->setLineBreakMode(ui::LineBreakMode::WordWrap);
    label_->setNumberOfLines(0);
    label_->setClipsToBounds(false);
    label_->setTextAlignment(ui::TextAlignment::Center);
    labelContainer_->addSubview(label_);
    pictureView_ = std::make_shared<ui::ImageView>();
    pictureView_->setContentMode(ui::ContentMode::ScaleToFill);
    pictureView_->setUserInteractionEnabled(false);
    // Added after the text container, so bitmap subtitles are drawn above the text.
    addSubview(pictureView_);

    auto settings = OVGlobalSettings::settings();
    subtitleScaleAdjustment_ = settings->subtitleScaleAdjustment();
    color_ = settings->subtitleColorAsUIColor().value_or(gfx::Color(1, 1, 1, 1));
    extraSubtitleScaleAdjustment_ = 1.0;

    // The observer holds the view weakly; a strong capture would keep the view alive through its
    // own registration, and the destructor that removes it would not run.
    std::weak_ptr<OVSubtitleView> weak =
        std::static_pointer_cast<OVSubtitleView>(std::static_pointer_cast<ui::View>(shared_from_this()));
    settingsToken_ = fnd::NotificationCenter::defaultCenter().observe(
        OVGlobalSettingsDidChangeNotification, nullptr, [weak](const fnd::Notification&) {
            if (auto self = weak.lock()) self->globalSettingsDidChange();
        });
}

void OVSubtitleView::attachOutputDelegate()
{
    auto self = std::static_pointer_cast<OVSubtitleView>(std::static_pointer_cast<ui::View>(shared_from_this()));
    legibleOutput_->setDelegate(std::static_pointer_cast<av::LegibleOutputPushDelegate>(self), nullptr);
}

void OVSubtitleView::setPlayerItem(std::shared_ptr<av::PlayerItem> item)
{
    // The output has to leave the old item before currentItem_ is overwritten, as that is the
    // reference used to reach it.
    if (currentItem_) currentItem_->removeOutput(legibleOutput_);
    currentItem_ = std::move(item);
    if (currentItem_) currentItem_->addOutput(legibleOutput_);
    lastAttributedStrings_.reset();
    label_->setAttributedText(gfx::AttributedString());
}

void OVSubtitleView::reset()
{
    pictureView_->setImage(nullptr);
    lastAttributedStrings_.reset();
    label_->setAttributedText(gfx::AttributedString());
    paused_ = false;
}

void OVSubtitleView::setPictureFrame(const gfx::Rect& frame)
{
    // An unchanged frame asks for no layout. A new one takes effect in layoutSubviews, where an
    // empty frame falls back to the full bounds.
    if (frame == pictureFrame_) return;
    pictureFrame_ = frame;
    setNeedsLayout();
}

void OVSubtitleView::legibleOutputDidOutputPictures(av::LegibleOutput&, const std::vector<av::SubtitlePicture>& pictures,
                                                    av::Time)
{
    if (paused_) return;
    pictureView_->setImage(av::composedSubtitlePicture(pictures));
}

void OVSubtitleView::setPreferredSubtitleTopPosition(double y)
{
    preferredSubtitleTopPosition_ = y;
    setNeedsLayout();
}

void OVSubtitleView::setExtraSubtitleScaleAdjustment(double s)
{
    // The scale feeds the font size, so the text has to be rebuilt and measured again, not just
    // moved.
    extraSubtitleScaleAdjustment_ = s;
    update();
}

void OVSubtitleView::update()
{
    updateLabel();
    // In full screen the placement waits for layoutSubviews, which rebuilds the text as well; in
    // the other modes the label is placed at once.
    if (fullScreen()) setNeedsLayout();
    else positionLabel();
}

void OVSubtitleView::globalSettingsDidChange()
{
    auto settings = OVGlobalSettings::settings();
    double scale = settings->subtitleScaleAdjustment();
    gfx::Color color = settings->subtitleColorAsUIColor().value_or(gfx::Color(1, 1, 1, 1));
    // The notification may concern some other setting, so the text is rebuilt only when the scale
    // or colour differs from the cached value.
    if (scale == subtitleScaleAdjustment_ && color == color_) return;
    subtitleScaleAdjustment_ = scale;
    color_ = color;
    update();
}

// --- deliveries ---------------------------------------------------------------------------------------------

void OVSubtitleView::outputSequenceWasFlushed(av::LegibleOutput&)
{
    if (paused_) return;
    pictureView_->setImage(nullptr);
    flushed_ = true;
    // Overwritten only when a cue was stored, so a second flush with no cue in between keeps the
    // cue remembered by the first.
    if (lastAttributedStrings_) lastAttributedStringsBeforeFlush_ = lastAttributedStrings_;
    lastAttributedStrings_.reset();
    update();
}

void OVSubtitleView::legibleOutputDidOutputAttributedStrings(av::LegibleOutput&,
                                                             const std::vector<gfx::AttributedString>& strings,
                                                             const std::vector<std::string>&, av::Time)
{
    std::vector<gfx::AttributedString> copy = strings;
    // After a seek the output may send the cue shown before it again together with the new one: that
    // delivery is dropped, and the output is reset by taking it off the item and putting it back.
    if (flushed_ && copy.size() > 1 && lastAttributedStringsBeforeFlush_ && !lastAttributedStringsBeforeFlush_->empty()) {
        bool repeats = std::all_of(lastAttributedStringsBeforeFlush_->begin(), lastAttributedStringsBeforeFlush_->end(),
                                   [&](const gfx::AttributedString& old) {
                                       return std::any_of(copy.begin(), copy.end(), [&](const gfx::AttributedString& s) {
                                           return sameAttributedString(old, s);
                                       });
                                   });
        if (repeats) {
            // Forgetting the old cue lets the next delivery through even though flushed_ stays set
            // on this path, so one remembered cue causes at most one drop.
            lastAttributedStringsBeforeFlush_.reset();
            fnd::Console::log("Legible output workaround");
            if (currentItem_) {
                auto outputs = currentItem_->outputs();
                if (std::find(outputs.begin(), outputs.end(), std::static_pointer_cast<av::PlayerItemOutput>(legibleOutput_)) !=
                    outputs.end()) {
                    currentItem_->removeOutput(legibleOutput_);
                    currentItem_->addOutput(legibleOutput_);
                    ++workaroundCount_;
                }
            }
            return;
        }
    }
    flushed_ = false;
    if (paused_) return;
    // Must be cleared before update, or updateLabel would return early and leave the new cue
    // invisible. It also tells the completion of a running fade to leave the new text alone.
    blurInProgress_ = false;
    lastAttributedStrings_ = std::move(copy);
    update();
}

// --- the text -----------------------------------------------------------------------------------------------

gfx::AttributedString OVSubtitleView::convertAttributedString(const gfx::AttributedString& string) const
{
    // One attribute set covers the whole string and replaces whatever styling the cue came with.
    // The font size is a product: 18 points in full screen on a phone with a settings scale of 1.5
    // and an extra scale of 1 gives 27.
    gfx::TextAttributes attributes{
        {gfx::kForegroundColorAttributeName, color_},
        {gfx::kStrokeColorAttributeName, gfx::Color::black()},
        {gfx::kStrokeWidthAttributeName, kStrokeWidth},
        {gfx::kShadowAttributeName, gfx::TextShadow{gfx::Color(0, 0, 0, kShadowAlpha), {0, 0}, kShadowBlurRadius}},
        {gfx::kFontAttributeName,
         gfx::Font::withName(kFontName, defaultFontSize() * subtitleScaleAdjustment_ * extraSubtitleScaleAdjustment_)},
    };
    return gfx::AttributedString(validUtf8(string.string()), attributes);
}

void OVSubtitleView::updateLabel()
{
    // Stays in force after the fade has ended as well, until the next accepted text delivery
    // clears the flag and the alpha is restored below.
    if (blurInProgress_) return;
    label_->setAlpha(1.0);
    if (!lastAttributedStrings_) {
        label_->setAttributedText(gfx::AttributedString());
        return;
    }
    gfx::AttributedString text;
    // During external playback the label gets empty text but the strings are kept, so a later
    // update after it ends can show the cue again.
    if (!externalPlaybackActive()) {
        bool first = true;
        for (const auto& s : *lastAttributedStrings_) {
            if (!first) text.append("\n");
            first = false;
            text.append(convertAttributedString(s));
        }
    }
    label_->setAttributedText(text);
}

// --- size and place -----------------------------------------------------------------------------------------

std::shared_ptr<ui::View> OVSubtitleView::topView() const
{
    // Climbs to the highest ancestor below the window. A view placed directly in a window is its
    // own top view, one without a superview has none, and in a tree without a window the root is
    // returned.
    auto top = superview();
    if (!top) return nullptr;
    if (dynamic_cast<ui::Window*>(top.get())) return std::static_pointer_cast<ui::View>(std::const_pointer_cast<fnd::Object>(shared_from_this()));
    while (auto up = top->superview()) {
        if (dynamic_cast<ui::Window*>(up.get())) break;
        top = up;
    }
    return top;
}

bool OVSubtitleView::fullScreen() const
{
    auto top = topView();
    return top && frame() == top->bounds();
}

bool OVSubtitleView::miniPlayer() const
{
    auto top = topView();
    if (!top) return false;
    return convertRectToView(bounds(), top.get()).origin.y > 0;
}

double OVSubtitleView::defaultFontSize() const
{
    if (ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Phone) {
        // Full screen is tested before the mini player and matters only on a phone. A view outside
        // any hierarchy is neither, so it gets the regular size.
        if (fullScreen()) return 18;
        return miniPlayer() ? 12 : 14;
    }
    return miniPlayer() ? 16 : 26;
}

void OVSubtitleView::layoutSubviews()
{
    ui::View::layoutSubviews();
    gfx::Rect b = bounds();
    labelContainer_->setFrame(gfx::Rect(0, b.size.height, b.size.width, 0));
    pictureView_->setFrame(pictureFrame_.isEmpty() ? b : pictureFrame_);
    // The font size depends on where the view lies in its top view, so a new layout can change the
    // text itself. The container's width and the text must both be set before positionLabel
    // measures them.
    updateLabel();
    positionLabel();
}

void OVSubtitleView::positionLabel()
{
    double width = labelContainer_->bounds().size.width;
    double h = std::min(label_->sizeThatFits({width, 1000}).height, 1000.0);
    // Coordinates are relative to the container on the bottom edge, so negative values go up. A
    // text 40 high gets y = -44 and ends 4 above the edge.
    double y = -kMargin - h;
    double P = preferredSubtitleTopPosition_;
    if (fullScreen() && P != 0) {
        double below = P - bounds().size.height + kMargin;
        // The higher of the two positions wins. With a view 400 high, a text 40 high and the
        // picture ending at 300, below is -96 and the text starts at 304; with the picture ending
        // at 380, below is -16, there is no room, and the text stays at -44.
        if (below < y) y = below;
    }
    label_->setFrame(gfx::Rect(0, y, width, h));
}

// --- fading -------------------------------------------------------------------------------------------------

void OVSubtitleView::blur()
{
    std::weak_ptr<OVSubtitleView> weak =
        std::static_pointer_cast<OVSubtitleView>(std::static_pointer_cast<ui::View>(shared_from_this()));
    auto label = label_;
    ovAnimateFromCurrentStateWithDuration(
        kFadeDuration,
        [weak, label] {
            label->setAlpha(0);
            if (auto self = weak.lock()) self->blurInProgress_ = true;
        },
        [weak](bool) {
            auto self = weak.lock();
            // A cleared flag means that a new cue arrived during the fade, and its text must not
            // be wiped. Otherwise the flag is left set and the label stays transparent until the
            // next cue.
            if (!self || !self->blurInProgress_) return;
            self->label_->setAttributedText(gfx::AttributedString());
            self->lastAttributedStrings_.reset();
        });
}
