#pragma once
// The named points where the layer calls code that the application puts in front of its own
// behaviour: routing a view's layout to the controller that owns it, filtering layout requests,
// intercepting layer animations, transaction completion blocks and layer removal. The
// application's start-up list installs its hooks here by name; the layer calls whatever is
// installed and falls back to its own behaviour where nothing is (or the hook declines).
//
// Installing returns the hook that was in place, so a hook can pass on to its predecessor, and
// installing that predecessor again restores the earlier state. A name the registry does not
// know (or a hook of the wrong kind) is logged and changes nothing. Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

// Names of the layer's hook points.
namespace hooks {
// View::layoutSubviews: bool(View&), true when the hook laid the view out.
constexpr const char* kViewLayoutSubviews = "View.layoutSubviews";
// View::updateConstraints: bool(View&), true when the hook updated the view.
constexpr const char* kViewUpdateConstraints = "View.updateConstraints";
// View::setNeedsLayout: bool(View&), true when the request is dropped.
constexpr const char* kViewSetNeedsLayout = "View.setNeedsLayout";
// Layer::addAnimation: the add-animation interceptor.
constexpr const char* kLayerAddAnimation = "Layer.addAnimation";
// Layer::removeFromSuperlayer: runs around the removal, which it must proceed with.
constexpr const char* kLayerRemoveFromSuperlayer = "Layer.removeFromSuperlayer";
// Transaction::setCompletionBlock and completionBlock.
constexpr const char* kTransactionCompletionBlock = "Transaction.completionBlock";
}  // namespace hooks

class HookPoint {
public:
    virtual ~HookPoint() = default;
    const std::string& name() const { return name_; }
    // What the point intercepts, in one line.
    const std::string& summary() const { return summary_; }
    virtual bool isInstalled() const = 0;
    // Back to the layer's own behaviour.
    virtual void uninstall() = 0;

protected:
    HookPoint(std::string name, std::string summary) : name_(std::move(name)), summary_(std::move(summary)) {}

private:
    std::string name_;
    std::string summary_;
};

// A point whose hook is a value of type Fn (a std::function or a small struct of them), kept
// where the layer reads it and reached through the layer's own setter.
template <class Fn>
class TypedHookPoint : public HookPoint {
public:
    using Setter = Fn (*)(Fn);  // installs and returns the previous value
    using IsSet = bool (*)(const Fn&);

    TypedHookPoint(std::string name, std::string summary, Setter setter, IsSet isSet)
        : HookPoint(std::move(name), std::move(summary)), setter_(setter), isSet_(isSet)
    {
    }

    // Installs the hook (an empty one uninstalls) and returns the one it replaced.
    Fn install(Fn hook) { return setter_(std::move(hook)); }
    Fn current() const
    {
        Fn now = setter_(Fn{});
        setter_(now);
        return now;
    }
    bool isInstalled() const override { return isSet_(current()); }
    void uninstall() override { setter_(Fn{}); }

private:
    Setter setter_;
    IsSet isSet_;
};

class HookRegistry {
public:
    // The point of that name, or nullptr.
    static HookPoint* find(std::string_view name);
    // The point of that name when its hooks are of type Fn, else nullptr.
    template <class Fn>
    static TypedHookPoint<Fn>* find(std::string_view name)
    {
        return dynamic_cast<TypedHookPoint<Fn>*>(find(name));
    }
    // Installs by name. false (and a console line) when no point of that name takes hooks of
    // type Fn; `previous` then stays as it was.
    template <class Fn>
    static bool install(std::string_view name, Fn hook, Fn* previous = nullptr)
    {
        auto* point = find<Fn>(name);
        if (!point) {
            reportMissing(name);
            return false;
        }
        Fn old = point->install(std::move(hook));
        if (previous) *previous = std::move(old);
        return true;
    }
    // Every point, in the order they were added.
    static std::vector<std::string> names();
    // Adds a point that another part of the layer keeps (it must outlive the registry's use);
    // a point of a name already known replaces it.
    static void add(std::shared_ptr<HookPoint> point);
    // Uninstalls every hook (tests).
    static void uninstallAll();

private:
    static void reportMissing(std::string_view name);
};

}  // namespace ui
