#pragma once
// A control with a title and images per state: the title, its colour, the image and the
// background image are looked up for the current state (normal, highlighted, disabled, selected)
// and fall back to the normal state's. The background image fills the bounds (stretched, in nine
// slices when it has cap insets); inside the content edge insets the image sits left of the title,
// the pair placed by the content alignments. The image and title edge insets are margins around
// each of the two. The content size counts the image, the title, all three kinds of insets and,
// as a minimum, the background image's size. Main-thread only.

#include "Platform/UI/Control.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace gfx {
class Image;
}

namespace ui {

class Button : public Control {
public:
    enum class Type { Custom = 0, System = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4, ContactAdd = 5 };

    explicit Button(const gfx::Rect& frame = {}, Type type = Type::Custom);
    static std::shared_ptr<Button> withType(Type type);
    const char* className() const override { return "Button"; }

    Type buttonType() const { return type_; }

    // --- per state (a combined state falls back to normal) ---------------------------------------------
    void setTitle(std::optional<std::string> title, unsigned state = StateNormal);
    std::optional<std::string> titleForState(unsigned state) const;
    void setTitleColor(std::optional<gfx::Color> color, unsigned state = StateNormal);
    // The colour set for the state or normal; else the type's own: the tint colour for system
    // buttons (faded while highlighted, grey while disabled), white for the others.
    gfx::Color titleColorForState(unsigned state) const;
    void setImage(std::shared_ptr<const gfx::Image> image, unsigned state = StateNormal);
    std::shared_ptr<const gfx::Image> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<const gfx::Image> image, unsigned state = StateNormal);
    std::shared_ptr<const gfx::Image> backgroundImageForState(unsigned state) const;

    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    gfx::Color currentTitleColor() const { return titleColorForState(state()); }
    std::shared_ptr<const gfx::Image> currentImage() const { return imageForState(state()); }
    // A non-empty title for the current state (or normal).
    bool hasTitleForCurrentState() const;

    // The label that shows the title (font, truncation); the button sets its text and colour.
    const std::shared_ptr<Label>& titleLabel();

    std::shared_ptr<const gfx::Image> currentBackgroundImage() const { return backgroundImageForState(state()); }
    // The view that shows the current image (made on first use; hidden without an image).
    const std::shared_ptr<ImageView>& imageView();

    const gfx::EdgeInsets& contentEdgeInsets() const { return contentEdgeInsets_; }
    void setContentEdgeInsets(const gfx::EdgeInsets& insets);
    const gfx::EdgeInsets& titleEdgeInsets() const { return titleEdgeInsets_; }
    void setTitleEdgeInsets(const gfx::EdgeInsets& insets);
    const gfx::EdgeInsets& imageEdgeInsets() const { return imageEdgeInsets_; }
    void setImageEdgeInsets(const gfx::EdgeInsets& insets);

    // The image's and the title's sizes side by side plus the insets (at least the background
    // image's size); the title line gets 6 points above and below.
    gfx::Size sizeThatFits(gfx::Size size) const override;
    gfx::Size intrinsicContentSize() const override;
    void invalidateIntrinsicContentSize() override;
    void layoutSubviews() override;
    void stateDidChange() override;
    void tintColorDidChange() override;

private:
    template <class T>
    static std::optional<T> lookup(const std::map<unsigned, T>& table, unsigned state);
    void refreshTitle();
    void refreshImages();
    gfx::Size titleSize() const;
    gfx::Size contentSize() const;

    Type type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, gfx::Color> titleColors_;
    std::map<unsigned, std::shared_ptr<const gfx::Image>> images_;
    std::map<unsigned, std::shared_ptr<const gfx::Image>> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<ImageView> backgroundView_;
    gfx::EdgeInsets contentEdgeInsets_;
    gfx::EdgeInsets titleEdgeInsets_;
    gfx::EdgeInsets imageEdgeInsets_;
    // The last title measured, in its font: rows ask for their buttons' sizes at every layout.
    struct TitleMeasure {
        bool valid = false;
        std::string text;
        gfx::Font font;
        gfx::Size size;
        double lineHeight = 0;
    };
    mutable TitleMeasure titleMeasure_;
};

}  // namespace ui
