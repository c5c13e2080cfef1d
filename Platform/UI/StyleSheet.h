#pragma once
// Stylesheet files: reading them into style nodes. A file is UTF-8 text of variable
// declarations, imports and style nodes; a style node is one or more selectors (optionally under
// device conditions) with a block of properties, written with curly braces or by indentation.
// Reading stops at the first error, which names what went wrong, the line and the text there.
//
// The text comes from outside (the application bundle or a server): every reader here caps the
// file size, the import depth, the nesting depth and the token count.

#include "Platform/Graphics/Color.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui::style {

enum class TokenKind {
    End,
    Semicolon,
    Carat,
    Newline,
    Indent,
    Outdent,
    OpenSquare,
    CloseSquare,
    OpenCurly,
    CloseCurly,
    OpenParen,
    CloseParen,
    Color,
    String,
    Number,
    Boolean,
    Name,
    Operator,
    Space,
    Selector,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;  // the value (a string without its quotes, a name, an operator ...)
    double number = 0;
    bool boolean = false;
    gfx::Color color;
    int line = 1;
    size_t offset = 0;  // where it starts in the text
    size_t end = 0;     // where it ends
};

// The error of a failed read.
struct ParseError {
    std::string description;
    std::string reason;  // may be empty
    std::string path;    // the file the error is in (may be empty for text)
    int line = 0;        // 0 when the error is about the whole file
    std::string near;    // the text from the failing position: at most 25 characters, then " ..."

    // The description, then the reason, the line and the text (one line of text).
    std::string fullText() const;
};

// Token reading (exposed for tests and the fuzz target). Fails with "Invalid style string" or
// "Invalid indentation".
struct TokenizeResult {
    std::vector<Token> tokens;
    std::optional<ParseError> error;
};
TokenizeResult tokenize(const std::string& text);

// A device condition: one alternative is a list of checks that must all hold.
struct DeviceCheck {
    enum class Kind { Tablet, Phone, Version, ScreenWidth, ScreenHeight };
    enum class Relation { Less, LessOrEqual, Equal, GreaterOrEqual, Greater };
    Kind kind = Kind::Tablet;
    Relation relation = Relation::Equal;
    double value = 0;
    std::string valueText;  // the number as written (versions compare by their parts)
};
using DeviceCondition = std::vector<std::vector<DeviceCheck>>;  // any alternative

// Arguments in square braces: key, then its value tokens.
using Arguments = std::vector<std::pair<std::string, std::vector<Token>>>;

// One part of a selector, 24 bytes. Its names are views into the text of the file it was read
// from, which the style sheet keeps: a sheet of long selectors holds hundreds of thousands of
// parts, and a part of its own strings and arguments cost about a hundred bytes and two
// allocations each.
class SelectorPart {
public:
    // Never empty in a read sheet (a part joined with "&" merges into the one before).
    std::string_view className() const { return {classAt_, classSize_}; }
    std::string_view styleClass() const { return {styleAt_, styleSize_}; }  // empty: none
    bool includeSubclasses() const { return subclasses_; }  // "^"
    bool childOfPrevious() const { return child_; }          // joined to the part before it by ">"

    void setClassName(std::string_view name) { classAt_ = name.data(), classSize_ = uint32_t(name.size()); }
    void setStyleClass(std::string_view name) { styleAt_ = name.data(), styleSize_ = uint32_t(name.size()); }
    void setIncludeSubclasses(bool on) { subclasses_ = on; }
    void setChildOfPrevious(bool on) { child_ = on; }

private:
    // Names are at most as long as a sheet (4 MiB): 31 bits hold their sizes.
    const char* classAt_ = nullptr;
    const char* styleAt_ = nullptr;
    uint32_t classSize_ : 31 = 0;
    uint32_t subclasses_ : 1 = 0;
    uint32_t styleSize_ : 31 = 0;
    uint32_t child_ : 1 = 0;
};
static_assert(sizeof(SelectorPart) == 24);

struct Selector {
    // Kept in blocks the style sheet holds (one allocation for thousands of parts), as the names
    // are kept in its texts.
    std::span<const SelectorPart> parts;
    // Setter arguments of the selector's parts, in the order of the parts.
    Arguments partArguments;
    int precedence() const;
    const Arguments& arguments() const { return partArguments; }
};

struct Property {
    std::string name;  // camel case: "background-color" -> "backgroundColor"
    Arguments arguments;
    std::vector<Token> values;      // after variables have been put in
    std::vector<Property> children;  // a group "name @ { ... }"
    int line = 0;
};

struct StyleNode {
    std::vector<Selector> selectors;
    std::vector<Property> properties;
    std::vector<DeviceCondition> conditions;  // all must hold
    size_t order = 0;                          // position in the file (imports where they stand)
};

struct StyleSheet {
    std::vector<StyleNode> nodes;
    std::map<std::string, std::vector<Token>> variables;
    // The text of every file read into the sheet, which the selector parts' names view.
    std::vector<std::shared_ptr<const std::string>> texts;
    // The blocks the selectors' parts are kept in.
    std::vector<std::shared_ptr<const SelectorPart[]>> partBlocks;
};

struct ParseOptions {
    // Whether a class name is known (the error "Invalid class name `%@`" otherwise).
    std::function<bool(const std::string&)> classExists;
    // Variables handed in from outside, as text read as tokens.
    std::map<std::string, std::string> variables;
    // Imports and file names stay inside this folder (when not empty); else inside the folder of
    // the file read first.
    std::string confinedTo;
};

struct ParseResult {
    std::shared_ptr<StyleSheet> sheet;  // null on error
    std::optional<ParseError> error;
};

constexpr size_t kMaxStyleSheetBytes = 4 * 1024 * 1024;
constexpr int kMaxImportDepth = 8;
constexpr int kMaxNestingDepth = 32;
constexpr size_t kMaxTokens = 1000000;

// Reads a file (and what it imports).
ParseResult parseFile(const std::string& path, const ParseOptions& options);
// Reads text; imports are taken relative to `folder` (none allowed when it is empty).
ParseResult parseText(const std::string& text, const ParseOptions& options, const std::string& folder = {});

// "background-color" -> "backgroundColor".
std::string camelCase(const std::string& name);

}  // namespace ui::style
