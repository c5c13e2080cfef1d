#pragma once
// The stylesheet engine: styles views and controllers by their class, their style classes and
// their place in the parent chain, from the nodes of a stylesheet file (StyleSheet.h).
//
// - Every item (view or controller) carries style classes (space-separated) and may name an
//   alternative style parent; otherwise its style parent is its controller or its superview.
// - Classes are known by name with their parent class (registerClass); the platform's view
//   classes are known from the start, the application registers its own. One naming rule holds
//   for every name a selector can use: a class's name (className()) is its C++ class name
//   without the namespace: "View", "Label", "ImageView", "TableCell" for the platform's,
//   "OVButton" and the like for the application's.
// - Properties are set through setters registered by class name; a setter gets the value as
//   written (with conversions) and the arguments of the selector and the property ("state").
// - The default styler reads a given file at once, or the bundle's "stylesheet.vss" the first
//   time it styles an item. Styling now, deferred (end of the loop turn), marking a tree for
//   restyling and restyling it now.
// Main thread only.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/StyleSheet.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class View;
}

namespace ui::style {

// The error domain of stylesheet failures; the user info holds "reason", "line" and "path".
constexpr const char* kStyleSheetErrorDomain = "StyleSheetErrorDomain";
// The bundle resource read when no file was given.
constexpr const char* kBuiltInStyleSheetName = "stylesheet";
constexpr const char* kStyleSheetExtension = "vss";

struct ImageReference {
    std::string path;  // the file, inside its folder
    std::optional<gfx::EdgeInsets> capInsets;
};

// A property's value as written, with the conversions setters ask for (nullopt when the text does
// not fit). Expressions (a value with an operator other than ",") are evaluated first.
class PropertyValue {
public:
    PropertyValue() = default;
    explicit PropertyValue(std::vector<Token> tokens, std::vector<std::pair<std::string, PropertyValue>> children = {});

    const std::vector<Token>& tokens() const { return tokens_; }
    // The child properties of a group ("text-attributes @ { ... }"), by camel-case name.
    const std::vector<std::pair<std::string, PropertyValue>>& children() const { return children_; }

    std::optional<double> number() const;
    std::optional<bool> boolean() const;
    std::optional<std::string> string() const;
    // Numbers separated by blanks or commas.
    std::vector<double> numbers() const;
    std::optional<gfx::Size> size() const;  // one number for both, or two
    std::optional<gfx::Point> point() const;
    std::optional<gfx::Rect> rect() const;  // four numbers
    std::optional<gfx::Size> offset() const;
    // One number (all sides), two (top and bottom, left and right) or four (top, left, bottom, right).
    std::optional<gfx::EdgeInsets> insets() const;
    std::optional<gfx::Color> color() const;
    // A name and a size; size 0 is the system size, no name the system font.
    std::optional<gfx::Font> font() const;
    // A bundle resource name, or "caches://", "documents://" or "appsupport://" and a path inside that
    // folder of the home (never outside it); up to four numbers after it are cap insets.
    std::optional<ImageReference> image() const;

private:
    std::vector<Token> tokens_;
    std::vector<std::pair<std::string, PropertyValue>> children_;
};

// Evaluates an arithmetic expression: numbers, parentheses, + - * / % **, the functions floor,
// ceiling, abs, log, random, uppercase and lowercase. nullopt when it is not one.
struct ExpressionResult {
    std::optional<double> number;
    std::optional<std::string> text;
};
ExpressionResult evaluate(const std::vector<Token>& tokens);

// Setter arguments ("state": "normal" 0, "highlighted" 1, "disabled" 2, "selected" 4, or a number).
class SetterArguments {
public:
    SetterArguments() = default;
    explicit SetterArguments(Arguments arguments) : arguments_(std::move(arguments)) {}
    bool has(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    std::optional<std::string> text(const std::string& key) const;

private:
    Arguments arguments_;
};

using Setter = std::function<void(fnd::Object& item, const PropertyValue& value, const SetterArguments& arguments)>;

// --- classes and properties ----------------------------------------------------------------------
// Makes `name` known with its parent class (empty for a root). Registering again replaces the parent.
void registerClass(const std::string& name, const std::string& parent);
bool classExists(const std::string& name);
// Whether the item's class is `name` or a registered subclass of it.
bool isKindOfClass(const fnd::Object& item, const std::string& name);
// The setter of `property` for items of `className` and its registered subclasses.
void registerProperty(const std::string& className, const std::string& property, Setter setter);
// The same for items of type T only (others are left alone).
template <class T>
void registerTypedProperty(const std::string& className, const std::string& property,
                           std::function<void(T& item, const PropertyValue&, const SetterArguments&)> setter)
{
    registerProperty(className, property, [setter](fnd::Object& item, const PropertyValue& v, const SetterArguments& a) {
        if (auto* typed = dynamic_cast<T*>(&item)) setter(*typed, v, a);
    });
}

// --- per-item style classes and style parent -------------------------------------------------------
std::string styleClass(const fnd::Object& item);
void setStyleClass(fnd::Object& item, const std::string& styleClass);
void addStyleClass(fnd::Object& item, const std::string& styleClass);
void removeStyleClass(fnd::Object& item, const std::string& styleClass);
bool hasStyleClass(const fnd::Object& item, const std::string& styleClass);
void setAlternativeStyleParent(fnd::Object& item, const std::shared_ptr<fnd::Object>& parent);
std::shared_ptr<fnd::Object> alternativeStyleParent(const fnd::Object& item);
// An item that is neither a view nor a platform controller and names its style parents itself
// (the application's own controllers): the engine asks it instead of reading its own store.
class StyleParentProvider {
public:
    virtual ~StyleParentProvider() = default;
    virtual std::shared_ptr<fnd::Object> styleParent() = 0;
    // Preferred over styleParent() when it gives one.
    virtual std::shared_ptr<fnd::Object> alternativeStyleParent() = 0;
};

// The alternative parent, else a view's controller (when it owns the view), else the superview;
// a controller's is its view's superview. A StyleParentProvider answers for itself.
std::shared_ptr<fnd::Object> styleParent(fnd::Object& item);

// --- the styler ---------------------------------------------------------------------------------------
class Styler {
public:
    static Styler& defaultStyler();

