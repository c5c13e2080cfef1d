/*
 * Keeps an alert's buttons, roles and text fields, and the single presenter's list of alerts on
 * screen. show() passes the alert to the presenter, which marks it visible, logs it and tells the
 * change listeners. An answer fills the text fields and goes through the alert's own dismissal,
 * which leaves the list before the handler is called. Withdrawing and resetting bypass the
 * handler, and resetting does not tell the listeners either.
 */
#include "Platform/UI/Alert.h"

#include "Platform/Foundation/Console.h"

#include <algorithm>

namespace ui {

Alert::Alert(std::optional<std::string> title, std::string message, std::optional<std::string> cancelButtonTitle,
             std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message))
{
    // Cancel goes in first, which is why its index is always 0: cancel "No" with the other button
    // "Yes" gives No 0 and Yes 1.
    if (cancelButtonTitle) {
        hasCancel_ = true;
        buttons_.push_back(*cancelButtonTitle);
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
}

std::string Alert::buttonTitleAtIndex(int64_t index) const
{
    if (index < 0 || index >= numberOfButtons()) return "";
    return buttons_[size_t(index)];
}

int64_t Alert::cancelRoleButtonIndex() const
{
    if (hasCancel_) return 0;
    // The range is checked on reading, not in the setter, so a role may be set before its button
    // is added. A real cancel button wins over a role set here.
    return cancelRole_ >= 0 && cancelRole_ < numberOfButtons() ? cancelRole_ : -1;
}

int64_t Alert::defaultButtonIndex() const
{
    if (defaultRole_ >= 0 && defaultRole_ < numberOfButtons()) return defaultRole_;
    // Without a valid role the last button is the default, so adding a button moves it; an alert
    // with no buttons gives -1.
    return numberOfButtons() - 1;
}

int64_t Alert::addButtonWithTitle(const std::string& title)
{
    buttons_.push_back(title);
    return numberOfButtons() - 1;
}

void Alert::setStyle(Style style)
{
    style_ = style;
    // Setting even the same style again drops the typed texts, and pointers obtained from
    // textFieldAtIndex become invalid.
    fields_.clear();
    switch (style) {
    case Style::Default:
        break;
    case Style::SecureTextInput:
        fields_.push_back(TextField{"", true});
        break;
    case Style::PlainTextInput:
        fields_.push_back(TextField{"", false});
        break;
    case Style::LoginAndPasswordInput:
        fields_.push_back(TextField{"", false});
        fields_.push_back(TextField{"", true});
        break;
    }
}

Alert::TextField* Alert::textFieldAtIndex(size_t index) { return index < fields_.size() ? &fields_[index] : nullptr; }

const Alert::TextField* Alert::textFieldAtIndex(size_t index) const
{
    return index < fields_.size() ? &fields_[index] : nullptr;
}

void Alert::show()
{
    if (visible_) return;
    // shared_from_this needs the alert to be owned by a shared_ptr already.
    AlertPresenter::shared().present(std::static_pointer_cast<Alert>(shared_from_this()));
}

void Alert::dismissWithClickedButtonIndex(int64_t buttonIndex)
{
    if (!visible_) return;
    // Keep the alert alive while its handler runs, even when the presenter held the last reference.
    auto self = shared_from_this();
    AlertPresenter::shared().remove(this);
    visible_ = false;
    if (dismissHandler_) {
        // Runs a copy, so the handler may set another dismiss handler on the alert without
        // destroying the function being executed.
        DismissHandler handler = dismissHandler_;
        handler(*this, buttonIndex);
    }
}

std::string Alert::logDescription() const
{
    std::string line = "Alert";
    if (title_) line += " \"" + *title_ + "\"";
    line += ": " + message_;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        line += " [" + buttons_[i];
        // Title T, message M and buttons No (cancel) and Yes give: Alert "T": M [No (cancel)]
        // [Yes]. A button that only holds the cancel role is marked too.
        if (int64_t(i) == cancelRoleButtonIndex()) line += " (cancel)";
        line += "]";
    }
    return line;
}

AlertPresenter& AlertPresenter::shared()
{
    static AlertPresenter presenter;
    return presenter;
}

std::vector<std::shared_ptr<Alert>> AlertPresenter::visibleAlerts() const { return visible_; }

std::shared_ptr<Alert> AlertPresenter::frontAlert() const { return visible_.empty() ? nullptr : visible_.back(); }

void AlertPresenter::present(const std::shared_ptr<Alert>& alert)
{
    alert->visible_ = true;
    visible_.push_back(alert);
    // This second list keeps each alert alive after its dismissal, until reset().
    shown_.push_back(alert);
    if (logsAlerts_) {
        if (alertLinesOnTerminal_) fnd::Console::log(alert->logDescription());
        else fnd::Console::debug(alert->logDescription());
    }
    // Comes last, so listeners find the alert already listed and its log line written, even if one
    // answers it at once.
    notifyChange();
}

int AlertPresenter::addChangeListener(ChangeListener listener)
{
    int id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void AlertPresenter::removeChangeListener(int id)
{
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [id](auto& l) { return l.first == id; }),
                     listeners_.end());
}

void AlertPresenter::notifyChange()
{
    // Because of the copy, a listener removed during this round is still called in it, and one
    // added waits for the next change.
    auto listeners = listeners_;  // a listener may add or remove listeners
    for (auto& l : listeners)
        if (l.second) l.second();
}

void AlertPresenter::remove(const Alert* alert)
{
    visible_.erase(std::remove_if(visible_.begin(), visible_.end(),
                                  [alert](const std::shared_ptr<Alert>& a) { return a.get() == alert; }),
                   visible_.end());
    notifyChange();
}

bool AlertPresenter::answer(const std::shared_ptr<Alert>& alert, int64_t buttonIndex,
                            const std::vector<std::string>& textFieldContents)
{
    if (!alert || !alert->visible_) return false;
    if (buttonIndex < 0 || buttonIndex >= alert->numberOfButtons()) return false;
    // Fewer texts than fields leave the remaining fields as they are, and surplus texts are
    // ignored. The fields must be filled before the dismissal, since the handler reads them.
    for (size_t i = 0; i < textFieldContents.size() && i < alert->fields_.size(); ++i)
        alert->fields_[i].text = textFieldContents[i];
    alert->dismissWithClickedButtonIndex(buttonIndex);
    return true;
}

bool AlertPresenter::answerFront(const std::string& buttonTitle, const std::vector<std::string>& textFieldContents)
{
    auto alert = frontAlert();
    if (!alert) return false;
    const auto& titles = alert->buttonTitles();
    // The title must match exactly; when two buttons share it, the first is tapped.
    auto it = std::find(titles.begin(), titles.end(), buttonTitle);
    if (it == titles.end()) return false;
    return answer(alert, int64_t(it - titles.begin()), textFieldContents);
}

bool AlertPresenter::withdraw(const std::shared_ptr<Alert>& alert)
{
    if (!alert || !alert->visible_) return false;
    // remove() only edits the list and tells the listeners, so the flag has to be cleared here;
    // without that the alert could not be shown again.
    alert->visible_ = false;
    remove(alert.get());
    return true;
}

void AlertPresenter::reset()
{
    // Clears the flags while the list still names the alerts, so those held elsewhere can be shown
    // again.
    for (auto& a : visible_) a->visible_ = false;
    visible_.clear();
    shown_.clear();
}

}  // namespace ui
