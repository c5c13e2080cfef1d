#pragma once
// One item of a collection view: a content view, background and selected-background views, and
// highlighted and selected states. Main-thread only.

#include "Platform/UI/View.h"

#include <memory>
#include <string>

namespace ui {

class CollectionCell : public View {
public:
    explicit CollectionCell(const gfx::Rect& frame = {});
    const char* className() const override { return "CollectionCell"; }

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }
    // Joins the cell once it has a shared owner.
    const std::shared_ptr<View>& contentView() const
    {
        const_cast<CollectionCell*>(this)->attachParts();
        return contentView_;
    }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);

    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);

    virtual void prepareForReuse();
    void layoutSubviews() override;
    void didMoveToSuperview() override;

private:
    void attachParts();
    void updateBackgrounds();

    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    bool highlighted_ = false;
    bool selected_ = false;
};

}  // namespace ui
