/*
 * Supplies the fixture base and the recording controller that the framework tests build on. A
 * Probe counts its loads, unloads and layouts, and lets a test plug in its own children, guides
 * and callbacks. Appearance events come in through heard(), which keeps the transition of an
 * appearance and hands the text to note(); rotations go to note() directly. The log is a borrowed
 * pointer, so it must outlive the last event or be detached with stopLogging() first.
 */
#pragma once
// What the controller-framework suites share: the manual clock with a pump, and a controller
// that records what happens to it.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/View.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVViewController.h"
#include "Tests/Support/Appearance.h"
#include "Tests/Support/ManualClockTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace framework_test {

class FrameworkTest : public testing_support::ManualClockTest {};

class Probe : public testing_support::AppearanceHeard<OVViewController> {
public:
    explicit Probe(std::string name = "probe", std::vector<std::string>* log = nullptr)
        : name_(std::move(name)), log_(log)
    {
    }

    // When false, loadView() counts the call but sets no view, for tests of a controller that
    // supplies none.
    bool buildsView = true;
    gfx::Rect viewFrame{0, 0, 320, 480};
    int loadViewCalls = 0, viewDidLoadCalls = 0, viewDidUnloadCalls = 0, layoutCalls = 0;
    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> children;
    std::shared_ptr<OVLayoutGuide> top, bottom;
    std::function<void()> onViewDidLoad;

    void loadView() override
    {
        ++loadViewCalls;
        if (buildsView) setView(std::make_shared<ui::View>(viewFrame));
    }
    void viewDidLoad() override
    {
        // The base goes first, so the callback below runs after the base's own load step.
        OVViewController::viewDidLoad();
        ++viewDidLoadCalls;
        view();  // reading the view here must not load it again
        if (onViewDidLoad) onViewDidLoad();
    }
    void viewDidUnload() override { ++viewDidUnloadCalls; }
    void layoutSubviews() override
    {
        ++layoutCalls;
        OVViewController::layoutSubviews();
    }
    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override
    {
        return children;
    }
    // An unset guide falls back to the base's, so a test can replace one edge and leave the other
    // alone.
    std::shared_ptr<OVLayoutGuide> topLayoutGuide() override { return top ? top : OVViewController::topLayoutGuide(); }
    std::shared_ptr<OVLayoutGuide> bottomLayoutGuide() override
    {
        return bottom ? bottom : OVViewController::bottomLayoutGuide();
    }
    std::shared_ptr<OVViewControllerTransition> lastTransition;  // of the last appearance begun
    void willAnimateRotationToInterfaceOrientation(int32_t orientation, double duration) override
    {
        note("willAnimateRotation " + std::to_string(orientation));
        // Runs after the note, so whatever the callback logs follows the rotation's own line.
        if (onWillAnimateRotation) onWillAnimateRotation();
        (void)duration;
    }
    std::function<void()> onWillAnimateRotation;

    void stopLogging() { log_ = nullptr; }
    void note(const std::string& what)
    {
        if (!log_) return;
        // The parent's state at the moment shows who hears of a transition first.
        auto p = parent();
        // A probe named "child" whose parent is in state 2 logs "child willAppear (parent 2)";
        // without a parent the bracket is left out.
        log_->push_back(name_ + " " + what + (p ? " (parent " + std::to_string(p->currentState()) + ")" : ""));
    }

protected:
    void heard(const std::string& what, const std::shared_ptr<OVViewControllerTransition>& t) override
    {
        // Events of other names leave the stored transition alone, so a test can still read it
        // after the appearance has moved on.
        if (what == "willAppear") lastTransition = t;
        note(what);
    }

private:
    std::string name_;
    std::vector<std::string>* log_;
};

}  // namespace framework_test
