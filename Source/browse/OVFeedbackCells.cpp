/*
 * Builds the rows that ask for feedback and turns their taps into analytics events and calls on
 * OVFeedback. Each concrete cell's constructor calls build() for its text and buttons and then
 * attaches the actions. layout() makes one set of rules from the margins on demand;
 * heightForWidth() measures with these rules and layoutSubviews() places the views with them, so
 * the row's height and its content agree. The order of buttons_ matters: two answers first, then
 * the close button if there is one.
 */
#include "Source/browse/OVFeedbackCells.h"

#include "Platform/UI/Analytics.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/TableView.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVFeedback.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVExecution.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/widgets/OVStyleKit.h"

#include <algorithm>

namespace {

// An empty title is left unset, as for the close button, which shows an image instead.
std::shared_ptr<OVFeedbackButton> makeButton(const std::string& title)
{
    auto button = std::make_shared<OVFeedbackButton>();
    button->setClipsToBounds(true);
    if (!title.empty()) button->setTitle(title);
    button->setTitleColor(gfx::Color::white(1, 1));
    return button;
}

}  // namespace

// --- button --------------------------------------------------------------------------------------

bool OVFeedbackButton::pointInside(gfx::Point p, const ui::Event* event) const
{
    // Moves the point toward the button before the base class tests it, which widens the touch
    // area by about 5 points on each side. On a button 40 wide, x = -4 becomes 1 and x = 44
    // becomes 39, both inside; x from 0 to 5 stays as it is.
    if (p.x < 0) p.x += 5;
    else if (p.x > 5) p.x -= 5;
    // The same vertically with 10 points: y = -8 becomes 2, and on a button 30 high y = 38 becomes
    // 28.
    if (p.y < 0) p.y += 10;
    else if (p.y > 10) p.y -= 10;
    return OVButton::pointInside(p, event);
}

// --- base ----------------------------------------------------------------------------------------

OVBaseFeedbackCell::OVBaseFeedbackCell(std::string reuseIdentifier)
    : OVTableViewCell(Style::Default, std::move(reuseIdentifier))
{
    ovRegisterBrowseCellStyles();
    contentView()->setClipsToBounds(false);
    // The cell does the clipping and its content view does not, so content taller than a row that
    // is still opening is cut at the row's edge.
    setClipsToBounds(true);
    setSelectionStyle(SelectionStyle::None);
}

void OVBaseFeedbackCell::setTextMarginLeft(float v) { textMarginLeft_ = v, dropLayout(); }
void OVBaseFeedbackCell::setTextMarginRight(float v) { textMarginRight_ = v, dropLayout(); }
void OVBaseFeedbackCell::setVerticalMargin(float v) { verticalMargin_ = v, dropLayout(); }
void OVBaseFeedbackCell::setVerticalSpacing(float v) { verticalSpacing_ = v, dropLayout(); }

// The rules carry the margins they were built with. Dropping them makes layout() build new ones on
// the next pass; a setter that skipped this would have no effect once rules exist.
void OVBaseFeedbackCell::dropLayout()
{
    layout_.reset();
    setNeedsLayout();
}

