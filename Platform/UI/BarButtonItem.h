#pragma once
// A button on a navigation bar or toolbar: a title or an image with a style, one of the system
// items, or a custom view; a target/action, enabled, and title text attributes per state.
// The bar shows it as a button view made on demand. Main-thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Font.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace gfx {
class Image;
}

namespace ui {

class Button;
class View;

class BarButtonItem : public fnd::Object {
public:
    enum class Style { Plain = 0, Bordered = 1, Done = 2 };
    enum class SystemItem { Done = 0, Cancel = 1, Edit = 2, Save = 3, Add = 4, FlexibleSpace = 5, FixedSpace = 6 };
    struct TextAttributes {
        std::optional<gfx::Font> font;
        std::optional<gfx::Color> color;
    };
    using Action = std::function<void(BarButtonItem& item)>;

    BarButtonItem(std::string title, Style style, Action action = {});
    BarButtonItem(std::shared_ptr<const gfx::Image> image, Style style, Action action = {});
    BarButtonItem(SystemItem systemItem, Action action = {});
    explicit BarButtonItem(std::shared_ptr<View> customView);
    const char* className() const override { return "BarButtonItem"; }

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const std::shared_ptr<const gfx::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const gfx::Image> image);
    Style style() const { return style_; }
    void setStyle(Style s) { style_ = s; }
    std::optional<SystemItem> systemItem() const { return systemItem_; }
    const std::shared_ptr<View>& customView() const { return customView_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    double width() const { return width_; }
    void setWidth(double w) { width_ = w; }
    void setAction(Action action) { action_ = std::move(action); }
    void setTitleTextAttributes(TextAttributes attributes, unsigned state);
    std::optional<TextAttributes> titleTextAttributes(unsigned state) const;

    // Runs the action (what a tap on the item's button does).
    void trigger();
    // The view the bar shows: the custom view, or a system button made on first use.
    std::shared_ptr<View> view();

private:
    void refreshButton();

    std::optional<std::string> title_;
    std::shared_ptr<const gfx::Image> image_;
    Style style_ = Style::Plain;
    std::optional<SystemItem> systemItem_;
    std::shared_ptr<View> customView_;
    std::shared_ptr<Button> button_;
    bool enabled_ = true;
    double width_ = 0;
    Action action_;
    std::map<unsigned, TextAttributes> textAttributes_;
};

}  // namespace ui
