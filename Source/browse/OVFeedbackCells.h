#pragma once
// The rows of the feedback prompt in the main menu: the question ("Love it" / "Hate it" / close),
// the rating offer and the e-mail offer. Each row is a label over a line of outlined buttons; the
// row is as high as its content with the top margin mirrored below the buttons. The buttons take
// touches a little beside and above or below them. Main thread only.

#include "Platform/UI/MailComposeViewController.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/widgets/OVButton.h"

#include <memory>
#include <vector>

class OVLayout;
namespace ui {
class Label;
class TableView;
}  // namespace ui

// A button that also takes touches up to 5 points beside it and 10 points above or below it.
class OVFeedbackButton : public OVButton {
public:
    using OVButton::OVButton;
    const char* className() const override { return "OVFeedbackButton"; }
    bool pointInside(gfx::Point point, const ui::Event* event) const override;
};

class OVBaseFeedbackCell : public OVTableViewCell {
public:
    explicit OVBaseFeedbackCell(std::string reuseIdentifier = "");
    const char* className() const override { return "OVBaseFeedbackCell"; }

    // The height the cell needs in the table (a cell outside any view joins the table for the
    // measurement, styled first) and for a width (the cell takes x 0 and that width).
    float heightForTableView(ui::TableView& table);
    float heightForWidth(float width);

    float textMarginLeft() const { return textMarginLeft_; }
    void setTextMarginLeft(float v);
    float textMarginRight() const { return textMarginRight_; }
    void setTextMarginRight(float v);
    float verticalMargin() const { return verticalMargin_; }
    void setVerticalMargin(float v);
    float verticalSpacing() const { return verticalSpacing_; }
    void setVerticalSpacing(float v);

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    // The answer buttons in their order on screen (the close button last, when there is one).
    const std::vector<std::shared_ptr<OVFeedbackButton>>& buttons() const { return buttons_; }

    void layoutSubviews() override;

protected:
    // The label and the buttons go into the content view in this order; every button looks
    // like the first.
    void build(const std::string& text, int lines, const std::vector<std::string>& titles, bool closeButton);
    // The rules of the label and the buttons, placing and measuring alike; made once (again
    // after a margin changes). Null before the cell is built.
    const std::shared_ptr<OVLayout>& layout();

private:
    void dropLayout();

    std::shared_ptr<OVLayout> layout_;
    std::shared_ptr<ui::Label> label_;
    std::vector<std::shared_ptr<OVFeedbackButton>> buttons_;
    bool closeButton_ = false;
    float textMarginLeft_ = 0, textMarginRight_ = 0, verticalMargin_ = 0, verticalSpacing_ = 0;
    bool deferredLayout_ = false;
};

// The question. The main menu adds itself as a target of the two answers to swap the row.
class OVFeedbackCell : public OVBaseFeedbackCell {
public:
    explicit OVFeedbackCell(std::string reuseIdentifier = "");
    const char* className() const override { return "OVFeedbackCell"; }
    const std::shared_ptr<OVFeedbackButton>& loveItButton() const { return buttons()[0]; }
    const std::shared_ptr<OVFeedbackButton>& hateItButton() const { return buttons()[1]; }
    const std::shared_ptr<OVFeedbackButton>& closeButton() const { return buttons()[2]; }
};

// The rating offer.
class OVGoodFeedbackCell : public OVBaseFeedbackCell {
public:
    explicit OVGoodFeedbackCell(std::string reuseIdentifier = "");
    const char* className() const override { return "OVGoodFeedbackCell"; }
    const std::shared_ptr<OVFeedbackButton>& yesButton() const { return buttons()[0]; }
    const std::shared_ptr<OVFeedbackButton>& noButton() const { return buttons()[1]; }
};

// The e-mail offer: the platform's mail composer to the makers' support.
class OVBadFeedbackCell : public OVBaseFeedbackCell, public ui::MailComposeDelegate {
public:
    static constexpr const char* kSupportAddress = "support@vesparo.example";
    static constexpr const char* kSubject = "Vesparo HD feedback";
    static constexpr const char* kCannotSendMail = "Sorry, your device is not configured to send emails";
    static constexpr const char* kThanks = "Thank you for your feedback. Hopefully we'll be able to resolve the issue.";

    explicit OVBadFeedbackCell(std::string reuseIdentifier = "");
    const char* className() const override { return "OVBadFeedbackCell"; }
    const std::shared_ptr<OVFeedbackButton>& yesButton() const { return buttons()[0]; }
    const std::shared_ptr<OVFeedbackButton>& noButton() const { return buttons()[1]; }
    const std::shared_ptr<ui::MailComposeViewController>& mailController() const { return mailController_; }

    void emailButtonTapped();
    void mailComposeControllerDidFinish(ui::MailComposeViewController& controller, ui::MailComposeResult result,
                                        const std::string& error) override;

private:
    std::shared_ptr<ui::MailComposeViewController> mailController_;
};