// Meant to run once, from a subclass constructor, since it appends to buttons_. It needs at least
// one button because the first is used as the pattern, and layout() makes no rules with fewer than
// two. A line count of 0 lets the text wrap over as many lines as it needs.
void OVBaseFeedbackCell::build(const std::string& text, int lines, const std::vector<std::string>& titles,
                               bool closeButton)
{
    label_ = std::make_shared<ui::Label>(gfx::Rect{});
    label_->setText(text);
    label_->setNumberOfLines(lines);
    contentView()->addSubview(label_);
    for (const auto& title : titles) buttons_.push_back(makeButton(title));
    closeButton_ = closeButton;
    if (closeButton) {
        auto close = makeButton("");
        close->setImage(OVStyleKit::imageOfFeedbackClose());
        // The close button has to come after the answers, because layout() finds it at index 2.
        buttons_.push_back(close);
    }
    // The first button sets the look; the others copy it.
    auto& first = *buttons_.front();
    first.setBackgroundColor(gfx::Color::white(1, 0.3), ui::Control::StateHighlighted);
    first.layer()->setBorderColor(gfx::Color::white(1, 1));
    first.layer()->setBorderWidth(1);
    first.layer()->setCornerRadius(5);
    for (size_t i = 1; i < buttons_.size(); ++i) {
        auto& b = *buttons_[i];
        b.setBackgroundColor(first.backgroundColorForState(ui::Control::StateHighlighted), ui::Control::StateHighlighted);
        b.layer()->setBorderColor(first.layer()->borderColor());
        b.layer()->setBorderWidth(first.layer()->borderWidth());
        b.layer()->setCornerRadius(first.layer()->cornerRadius());
    }
    for (const auto& b : buttons_) contentView()->addSubview(b);
}

// Builds the rules once and returns the kept ones until dropLayout(). Before build() has made the
// label and two buttons the result is null, which both callers check.
const std::shared_ptr<OVLayout>& OVBaseFeedbackCell::layout()
{
    if (layout_ || !label_ || buttons_.size() < 2) return layout_;
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    b.view(label_)->top()->equals()->container()->top()->plus(verticalMargin_);
    b.view(label_)->left()->equals()->container()->left()->plus(textMarginLeft_);
    b.view(label_)->right()->equals()->container()->right()->minus(textMarginRight_);
    // The two answers, each a little larger than its title, side by side below the text.
    const auto& first = buttons_[0];
    const auto& second = buttons_[1];
    for (const auto& answer : {first, second}) {
        // The view's own size is on both sides of the rule, so the button grows from its natural
        // size: a title measuring 50 by 20 gives a button of 70 by 24.
        b.view(answer)->width()->equals()->view(answer)->width()->plus(20);
        b.view(answer)->height()->equals()->view(answer)->height()->plus(4);
    }
    b.view(first)->left()->equals()->container()->left()->plus(textMarginLeft_);
    b.view(first)->top()->equals()->view(label_)->bottom()->plus(verticalSpacing_);
    b.view(second)->left()->equals()->view(first)->right()->plus(10);
    b.view(second)->top()->equals()->view(first)->top();
    // The close button is a square as high as the answer beside it.
    if (closeButton_ && buttons_.size() > 2) {
        const auto& close = buttons_[2];
        b.view(close)->top()->equals()->view(first)->top();
        b.view(close)->left()->equals()->view(second)->right()->plus(10);
        // Width and height both come from the second answer's height, which is why the rules that
        // size the answers stand above.
        b.view(close)->width()->equals()->view(second)->height();
        b.view(close)->height()->equals()->view(second)->height();
    }
    // The top margin is mirrored below the lowest view; measuring follows the same rules.
    b.bottomPadding()->value(OVLayoutRect::kUnset);
    // Copies the rules gathered so far, so this must stay last. A rule added after it would place
    // views without counting in the measured height.
    layout_->contentSizeActions()->assign(*layout_->layoutActions());
    return layout_;
}

