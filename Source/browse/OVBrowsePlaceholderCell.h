#pragma once
// What the list's placeholder row and the grid's placeholder tile share: for a folder that holds
// nothing playable, one line of fixed text between the stylesheet's side margins. The cell kind
// adds what lies below the text and what follows the layout's pass. Main thread only.

#include <memory>
#include <utility>

namespace ui {
class Label;
}
class OVLayoutBuilder;
class OVLayout;

template <class Cell>
class OVBrowsePlaceholderCell : public Cell {
public:
    static constexpr const char* kText = "This folder contains no playable items";

    template <class... Args>
    explicit OVBrowsePlaceholderCell(Args&&... args) : Cell(std::forward<Args>(args)...)
    {
        addLabel();
    }

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    float sideMargin() const { return sideMargin_; }
    void setSideMargin(float v) { sideMargin_ = v; }

    void layoutSubviews() override;

protected:
    // Rules for the cell kind's own parts, added once to the text's.
    virtual void addRules(OVLayoutBuilder&) {}
    // After each layout pass.
    virtual void didLayout() {}

private:
    void addLabel();

    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<OVLayout> layout_;
    float sideMargin_ = 0;
};
