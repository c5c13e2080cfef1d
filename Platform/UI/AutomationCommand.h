#pragma once
// The line protocol of the automation channel: one command per line, words separated by
// spaces, texts in double quotes (\" and \\ inside). Lines longer than kMaxLineLength are
// refused before parsing.
//
//   dump                          the view tree of the key window
//   tap X Y | tap "TEXT"          a tap at a point (window coordinates) or on the view
//                                 showing TEXT (its text, title or accessibility label)
//   longpress X Y [S] | longpress "TEXT" [S]    held S seconds (1 by default)
//   swipe X1 Y1 X2 Y2 [S]         a drag in S seconds (0.3 by default)
//   drag X1 Y1 X2 Y2 S H          the same drag in S seconds, answered once the finger rests at
//                                 the end; it is lifted H seconds later (so that the screen can
//                                 be looked at while the finger is still down)
//   type "TEXT"                   typed into the text field being edited
//   alert                         the front alert: title, message, buttons
//   sheet                         the front action sheet: title, buttons (destructive, cancel)
//   answer N ["FIELD" ...] | answer "BUTTON" ["FIELD" ...]   taps button N (from 1) or
//                                 the button titled BUTTON of the front alert (after filling
//                                 its text fields), or of the front action sheet when no alert
//                                 is on screen (sheets have no fields)
//   key return | key escape       the key on the front alert: its default button, or the
//                                 button of its cancel role; escape on the front action sheet:
//                                 its cancel button
//   wait "TEXT" [S]               until TEXT is part of what a shown view, the front alert or the
//                                 front action sheet says, at most S seconds (10 by default)
//   settle [S]                    until the program is at rest: no frame pending or ticking, no
//                                 timer of the main loop due within a second, and the main loop
//                                 idle (nothing but this command's own checks) for a second; at
//                                 most S seconds (30 by default). An animation that repeats past
//                                 that limit (a pulse, a spinner) does not count; anything that
//                                 changes the screen does (a conversion's moving progress keeps it
//                                 busy). The error names what kept it busy
//   background | foreground       the program leaves for the background, or comes back
//   memorywarning                 the program is told that memory runs short
//   screenshot                    what the window shows (alert panels included) as PNG in the
//                                 sandbox's tmp/; replies its path
//   screen connect W H            connects a virtual external screen (a TV on a cable) of W x H
//                                 pixels (at most kMaxScreenSide each); replies its number in the
//                                 screen list (the built-in screen is 0)
//   screen disconnect             disconnects the external screen connected last
//   screen shot                   what that screen shows (the windows on it) as PNG in tmp/;
//                                 replies its path
//   statistics                    the playing item's statistics: one line, the item's name in
//                                 double quotes and then its numbers as key=value words
//   help

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::automation {

constexpr size_t kMaxLineLength = 4096;
constexpr size_t kMaxArguments = 16;
// The longest a command may take (a gesture's duration, a wait).
constexpr double kMaxSeconds = 60;
// The longest side of a virtual external screen, in pixels.
constexpr double kMaxScreenSide = 7680;
// How long `wait` waits without a limit of its own.
constexpr double kDefaultWaitSeconds = 10;
// How long `settle` waits without a limit of its own.
constexpr double kDefaultSettleSeconds = 30;

struct Command {
    enum class Kind {
        Dump, Tap, LongPress, Swipe, Type, Alert, Sheet, Answer, Key, Wait, Background, Foreground, MemoryWarning, Screenshot, Help,
        Screen, Drag, Settle, Statistics
    };
    Kind kind = Kind::Help;
    std::vector<double> numbers;       // points and durations (drag: the hold after the points)
    std::optional<std::string> target; // the text naming a view or a button, or waited for
    std::vector<std::string> texts;    // typed text or text-field contents
    std::optional<double> seconds;
    int button = 0;                    // answer N (from 1)
    bool escape = false;               // key: escape (else return)
    enum class ScreenAction { Connect, Disconnect, Shot };
    ScreenAction screenAction = ScreenAction::Connect;  // screen: what to do (connect: numbers are W, H)
};

// The command of one line (without its newline), or the reason it is not one.
std::optional<Command> parseCommand(std::string_view line, std::string& error);

}  // namespace ui::automation
