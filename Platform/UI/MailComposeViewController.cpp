#include "Platform/UI/MailComposeViewController.h"

#include "Platform/UI/DesktopLauncher.h"
#include "Platform/UI/DeviceProfile.h"

#include <cctype>
#include <cstdio>

namespace ui {

namespace {

// Percent-encodes everything but the unreserved characters, as a "mailto:" field needs.
std::string encoded(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '@') {
            out += char(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace

bool MailComposeViewController::canSendMail()
{
    // On the desktop, mail can be written when a program that sends it is installed.
    if (DesktopLauncher::isEnabled()) return DesktopLauncher::hasMailHandler();
    return DeviceProfile::current().canSendMail;
}

std::string MailComposeViewController::mailtoURL() const
{
    std::string url = "mailto:";
    for (size_t i = 0; i < recipients_.size(); ++i) url += (i ? "," : "") + encoded(recipients_[i]);
    std::string query;
    if (!subject_.empty()) query += "subject=" + encoded(subject_);
    if (!body_.empty() && !bodyIsHTML_) query += (query.empty() ? "" : "&") + std::string("body=") + encoded(body_);
    if (!query.empty()) url += "?" + query;
    return url;
}

void MailComposeViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (!DesktopLauncher::isEnabled() || handedOff_) return;
    // The desktop's mail program takes the message over; whether it is sent there is not known,
    // so a message handed over counts as saved, and one that could not be handed over as failed.
    handedOff_ = true;
    std::weak_ptr<MailComposeViewController> weak = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    DesktopLauncher::open(mailtoURL(), [weak](bool ok) {
        if (auto self = weak.lock()) self->finish(ok ? MailComposeResult::Saved : MailComposeResult::Failed);
    });
}

void MailComposeViewController::finish(MailComposeResult result)
{
    ++finishCount_;
    auto keep = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    if (auto d = delegate_.lock())
        d->mailComposeControllerDidFinish(*this, result, result == MailComposeResult::Failed ? "The message could not be sent" : "");
}

}  // namespace ui