    // Reads and parses the file now. On failure gives false and the error (description, reason,
    // line, path) and keeps the stylesheet in use. An empty path forgets the file: the built-in
    // stylesheet is read the next time an item is styled.
    bool setFilePath(const std::string& path, fnd::ErrorPtr* error = nullptr);
    const std::string& filePath() const { return path_; }
    // A variable handed in from outside, as text read as tokens (takes effect at the next read).
    void setVariable(const std::string& name, const std::string& text);
    // The stylesheet in use (reads the built-in one first when none is); null when none could be read.
    std::shared_ptr<const StyleSheet> styleSheet();

    // Applies every matching node to the item now.
    void styleItem(fnd::Object& item);
    // Deferred styling at the end of the current main-loop turn; cancelled by cancelUpdateStyling.
    void setNeedsUpdateStyling(fnd::Object& item);
    void cancelUpdateStyling(fnd::Object& item);
    bool needsUpdateStyling(const fnd::Object& item) const;
    // Marks the view and all its subviews for restyling (deferred).
    void markTreeForRestyling(View& root);
    // Styles every view of the tree that is marked, now (parents before children).
    void restyleTreeNow(View& root);
    // Whether any view of the tree waits for styling.
    bool isStylingPending(View& root) const;

    // Whether the item's properties were set from the stylesheet at least once.
    bool isStyled(const fnd::Object& item) const;

    static void resetForTesting();

private:
    Styler() = default;
    bool loadBuiltIn();
    // Drops from marked_ the items styled, cancelled or gone since they were marked.
    void dropUnmarked() const;

    std::string path_;
    std::shared_ptr<const StyleSheet> sheet_;
    bool builtInTried_ = false;
    std::map<std::string, std::string> variables_;
    std::vector<std::weak_ptr<fnd::Object>> deferred_;
    bool deferredScheduled_ = false;
    // Every item marked by setNeedsUpdateStyling, so that isStylingPending can answer from the few
    // items that still wait instead of walking the whole tree. Items styled, cancelled or gone since
    // are dropped when it is next asked (hence mutable). Unlike deferred_, never cleared by a reset:
    // an item whose mark is still set is always in here.
    mutable std::vector<std::weak_ptr<fnd::Object>> marked_;
};

// Whether the device conditions hold for the device profile in force.
bool conditionsHold(const std::vector<DeviceCondition>& conditions);

}  // namespace ui::style
