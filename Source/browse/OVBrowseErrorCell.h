#pragma once
// What the list's error row and the grid's error tile share: a message and the error's
// description, each on as many lines as it needs, placed by one layout that also measures the
// cell's height, with the margins and spacing the stylesheet gives. The cell kind adds what ends
// the layout below the description and what follows the layout's pass. Main thread only.

#include <memory>
#include <string>
#include <utility>

namespace ui {
class Label;
}
class OVLayout;
class OVLayoutBuilder;

template <class Cell>
class OVBrowseErrorCell : public Cell {
public:
    template <class... Args>
    explicit OVBrowseErrorCell(Args&&... args) : Cell(std::forward<Args>(args)...)
    {
        addTexts();
    }

    const std::shared_ptr<ui::Label>& messageLabel() const { return messageLabel_; }
    const std::shared_ptr<ui::Label>& descriptionLabel() const { return descriptionLabel_; }
    // Plain text, never markup or a format.
    std::string errorMessage() const;
    void setErrorMessage(const std::string& text);
    std::string errorDescription() const;
    void setErrorDescription(const std::string& text);

    float verticalMargin() const { return verticalMargin_; }
    // Drops the built layout.
    void setVerticalMargin(float v);
    float horizontalMargin() const { return horizontalMargin_; }
    void setHorizontalMargin(float v) { horizontalMargin_ = v; }
    float spacing() const { return spacing_; }
    void setSpacing(float v) { spacing_ = v; }

    // The height the layout needs at that width.
    float cellHeightForWidth(float width);
    const std::shared_ptr<OVLayout>& layout();
    void layoutSubviews() override;

protected:
    // The rules below the description: where the measured height ends.
    virtual void finishLayout(OVLayoutBuilder& builder) = 0;
    // After each layout pass placed the texts.
    virtual void didLayoutTexts() {}

private:
    void addTexts();

    std::shared_ptr<ui::Label> messageLabel_;
    std::shared_ptr<ui::Label> descriptionLabel_;
    std::shared_ptr<OVLayout> layout_;
    float verticalMargin_ = 0;
    float horizontalMargin_ = 0;
    float spacing_ = 0;
};
