/*
 * Keeps one process-wide list of named hook points, through which code can look up a hook by name
 * and reach the static setters of View, Layer and Transaction. The list is built with its built-in
 * points on first use, by whichever call comes first. Lookup, listing, adding and uninstalling all
 * walk that same list, without a lock of their own.
 */
#include "Platform/UI/HookRegistry.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Transaction.h"
#include "Platform/UI/View.h"

#include <algorithm>

namespace ui {

namespace {

// Passed by address as the test of whether a hook is set; it works for hook types that convert to
// bool.
template <class Fn>
bool functionIsSet(const Fn& f)
{
    return static_cast<bool>(f);
}

// An interceptor is a pair of callbacks rather than one callable, so either half alone counts as
// set.
bool interceptorIsSet(const Transaction::CompletionBlockInterceptor& i) { return i.set || i.get; }

// Returned by reference so that add() changes the shared list itself. The initializer runs once.
std::vector<std::shared_ptr<HookPoint>>& points()
{
    static std::vector<std::shared_ptr<HookPoint>> list = [] {
        std::vector<std::shared_ptr<HookPoint>> l;
        using ViewPoint = TypedHookPoint<View::LayoutHook>;
        l.push_back(std::make_shared<ViewPoint>(hooks::kViewLayoutSubviews,
                                                "a view lays out its subviews (true: the hook did it)",
                                                &View::setLayoutSubviewsHook, &functionIsSet<View::LayoutHook>));
        l.push_back(std::make_shared<ViewPoint>(hooks::kViewUpdateConstraints,
                                                "a view updates its constraints (true: the hook did it)",
                                                &View::setUpdateConstraintsHook, &functionIsSet<View::LayoutHook>));
        l.push_back(std::make_shared<ViewPoint>(hooks::kViewSetNeedsLayout,
                                                "a view asks for layout (true: the request is dropped)",
                                                &View::setLayoutRequestFilter, &functionIsSet<View::LayoutHook>));
        l.push_back(std::make_shared<TypedHookPoint<Layer::AddAnimationInterceptor>>(
            hooks::kLayerAddAnimation, "a layer is given an animation", &Layer::setAddAnimationInterceptor,
            &functionIsSet<Layer::AddAnimationInterceptor>));
        l.push_back(std::make_shared<TypedHookPoint<Layer::RemovalHook>>(
            hooks::kLayerRemoveFromSuperlayer, "a layer leaves its superlayer", &Layer::setRemovalHook,
            &functionIsSet<Layer::RemovalHook>));
        l.push_back(std::make_shared<TypedHookPoint<Transaction::CompletionBlockInterceptor>>(
            hooks::kTransactionCompletionBlock, "the current transaction's completion block is set or read",
            &Transaction::setCompletionBlockInterceptor, &interceptorIsSet));
        return l;
    }();
    return list;
}

}  // namespace

// The pointer is borrowed from the list: adding another point under the same name drops the list's
// reference to this one.
HookPoint* HookRegistry::find(std::string_view name)
{
    for (auto& p : points())
        if (p->name() == name) return p.get();
    return nullptr;
}

std::vector<std::string> HookRegistry::names()
{
    std::vector<std::string> out;
    for (auto& p : points()) out.push_back(p->name());
    return out;
}

void HookRegistry::add(std::shared_ptr<HookPoint> point)
{
    // Keeping null out lets the loops here dereference entries unchecked.
    if (!point) return;
    auto& list = points();
    // A known name is replaced in place, keeping its position: the six built-in points stay six,
    // while a new name becomes the seventh.
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p->name() == point->name(); });
    if (it != list.end())
        *it = std::move(point);
    else
        list.push_back(std::move(point));
}

void HookRegistry::uninstallAll()
{
    // The points stay listed and can still be found afterwards.
    for (auto& p : points()) p->uninstall();
}

void HookRegistry::reportMissing(std::string_view name)
{
    fnd::Console::log("Hook point " + std::string(name) + " not found for hooks of this kind");
}

}  // namespace ui
