// The player's settings panes end their watch of the item's settings before the base passes a
// transition's end on to the pane's children and takes the new state: a child finds the pane no
// longer registered for the item's changes, and the pane still stands as the transition found it
// while it stops watching.
// Their appearing keeps each pane's own order: where the base passes the appearance on, and
// where a pane's observation of the player begins against the reading of its settings.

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
#include <string>
#include <type_traits>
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

// Hears the beginning of an appearance, which the base passes on to the pane's children.
class AppearanceChild : public OVViewControllerTransitionNotifications {
public:
    explicit AppearanceChild(std::function<void()> heard) : heard_(std::move(heard)) {}
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>&) override { heard_(); }
    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>&) override {}
    void willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>&) override {}
    void didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>&) override {}

private:
    std::function<void()> heard_;
};

// What a pane was doing at each step of its appearing that can be seen from outside: when the
// base passed the appearance on, and (where the pane reads its settings through the shared
// refresh) when the settings were read.
struct AppearingTrace {
    virtual ~AppearingTrace() = default;
    std::vector<std::string> steps;
};

template <class P>
class Tracing : public P, public AppearingTrace {
public:
    using P::P;
    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override
    {
        auto children = P::forwardEventControllers();
        children.push_back(child_);
        return children;
    }

protected:
    std::string state() const
    {
        std::string out = this->itemChangeToken() ? "watching" : "not watching";
        if constexpr (std::is_same_v<P, OVSubtitleSettingsController>)
            out += this->externalPlaybackChangeToken() ? ", observing the player" : ", not observing the player";
        return out;
    }

private:
    std::shared_ptr<AppearanceChild> child_ =
        std::make_shared<AppearanceChild>([this] { steps.push_back("base: " + state()); });
};

class TracingSubtitles : public Tracing<OVSubtitleSettingsController> {
protected:
    void refresh() override
    {
        steps.push_back("refresh: " + state());
        Tracing<OVSubtitleSettingsController>::refresh();
    }
};

TEST_F(PaneWatchOrder, PanesAppearInTheirOwnOrder)
{
    useScreen(testing_support::ScreenSpec::phone());
    media_test::Video v;
    struct Case {
        const char* name;
        std::function<std::shared_ptr<OVSettingsPaneController>()> make;
        std::vector<std::string> steps;
    } cases[] = {
        // The subtitles pane reads the settings and watches them, then observes the player, and
        // the base comes last.
        {"subtitles",
         [] { return std::shared_ptr<OVSettingsPaneController>(OVViewController::controllerFromNib<TracingSubtitles>()); },
         {"refresh: not watching, not observing the player", "base: watching, observing the player"}},
        // The item settings pane lets the base take the appearance before anything of its own.
        {"item settings",
         [] {
             return std::shared_ptr<OVSettingsPaneController>(
                 OVViewController::controllerFromNib<Tracing<OVItemSettingsController>>());
         },
         {"base: not watching"}},
        // The other panes hand the appearance to the base last.
        {"audio",
         [] {
             return std::shared_ptr<OVSettingsPaneController>(
                 OVViewController::controllerFromNib<Tracing<OVAudioSettingsController>>());
         },
         {"base: watching"}},
        {"video",
         [] {
             return std::shared_ptr<OVSettingsPaneController>(
                 OVViewController::controllerFromNib<Tracing<OVVideoSettingsController>>());
         },
         {"base: watching"}},
        {"aspect ratio",
         [] {
             return std::shared_ptr<OVSettingsPaneController>(
                 OVViewController::controllerFromNib<Tracing<OVAspectRatioController>>());
         },
         {"base: watching"}},
    };
    ASSERT_TRUE(OVSubtitleSettingsController::player());
    for (const auto& c : cases) {
        auto shown = c.make();
        shown->setItem(v.item);
        shown->setDelegate(host);
        auto view = shown->view();
        view->setFrame({0, 0, 320, 480});
        showView(view, false);
        appear(shown);
        settle();
        EXPECT_EQ(dynamic_cast<AppearingTrace&>(*shown).steps, c.steps) << c.name;
        EXPECT_TRUE(shown->itemChangeToken()) << c.name;
        disappear(shown);
        settle();
        closeWindow();
    }
}

}  // namespace
