#pragma once

#include "Platform/UI/Button.h"

#include <functional>
#include <memory>

class OVSwipeableTableViewCell;

// A utility button that runs a block with its cell when tapped.
class OVSwipeableTableViewCellButton : public ui::Button {
public:
    using Action = std::function<void(const std::shared_ptr<OVSwipeableTableViewCell>& cell,
                                      const std::shared_ptr<OVSwipeableTableViewCellButton>& button)>;

    explicit OVSwipeableTableViewCellButton(const gfx::Rect& frame = {});
    const char* className() const override { return "OVSwipeableTableViewCellButton"; }

    void touchedUpInside();
    // Width: `width`, or the platform's intrinsic width when it is -1, plus `extraWidth`.
    gfx::Size intrinsicContentSize() const override;

    const Action& action() const { return action_; }
    void setAction(Action a) { action_ = std::move(a); }
    float width() const { return width_; }
    void setWidth(float w);
    float extraWidth() const { return extraWidth_; }
    void setExtraWidth(float w);
    std::shared_ptr<OVSwipeableTableViewCell> cell() const { return cell_.lock(); }
    void setCell(std::weak_ptr<OVSwipeableTableViewCell> c) { cell_ = std::move(c); }

private:
    Action action_;
    float width_ = -1;
    float extraWidth_ = 0;
    std::weak_ptr<OVSwipeableTableViewCell> cell_;
};
