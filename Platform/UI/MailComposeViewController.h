#pragma once
// The mail composer: a controller the program fills in and presents. With the desktop launcher
// enabled, mail can be sent when the desktop has a mail program, and the composer, once on screen,
// hands the message to it as a "mailto:" address (finishing as saved, or failed when it could not).
// Otherwise no mail leaves the machine: whether mail can be sent comes from the device profile, and
// how the user ends the composer (cancel, save, send, or a failed send) is scripted by tests through
// finish(). Main-thread only.

#include "Platform/UI/ViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {

class MailComposeViewController;

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeDelegate {
public:
    virtual ~MailComposeDelegate() = default;
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
                                                const std::string& error) = 0;
};

class MailComposeViewController : public ViewController {
public:
    const char* className() const override { return "MailComposeViewController"; }

    // From the device profile: false on a device without mail accounts.
    static bool canSendMail();

    void setMailComposeDelegate(std::weak_ptr<MailComposeDelegate> delegate) { delegate_ = std::move(delegate); }
    void setToRecipients(std::vector<std::string> recipients) { recipients_ = std::move(recipients); }
    const std::vector<std::string>& toRecipients() const { return recipients_; }
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    const std::string& subject() const { return subject_; }
    void setMessageBody(std::string body, bool isHTML)
    {
        body_ = std::move(body);
        bodyIsHTML_ = isHTML;
    }
    const std::string& messageBody() const { return body_; }
    bool messageBodyIsHTML() const { return bodyIsHTML_; }

    // The user ends the composer: the delegate hears the result (a failure carries an error
    // text). The composer stays on screen; dismissing it is the delegate's business.
    void finish(MailComposeResult result);
    int finishCount() const { return finishCount_; }

    // The message as a "mailto:" address: recipients, subject and a plain-text body, percent-encoded.
    std::string mailtoURL() const;
    void viewDidAppear(bool animated) override;

private:
    std::weak_ptr<MailComposeDelegate> delegate_;
    std::vector<std::string> recipients_;
    std::string subject_;
    std::string body_;
    bool bodyIsHTML_ = false;
    int finishCount_ = 0;
    bool handedOff_ = false;
};

}  // namespace ui
