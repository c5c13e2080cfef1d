#pragma once
// A row of equal-width tabs with text titles. The selected tab is a white box that opens into a
// white strip along the bottom edge; the other titles are dimmed. A tap selects a tab with a short
// animation and sends value changed (also on the tab already selected); selecting from code sends
// nothing. The panel sits close under a navigation bar, so it also catches taps on the window's
// navigation bars that fall inside its own rectangle. Main thread only.

#include "Platform/UI/Control.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/Graphics/Font.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {
class Label;
}

class OVTabPanel : public ui::Control, public ui::GestureRecognizerDelegate {
    struct Key {};

public:
    static std::shared_ptr<OVTabPanel> make(const gfx::Rect& frame);
    OVTabPanel(Key, const gfx::Rect& frame);
    ~OVTabPanel() override;
    const char* className() const override { return "OVTabPanel"; }

    const std::vector<std::string>& items() const { return items_; }
    void setItems(std::vector<std::string> items);

    int selectedIndex() const { return selectedIndex_; }
    // −1 or the index of a tab; sends no event.
    void setSelectedIndex(int index, bool animated);

    const gfx::Font& font() const { return font_; }
    // Takes effect at the next rebuild (setItems).
    void setFont(const gfx::Font& font) { font_ = font; }

    static gfx::Color borderColor();
    static gfx::Color textColor();

    // The tab controls, in order, and the box behind the selected one.
    const std::vector<std::shared_ptr<ui::Control>>& controls() const { return controls_; }
    const std::shared_ptr<ui::View>& highlight() const { return highlight_; }
    // The recognizers the panel put on navigation bars (empty until laid out in a window).
    size_t recognizerCount() const { return recognizers_.size(); }

    void controlTapped(ui::Control* control);
    void layoutSubviews() override;

    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Touch& touch) override;

private:
    class BarTapRecognizer;
    void doInit();
    void rebuild();
    void updateHighlight();
    void recognizer(ui::GestureRecognizer& recognizer);
    void installBarRecognizers();
    static void restoreInteraction(ui::GestureRecognizer& recognizer);

    std::vector<std::string> items_;
    std::vector<std::shared_ptr<ui::Control>> controls_;
    std::vector<std::weak_ptr<ui::Label>> labels_;
    std::shared_ptr<ui::View> highlight_;
    int selectedIndex_ = -1;
    bool recognizersInstalled_ = false;
    std::vector<std::shared_ptr<ui::GestureRecognizer>> recognizers_;
    gfx::Font font_;
};
