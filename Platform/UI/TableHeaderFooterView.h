#pragma once
// A reusable section header or footer of a table: a content view, a background view and a text
// label. Main-thread only.

#include "Platform/UI/View.h"

#include <memory>
#include <string>

namespace ui {

class Label;

class TableHeaderFooterView : public View {
public:
    explicit TableHeaderFooterView(std::string reuseIdentifier = "");
    const char* className() const override { return "TableHeaderFooterView"; }

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }
    const std::shared_ptr<View>& contentView() const
    {
        const_cast<TableHeaderFooterView*>(this)->attachParts();
        return contentView_;
    }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    // Made on first use, inside the content view.
    const std::shared_ptr<Label>& textLabel();

    virtual void prepareForReuse() {}
    void layoutSubviews() override;
    void didMoveToSuperview() override;

private:
    void attachParts();
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<Label> textLabel_;
};

}  // namespace ui
