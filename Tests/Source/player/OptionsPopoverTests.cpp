// The tablet's options popover and the phone's settings wrapper, headless on the manual clock with
// the project stylesheet: the tab a new popover opens on, a tab switch dropping every stacked pane,
// the bar and the stack popping together (the bar's back button, a back swipe, a pane's own
// request), the last pane closing the popover unless the popover's delegate refuses, restart
// requests reaching the popover's delegate, the wrapper's title rule and its back action, and a
// picture of each tab and of the wrapper. Touches go through the platform.

#include "Source/player/OVVideoDetailInitialMenuControllerWrapper.h"
#include "Source/player/OVVideoItemOptionsPopoverController.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Window.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/player/OVAudioSettingsController.h"
#include "Source/player/OVItemSettingsController.h"
#include "Source/player/OVSettingsPanePushes.h"
#include "Source/player/OVSubtitleSettingsController.h"
#include "Source/player/OVVideoSettingsController.h"
#include "Source/player/OVVideoView.h"
#include "Source/ui-framework/OVNavigationBar.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Source/ui-framework/OVPopoverViewControllerAdapter.h"
#include "Tests/Source/player/SettingsPaneFixture.h"
#include "Tests/Support/PopoverWatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace settings_pane_test;
using Strings = std::vector<std::string>;

// A further pane as the panes push them.
class SubPane : public OVVideoDetailSettingsController {
public:
    explicit SubPane(const std::string& title) { setTitle(title); }
    const char* className() const override { return "OVLanguageSettingsController"; }
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 400})); }
};

using testing_support::PopoverWatcher;

std::shared_ptr<OVMediaInfoStream> stream(int32_t type, const std::string& name, const std::string& language, int64_t channels)
{
    auto s = std::make_shared<OVMediaInfoStream>();
    s->setName(name);
    s->setType(type);
    auto props = std::make_shared<OVDictionary>();
    (*props)[kOVPropertyLanguageName] = OVValue(language);
    if (type == 4) {
        (*props)[kOVPropertyMimeType] = OVValue("text/x-raw");
        (*props)[kOVPropertyExternal] = OVValue(false);
        (*props)[kOVPropertySubtitleReference] = OVValue("ref-" + name);
    } else {
        (*props)[kOVPropertyMimeType] = OVValue("audio/mpeg");
        (*props)[kOVPropertyChannels] = OVValue(channels);
    }
    s->setProperties(props);
    return s;
}

// A server video with two audio and two subtitle streams; every item is new (stored settings
// outlive a test).
std::shared_ptr<Orvane_OVItem> video()
{
    static int made = 0;
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId("options-" + std::to_string(++made));
    auto info = std::make_shared<OVMediaInfo>();
    info->setProperties(std::make_shared<OVDictionary>());
    std::vector<std::shared_ptr<OVMediaInfoStream>> streams{stream(2, "1", "English", 2), stream(2, "2", "German", 6),
                                                            stream(4, "3", "English", 0), stream(4, "4", "French", 0)};
    for (auto& s : streams) s->setMediaInfo(info);
    info->setStreams(streams);
    item->setMediaInfo(info);
    return item;
}

// The front-most label of the tree showing the text, or nullptr.
std::shared_ptr<ui::Label> findLabel(const std::shared_ptr<ui::View>& root, const std::string& text)
{
    std::shared_ptr<ui::Label> found;
    std::function<void(const std::shared_ptr<ui::View>&)> walk = [&](const std::shared_ptr<ui::View>& v) {
        if (auto label = std::dynamic_pointer_cast<ui::Label>(v); label && label->text() == text && !v->isHidden()) found = label;
        for (const auto& sub : v->subviews()) walk(sub);
    };
    walk(root);
    return found;
}

