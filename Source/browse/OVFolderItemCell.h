#pragma once
// What the list's folder row and the grid's folder tile share: a sub-folder shown as the folder
// icon beside its name (truncated at the tail after the cell kind's number of lines). It loads
// nothing. The cell kind gives its icon and its layout. Main thread only.

#include "Platform/Graphics/Image.h"

#include <memory>
#include <utility>

namespace ui {
class ImageView;
class Label;
}  // namespace ui
class OVLayout;

template <class ItemCell>
class OVFolderItemCell : public ItemCell {
public:
    template <class... Args>
    explicit OVFolderItemCell(int titleLines, Args&&... args) : ItemCell(std::forward<Args>(args)...)
    {
        addParts(titleLines);
    }

    const std::shared_ptr<ui::ImageView>& icon() const { return icon_; }
    const std::shared_ptr<ui::Label>& title() const { return title_; }

    void itemChanged() override;
    void layoutSubviews() override;

protected:
    virtual std::shared_ptr<const gfx::Image> folderIcon() const = 0;
    // The layout of icon and name, built on first use.
    virtual const std::shared_ptr<OVLayout>& layout() = 0;

    std::shared_ptr<ui::ImageView> icon_;
    std::shared_ptr<ui::Label> title_;

private:
    void addParts(int titleLines);
};
