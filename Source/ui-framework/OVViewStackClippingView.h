#pragma once
// Holds the controller view below a moving top view during a push or pop: it clips that view so
// it never shows under the top view, and carries the shadow and separator views.

#include "Platform/UI/View.h"

#include <memory>

class OVViewStackClippingView : public ui::View {
public:
    // The only way to make one: with its container in place.
    class Key {
        friend class OVViewStackClippingView;
        explicit Key() = default;
    };
    static std::shared_ptr<OVViewStackClippingView> create(const gfx::Rect& frame);
    OVViewStackClippingView(Key, const gfx::Rect& frame);
    const char* className() const override { return "OVViewStackClippingView"; }

    // The inner view that clips; its frame is the bounds less 0.5 pt of width.
    const std::shared_ptr<ui::View>& container() const { return container_; }
    void addClippedSubview(const std::shared_ptr<ui::View>& view);

    void setFrame(const gfx::Rect& frame) override;
    void layoutSubviews() override;

private:
    void placeContainer();
    std::shared_ptr<ui::View> container_;
};