class OptionsPopover : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        OVVideoItemOptionsPopoverController::resetLastTabIndexForTesting();
        useScreen(ScreenSpec::tabletLandscape());
        anchor = std::make_shared<ui::View>(gfx::Rect{0, 0, 1024, 768});
        anchor->setBackgroundColor(gfx::Color(0.05, 0.05, 0.05, 1));
        showView(anchor);
    }
    void TearDown() override
    {
        if (popover && popover->isPopoverVisible()) popover->dismiss(false);
        controller.reset();
        popover.reset();
        anchor.reset();
        PaneFixture::TearDown();
    }
    // The popover for the item as the player screen shows it: 320 x 480 from a button at the top right.
    void present(const std::shared_ptr<Orvane_OVItem>& item)
    {
        controller = OVViewController::controllerFromNib<OVVideoItemOptionsPopoverController>();
        controller->setItem(item);
        controller->setVideoView(controllerVideoView);
        controller->setDelegate(host);
        auto adapter = std::make_shared<OVPopoverViewControllerAdapter>(controller);
        popover = std::make_shared<ui::Popover>(adapter);
        popover->setDelegate(watcher);
        popover->setPopoverContentSize({320, 480});
        adapter->setPopoverController(popover);
        controller->setPopoverController(popover);
        popover->presentFromRect({960, 10, 44, 44}, anchor, ui::PopoverArrowAny, true);
        settle();
    }
    std::shared_ptr<OVViewController> top() const { return controller->viewStack()->topViewController(); }
    size_t depth() const { return controller->viewStack()->viewControllers().size(); }
    Strings barTitles() const
    {
        Strings titles;
        for (const auto& item : controller->navigationBar()->items()) titles.push_back(item->title());
        return titles;
    }
    void tapSegment(int64_t index)
    {
        auto control = controller->segmentedControl();
        const gfx::Rect box = frameInWindow(*control);
        const gfx::Rect segment = control->rectForSegment(index);
        input().tap({box.origin.x + segment.origin.x + segment.size.width / 2, box.origin.y + segment.origin.y + segment.size.height / 2});
    }
    // The top pane pushes a further one, as a pane's row does.
    std::shared_ptr<SubPane> pushFromTop(const std::string& title)
    {
        auto pane = std::dynamic_pointer_cast<OVVideoDetailSettingsController>(top());
        auto sub = std::make_shared<SubPane>(title);
        if (!pane || !pane->delegate()) {
            ADD_FAILURE() << "the top pane has no host";
            return sub;
        }
        // A pane hands its own host to the panes it pushes.
        sub->setDelegate(pane->delegate());
        pane->delegate()->settingsControllerPushController(*pane, sub);
        // The stack takes the pane in when its push animation completes; on a busy machine that can take
        // more than one settle, and a second push made before it would start from the pane below.
        for (int i = 0; i < 40 && top() != sub; ++i) {
            settle();
            if (top() != sub) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_EQ(top(), sub) << title << " was not pushed";
        return sub;
    }
    // A drag from the stack's left edge to the right, over `distance` points in `seconds`.
    void swipeBack(double distance, double seconds)
    {
        const gfx::Rect stack = frameInWindow(*controller->viewStack());
        const double y = stack.origin.y + 150;
        input().drag({{stack.origin.x + 5, y}, {stack.origin.x + 5 + distance, y}}, seconds);
        frames(2);
    }

    std::shared_ptr<ui::View> anchor;
    std::shared_ptr<ui::Popover> popover;
    std::shared_ptr<PopoverWatcher> watcher = std::make_shared<PopoverWatcher>();
    std::shared_ptr<OVVideoItemOptionsPopoverController> controller;
    std::shared_ptr<OVVideoView> controllerVideoView;
};