// Measures the row for a width by running the layout rules on a separate state. It has a lasting
// side effect: the cell's own frame takes that width and x = 0, because the width available to the
// content is derived from the frame.
float OVBaseFeedbackCell::heightForWidth(float width)
{
    gfx::Rect frame = this->frame();
    if (frame.origin.x != 0 || frame.size.width != width) {
        frame.origin.x = 0;
        frame.size.width = width;
        setFrame(frame);
    }
    auto rules = layout();
    if (!rules) return 0;
    // The layout's rules measure the content: the lowest view's bottom as the pass will place it,
    // and below it the bottom padding, which mirrors the top margin. (The engine's content size would be raised to an
    // even number of points; the row ends exactly its margin below the buttons.)
    auto state = std::make_shared<OVLayoutState>(contentView(), gfx::Size{ovContentRect().size.width, -1});
    // The state was given the content's width and a height of -1, since the height is what is
    // being worked out.
    OVLayout::runActions(*rules->contentSizeActions(), *state, "-[OVBaseFeedbackCell heightForWidth:]");
    // kUnset serves both as the starting value for std::min and as the sign that no view had a
    // valid rectangle. That works only while the constant is larger than any real coordinate.
    double top = OVLayoutRect::kUnset, bottom = 0;
    for (const auto& [view, rect] : state->allViewsWithRects()) {
        if (!rect->valid()) continue;
        const gfx::Rect r = rect->buildAlignmentRect();
        top = std::min(top, r.minY());
        bottom = std::max(bottom, r.maxY());
    }
    if (top == OVLayoutRect::kUnset) return 0;
    const float padding = state->bottomPadding();
    // layout() leaves the bottom padding unset, so the gap above the highest view is repeated
    // below the lowest. With the label at 12 and the buttons ending at 80, the row is 92 high.
    return static_cast<float>(bottom + (padding == OVLayoutRect::kUnset ? top : padding));
}

float OVBaseFeedbackCell::heightForTableView(ui::TableView& table)
{
    // A cell without a superview joins the table for the length of the measurement, so that it is
    // styled within the view tree where it will appear. It is taken out again only if it was added
    // here; a row already on display stays in place.
    const bool added = superview() == nullptr;
    if (added) table.addSubview(sharedAs<ui::View>());
    auto& styler = ui::style::Styler::defaultStyler();
    // Styling is forced now, not left for a later pass, because the text size and margins it may
    // set go into the height measured next.
    styler.markTreeForRestyling(*this);
    styler.restyleTreeNow(*this);
    const float height = heightForWidth(static_cast<float>(table.bounds().size.width));
    if (added) removeFromSuperview();
    return height;
}

void OVBaseFeedbackCell::layoutSubviews()
{
    // A row opening from nothing while it animates is laid out once the animation is under way
    // at a height, so that its buttons do not jump from a zero-height frame.
    if (bounds().size.height == 0 && layer()->hasAnimations()) {
        // The flag allows one pending block at a time, however many zero-height passes come in. It
        // is cleared before the new layout request, so that a pass still at zero height can queue
        // another. The weak pointer covers a cell released in the meantime.
        if (!deferredLayout_) {
            deferredLayout_ = true;
            std::weak_ptr<OVBaseFeedbackCell> weak = sharedAs<OVBaseFeedbackCell>();
            ovPerformBlockOnMainThread([weak] {
                if (auto self = weak.lock()) {
                    self->deferredLayout_ = false;
                    self->setNeedsLayout();
                }
            });
        }
        return;
    }
    contentView()->setHidden(false);
    // The base class goes first, so that the content view has its place before the rules arrange
    // the label and buttons inside it.
    OVTableViewCell::layoutSubviews();
    if (auto rules = layout()) rules->performLayoutInContainerView(contentView());
}

// --- the question ---------------------------------------------------------------------------------

OVFeedbackCell::OVFeedbackCell(std::string reuseIdentifier) : OVBaseFeedbackCell(std::move(reuseIdentifier))
{
    // build() must run before the actions are attached, because it creates the buttons they go on.
    // This is the one cell here that asks for a close button.
    build("So, how's the app?", 1, {"Love it", "Hate it"}, true);
    // The two answers only log in these actions and leave the prompt's state alone; of the three
    // buttons, just the close button's action dismisses it.
    loveItButton()->addAction([](ui::Control&, const ui::Event*) { ui::Analytics::shared().logEvent("feedback.loveIt"); },
                              ui::Control::TouchUpInside, "loveItTapped:");
    hateItButton()->addAction([](ui::Control&, const ui::Event*) { ui::Analytics::shared().logEvent("feedback.hateIt"); },
                              ui::Control::TouchUpInside, "hateItTapped:");
    closeButton()->addAction(
        [](ui::Control&, const ui::Event*) {
            ui::Analytics::shared().logEvent("feedback.close");
            OVFeedback::instance()->dismiss();
        },
        ui::Control::TouchUpInside, "closeTapped");
}

