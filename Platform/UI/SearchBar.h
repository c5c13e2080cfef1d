#pragma once
// A search field with a placeholder, an optional cancel button and a style (minimal = 2). Its
// delegate hears editing begin and end, every text change, and the cancel and search buttons
// (search is the keyboard's return key). Main-thread only.
// The field is drawn as a rounded box (white on the default style's grey bar, a faint grey on
// the minimal style) with a magnifier before the text or placeholder; the cancel button is a
// system button in the tint colour.

#include "Platform/UI/TextField.h"
#include "Platform/UI/View.h"

#include <memory>
#include <string>

namespace ui {

class Button;
class SearchBar;

// Every method is optional.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar& bar)
    {
        (void)bar;
        return true;
    }
    virtual void searchBarTextDidBeginEditing(SearchBar& bar) { (void)bar; }
    virtual void searchBarTextDidEndEditing(SearchBar& bar) { (void)bar; }
    virtual void searchBarTextDidChange(SearchBar& bar, const std::string& text) { (void)bar, (void)text; }
    virtual void searchBarCancelButtonClicked(SearchBar& bar) { (void)bar; }
    virtual void searchBarSearchButtonClicked(SearchBar& bar) { (void)bar; }
};

class SearchBar : public View {
public:
    enum class Style { Default = 0, Prominent = 1, Minimal = 2 };
    static constexpr double kHeight = 44;

    explicit SearchBar(const gfx::Rect& frame = {});
    ~SearchBar() override;
    const char* className() const override { return "SearchBar"; }

    const std::string& text() const;
    void setText(const std::string& text);  // from code: the delegate hears nothing
    const std::string& placeholder() const;
    void setPlaceholder(const std::string& placeholder);
    Style searchBarStyle() const { return style_; }
    void setSearchBarStyle(Style s);
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows, bool animated = false);
    std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }

    // The field inside and the cancel button (nullptr until shown once).
    const std::shared_ptr<TextField>& textField();
    const std::shared_ptr<Button>& cancelButton() const { return cancel_; }
    void tapCancelButton();

    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool canBecomeFirstResponder() const override { return true; }
    bool isFirstResponder() const;
    gfx::Size sizeThatFits(gfx::Size size) const override;
    void layoutSubviews() override;

private:
    struct FieldBridge;
    void attachParts();
    struct Field;

    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    std::shared_ptr<FieldBridge> bridge_;
    std::weak_ptr<SearchBarDelegate> delegate_;
    Style style_ = Style::Default;
    bool showsCancel_ = false;
};

}  // namespace ui
