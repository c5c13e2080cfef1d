/*
 * Shows one line about a video item, made of a text and four picture tags. updateFromItem stores
 * the item and calls update, which picks the text, sets the HD and subtitle tags and has
 * fetchPlaybackState decide the new and partial tags, directly at rest or in the background during
 * a scroll. A playback-state notification runs the same update without hiding the tags first.
 * Measuring and layout compare the visible parts with those of the last pass and reuse its result
 * when nothing differs.
 */
#include "Source/widgets/OVVideoInfoLabel.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/CollectionCell.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableCell.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerInfo.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVStringAdditions.h"
#include "Source/media/OVItemPlaybackStateManager.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVLayoutBoxAction.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutRect.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/widgets/OVStyleKit.h"

#include <algorithm>
#include <thread>

namespace {

bool onMainThread() { return fnd::RunLoop::isMainThread(); }

// The main run loop is in this mode while the user drags or scrolls, when a slow lookup on the
// main thread would be felt.
bool mainLoopIsTracking() { return fnd::RunLoop::main().currentMode() == fnd::kTrackingRunLoopMode; }

// Commas and blanks off both ends.
std::string trimmed(const std::string& text)
{
    // A set of characters, not a sequence: "700 MB, " becomes "700 MB", commas inside the text
    // stay, and a text of nothing but these gives an empty one.
    const char* junk = ", ";
    const auto first = text.find_first_not_of(junk);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(junk);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::shared_ptr<OVVideoInfoLabel> OVVideoInfoLabel::make(const gfx::Rect& frame, int32_t, bool longDescription)
{
    // Set up in a second step, because setUp asks for a shared pointer to the view and none exists
    // while the constructor runs.
    auto view = std::make_shared<OVVideoInfoLabel>(Key{}, frame, longDescription);
    view->setUp();
    return view;
}

OVVideoInfoLabel::OVVideoInfoLabel(Key, const gfx::Rect& frame, bool longDescription)
    : OVViewWithLayout(frame), longDescription_(longDescription)
{
}

OVVideoInfoLabel::~OVVideoInfoLabel()
{
    if (observation_) fnd::NotificationCenter::defaultCenter().remove(observation_);
}

void OVVideoInfoLabel::setUp()
{
    setClipsToBounds(true);
    label_ = std::make_shared<ui::Label>(gfx::Rect{0, 0, 100, 20});
    label_->setBackgroundColor(gfx::Color{0, 0, 0, 0});
    label_->setFont(gfx::Font::systemFont(11));
    addSubview(label_);
    auto tag = [this](OVStyleKit::ImagePtr image) {
        auto view = std::make_shared<ui::ImageView>(std::move(image));
        addSubview(view);
        return view;
    };
    tagHD_ = tag(OVStyleKit::imageOfFileTagHDDark());
    tagSubs_ = tag(OVStyleKit::imageOfFileTagSubDark());
    tagNew_ = tag(OVStyleKit::imageOfFileTagNewDark());
    tagPartial_ = tag(OVStyleKit::imageOfFileTagPartialDark());

    // Weak, so that being registered for the notification does not keep the view alive.
    std::weak_ptr<OVVideoInfoLabel> weak = sharedAs<OVVideoInfoLabel>();
    observation_ = fnd::NotificationCenter::defaultCenter().observe(
        OVItemPlaybackStateDidChangeNotification, nullptr, ovOnMainThread(weak, &OVVideoInfoLabel::playbackStateDidChange));
    invalidateIntrinsicContentSize();

    OVLayoutBuilder b(layout()->layoutActions());
    b.view(label_)->top()->value(0);
    b.view(label_)->left()->value(0);
    // Sets the text and the tags side by side, centred on one line, with gaps of 6 in the long
    // form and 4 in the short one.
    layout()->layoutActions()->add(OVLayoutBoxAction::boxActionWithViews(
        {label_, tagHD_, tagSubs_, tagNew_, tagPartial_}, OVLayoutAlignmentCenter, OVLayoutAxisHorizontal,
        longDescription_ ? 6.f : 4.f));
    // A text wider than the view is cut at the right margin; tags pushed past it are clipped.
    b.addBlock(
        [](OVLayoutState& state, OVLayoutRect* rect) {
            if (!rect || !(state.containerWidth() > 0)) return;
            // In a container 200 wide with a right margin of 8 the limit is 192. A measurement
            // without a container width leaves the text at its full length.
            const float limit = state.containerWidth() - float(state.containerMargins().right);
            if (rect->right() > limit) rect->setRight(limit);
        },
        label_);
    // Done last, when the layout actions are complete, so that measuring follows the same steps as
    // placing.
    layout()->contentSizeActions()->assign(*layout()->layoutActions());
}

std::string OVVideoInfoLabel::sizeText(int64_t bytes)
{
    if (bytes <= 0) return "Unknown Size ";
    // Whole megabytes, rounded down but at least 1: 5000000 bytes give 4 and 500000 give 1. The
    // separator at the end is either followed by the resolution or trimmed off by update.
    const int64_t megabytes = std::max<int64_t>(1, bytes / 1048576);
    return std::to_string(megabytes) + " MB, ";
}

void OVVideoInfoLabel::updateFromItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    // Compared by identity. The same item set again keeps its tags, so they do not blink; another
    // item has them hidden first.
    const bool changed = item != item_;
    item_ = item;
    update(changed);
}

void OVVideoInfoLabel::requestLayout()
{
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

// The first case that applies supplies the text: no media info yet, parsing errors, a missing
// plugin, then the normal description. The early returns leave the tags alone, so resetTags hides
// them beforehand and no tag of the previous item remains beside a loading or error text.
void OVVideoInfoLabel::update(bool resetTags)
{
    // Read once, so that the alpha set here and the choice between direct and background lookup
    // below agree.
    const bool tracking = mainLoopIsTracking();
    if (resetTags) {
        tagPartial_->setHidden(true);
        tagNew_->setHidden(true);
        tagSubs_->setHidden(true);
        tagHD_->setHidden(true);
        if (tracking) {
            // Only these two wait for the playback state; they start transparent so that
            // applyPlaybackState can fade them in.
            tagNew_->setAlpha(0);
            tagPartial_->setAlpha(0);
        }
    }
    const auto info = item_ ? item_->mediaInfo() : nullptr;
    if (!info) {
        addLoadingAnimation();
        label_->setText(kLoadingText);
        requestLayout();
        return;
    }
    removeLoadingAnimation();
    // Texts from the server are set as plain text, never used as a format.
    if (const auto& errors = info->parsingErrors(); errors && !errors->empty()) {
        std::string joined;
        for (size_t i = 0; i < errors->size(); ++i) joined += (i ? ", " : "") + (*errors)[i];
        // A single empty error gives an empty text and falls through to the normal description.
        if (!joined.empty()) {
            label_->setText(joined);
            requestLayout();
            return;
        }
    }
    if (const OVValue* missing = info->property(kOVPropertyMissingPlugin); missing && missing->asBool()) {
        const OVValue* format = info->property(kOVPropertyFormatDescriptionShort);
        std::string name = format && format->isString() ? std::string(format->asString()) : std::string("(null)");
        label_->setText("Missing demuxer plugin for " + name);
        requestLayout();
        return;
    }

    std::string text;
    if (const OVValue* duration = info->property(kOVPropertyDuration); duration && duration->isNumber())
        text += ovStringWithDuration(float(duration->asDouble())) + ", ";
    const OVValue* size = ovValueForKey(item_->properties(), kOVPropertySize);
    text += sizeText(size ? size->asInt(0) : 0);
    const auto video = info->videoStream();
    // Without a video stream, or without these properties, both stay 0: no resolution is written
    // and the HD tag is hidden.
    int64_t width = 0, height = 0;
    if (video) {
        if (const OVValue* w = video->property(kOVPropertyWidth)) width = w->asInt(0);
        if (const OVValue* h = video->property("Height")) height = h->asInt(0);
    }
    // An item of 734003200 bytes at 1280 by 720, with no duration, reads "700 MB, 1280×720" in the
    // long form and "700 MB" in the short one.
    if (longDescription_ && width > 0 && height > 0) text += std::to_string(width) + "×" + std::to_string(height);
    // Decided by the width alone, in both forms: 1280 shows the tag, 1279 does not.
    tagHD_->setHidden(!(width >= 1280));
    tagSubs_->setHidden(info->streamsOfType(OVMediaInfoStream::kSubtitleList).empty());
    fetchPlaybackState(tracking);
    label_->setText(trimmed(text));
    requestLayout();
}

void OVVideoInfoLabel::fetchPlaybackState(bool tracking)
{
    auto item = item_;
    if (!tracking) {
        // At rest the answer is applied before this returns, without a fade.
        applyPlaybackState(OVItemPlaybackStateManager::instance()->stateForItem(item), false);
        return;
    }
    // The background lookup reads a stand-in that carries only what the lookup needs (the item's
    // playback-state identifier, its connection and user, resolved here): the live item and the
    // server state stay on the main thread, where they may change meanwhile.
    auto standIn = std::make_shared<Orvane_OVItem>(Orvane_OVItem::Unlisted{});
    if (item) {
        standIn->setOriginalResourceHash(item->identifierForPlaybackState());
        auto connection = OVServer::currentConnection();
        auto info = OVServer::currentServerInfo();
        // The item's own connection goes before the current one, and the user below follows the
        // same order; with neither, the value stays empty.
        standIn->setDownloadConnectionId(item->downloadConnectionId() ? item->downloadConnectionId()
                                         : connection                ? connection->connectionId()
                                                                     : std::nullopt);
        standIn->setDownloadUserId(item->downloadUserId() ? item->downloadUserId()
                                   : info                 ? info->userId()
                                                          : std::nullopt);
    }
    std::weak_ptr<OVVideoInfoLabel> weak = sharedAs<OVVideoInfoLabel>();
    // Serves only as an identity to compare with later and is never dereferenced, so it need not
    // keep the item alive.
    const Orvane_OVItem* asked = item.get();
    ovPerformBlockInBackground([weak, standIn, asked] {
        // A lookup that throws is logged and leaves this value, so the item counts as new.
        int32_t state = OVItemPlaybackStateManager::kStateNew;
        try {
            state = OVItemPlaybackStateManager::instance()->stateForItem(standIn);
        } catch (const std::exception& e) {
            fnd::Console::log(std::string("Playback state lookup failed: ") + e.what());
        }
        // Views are touched on the main thread only, so the answer travels back there before it is
        // applied.
        ovPerformBlockOnMainThread([weak, asked, state] {
            auto self = weak.lock();
            // A cell reused meanwhile shows another item: the answer is dropped.
            if (!self || self->item_.get() != asked) return;
            self->applyPlaybackState(state, true);
        });
    });
}

void OVVideoInfoLabel::applyPlaybackState(int32_t state, bool fade)
{
    // The two tags exclude each other, and any other state hides both.
    const bool hideNew = state != OVItemPlaybackStateManager::kStateNew;
    const bool hidePartial = state != OVItemPlaybackStateManager::kStatePartiallyPlayed;
    // The nearest table cell above the line is taken; a collection cell is looked for only when
    // there is none.
    std::shared_ptr<ui::View> cell;
    for (auto v = superview(); v && !cell; v = v->superview())
        if (std::dynamic_pointer_cast<ui::TableCell>(v)) cell = v;
    for (auto v = superview(); v && !cell; v = v->superview())
        if (std::dynamic_pointer_cast<ui::CollectionCell>(v)) cell = v;
    // The row lays itself out again when the line's size changes with its tags. Only the two tags
    // change here: while both keep their visibility the size stays, and a row laid out anyway
    // needs no answer; the line is measured (its whole layout, before and after) only otherwise.
    const bool tagsChange = tagNew_->isHidden() != hideNew || tagPartial_->isHidden() != hidePartial;
    const bool measure = cell && tagsChange && !cell->needsLayout();
    // Has to be measured before the tags change, as it is compared with the size afterwards. If
    // one tag replaces another of equal size, the row is not laid out again.
    const gfx::Size before = measure ? intrinsicContentSize() : gfx::Size{};
    tagNew_->setHidden(hideNew);
    tagPartial_->setHidden(hidePartial);
    setNeedsLayout();
    invalidateIntrinsicContentSize();
    if (cell && tagsChange && (!measure || intrinsicContentSize() != before)) cell->setNeedsLayout();
    // The animation block holds the two views themselves, so it does not depend on this object
    // still being there.
    auto n = tagNew_, p = tagPartial_;
    // A line reused during a scroll got alpha 0 for its fade; configured again at rest it shows at once.
    if (!fade) {
        n->setAlpha(1);
        p->setAlpha(1);
        return;
    }
    ui::View::animate(0.3, [n, p] {
        // The hidden tag is made opaque as well, so a later change at rest only has to unhide it.
        n->setAlpha(1);
        p->setAlpha(1);
    });
}

void OVVideoInfoLabel::playbackStateDidChange()
{
    // The item is the same, so its tags stay visible until the new state is known.
    update(false);
    // A flexible side margin means the line keeps its own width instead of following its parent,
    // so it is fitted to its new content here.
    if (autoresizingMask() & (FlexibleLeftMargin | FlexibleRightMargin)) sizeToFit();
}

std::shared_ptr<ui::Animation> OVVideoInfoLabel::loadingAnimation()
{
    // One pulse object serves every line. Each round takes 2 seconds, so 100000 of them last about
    // 55 hours, in practice until it is removed.
    static const std::shared_ptr<ui::Animation> shared = [] {
        auto a = std::make_shared<ui::KeyframeAnimation>("opacity");
        a->setValues({1.0, 0.35, 1.0});
        a->setDuration(2);
        a->setRepeatCount(100000);
        a->setCumulative(false);
        a->setRemovedOnCompletion(true);
        return a;
    }();
    return shared;
}

void OVVideoInfoLabel::addLoadingAnimation()
{
    // A fully transparent line would pulse unseen; setAlpha takes the animation off for the same
    // reason.
    if (alpha() == 0) return;
    layer()->addAnimation(loadingAnimation(), kPulseKey);
}

void OVVideoInfoLabel::removeLoadingAnimation() { layer()->removeAnimation(kPulseKey); }

void OVVideoInfoLabel::setAlpha(double alpha)
{
    OVViewWithLayout::setAlpha(alpha);
    if (alpha == 0) removeLoadingAnimation();
}

// Collects what the open size depends on: which parts are hidden and how large each one is, in a
// fixed order. With a preferred width on the label the result stays invalid, which makes both
// callers take the full path.
OVVideoInfoLabel::Parts OVVideoInfoLabel::parts() const
{
    Parts p;
    if (label_->preferredMaxLayoutWidth() != 0) return p;
    const ui::View* views[5] = {label_.get(), tagHD_.get(), tagSubs_.get(), tagNew_.get(), tagPartial_.get()};
    for (int i = 0; i < 5; ++i) {
        p.hidden[i] = views[i]->isHidden();
        p.part[i] = views[i]->intrinsicContentSize();
    }
    p.valid = true;
    return p;
}

gfx::Size OVVideoInfoLabel::intrinsicContentSize() const
{
    // The open size only: with a preferred width or height the margins take part too.
    if (preferredMaxLayoutWidth() != 0 || preferredMaxLayoutHeight() != 0) return OVViewWithLayout::intrinsicContentSize();
    const Parts now = parts();
    // Compares measured sizes, not contents: a new text of exactly the same size reuses the kept
    // answer.
    if (now.valid && now == measuredParts_) return measuredSize_;
    // Other parts: measured afresh, never an answer kept for the parts before.
    const_cast<OVVideoInfoLabel*>(this)->OVViewWithLayout::invalidateIntrinsicContentSize();
    measuredSize_ = OVViewWithLayout::intrinsicContentSize();
    measuredParts_ = now;
    return measuredSize_;
}

void OVVideoInfoLabel::layoutSubviews()
{
    if (!onMainThread()) fnd::Console::log("Not main thread!");
    // The same parts in the same bounds and margins are placed where the last pass put them: while
    // they are still there, the pass would move nothing.
    const std::shared_ptr<ui::View> views[5] = {label_, tagHD_, tagSubs_, tagNew_, tagPartial_};
    // Everything the placement depends on; the frames are filled in after a full pass.
    Laid now{parts(), bounds().size, ui::Screen::main().scale(),
             OVLayoutState(sharedAs<ui::View>(), bounds().size).containerMargins(), {}};
    bool same = now.parts.valid && now.parts == laid_.parts && now.size == laid_.size && now.scale == laid_.scale &&
                now.margins == laid_.margins;
    // A part moved or resized by other code since the last pass fails this test and gets the full
    // pass.
    for (int i = 0; i < 5 && same; ++i) same = views[i]->frame() == laid_.frames[i];
    if (same) {
        // Goes past OVViewWithLayout straight to the plain view, so the layout actions do not run.
        ui::View::layoutSubviews();
        return;
    }
    OVViewWithLayout::layoutSubviews();
    for (int i = 0; i < 5; ++i) now.frames[i] = views[i]->frame();
    // Asked again: laying out may change what a part measures.
    now.parts = parts();
    laid_ = now;
}
