/*
 * Turns one line of text into a checked Command and carries nothing out. The line is split into
 * tokens that remember whether they were quoted, the first token picks the verb, and each verb
 * then checks the number, form and range of its arguments. Small helpers inside parseCommand share
 * the argument list and fill the same Command as they go. A failure returns no command and puts a
 * readable reason in the error string, so a partly filled Command never gets out.
 */
#include "Platform/UI/AutomationCommand.h"

#include <cmath>
#include <cstdlib>

namespace ui::automation {

namespace {

// The quoted flag decides meaning later: tap "5" looks for a text, while a bare 5 can only be a
// number.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits on spaces, tabs and carriage returns. A quote also ends a bare word, so tap"OK" gives two
// tokens, and "" gives a quoted token with empty text.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& error)
{
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // The extra one is the verb, which is not an argument.
        if (out.size() >= kMaxArguments + 1) {
            error = "too many arguments";
            return false;
        }
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                // A backslash takes the next character as it stands, so "a\"b" yields a"b, and \n
                // yields the letter n, not a line break.
                if (d == '\\' && i < line.size()) {
                    t.text.push_back(line[i++]);
                } else if (d == '"') {
                    closed = true;
                    break;
                } else {
                    t.text.push_back(d);
                }
            }
            if (!closed) {
                error = "unterminated text";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"')
                t.text.push_back(line[i++]);
        }
        out.push_back(std::move(t));
    }
    return true;
}

// Accepts a bare token only if strtod uses all of it: 1e3 gives 1000, while 12px fails at the p.
// The limit applies to both signs and is inclusive, and out is left alone on failure.
bool number(const Token& t, double limit, double& out)
{
    if (t.quoted || t.text.empty() || t.text.size() > 32) return false;
    char* end = nullptr;
    double v = std::strtod(t.text.c_str(), &end);
    // strtod also reads words such as nan and inf, and returns infinity on overflow, so the finite
    // check is needed beside the limit.
    if (!end || *end != '\0' || !std::isfinite(v) || std::fabs(v) > limit) return false;
    out = v;
    return true;
}

constexpr double kMaxCoordinate = 100000;

}  // namespace

