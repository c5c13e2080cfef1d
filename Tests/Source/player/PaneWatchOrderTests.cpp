// The player's settings panes end their watch of the item's settings before the base passes a
// transition's end on to the pane's children and takes the new state: a child finds the pane no
// longer registered for the item's changes, and the pane still stands as the transition found it
// while it stops watching.

#include "Source/player/OVAspectRatioController.h"
#include "Source/player/OVAudioSettingsController.h"
#include "Source/player/OVItemSettingsController.h"
#include "Source/player/OVSubtitleSettingsController.h"
#include "Source/player/OVVideoSettingsController.h"
#include "Tests/Source/media/VideoFixture.h"
#include "Tests/Source/player/SettingsPaneFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using settings_pane_test::cancelledTransition;
using testing_support::appear;
using testing_support::disappear;

// What a pane noted each time a transition ended its watch.
struct WatchEnds {
    virtual ~WatchEnds() = default;
    std::vector<int32_t> watchEndStates;       // the pane's state as its watch ended
    std::vector<bool> registeredAsChildHeard;  // whether it was still registered when its child heard
};

// Hears the ends of transitions that end a watch.
class Child : public OVViewControllerTransitionNotifications {
public:
    explicit Child(std::function<void()> heard) : heard_(std::move(heard)) {}
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>&) override {}
    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& t) override
    {
        if (t && t->transitionCancelled()) heard_();
    }
    void willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>&) override {}
    void didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& t) override
    {
        if (!t || !t->transitionCancelled()) heard_();
    }

private:
    std::function<void()> heard_;
};

template <class Pane>
class Noting : public Pane, public WatchEnds {
public:
    using Pane::Pane;
    void endWatch() override
    {
        watchEndStates.push_back(this->currentState());
        Pane::endWatch();
    }
    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override
    {
        auto children = Pane::forwardEventControllers();
        children.push_back(child_);
        return children;
    }

private:
    std::shared_ptr<Child> child_ =
        std::make_shared<Child>([this] { registeredAsChildHeard.push_back(this->itemChangeToken().has_value()); });
};

struct Pane {
    const char* name;
    std::function<std::shared_ptr<OVSettingsPaneController>()> make;
};

template <class P>
Pane pane(const char* name)
{
    return {name, [] {
                return std::shared_ptr<OVSettingsPaneController>(OVViewController::controllerFromNib<Noting<P>>());
            }};
}

class PaneWatchOrder : public settings_pane_test::PaneFixture {};

TEST_F(PaneWatchOrder, PanesEndTheirWatchBeforeTheBase)
{
    const Pane panes[] = {
        pane<OVAudioSettingsController>("audio"),
        pane<OVSubtitleSettingsController>("subtitles"),
        pane<OVVideoSettingsController>("video"),
        pane<OVAspectRatioController>("aspect ratio"),
        pane<OVItemSettingsController>("item settings"),
    };
    useScreen(testing_support::ScreenSpec::phone());
    media_test::Video v;
    for (const auto& p : panes) {
        for (bool cancelledAppearance : {false, true}) {
            const std::string what =
                std::string(p.name) + (cancelledAppearance ? ", a cancelled appearance" : ", a disappearance");
            auto shown = p.make();
            shown->setItem(v.item);
            shown->setDelegate(host);
            auto view = shown->view();
            view->setFrame({0, 0, 320, 480});
            showView(view, false);
            if (cancelledAppearance) {
                appear(shown, cancelledTransition());
            } else {
                appear(shown);
                settle();
                ASSERT_TRUE(shown->itemChangeToken()) << what << ": a shown pane watches the item";
                disappear(shown);
            }
            settle();
            const auto& noted = dynamic_cast<WatchEnds&>(*shown);
            const int32_t begun =
                cancelledAppearance ? OVViewController::StateAppearing : OVViewController::StateDisappearing;
            EXPECT_EQ(noted.watchEndStates, std::vector<int32_t>{begun}) << what;
            EXPECT_EQ(noted.registeredAsChildHeard, std::vector<bool>{false}) << what;
            EXPECT_FALSE(shown->itemChangeToken()) << what;
            closeWindow();
        }
    }
}

}  // namespace