// --- the rating offer ------------------------------------------------------------------------------

OVGoodFeedbackCell::OVGoodFeedbackCell(std::string reuseIdentifier) : OVBaseFeedbackCell(std::move(reuseIdentifier))
{
    build("Thanks! Would you rate it in the AppStore? Your ratings keep the updates coming!", 0,
          {"I'll rate it", "Nope"}, false);
    // rateInAppStore() logs the event and dismisses the prompt itself, so the action needs nothing
    // more.
    yesButton()->addAction([](ui::Control&, const ui::Event*) { OVFeedback::instance()->rateInAppStore(); },
                           ui::Control::TouchUpInside, "rateButtonTapped:");
    noButton()->addAction([](ui::Control&, const ui::Event*) { OVFeedback::instance()->dismiss(); },
                          ui::Control::TouchUpInside, "closeButtonTapped:");
}

// --- the e-mail offer ------------------------------------------------------------------------------

OVBadFeedbackCell::OVBadFeedbackCell(std::string reuseIdentifier) : OVBaseFeedbackCell(std::move(reuseIdentifier))
{
    build("Sorry to hear that :( Mind telling us why?", 0, {"Send e-mail", "Not now"}, false);
    yesButton()->addAction([this](ui::Control&, const ui::Event*) { emailButtonTapped(); }, ui::Control::TouchUpInside,
                           "emailButtonTapped:");
    noButton()->addAction([](ui::Control&, const ui::Event*) { OVFeedback::instance()->dismiss(); },
                          ui::Control::TouchUpInside, "closeButtonTapped:");
}

void OVBadFeedbackCell::emailButtonTapped()
{
    // A device that cannot send mail gets an alert, and the prompt is ended for this version as if
    // it had been declined.
    if (!ui::MailComposeViewController::canSendMail()) {
        ovAlertViewWithTitle(std::nullopt, kCannotSendMail)->show();
        OVFeedback::instance()->dismiss();
        return;
    }
    auto root = OVRootUIViewController::instance();
    // With no root controller to present on, the method stops before any state changes, so the
    // prompt stays and the button can be tapped again.
    if (!root) return;
    mailController_ = std::make_shared<ui::MailComposeViewController>();
    auto self = sharedAs<OVBadFeedbackCell>();
    // This pointer refers to the cell's delegate base but shares the cell's existing ownership.
    // Making a fresh shared_ptr from this would start a second count and delete the cell twice.
    mailController_->setMailComposeDelegate(
        std::shared_ptr<ui::MailComposeDelegate>(self, static_cast<ui::MailComposeDelegate*>(this)));
    mailController_->setToRecipients({kSupportAddress});
    mailController_->setSubject(kSubject);
    root->presentViewController(mailController_, true);
    ui::Analytics::shared().logEvent("feedback.email.dialog");
}

void OVBadFeedbackCell::mailComposeControllerDidFinish(ui::MailComposeViewController&, ui::MailComposeResult result,
                                                       const std::string&)
{
    // The composer is dismissed before the switch, so that the thank-you alert is not asked for
    // while it is still up.
    if (auto root = OVRootUIViewController::instance()) root->dismissViewController(true);
    // This may release the last reference to the composer, so the controller passed in must not be
    // used after it.
    mailController_.reset();
    switch (result) {
    case ui::MailComposeResult::Sent:
        ovAlertViewWithTitle(std::nullopt, kThanks)->show();
        ui::Analytics::shared().logEvent("feedback.email.sent");
        OVFeedback::instance()->dismiss();
        break;
    // A saved draft ends the prompt too, but without the thanks or the "sent" event.
    case ui::MailComposeResult::Saved: OVFeedback::instance()->dismiss(); break;
    // After a cancelled or failed mail the prompt is not dismissed, so the offer can be taken up
    // again.
    case ui::MailComposeResult::Cancelled:
    case ui::MailComposeResult::Failed: break;
    }
}