TEST_F(OptionsPopover, TheFirstPopoverOpensOnTheItemTabAndLaterOnesOnTheTabChosenLast)
{
    auto first = video();
    present(first);
    EXPECT_EQ(popover->popoverContentSize(), (gfx::Size{320, 480}));
    EXPECT_EQ(controller->segmentedControl()->numberOfSegments(), 4);
    EXPECT_EQ(controller->segmentedControl()->selectedSegmentIndex(), 0);
    ASSERT_EQ(depth(), 1u);
    auto details = std::dynamic_pointer_cast<OVItemSettingsController>(top());
    ASSERT_TRUE(details);
    EXPECT_EQ(details->item(), first);
    EXPECT_EQ(barTitles(), Strings{"Item"});

    // The subtitles tab is chosen by a tap; the pane describes the popover's item and asks the popover.
    tapSegment(2);
    settle();
    auto subtitles = std::dynamic_pointer_cast<OVSubtitleSettingsController>(top());
    ASSERT_TRUE(subtitles);
    EXPECT_EQ(subtitles->item(), first);
    EXPECT_EQ(subtitles->delegate(), std::static_pointer_cast<OVVideoDetailSettingsControllerDelegate>(controller));
    EXPECT_EQ(barTitles(), Strings{"Subtitles"});
    popover->dismiss(false);
    settle();

    // The next popover, for another item, opens on the subtitles tab.
    auto second = video();
    present(second);
    EXPECT_EQ(controller->segmentedControl()->selectedSegmentIndex(), 2);
    subtitles = std::dynamic_pointer_cast<OVSubtitleSettingsController>(top());
    ASSERT_TRUE(subtitles);
    EXPECT_EQ(subtitles->item(), second);
    // Choosing a tab from code does not count as the user's choice.
    controller->selectTab(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<OVAudioSettingsController>(top()));
    EXPECT_EQ(OVVideoItemOptionsPopoverController::lastTabIndex(), 2);
}

TEST_F(OptionsPopover, TheVideoTabsPaneAdjustsThePopoversVideoView)
{
    auto videoView = OVVideoView::create({0, 0, 1024, 768});
    auto item = video();
    controllerVideoView = videoView;
    present(item);
    tapSegment(3);
    settle();
    auto picture = std::dynamic_pointer_cast<OVVideoSettingsController>(top());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->item(), item);
    EXPECT_EQ(picture->videoView(), videoView);
    EXPECT_EQ(picture->delegate(), std::static_pointer_cast<OVVideoDetailSettingsControllerDelegate>(controller));
    EXPECT_EQ(barTitles(), Strings{"Video"});
}