std::optional<Command> parseCommand(std::string_view line, std::string& error)
{
    if (line.size() > kMaxLineLength) {
        error = "line too long";
        return std::nullopt;
    }
    std::vector<Token> tokens;
    if (!tokenize(line, tokens, error)) return std::nullopt;
    // A blank line ends up here, and so does a quoted first word, since a verb must be bare.
    if (tokens.empty() || tokens[0].quoted) {
        error = "no command";
        return std::nullopt;
    }
    const std::string& verb = tokens[0].text;
    // Copied, not moved: verb is a reference into tokens and must stay valid for the messages
    // below.
    std::vector<Token> args(tokens.begin() + 1, tokens.end());
    Command cmd;
    auto none = [&](Command::Kind kind) -> std::optional<Command> {
        if (!args.empty()) {
            error = verb + " takes no arguments";
            return std::nullopt;
        }
        cmd.kind = kind;
        return cmd;
    };
    // Numbers from args[from], `count` of them as coordinates.
    auto coordinates = [&](size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i) {
            double v = 0;
            if (i >= args.size() || !number(args[i], kMaxCoordinate, v)) return false;
            cmd.numbers.push_back(v);
        }
        return true;
    };
    // Seconds may be missing, which keeps the Command's default, but if given they must be the
    // last argument and not negative.
    auto optionalSeconds = [&](size_t at) {
        if (at == args.size()) return true;
        double v = 0;
        if (at + 1 != args.size() || !number(args[at], kMaxSeconds, v) || v < 0) return false;
        cmd.seconds = v;
        return true;
    };

    if (verb == "dump") return none(Command::Kind::Dump);
    if (verb == "alert") return none(Command::Kind::Alert);
    if (verb == "sheet") return none(Command::Kind::Sheet);
    if (verb == "background") return none(Command::Kind::Background);
    if (verb == "foreground") return none(Command::Kind::Foreground);
    if (verb == "memorywarning") return none(Command::Kind::MemoryWarning);
    if (verb == "screenshot") return none(Command::Kind::Screenshot);
    if (verb == "help") return none(Command::Kind::Help);
    if (verb == "statistics") return none(Command::Kind::Statistics);
    if (verb == "screen") {
        cmd.kind = Command::Kind::Screen;
        // A missing or quoted action becomes empty, matches no case and falls through to the usage
        // message.
        const std::string action = args.empty() || args[0].quoted ? "" : args[0].text;
        if (action == "connect" && args.size() == 3) {
            for (size_t i = 1; i < 3; ++i) {
                double v = 0;
                // Comparing with floor rejects fractions: 1280 passes, 720.5 does not.
                if (!number(args[i], kMaxScreenSide, v) || v < 1 || v != std::floor(v)) {
                    error = "a screen's sides are whole numbers of pixels from 1 to 7680";
                    return std::nullopt;
                }
                cmd.numbers.push_back(v);
            }
            cmd.screenAction = Command::ScreenAction::Connect;
            return cmd;
        }
        if ((action == "disconnect" || action == "shot") && args.size() == 1) {
            cmd.screenAction = action == "shot" ? Command::ScreenAction::Shot : Command::ScreenAction::Disconnect;
            return cmd;
        }
        error = "usage: screen connect W H, screen disconnect, or screen shot";
        return std::nullopt;
    }
    if (verb == "tap" || verb == "longpress") {
        cmd.kind = verb == "tap" ? Command::Kind::Tap : Command::Kind::LongPress;
        // Index of the first argument after the target: 1 for a quoted text, 2 for a coordinate
        // pair.
        size_t next;
        if (!args.empty() && args[0].quoted) {
            cmd.target = args[0].text;
            next = 1;
        } else if (coordinates(0, 2)) {
            next = 2;
        } else {
            error = "usage: " + verb + " X Y, or " + verb + " \"TEXT\"";
            return std::nullopt;
        }
        // A tap must end at the target, while a long press may add seconds: longpress 10 20 1.5
        // gives numbers 10 and 20 and 1.5 seconds.
        if (cmd.kind == Command::Kind::Tap ? next != args.size() : !optionalSeconds(next)) {
            error = "unexpected arguments after the target";
            return std::nullopt;
        }
        return cmd;
    }
    if (verb == "swipe") {
        cmd.kind = Command::Kind::Swipe;
        if (!coordinates(0, 4) || !optionalSeconds(4)) {
            error = "usage: swipe X1 Y1 X2 Y2 [SECONDS]";
            return std::nullopt;
        }
        return cmd;
    }
    if (verb == "drag") {
        cmd.kind = Command::Kind::Drag;
        // The drag's time and the hold after it, both required.
        auto seconds = [&](size_t at, double& v) { return at < args.size() && number(args[at], kMaxSeconds, v) && v >= 0; };
        double duration = 0, hold = 0;
        // The size check allows exactly six arguments, so neither time can be left out.
        if (!coordinates(0, 4) || args.size() != 6 || !seconds(4, duration) || !seconds(5, hold)) {
            error = "usage: drag X1 Y1 X2 Y2 SECONDS HOLD";
            return std::nullopt;
        }
        cmd.seconds = duration;
        // The hold travels as the fifth number, after the four coordinates: drag 0 0 50 80 0.5 1
        // gives numbers 0, 0, 50, 80, 1 and 0.5 seconds.
        cmd.numbers.push_back(hold);
        return cmd;
    }
    if (verb == "type") {
        cmd.kind = Command::Kind::Type;
        // Quotes are required even for one word, but the text itself may be empty.
        if (args.size() != 1 || !args[0].quoted) {
            error = "usage: type \"TEXT\"";
            return std::nullopt;
        }
        cmd.texts.push_back(args[0].text);
        return cmd;
    }
    if (verb == "wait") {
        cmd.kind = Command::Kind::Wait;
        // Unlike type, an empty text is refused here. The quoted check comes first, so
        // optionalSeconds(1) runs only when there is an argument 0.
        if (args.empty() || !args[0].quoted || args[0].text.empty() || !optionalSeconds(1)) {
            error = "usage: wait \"TEXT\" [SECONDS]";
            return std::nullopt;
        }
        cmd.target = args[0].text;
        return cmd;
    }
    if (verb == "settle") {
        cmd.kind = Command::Kind::Settle;
        if (!optionalSeconds(0)) {
            error = "usage: settle [SECONDS]";
            return std::nullopt;
        }
        return cmd;
    }
    if (verb == "key") {
        cmd.kind = Command::Kind::Key;
        if (args.size() != 1 || args[0].quoted || (args[0].text != "return" && args[0].text != "escape")) {
            error = "usage: key return, or key escape";
            return std::nullopt;
        }
        // The check above leaves only two words, so false means return.
        cmd.escape = args[0].text == "escape";
        return cmd;
    }
    if (verb == "answer") {
        cmd.kind = Command::Kind::Answer;
        double n = 0;
        // The button is named by its quoted text or by a whole number counted from 1: answer 2 "a"
        // "b" sets button 2 and fills the texts with a and b, in order.
        if (!args.empty() && args[0].quoted) {
            cmd.target = args[0].text;
        } else if (!args.empty() && number(args[0], 1000, n) && n >= 1 && n == std::floor(n)) {
            cmd.button = int(n);
        } else {
            error = "usage: answer N [\"FIELD\" ...], or answer \"BUTTON\" [\"FIELD\" ...]";
            return std::nullopt;
        }
        // Field contents must be quoted even when they look like numbers, so answer 1 42 is
        // refused and answer 1 "42" is accepted.
        for (size_t i = 1; i < args.size(); ++i) {
            if (!args[i].quoted) {
                error = "text-field contents go in quotes";
                return std::nullopt;
            }
            cmd.texts.push_back(args[i].text);
        }
        return cmd;
    }
    // The verb is cut to 40 characters so that a long stray word cannot swell the message.
    error = "unknown command \"" + verb.substr(0, 40) + "\"";
    return std::nullopt;
}

}  // namespace ui::automation
