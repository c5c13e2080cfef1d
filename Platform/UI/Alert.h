#pragma once
// Alerts: a title (may be absent), a message, an optional cancel button (the first button
// when present), other buttons in order, and up to two text fields whose texts are read on
// dismissal. Shown through the one alert presenter, which records every alert shown, lets
// tests answer it by button index or title with text-field contents, and writes each alert
// to the console log. Main thread only.

#include "Platform/Foundation/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Alert : public fnd::Object {
public:
    enum class Style {
        Default,               // no text field
        SecureTextInput,       // one secure field
        PlainTextInput,        // one plain field
        LoginAndPasswordInput  // a user-name field, then a secure password field
    };

    struct TextField {
        std::string text;
        bool secure = false;
    };

    // Called once, on dismissal, with the index of the button (the cancel button counts
    // first when there is one).
    using DismissHandler = std::function<void(Alert& alert, int64_t buttonIndex)>;

    Alert(std::optional<std::string> title, std::string message, std::optional<std::string> cancelButtonTitle,
          std::vector<std::string> otherButtonTitles);
    const char* className() const override { return "Alert"; }

    const std::optional<std::string>& title() const { return title_; }
    const std::string& message() const { return message_; }

    int64_t numberOfButtons() const { return int64_t(buttons_.size()); }
    // -1 when the alert has no cancel button.
    int64_t cancelButtonIndex() const { return hasCancel_ ? 0 : -1; }
    // The buttons' roles, which the keys act on: Escape taps the button of the cancel role, Return
    // the default one. The cancel role is the cancel button's, or the button given here for an
    // alert whose refusing button is among the others (-1: none). The default role is the one
    // given here, else the last button.
    int64_t cancelRoleButtonIndex() const;
    void setCancelRoleButtonIndex(int64_t index) { cancelRole_ = index; }
    int64_t defaultButtonIndex() const;
    void setDefaultButtonIndex(int64_t index) { defaultRole_ = index; }
    // "" out of range.
    std::string buttonTitleAtIndex(int64_t index) const;
    const std::vector<std::string>& buttonTitles() const { return buttons_; }
    int64_t addButtonWithTitle(const std::string& title);  // returns its index

    Style style() const { return style_; }
    // Makes the fields of the style, empty.
    void setStyle(Style style);
    size_t numberOfTextFields() const { return fields_.size(); }
    // Out of range: nullptr.
    TextField* textFieldAtIndex(size_t index);
    const TextField* textFieldAtIndex(size_t index) const;

    void setDismissHandler(DismissHandler handler) { dismissHandler_ = std::move(handler); }

    // Hands the alert to the presenter. Showing a visible alert again does nothing.
    void show();
    bool isVisible() const { return visible_; }
    // Takes the alert off screen and reports the index to the dismiss handler. Does nothing
    // when the alert is not visible.
    void dismissWithClickedButtonIndex(int64_t buttonIndex);

    // One line describing the alert, for the log: never the text-field contents.
    std::string logDescription() const;

private:
    friend class AlertPresenter;

    std::optional<std::string> title_;
    std::string message_;
    bool hasCancel_ = false;
    std::vector<std::string> buttons_;
    Style style_ = Style::Default;
    std::vector<TextField> fields_;
    DismissHandler dismissHandler_;
    bool visible_ = false;
    int64_t cancelRole_ = -1;
    int64_t defaultRole_ = -1;
};

// The one presenter of alerts on this platform (headless).
class AlertPresenter {
public:
    static AlertPresenter& shared();

    // Alerts on screen now, oldest first; the last one is in front.
    std::vector<std::shared_ptr<Alert>> visibleAlerts() const;
    std::shared_ptr<Alert> frontAlert() const;  // nullptr when none
    // Every alert shown since the last reset, in order.
    const std::vector<std::shared_ptr<Alert>>& shownAlerts() const { return shown_; }

    // Answers an alert on screen as the user would: fills its text fields (in order) and taps
    // the button. False when the alert is not on screen or the index names no button.
    bool answer(const std::shared_ptr<Alert>& alert, int64_t buttonIndex,
                const std::vector<std::string>& textFieldContents = {});
    // The same for the front alert, by the button's title.
    bool answerFront(const std::string& buttonTitle, const std::vector<std::string>& textFieldContents = {});
    // Takes an alert off screen without calling its handler: its question was settled another
    // way. False when it is not on screen.
    bool withdraw(const std::shared_ptr<Alert>& alert);

    // Called on the main thread after an alert came on screen or went; returns an id for removal.
    using ChangeListener = std::function<void()>;
    int addChangeListener(ChangeListener listener);
    void removeChangeListener(int id);

    // Whether showing an alert writes it to the console log (on by default).
    void setLogsAlerts(bool logs) { logsAlerts_ = logs; }
    // Whether that line reaches the terminal too (on by default): a program that shows its alerts in
    // a window, or asks them on the terminal, turns it off, and the line goes to the log file only
    // (and to the terminal with verbose diagnostics).
    void setAlertLinesOnTerminal(bool onTerminal) { alertLinesOnTerminal_ = onTerminal; }

    // Forgets shown and visible alerts without calling their handlers.
    void reset();

private:
    friend class Alert;
    AlertPresenter() = default;
    void present(const std::shared_ptr<Alert>& alert);
    void remove(const Alert* alert);
    void notifyChange();

    std::vector<std::pair<int, ChangeListener>> listeners_;
    int nextListenerId_ = 1;
    std::vector<std::shared_ptr<Alert>> visible_;
    std::vector<std::shared_ptr<Alert>> shown_;
    bool logsAlerts_ = true;
    bool alertLinesOnTerminal_ = true;
};

}  // namespace ui