TEST_F(OptionsPopover, ASwitchOfTabsDropsEveryStackedPaneAtOnce)
{
    present(video());
    tapSegment(1);
    settle();
    auto audio = top();
    auto sync = pushFromTop("Audio Sync");
    auto languages = pushFromTop("Preferred Languages");
    ASSERT_EQ(depth(), 3u);
    EXPECT_EQ(barTitles(), (Strings{"Audio", "Audio Sync", "Preferred Languages"}));

    // No pump after the tap: the old panes are gone without animation.
    tapSegment(2);
    EXPECT_EQ(depth(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<OVSubtitleSettingsController>(top()));
    EXPECT_EQ(barTitles(), Strings{"Subtitles"});
    for (const auto& gone : std::vector<std::shared_ptr<OVViewController>>{audio, sync, languages})
        EXPECT_FALSE(gone->view()->superview()) << gone->className();
    settle();
    EXPECT_EQ(depth(), 1u);
    EXPECT_EQ(barTitles(), Strings{"Subtitles"});
}

TEST_F(OptionsPopover, TheBarsBackButtonABackSwipeAndAPanesRequestEachPopBarAndStackTogetherOnce)
{
    present(video());
    tapSegment(1);
    settle();
    auto audio = std::dynamic_pointer_cast<OVVideoDetailSettingsController>(top());
    auto sync = pushFromTop("Audio Sync");
    auto languages = pushFromTop("Preferred Languages");
    ASSERT_EQ(depth(), 3u);

    // The bar's back button: one pane and one item go, not two.
    auto back = controller->navigationBar()->backButton();
    ASSERT_TRUE(back);
    input().tap(centreInWindow(*back));
    settle();
    EXPECT_EQ(depth(), 2u);
    EXPECT_EQ(top(), sync);
    EXPECT_EQ(barTitles(), (Strings{"Audio", "Audio Sync"}));

    // A short slow swipe is abandoned: pane and item both stay.
    swipeBack(60, 0.5);
    EXPECT_EQ(depth(), 2u);
    EXPECT_EQ(barTitles(), (Strings{"Audio", "Audio Sync"}));
    // Past half the width both go, once.
    swipeBack(250, 0.6);
    EXPECT_EQ(depth(), 1u);
    EXPECT_EQ(barTitles(), Strings{"Audio"});

    // A pane asking to be closed: only the top one is, with its item.
    pushFromTop("Audio Sync");
    auto onTop = pushFromTop("Preferred Languages");
    ASSERT_EQ(depth(), 3u);
    audio->delegate()->popSettingsController(*audio);
    controller->popSettingsController(*std::dynamic_pointer_cast<OVVideoDetailSettingsController>(
        controller->viewStack()->viewControllers()[1]));
    EXPECT_EQ(depth(), 3u) << "a pane under the top one cannot close itself";
    EXPECT_EQ(watcher->asked, 0);
    controller->popSettingsController(*onTop);
    settle();
    EXPECT_EQ(depth(), 2u);
    EXPECT_EQ(barTitles(), (Strings{"Audio", "Audio Sync"}));
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(host->pops, 0) << "the popover closes its panes itself";
    EXPECT_EQ(watcher->asked, 0);
}

TEST_F(OptionsPopover, TheOnlyPaneAskingToCloseClosesThePopoverUnlessItsDelegateRefuses)
{
    present(video());
    auto pane = std::dynamic_pointer_cast<OVVideoDetailSettingsController>(top());
    ASSERT_TRUE(pane);
    watcher->allow = false;
    pane->delegate()->popSettingsController(*pane);
    EXPECT_EQ(watcher->asked, 1);
    EXPECT_EQ(watcher->dismissed, 0);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(depth(), 1u);

    watcher->allow = true;
    pane->delegate()->popSettingsController(*pane);
    settle();
    EXPECT_EQ(watcher->asked, 2);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(watcher->dismissed, 1) << "the player screen hears the dismissal";
}

TEST_F(OptionsPopover, RestartRequestsOfThePanesReachThePopoversDelegate)
{
    present(video());
    tapSegment(2);
    settle();
    // A subtitle stream chosen in the pane asks for a restart, which the popover passes on.
    auto french = findLabel(controller->view(), "French (embedded)");
    ASSERT_TRUE(french);
    tapView(*french);
    EXPECT_EQ(host->restarts, 1);
    // The conditional request, as the item pane sends it, goes on as the same request.
    auto pane = std::dynamic_pointer_cast<OVVideoDetailSettingsController>(top());
    pane->delegate()->settingsControllerRequestPlaybackRestartIfConversionSettingsChanged(*pane);
    EXPECT_EQ(host->conditionalRestarts, 1);
    EXPECT_EQ(host->restarts, 1);
    // Without a delegate (the player screen gone) nothing is asked and nothing breaks.
    controller->setDelegate({});
    pane->delegate()->settingsControllerRequestPlaybackRestart(*pane);
    EXPECT_EQ(host->restarts, 1);
}

TEST_F(OptionsPopover, EachTabRendersReadablyInThePopover)
{
    controllerVideoView = OVVideoView::create({0, 0, 1024, 768});
    present(video());
    const std::vector<std::string> names{"item", "audio", "subtitles", "video"};
    const Strings titles{"Item", "Audio", "Subtitles", "Video"};
    for (int64_t tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(names[size_t(tab)]);
        tapSegment(tab);
        settle();
        frames(0.5);
        EXPECT_EQ(barTitles(), Strings{titles[size_t(tab)]});
        keep("options-popover-" + names[size_t(tab)] + ".png");
        // The popover lies inside the window with its stack under the bar and the line.
        const gfx::Rect bar = frameInWindow(*controller->navigationBar());
        const gfx::Rect line = frameInWindow(*controller->separatorView());
        const gfx::Rect stack = frameInWindow(*controller->viewStack());
        const gfx::Rect tabs = frameInWindow(*controller->segmentedControl());
        EXPECT_LE(tabs.origin.y + tabs.size.height, bar.origin.y);
        EXPECT_LE(bar.origin.y + bar.size.height, line.origin.y);
        EXPECT_EQ(line.size.height, 1);
        EXPECT_LE(line.origin.y + line.size.height, stack.origin.y);
        // The bar's title is drawn: light text on the dark popover.
        auto title = controller->navigationBar()->titleView();
        ASSERT_TRUE(title);
        const gfx::Rect t = frameInWindow(*title);
        int light = 0;
        for (double x = t.origin.x; x < t.origin.x + t.size.width; x += 1)
            light += pixel(x, t.origin.y + t.size.height / 2).r > 150;
        EXPECT_GT(light, 2) << "no light title text across the bar";
        // Behind the tabs' titles, the popover is dark.
        EXPECT_LT(pixel(stack.origin.x + 2, stack.origin.y + stack.size.height - 4).r, 80);
        // Every row's title has the room its text needs in the fonts it shows (none cut, none
        // running into the row below).
        controller->view()->traverse([&](ui::View& v) {
            auto* cell = dynamic_cast<OVSettingsTableViewCell*>(&v);
            if (!cell || cell->isHidden() || !cell->superview() || cell->titleLabel()->text().empty()) return;
            const auto& title = *cell->titleLabel();
            EXPECT_LE(title.sizeThatFits({title.bounds().size.width, 1e6}).height, title.bounds().size.height + 0.5)
                << title.text();
            EXPECT_LE(title.frame().maxY(), cell->bounds().size.height + 0.5) << title.text();
        });
        // The item's overview heading the item tab is light text (the stylesheet's secondary colour).
        if (auto item = std::dynamic_pointer_cast<OVItemSettingsController>(top())) {
            ASSERT_TRUE(item->videoInfoLabel());
            EXPECT_NEAR(item->videoInfoLabel()->textColor().red, 0xa0 / 255.0, 1e-3);
        }
    }
    // The audio and subtitles panes show their rows.
    tapSegment(1);
    settle();
    EXPECT_TRUE(findLabel(controller->view(), "German (5.1)"));
}

// --- the phone's wrapper -------------------------------------------------------------------------------

class SettingsWrapper : public PaneFixture {
protected:
    // The wrapper around a plain pane at the width, on a dark panel, styled, laid out.
    std::shared_ptr<OVVideoDetailInitialMenuControllerWrapper> showWrapper(const std::string& title, double width,
                                                                            std::function<void()> action = {},
                                                                            std::shared_ptr<OVViewController> pane = nullptr)
    {
        // At twice the points' pixels, where the hairline is half a point.
        useScreen(ScreenSpec::phone(2));
        if (!pane) pane = std::make_shared<SubPane>(title);
        auto wrapper = std::make_shared<OVVideoDetailInitialMenuControllerWrapper>(title, pane, std::move(action));
        auto panel = std::make_shared<ui::View>(gfx::Rect{0, 0, width, 400});
        panel->setBackgroundColor(gfx::Color(0.17, 0.17, 0.18, 1));
        auto view = wrapper->view();
        view->setFrame(panel->bounds());
        panel->addSubview(view);
        showView(panel, false);
        appear(wrapper);
        settle();
        return wrapper;
    }
};

TEST_F(SettingsWrapper, TakesItsBarFromTheStylesheetWithTheSeparatorAndPaneBelowTheButton)
{
    auto wrapper = showWrapper("Audio Sync", 320);
    // The stylesheet's values (Resources/stylesheet.vss): a 44 pt bar, the button 12 pt from the left.
    EXPECT_EQ(wrapper->navigationHeight(), 44);
    EXPECT_EQ(wrapper->padding(), 12);
    const gfx::Rect back = wrapper->backButton()->frame();
    EXPECT_EQ(back.origin.x, 12);
    EXPECT_EQ(back.origin.y, 0);
    EXPECT_EQ(back.size.height, 44);
    EXPECT_EQ(wrapper->separator()->frame(), (gfx::Rect{0, 43, 320, 0.5}));
    EXPECT_EQ(wrapper->wrappedController()->view()->frame(), (gfx::Rect{0, 44, 320, 356}));
    // The title sits level with the button, its look from the "title" class; the button's from "back".
    const gfx::Rect title = wrapper->titleLabel()->frame();
    EXPECT_NEAR(title.origin.y + title.size.height / 2, 22, 0.5);
    EXPECT_TRUE(ui::style::hasStyleClass(*wrapper->titleLabel(), "title"));
    EXPECT_TRUE(ui::style::hasStyleClass(*wrapper->backButton(), "back"));
    EXPECT_EQ(wrapper->backButton()->titleForState(ui::Button::StateNormal), std::optional<std::string>("Back"));
    EXPECT_TRUE(wrapper->layout());
}

TEST_F(SettingsWrapper, TheTitleIsCentredUnlessThatBringsItWithin20PtOfTheBackButton)
{
    // The button's own width and the title's come from measuring; the widths of the bar are chosen
    // so that the centred title would start 24 or 16 points right of the button's own right edge.
    auto probe = showWrapper("Preferred Languages", 320);
    const double buttonRight = 12 + probe->backButton()->intrinsicContentSize().width;
    const double titleWidth = probe->titleLabel()->intrinsicContentSize().width;
    struct Case {
        double gap;        // where the centred title would start, right of the button
        double expected;   // where it starts, right of the button
    };
    for (const Case& c : {Case{24, 24}, Case{16, 20}, Case{-60, 20}}) {
        SCOPED_TRACE(c.gap);
        const double width = 2 * (buttonRight + c.gap) + titleWidth;
        auto wrapper = showWrapper("Preferred Languages", std::max(width, 200.0));
        const gfx::Rect title = wrapper->titleLabel()->frame();
        const gfx::Rect back = wrapper->backButton()->frame();
        if (width >= 200) EXPECT_NEAR(title.origin.x - buttonRight, c.expected, 0.6);
        else EXPECT_NEAR(title.origin.x - buttonRight, 20, 0.6);
        // The button's touch area reaches the title; the title stays inside the bar.
        EXPECT_NEAR(back.origin.x + back.size.width, title.origin.x, 0.6);
        EXPECT_LE(title.origin.x + title.size.width, wrapper->view()->bounds().size.width - 12 + 0.6);
    }
}

TEST_F(SettingsWrapper, TheBackButtonRunsItsActionAndWithoutOneATapDoesNothing)
{
    int backs = 0;
    auto wrapper = showWrapper("Subtitle Encoding", 320, [&] { ++backs; });
    tapView(*wrapper->backButton());
    EXPECT_EQ(backs, 1);
    // A tap right of the arrow and the word, up to the title, still reaches the button.
    const gfx::Rect back = frameInWindow(*wrapper->backButton());
    input().tap({back.origin.x + back.size.width - 3, back.origin.y + 22});
    settle();
    EXPECT_EQ(backs, 2);

    auto silent = showWrapper("Subtitle Encoding", 320);
    tapView(*silent->backButton());
    EXPECT_EQ(backs, 2);
    EXPECT_TRUE(silent->view()->window());
}

TEST_F(SettingsWrapper, RendersAPaneUnderItsBar)
{
    auto wrapper = showWrapper("Preferred Languages", 320, [] {}, ovMakeLanguageSettingsPane());
    frames(0.5);
    keep("settings-wrapper-phone.png");
    // "Back" in the accent colour left, the title in light text centred, the line under the bar.
    const gfx::Rect title = frameInWindow(*wrapper->titleLabel());
    int light = 0;
    for (double x = title.origin.x; x < title.origin.x + title.size.width; x += 1)
        light += pixel(x, title.origin.y + title.size.height / 2).r > 150;
    EXPECT_GT(light, 2);
    const gfx::Rect back = frameInWindow(*wrapper->backButton());
    int accent = 0;
    for (double x = back.origin.x; x < back.origin.x + 60; x += 1) {
        const auto p = pixel(x, back.origin.y + 22);
        accent += p.b > 150 && p.r < 120;
    }
    EXPECT_GT(accent, 2);
    // The hairline (half a point, two pixels per point) is lighter than the bar above it.
    const auto line = pixel(300, 43.2);
    const auto bar = pixel(300, 38);
    EXPECT_GT(line.r, bar.r + 40) << line << " vs " << bar;
}

}  // namespace
