#pragma once
// A label followed by an on/off switch, a utility view a swipeable cell reveals. Turning the
// switch runs a block with the cell and the switch. Its size comes from its frame layout, so the
// cell can ask it for its width.

#include "Source/ui-framework/OVViewWithLayout.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/Switch.h"

#include <functional>
#include <memory>

class OVSwipeableTableViewCell;

class OVSwipeableSwitchView : public OVViewWithLayout {
public:
    using Action = std::function<void(const std::shared_ptr<OVSwipeableTableViewCell>& cell,
                                      const std::shared_ptr<ui::Switch>& onOff)>;

    // Made only through create(), which adds the label and the switch (the constructor's key is
    // private).
    class Key {
        friend class OVSwipeableSwitchView;
        explicit Key() = default;
    };
    OVSwipeableSwitchView(Key, const gfx::Rect& frame);
    static std::shared_ptr<OVSwipeableSwitchView> create(const gfx::Rect& frame = {});
    const char* className() const override { return "OVSwipeableSwitchView"; }

    float margin() const { return margin_; }
    // Each rebuilds the layout, so the intrinsic size follows at once.
    void setMargin(float margin);
    float spacing() const { return spacing_; }
    void setSpacing(float spacing);
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::Switch>& onOff() const { return onOff_; }
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }
    std::shared_ptr<OVSwipeableTableViewCell> cell() const { return cell_.lock(); }
    void setCell(std::weak_ptr<OVSwipeableTableViewCell> cell) { cell_ = std::move(cell); }

    // The switch's value-changed target.
    void flip();

private:
    void buildLayout();

    float margin_ = 0;
    float spacing_ = 0;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::Switch> onOff_;
    Action action_;
    std::weak_ptr<OVSwipeableTableViewCell> cell_;
};
