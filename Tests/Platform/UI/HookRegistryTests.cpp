// The hook points by name: installing, chaining to the previous hook, restoring, and names that
// are unknown or of another kind.

#include "Platform/UI/HookRegistry.h"
#include "Platform/UI/View.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace ui;

TEST(HookRegistry, HooksInstallByNameChainAndRestore)
{
    auto view = std::make_shared<View>(gfx::Rect{0, 0, 10, 10});
    std::vector<std::string> calls;

    auto* point = HookRegistry::find<View::LayoutHook>(hooks::kViewLayoutSubviews);
    ASSERT_TRUE(point);
    EXPECT_FALSE(point->isInstalled());

    View::LayoutHook first = [&](View&) {
        calls.push_back("first");
        return true;
    };
    View::LayoutHook previous;
    ASSERT_TRUE(HookRegistry::install(hooks::kViewLayoutSubviews, first, &previous));
    EXPECT_FALSE(previous);
    // The second hook declines and passes on to the one it replaced.
    View::LayoutHook replaced;
    ASSERT_TRUE(HookRegistry::install<View::LayoutHook>(
        hooks::kViewLayoutSubviews,
        [&](View& v) {
            calls.push_back("second");
            return replaced && replaced(v);
        },
        &replaced));
    view->layoutSubviews();
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "first"}));

    // Installing the replaced hook again is the state before the second install.
    calls.clear();
    HookRegistry::install(hooks::kViewLayoutSubviews, replaced);
    view->layoutSubviews();
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));

    point->uninstall();
    EXPECT_FALSE(point->isInstalled());
}

TEST(HookRegistry, UnknownNamesAndOtherKindsChangeNothing)
{
    testing_support::ConsoleCapture console;
    EXPECT_FALSE(HookRegistry::find("View.drawRect"));
    EXPECT_FALSE(HookRegistry::install<View::LayoutHook>("View.drawRect", [](View&) { return true; }));
    EXPECT_TRUE(console.contains("Hook point View.drawRect not found"));

    // The completion-block point takes another kind of hook.
    EXPECT_TRUE(HookRegistry::find(hooks::kTransactionCompletionBlock));
    EXPECT_FALSE(HookRegistry::install<View::LayoutHook>(hooks::kTransactionCompletionBlock, [](View&) { return true; }));
    EXPECT_FALSE(HookRegistry::find(hooks::kTransactionCompletionBlock)->isInstalled());
}
