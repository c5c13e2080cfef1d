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
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/widgets/OVStyleKit.h"

#include <algorithm>

namespace {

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
    if (p.x < 0) p.x += 5;
    else if (p.x > 5) p.x -= 5;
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
    setClipsToBounds(true);
    setSelectionStyle(SelectionStyle::None);
}

void OVBaseFeedbackCell::setTextMarginLeft(float v)
{
    textMarginLeft_ = v;
    setNeedsLayout();
}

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

OVBaseFeedbackCell::Frames OVBaseFeedbackCell::framesForWidth(float width) const
{
    Frames f;
    if (!label_) return f;
    const double labelWidth = std::max(0.0, double(width) - textMarginLeft_ - textMarginRight_);
    const gfx::Size labelSize = label_->sizeThatFits({labelWidth, 1e6});
    const gfx::Rect labelFrame{textMarginLeft_, verticalMargin_, labelWidth, labelSize.height};
    f.views.push_back(labelFrame);
    const double top = labelFrame.origin.y + labelFrame.size.height + verticalSpacing_;
    double x = textMarginLeft_;
    double bottom = labelFrame.origin.y + labelFrame.size.height;
    const size_t answers = buttons_.size() - (closeButton_ ? 1 : 0);
    double answerHeight = 0;
    for (size_t i = 0; i < answers; ++i) {
        gfx::Size s = buttons_[i]->sizeThatFits({0, 0});
        const gfx::Rect r{x, top, s.width + 20, s.height + 4};
        f.views.push_back(r);
        x = r.origin.x + r.size.width + 10;
        answerHeight = r.size.height;
        bottom = std::max(bottom, r.origin.y + r.size.height);
    }
    // The close button is a square as high as the answer beside it.
    if (closeButton_) f.views.push_back({x, top, answerHeight, answerHeight});
    // The top margin is mirrored below the lowest view.
    f.height = static_cast<float>(bottom + verticalMargin_);
    return f;
}

float OVBaseFeedbackCell::heightForWidth(float width)
{
    gfx::Rect frame = this->frame();
    if (frame.origin.x != 0 || frame.size.width != width) {
        frame.origin.x = 0;
        frame.size.width = width;
        setFrame(frame);
    }
    return framesForWidth(static_cast<float>(ovContentRect().size.width)).height;
}

float OVBaseFeedbackCell::heightForTableView(ui::TableView& table)
{
    const bool added = superview() == nullptr;
    if (added) table.addSubview(sharedAs<ui::View>());
    auto& styler = ui::style::Styler::defaultStyler();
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
    OVTableViewCell::layoutSubviews();
    const Frames f = framesForWidth(static_cast<float>(contentView()->bounds().size.width));
    if (f.views.empty()) return;
    label_->setFrame(f.views[0]);
    for (size_t i = 0; i < buttons_.size() && i + 1 < f.views.size(); ++i) buttons_[i]->setFrame(f.views[i + 1]);
}

// --- the question ---------------------------------------------------------------------------------

OVFeedbackCell::OVFeedbackCell(std::string reuseIdentifier) : OVBaseFeedbackCell(std::move(reuseIdentifier))
{
    build("So, how's the app?", 1, {"Love it", "Hate it"}, true);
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
    if (!ui::MailComposeViewController::canSendMail()) {
        ovAlertViewWithTitle(std::nullopt, kCannotSendMail)->show();
        OVFeedback::instance()->dismiss();
        return;
    }
    auto root = OVRootUIViewController::instance();
    if (!root) return;
    mailController_ = std::make_shared<ui::MailComposeViewController>();
    auto self = sharedAs<OVBadFeedbackCell>();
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
    if (auto root = OVRootUIViewController::instance()) root->dismissViewController(true);
    mailController_.reset();
    switch (result) {
    case ui::MailComposeResult::Sent:
        ovAlertViewWithTitle(std::nullopt, kThanks)->show();
        ui::Analytics::shared().logEvent("feedback.email.sent");
        OVFeedback::instance()->dismiss();
        break;
    case ui::MailComposeResult::Saved: OVFeedback::instance()->dismiss(); break;
    case ui::MailComposeResult::Cancelled:
    case ui::MailComposeResult::Failed: break;
    }
}
