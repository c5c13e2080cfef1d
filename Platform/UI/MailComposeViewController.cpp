#include "Platform/UI/MailComposeViewController.h"

#include "Platform/UI/DeviceProfile.h"

namespace ui {

bool MailComposeViewController::canSendMail()
{
    return DeviceProfile::current().canSendMail;
}

void MailComposeViewController::finish(MailComposeResult result)
{
    ++finishCount_;
    auto keep = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    if (auto d = delegate_.lock())
        d->mailComposeControllerDidFinish(*this, result, result == MailComposeResult::Failed ? "The message could not be sent" : "");
}

}  // namespace ui
