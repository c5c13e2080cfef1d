#pragma once
// A bar showing a stack of navigation items: the top item's title (or title view) and bar button
// items, and a back button titled after the item below, which pops. Pushes and pops ask the
// delegate (only when one is set) and move the bar's contents with layer animations, so that an
// interactive animation can take them over. Main-thread only.

#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/View.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace gfx {
class Image;
}

namespace ui {

class Button;
class Label;
class NavigationBar;

// Where a bar sits: top-attached bars reach up under the status bar. Any: not said.
enum class BarPosition { Any = 0, Bottom = 1, Top = 2, TopAttached = 3 };

// Every method is optional.
class NavigationBarDelegate {
public:
    virtual ~NavigationBarDelegate() = default;
    virtual bool shouldPushItem(NavigationBar& bar, NavigationItem& item)
    {
        (void)bar, (void)item;
        return true;
    }
    virtual void didPushItem(NavigationBar& bar, NavigationItem& item) { (void)bar, (void)item; }
    // NO keeps the item.
    virtual bool shouldPopItem(NavigationBar& bar, NavigationItem& item)
    {
        (void)bar, (void)item;
        return true;
    }
    virtual void didPopItem(NavigationBar& bar, NavigationItem& item) { (void)bar, (void)item; }
    // Where the bar sits; asked when the delegate is set and at each layout of the bar. Any
    // (the default) leaves the bar's own setting.
    virtual BarPosition positionForBar(NavigationBar& bar)
    {
        (void)bar;
        return BarPosition::Any;
    }
};

class NavigationBar : public View {
public:
    enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };
    using BarPosition = ui::BarPosition;
    enum class BarMetrics { Default = 0, Compact = 1 };
    static constexpr double kHeight = 44;
    static constexpr double kCompactHeight = 32;
    static constexpr double kTopAttachedExtension = 20;  // the status bar above a top-attached bar
    static constexpr double kTransitionDuration = 0.3;

    explicit NavigationBar(const gfx::Rect& frame = {});
    ~NavigationBar() override;
    const char* className() const override { return "NavigationBar"; }

    std::shared_ptr<NavigationBarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NavigationBarDelegate> delegate);

    // --- items ---------------------------------------------------------------------------------------
    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
    std::shared_ptr<NavigationItem> backItem() const
    {
        return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
    }
    // False when the delegate refused or the item is already on the bar.
    bool pushItem(const std::shared_ptr<NavigationItem>& item, bool animated);
    // The popped item; nullptr when the bar is empty or the delegate kept the item.
    std::shared_ptr<NavigationItem> popItem(bool animated);
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated);

    // --- appearance ------------------------------------------------------------------------------------
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool v);
    const std::optional<gfx::Color>& barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<gfx::Color> c);
    std::shared_ptr<const gfx::Image> backgroundImage(BarMetrics metrics) const;
    void setBackgroundImage(std::shared_ptr<const gfx::Image> image, BarMetrics metrics);
    // The delegate's answer to positionForBar when it gives one, else what was set.
    BarPosition barPosition() const { return barPosition_; }
    void setBarPosition(BarPosition p);
    bool usesCompactMetrics() const { return compact_; }
    void setUsesCompactMetrics(bool v);
    void setTitleTextAttributes(BarButtonItem::TextAttributes attributes);
    const BarButtonItem::TextAttributes& titleTextAttributes() const { return titleAttributes_; }

    // The view that paints the bar (reaching above it when top-attached).
    const std::shared_ptr<View>& barBackgroundView() const { return background_; }
    // What the bar shows now for the top item (nullptr when none).
    std::shared_ptr<Button> backButton() const { return content_.back; }
    std::shared_ptr<View> titleView() const { return content_.title; }
    // Taps the back button as the user would.
    void tapBackButton();

    gfx::Size sizeThatFits(gfx::Size size) const override;
    void layoutSubviews() override;
    void didMoveToSuperview() override;

    // An item on this bar changed (title, bar button items).
    void itemDidChange(NavigationItem& item, bool animated);

private:
    void askDelegateForPosition();
    struct Content {
        std::shared_ptr<View> title;
        std::shared_ptr<Button> back;
        std::vector<std::shared_ptr<View>> left, right;
        std::vector<std::shared_ptr<View>> all() const;
    };
    Content buildContent();
    void placeContent(const Content& c);
    // direction: +1 push (new comes from the right), -1 pop, 0 in place.
    void transition(bool animated, int direction);
    void attachBackground();
    void applyAppearance();

    std::weak_ptr<NavigationBarDelegate> delegate_;
    std::vector<std::shared_ptr<NavigationItem>> items_;
    Content content_;
    std::shared_ptr<View> background_;
    BarStyle barStyle_ = BarStyle::Default;
    bool translucent_ = true;
    std::optional<gfx::Color> barTint_;
    std::map<BarMetrics, std::shared_ptr<const gfx::Image>> backgroundImages_;
    BarPosition barPosition_ = BarPosition::Any;
    bool compact_ = false;
    BarButtonItem::TextAttributes titleAttributes_;
};

}  // namespace ui
