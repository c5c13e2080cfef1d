// The phone's item menu under the video: its margins and heights, the animated selection and
// deselection with the order of what it tells its delegate, the interactive deselection by pan,
// and the rows' looks, pressing and fly-in. Headless, on the manual clock, with synthetic
// touches, on 320, 321 and 375 pt wide phones, with the project stylesheet and without one.

#include "Platform/Foundation/Utf8.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/media/OVValue.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVInitialMenuControllerScrollView.h"
#include "Source/player/OVInitialMenuControllerView.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/player/OVVideoDetailInitialMenuControllerButtonItem.h"
#include "Source/player/OVVideoDetailInitialMenuControllerDetailItem.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/ui-framework/OVPanGestureRecognizer.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Platform/Graphics/Context.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Source/core/AppScreenFixture.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"
#include "Tests/Support/Appearance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

using testing_support::ScreenSpec;
using Row = OVVideoDetailPhoneMenuControllerItem;
using RowPtr = std::shared_ptr<Row>;

// The stylesheet's sizes of the rows (Resources/stylesheet.vss).
constexpr double kDetailHeight = 100;
constexpr double kButtonHeight = 44;
constexpr double kMargin = 12;

ScreenSpec phone375() { return {"phone-375", ui::Idiom::Phone, {375, 667}, 1}; }
ScreenSpec phone321() { return {"phone-321", ui::Idiom::Phone, {321, 568}, 1}; }

// A pane: a coloured view with a long list in it.
class Pane : public OVViewController {
public:
    explicit Pane(gfx::Color color) : color_(color) {}
    void loadView() override
    {
        auto v = std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 100});
        v->setBackgroundColor(color_);
        list = std::make_shared<ui::ScrollView>(gfx::Rect{0, 0, 100, 100});
        list->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
        list->setContentSize({100, 1000});
        v->addSubview(list);
        setView(v);
    }
    std::shared_ptr<ui::ScrollView> list;

private:
    gfx::Color color_;
};

// The screen's part: answers each row with its pane (none for rows without one) and writes down
// what it is told, in order.
class Host : public OVVideoDetailInitialMenuControllerDelegate {
public:
    std::shared_ptr<OVViewController> initialMenuControllerDidSelectItem(OVVideoDetailInitialMenuController& menu,
                                                                         const RowPtr& item) override
    {
        (void)menu;
        calls.push_back("select " + item->menuTitle());
        auto it = panes.find(item.get());
        return it == panes.end() ? nullptr : it->second;
    }
    void initialMenuControllerDidDeselectItem(OVVideoDetailInitialMenuController& menu, const RowPtr& item) override
    {
        (void)menu;
        calls.push_back("deselect " + (item ? item->menuTitle() : std::string("nil")));
    }
    void initialMenuControllerPerformSelectionAnimation(OVVideoDetailInitialMenuController& menu) override
    {
        (void)menu;
        calls.push_back("animate");
        // The screen lays itself out again inside the animation.
        layoutsInsideAnimation += ui::View::inheritedAnimationDuration() > 0 ? 1 : 0;
    }
    std::vector<std::string> calls;
    std::map<const Row*, std::shared_ptr<OVViewController>> panes;
    int layoutsInsideAnimation = 0;
};

class PhoneMenu : public testing_support::AppScreenFixture {
protected:
    void TearDown() override
    {
        menu.reset();
        host.reset();
        holder.reset();
        AppScreenFixture::TearDown();
    }

    // Without a stylesheet: an empty one replaces the project's.
    void dropStyleSheet()
    {
        const std::string path = testing_support::testHome() + "/empty.vss";
        std::ofstream(path) << "// nothing\n";
        ASSERT_TRUE(ui::style::Styler::defaultStyler().setFilePath(path));
    }

    // The menu with the screen's five rows in the lower part of a phone, as the screen has it:
    // the menu's view from `top` to the bottom of the window.
    void make(const ScreenSpec& spec, double top = 200, bool local = false)
    {
        useScreen(spec);
        holder = std::make_shared<ui::View>(gfx::Rect{});
        holder->setBackgroundColor(gfx::Color(0.08, 0.1, 0.13, 1));
        showView(holder);
        menu = std::make_shared<OVVideoDetailInitialMenuController>();
        host = std::make_shared<Host>();
        menu->setDelegate(host);
        auto root = menu->view();
        root->setFrame({0, top, spec.size.width, spec.size.height - top});
        holder->addSubview(root);
        detail = OVVideoDetailInitialMenuControllerDetailItem::create();
        audio = OVVideoDetailInitialMenuControllerButtonItem::create("Audio", 0.02);
        subtitles = OVVideoDetailInitialMenuControllerButtonItem::create("Subtitles", 0.06);
        video = OVVideoDetailInitialMenuControllerButtonItem::create("Video", 0.1);
        download = OVVideoDetailInitialMenuControllerButtonItem::create("Download", 0.14);
        for (const RowPtr& row : rows()) menu->addControllerItem(row);
        menu->setItem(item("Clip A", local));
        audio->setValue("English");
        subtitles->setValue("None");
        download->setHidden(local);
        for (const RowPtr& row : rows()) host->panes[row.get()] = std::make_shared<Pane>(gfx::Color(0.2, 0.5, 0.3, 1));
        // Shown, so that the panes get their appearance callbacks.
        testing_support::appear(*menu);
        pump(0);
    }
    std::vector<RowPtr> rows() const { return {detail, audio, subtitles, video, download}; }
    static std::shared_ptr<Orvane_OVItem> item(const std::string& name, bool local, int64_t size = 734003200)
    {
        // The name goes in as raw bytes (a JSON parser would refuse invalid UTF-8).
        auto i = Orvane_OVItem::deJSONize(testing_support::parseJson(
            R"({"itemId": "v-a", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": "", "Size": )" +
            std::to_string(size) + "}}"));
        auto properties = std::make_shared<OVDictionary>(*i->properties());
        (*properties)["Name"] = OVValue(fnd::Value(name));
        i->setProperties(properties);
        if (local) i->setPath(testing_support::testHome() + "/clip.mp4");
        return i;
    }
    std::shared_ptr<OVViewController> paneOf(const RowPtr& row) { return host->panes[row.get()]; }
    static gfx::Rect shown(const ui::View& v)
    {
        auto p = v.layer()->presentation();
        return p ? p->frame() : v.frame();
    }
    static double shownAlpha(const ui::View& v)
    {
        auto p = v.layer()->presentation();
        return p ? p->opacity() : v.alpha();
    }
    // A point of the row, in window coordinates.
    static gfx::Point at(const ui::View& row, double x, double y) { return row.convertPointToView({x, y}, nullptr); }

    std::shared_ptr<ui::View> holder;
    std::shared_ptr<OVVideoDetailInitialMenuController> menu;
    std::shared_ptr<Host> host;
    std::shared_ptr<OVVideoDetailInitialMenuControllerDetailItem> detail;
    std::shared_ptr<OVVideoDetailInitialMenuControllerButtonItem> audio, subtitles, video, download;
};

// --- margins and heights ---------------------------------------------------------------------------

TEST_F(PhoneMenu, MarginsAndContentHeightsFollowTheWidthTheStylesheetAndHiddenRows)
{
    struct Case {
        ScreenSpec spec;
        bool styled;
        bool local;          // a downloaded item: no Download row
        gfx::EdgeInsets margins;
        double regular;      // the menu's height with no row selected
    };
    const gfx::EdgeInsets none{}, wide{4, 6, 4, 6};
    for (const Case& k : {
             Case{ScreenSpec::phone(), true, false, none, kDetailHeight + 4 * kButtonHeight},
             Case{ScreenSpec::phone(), true, true, none, kDetailHeight + 3 * kButtonHeight},
             Case{phone321(), true, false, wide, 4 + kDetailHeight + 4 * kButtonHeight + 4},
             Case{phone375(), true, true, wide, 4 + kDetailHeight + 3 * kButtonHeight + 4},
             // Without a stylesheet every row is 0 high: only the margins are left.
             Case{ScreenSpec::phone(), false, false, none, 0},
             Case{phone375(), false, false, wide, 8},
         }) {
        SCOPED_TRACE(k.spec.name + (k.styled ? " styled" : " plain") + (k.local ? " local" : ""));
        if (!k.styled) dropStyleSheet();
        make(k.spec, 200, k.local);
        auto* root = dynamic_cast<OVInitialMenuControllerView*>(menu->view().get());
        ASSERT_TRUE(root);
        EXPECT_EQ(root->ovLayoutMargins(), k.margins);
        EXPECT_DOUBLE_EQ(menu->contentHeightForWidth(k.spec.size.width, false), k.regular);
        // Selected, the menu is always 300 high; the regular height is still the cached one.
        EXPECT_DOUBLE_EQ(menu->contentHeightForWidth(k.spec.size.width, true), 300);
        menu->selectControllerItem(audio, false);
        EXPECT_DOUBLE_EQ(menu->contentHeightForWidth(k.spec.size.width, true), 300);
        EXPECT_DOUBLE_EQ(menu->contentHeightForWidth(k.spec.size.width, false), k.regular);
        menu->selectControllerItem(nullptr, false);
        // The hidden row takes no room and the row above it is the last that shows.
        EXPECT_EQ(menu->lastVisibleItem(), k.local ? RowPtr(video) : RowPtr(download));
        if (k.styled) {
            pump(0);
            const double top = k.margins.top;
            EXPECT_EQ(detail->frame(), (gfx::Rect{0, top, k.spec.size.width, kDetailHeight}));
            EXPECT_EQ(video->frame().origin.y, top + kDetailHeight + 2 * kButtonHeight);
            if (k.local) {
                EXPECT_EQ(download->frame().size.height, 0);
            }
        }
        // Hiding a row drops the layouts: the next answer measures again, once.
        download->setHidden(!k.local);
        const double toggled = menu->contentHeightForWidth(k.spec.size.width, false);
        if (k.styled) {
            EXPECT_DOUBLE_EQ(toggled, k.regular + (k.local ? kButtonHeight : -kButtonHeight));
        }
        ui::style::Styler::resetForTesting();
        ASSERT_TRUE(ui::style::Styler::defaultStyler().styleSheet());
    }
}

TEST_F(PhoneMenu, SettingARowHiddenTwiceRefreshesTheMenuOnce)
{
    make(ScreenSpec::phone());
    EXPECT_DOUBLE_EQ(menu->contentHeightForWidth(320, false), kDetailHeight + 4 * kButtonHeight);
    download->setHidden(true);
    EXPECT_DOUBLE_EQ(menu->contentHeightForWidth(320, false), kDetailHeight + 3 * kButtonHeight);
    // The layout measured now stays: the same value again does not drop it.
    const auto layout = menu->layoutRegular();
    download->setHidden(true);
    EXPECT_EQ(menu->layoutRegular(), layout);
    download->setHidden(false);
    EXPECT_NE(menu->layoutRegular(), layout);
}

// --- selection -----------------------------------------------------------------------------------

TEST_F(PhoneMenu, SelectingMovesTheRowUpFadesTheOthersAndSlidesThePaneInWithTheDelegateInOrder)
{
    make(phone375());
    auto root = menu->view();
    const double w = 375, h = 667 - 200;
    const gfx::Rect audioRegular = audio->frame();
    ASSERT_EQ(audioRegular, (gfx::Rect{0, 4 + kDetailHeight, w, kButtonHeight}));
    menu->selectControllerItem(audio, true);
    auto pane = paneOf(audio);
    EXPECT_EQ(host->calls, (std::vector<std::string>{"select Audio", "animate"}));
    EXPECT_EQ(host->layoutsInsideAnimation, 1);
    // The new state holds at once; the pictures get there in 0.3 s.
    EXPECT_EQ(menu->selectedControllerItem(), RowPtr(audio));
    EXPECT_EQ(menu->currentController(), pane);
    EXPECT_EQ(pane->currentState(), OVViewController::StateAppearing);
    EXPECT_FALSE(menu->scrollView()->bounces());

    frames(0.15);
    // Halfway: the row between its place and the top, the others half faded, the pane coming in.
    const gfx::Rect mid = shown(*audio);
    EXPECT_GT(mid.origin.y, 10);
    EXPECT_LT(mid.origin.y, audioRegular.origin.y - 10);
    for (const RowPtr& other : {RowPtr(detail), RowPtr(subtitles), RowPtr(video)}) {
        EXPECT_GT(shownAlpha(*other), 0.1);
        EXPECT_LT(shownAlpha(*other), 0.9);
    }
    EXPECT_GT(shownAlpha(*pane->view()), 0.1);
    EXPECT_LT(shownAlpha(*pane->view()), 0.9);

    frames(0.2);
    EXPECT_EQ(shown(*audio), (gfx::Rect{0, 0, w, kButtonHeight}));
    // The pane fills the menu under the row, down to the bottom margin.
    EXPECT_EQ(pane->view()->superview(), root);
    EXPECT_EQ(shown(*pane->view()), (gfx::Rect{0, kButtonHeight, w, h - kButtonHeight - 4}));
    EXPECT_DOUBLE_EQ(shownAlpha(*pane->view()), 1);
    for (const RowPtr& row : rows()) EXPECT_DOUBLE_EQ(row->alpha(), row == RowPtr(audio) ? 1 : 0) << row->menuTitle();
    EXPECT_EQ(pane->currentState(), OVViewController::StateVisible);
    EXPECT_EQ(menu->forwardEventControllers().size(), 1u);

    // Back: the delegate hears of the deselection first; the pane travels down as it fades.
    host->calls.clear();
    input().tap(at(*audio->backButton(), 10, 22));
    EXPECT_EQ(host->calls, (std::vector<std::string>{"deselect Audio", "animate"}));
    EXPECT_FALSE(menu->selectedControllerItem());
    frames(0.15);
    EXPECT_GT(shown(*pane->view()).origin.y, kButtonHeight + 5);
    frames(0.3);
    EXPECT_FALSE(pane->view()->superview());
    EXPECT_FALSE(menu->currentController());
    EXPECT_EQ(pane->currentState(), OVViewController::StateHidden);
    EXPECT_EQ(shown(*audio), audioRegular);
    for (const RowPtr& row : rows()) EXPECT_DOUBLE_EQ(row->alpha(), 1);
    EXPECT_TRUE(menu->scrollView()->bounces());
}

TEST_F(PhoneMenu, WithoutAnimationTheWholeTransitionEndsBeforeTheCallReturns)
{
    make(ScreenSpec::phone());
    struct Step {
        std::string name;
        std::function<RowPtr()> row;
        std::vector<std::string> calls;
        bool completes;   // the completion runs
        RowPtr selected;  // afterwards
    };
    host->panes.erase(detail.get());
    const std::vector<Step> steps{
        // Nothing selected: the delegate hears of it, nothing else happens.
        {"deselect none", [] { return RowPtr(); }, {"deselect nil"}, false, nullptr},
        // A row the delegate has no pane for, while no pane shows: nothing changes.
        {"no pane", [&] { return RowPtr(detail); }, {"select "}, false, nullptr},
        {"video", [&] { return RowPtr(video); }, {"select Video", "animate"}, true, video},
        // Another row while one shows: the old pane goes, the new one comes.
        {"subtitles", [&] { return RowPtr(subtitles); }, {"select Subtitles", "animate"}, true, subtitles},
        // A row without a pane while one shows: selected without a pane, the old pane removed.
        {"no pane over a pane", [&] { return RowPtr(detail); }, {"select ", "animate"}, true, detail},
        {"deselect", [] { return RowPtr(); }, {"deselect Clip A", "animate"}, true, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        host->calls.clear();
        bool completed = false;
        const auto before = menu->currentController();
        menu->selectControllerItem(s.row(), false, [&] { completed = true; });
        EXPECT_EQ(completed, s.completes);
        // The detail row's title in the list is the file name.
        std::vector<std::string> expected = s.calls;
        for (auto& c : expected)
            if (c == "select ") c = "select Clip A";
        EXPECT_EQ(host->calls, expected);
        EXPECT_EQ(menu->selectedControllerItem(), s.selected);
        const auto pane = s.selected ? host->panes[s.selected.get()] : nullptr;
        if (s.completes) {
            EXPECT_EQ(menu->currentController(), pane);
            if (before && before != pane) {
                EXPECT_FALSE(before->view()->superview());
            }
            if (pane) {
                EXPECT_EQ(pane->view()->frame(), (gfx::Rect{0, kButtonHeight, 320, 568 - 200 - kButtonHeight}));
            }
        }
    }
}

// --- interactive deselection -----------------------------------------------------------------------

TEST_F(PhoneMenu, PanProgressSpeedAndDirectionFollowTheTranslationVelocityAndWidth)
{
    using Menu = OVVideoDetailInitialMenuController;
    struct Case {
        double tx, v, w;
        double progress, speed;
        bool cancels;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    (void)nan;
    for (const Case& k : {
             Case{0, 0, 375, 0, 1.5, true},            // released where it began
             Case{400, 0, 375, 1, 0.5, false},         // past the full width
             Case{187.5, 400, 375, 187.5 / 335, 1, true},  // exactly half and 400 pt/s: plays back
             Case{187.6, 0, 375, 187.6 / 335, (375 - 187.6) / 375 + 0.5, false},
             Case{10, 400.1, 375, 10.0 / 335, (375 - 10.0) / 375 + 0.5, false},
             Case{-30, 0, 375, 0, (375 - 30.0) / 375 + 0.5, true},
             // A menu not laid out yet (40 pt or less): no progress and speed 1, never NaN.
             Case{20, 0, 40, 0, 1, true},
             Case{20, 0, 0, 0, 1, false},
             Case{20, 0, 30, 0, 1, false},
         }) {
        SCOPED_TRACE(testing::Message() << "tx " << k.tx << " v " << k.v << " w " << k.w);
        const double p = Menu::interactiveProgress(k.tx, k.w);
        const double s = Menu::interactiveFinishSpeed(k.tx, k.w);
        EXPECT_TRUE(std::isfinite(p));
        EXPECT_TRUE(std::isfinite(s));
        EXPECT_NEAR(p, k.progress, 1e-9);
        EXPECT_NEAR(s, k.speed, 1e-9);
        EXPECT_EQ(Menu::interactiveFinishCancels(k.tx, k.v, k.w), k.cancels);
    }
}

TEST_F(PhoneMenu, APanFromTheLeftDeselectsInteractivelyOrSnapsBack)
{
    struct Case {
        std::string name;
        double distance;  // of the drag, over 0.6 s
        bool cancel;      // the platform cancels the touch instead of a lift
        bool deselects;
        double offset;    // of the pane's list when the pan begins
        double settled;   // the offset it is settled to before the fade is captured
    };
    // The list is as high as the pane under the row: 467 - 44 - 4 (the menu's bottom margin).
    const double lastPage = 1000 - (467 - kButtonHeight - 4);
    for (const Case& k : {Case{"short and slow", 60, false, false, 5000, lastPage},
                          Case{"past half", 250, false, true, -80, 0},
                          Case{"cancelled", 250, true, false, 200, 200}}) {
        SCOPED_TRACE(k.name);
        make(phone375(), 200);
        // The menu lies right of the window's left edge (as inside the settings panel), so the
        // plain pan serves, within 40 pt of the menu's edge.
        menu->view()->setFrame({20, 200, 355, 467});
        pump(0);
        menu->selectControllerItem(audio, false);
        auto pane = std::static_pointer_cast<Pane>(paneOf(audio));
        // The pane's list was pulled past an end: it is settled before the fade is captured.
        pane->list->setContentOffset({0, k.offset});
        host->calls.clear();
        auto in = input();
        const gfx::Point start = menu->view()->convertPointToView({10, 250}, nullptr);
        int finger = in.touchDown(start);
        for (int i = 1; i <= 12; ++i) {
            in.wait(0.05);
            in.touchMove(finger, {start.x + k.distance * i / 12, start.y});
        }
        ASSERT_TRUE(menu->interactiveAnimation());
        EXPECT_EQ(pane->list->contentOffset().y, k.settled);
        // The finger drives it: the pane half faded, no answer to the delegate yet.
        EXPECT_EQ(host->calls, (std::vector<std::string>{"animate"}));
        if (k.cancel) in.touchCancel(finger);
        else in.touchUp(finger);
        ASSERT_TRUE(pumpUntil([&] { return !menu->interactiveAnimation(); }, 3));
        if (k.deselects) {
            EXPECT_EQ(host->calls, (std::vector<std::string>{"animate", "deselect Audio"}));
            EXPECT_FALSE(menu->selectedControllerItem());
            EXPECT_FALSE(menu->currentController());
            EXPECT_FALSE(pane->view()->superview());
            EXPECT_EQ(pane->currentState(), OVViewController::StateHidden);
            for (const RowPtr& row : rows()) EXPECT_DOUBLE_EQ(row->alpha(), 1);
        } else {
            EXPECT_EQ(host->calls, (std::vector<std::string>{"animate", "animate"}));
            EXPECT_EQ(menu->selectedControllerItem(), RowPtr(audio));
            EXPECT_EQ(menu->currentController(), pane);
            EXPECT_EQ(pane->view()->superview(), menu->view());
            EXPECT_DOUBLE_EQ(pane->view()->alpha(), 1);
            EXPECT_EQ(pane->currentState(), OVViewController::StateVisible);
            EXPECT_EQ(audio->frame().origin.y, 0);
            EXPECT_DOUBLE_EQ(subtitles->alpha(), 0);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(PhoneMenu, ThePansTakeTouchesOnlyWhileAPaneShowsAndThePlainOneOnlyNearTheEdge)
{
    make(ScreenSpec::phone());
    auto& pan = *menu->panGestureRecognizer();
    auto& edge = *menu->screenEdgeGestureRecognizer();
    auto touchPtr = std::make_shared<ui::Touch>();
    ui::Touch& touch = *touchPtr;
    // No pane: neither pan.
    EXPECT_FALSE(menu->gestureRecognizerShouldReceiveTouch(pan, touch));
    EXPECT_FALSE(menu->gestureRecognizerShouldReceiveTouch(edge, touch));
    menu->selectControllerItem(video, false);
    // At the screen's left edge only the edge pan.
    EXPECT_FALSE(menu->gestureRecognizerShouldReceiveTouch(pan, touch));
    EXPECT_TRUE(menu->gestureRecognizerShouldReceiveTouch(edge, touch));
    // Moved right: only the plain pan.
    menu->view()->setFrame({20, 200, 300, 368});
    EXPECT_TRUE(menu->gestureRecognizerShouldReceiveTouch(pan, touch));
    EXPECT_FALSE(menu->gestureRecognizerShouldReceiveTouch(edge, touch));
    // Other pans wait for the menu's to fail.
    ui::PanGestureRecognizer other;
    ui::TapGestureRecognizer tap;
    EXPECT_TRUE(menu->gestureRecognizerShouldBeRequiredToFailBy(pan, other));
    EXPECT_FALSE(menu->gestureRecognizerShouldBeRequiredToFailBy(pan, tap));
}

// --- rows --------------------------------------------------------------------------------------------

TEST_F(PhoneMenu, RowLooksSetTheirAlphasAndSeparators)
{
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "downloaded" : "server");
        make(ScreenSpec::phone(), 200, local);
        struct Look {
            double title, titleSelected, value, back, separator;
        };
        auto button = [](const OVVideoDetailInitialMenuControllerButtonItem& row) {
            return Look{row.titleLabel()->alpha(), row.titleLabelSelected()->alpha(), row.valueLabel()->alpha(),
                        row.backButton()->alpha(), row.separator()->alpha()};
        };
        auto expectLook = [](const Look& a, const Look& b) {
            EXPECT_DOUBLE_EQ(a.title, b.title);
            EXPECT_DOUBLE_EQ(a.titleSelected, b.titleSelected);
            EXPECT_DOUBLE_EQ(a.value, b.value);
            EXPECT_DOUBLE_EQ(a.back, b.back);
            EXPECT_DOUBLE_EQ(a.separator, b.separator);
        };
        expectLook(button(*audio), {1, 0, 1, 0, 0.12});
        // The last row that shows draws no separator under the list.
        expectLook(button(*video), {1, 0, 1, 0, local ? 0 : 0.12});
        if (!local) expectLook(button(*download), {1, 0, 1, 0, 0});
        // The regular detail row: name, overview and info button; its separator hidden.
        EXPECT_DOUBLE_EQ(detail->fileNameContainer()->alpha(), 1);
        EXPECT_DOUBLE_EQ(detail->detailsLabel()->alpha(), 1);
        EXPECT_DOUBLE_EQ(detail->titleLabelSelected()->alpha(), 0);
        EXPECT_DOUBLE_EQ(detail->backButton()->alpha(), 0);
        EXPECT_DOUBLE_EQ(detail->separator()->alpha(), 0);
        // The information button opens nothing for a downloaded item.
        EXPECT_EQ(detail->detailsButton()->isHidden(), local);

        menu->selectControllerItem(audio, false);
        pump(0);
        expectLook(button(*audio), {0, 1, 0, 1, 0.3});
        // The selected title takes the centre; the separator spans the row.
        EXPECT_NEAR(audio->titleLabelSelected()->frame().midX(), 160, 0.5);
        // (A half-point hairline takes a whole pixel at scale 1.)
        EXPECT_EQ(audio->separator()->frame(), (gfx::Rect{0, kButtonHeight - 1, 320, 1}));
        menu->selectControllerItem(detail, false);
        pump(0);
        EXPECT_DOUBLE_EQ(detail->fileNameContainer()->alpha(), 0);
        EXPECT_DOUBLE_EQ(detail->titleLabelSelected()->alpha(), 1);
        EXPECT_EQ(detail->titleLabelSelected()->text(), "File Information");
        EXPECT_DOUBLE_EQ(detail->backButton()->alpha(), 1);
        EXPECT_DOUBLE_EQ(detail->separator()->alpha(), 0.3);
        EXPECT_EQ(detail->frame().size.height, 44);
        TearDown();
        SetUp();
    }
}

TEST_F(PhoneMenu, APressedRowTracksTheFingerTwentyPointsAroundIt)
{
    // In the menu a drag soon scrolls (the menu bounces) and takes the touch from the row; the
    // row's own tracking is watched on a row of the menu lying alone in the middle of the phone.
    struct Case {
        gfx::Point lift;  // in the row (240 x 44)
        bool selects;
    };
    for (const Case& k : {Case{{120, 22}, true}, Case{{-20, 22}, true}, Case{{260, 64}, true}, Case{{120, -20}, true},
                          Case{{-21, 22}, false}, Case{{261, 22}, false}, Case{{120, 65}, false}, Case{{120, -21}, false}}) {
        SCOPED_TRACE(testing::Message() << "lift at " << k.lift.x << ", " << k.lift.y);
        make(ScreenSpec::phone());
        auto row = OVVideoDetailInitialMenuControllerButtonItem::create("Extra", 0);
        row->setController(menu);
        row->setFrame({40, 60, 240, 44});
        holder->addSubview(row);
        host->panes[row.get()] = std::make_shared<Pane>(gfx::Color(0.5, 0.2, 0.2, 1));
        pump(0);
        auto in = input();
        int finger = in.touchDown(at(*row, 120, 22));
        EXPECT_DOUBLE_EQ(row->titleLabel()->alpha(), 0.5);
        EXPECT_DOUBLE_EQ(row->valueLabel()->alpha(), 0.5);
        // Out beyond 20 pt the row lets go of its pressed look; back within, it takes it again.
        in.touchMove(finger, at(*row, 120, 80));
        EXPECT_DOUBLE_EQ(row->titleLabel()->alpha(), 1);
        EXPECT_DOUBLE_EQ(row->valueLabel()->alpha(), 1);
        in.touchMove(finger, at(*row, 255, 60));
        EXPECT_DOUBLE_EQ(row->titleLabel()->alpha(), 0.5);
        in.touchMove(finger, at(*row, k.lift.x, k.lift.y));
        EXPECT_DOUBLE_EQ(row->titleLabel()->alpha(), k.selects ? 0.5 : 1);
        in.touchUp(finger);
        EXPECT_EQ(menu->selectedControllerItem(), k.selects ? RowPtr(row) : nullptr);
        // Lifted, the row is never left pressed: selected it shows its title bar.
        EXPECT_DOUBLE_EQ(row->valueLabel()->alpha(), k.selects ? 0 : 1);
        if (k.selects) {
            EXPECT_DOUBLE_EQ(row->backButton()->alpha(), 1);
            // Selected, a touch on the row no longer counts.
            EXPECT_FALSE(row->pointInView({120, 22}));
        }
        TearDown();
        SetUp();
    }
}

TEST_F(PhoneMenu, ASelectedRowIgnoresTapsOnItselfAndTheDetailRowOpensOnlyFromItsButton)
{
    make(ScreenSpec::phone());
    // A tap on the detail row's text selects nothing; its information button does.
    input().tap(at(*detail, 40, 50));
    pump(0.5);
    EXPECT_FALSE(menu->selectedControllerItem());
    const gfx::Rect info = detail->detailsButton()->frame();
    input().tap(at(*detail, info.midX(), info.midY()));
    pump(0.5);
    EXPECT_EQ(menu->selectedControllerItem(), RowPtr(detail));
    detail->backButton()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    pump(0.5);
    ASSERT_FALSE(menu->selectedControllerItem());

    input().tap(at(*audio, 160, 20));
    pump(0.5);
    ASSERT_EQ(menu->selectedControllerItem(), RowPtr(audio));
    host->calls.clear();
    // The title bar's middle does nothing; only Back leaves.
    input().tap(at(*audio, 250, 22));
    pump(0.5);
    EXPECT_TRUE(host->calls.empty());
    EXPECT_EQ(menu->selectedControllerItem(), RowPtr(audio));
}

TEST_F(PhoneMenu, TheRowsFlyInOneAfterAnotherAndTheDetailRowFadesIn)
{
    make(ScreenSpec::phone());
    pump(0);
    menu->performInitialAnimation();
    // The title slides in from its own width to the left; the value and the separator fade in.
    struct Row {
        std::shared_ptr<OVVideoDetailInitialMenuControllerButtonItem> row;
        double delay;
    };
    const std::vector<Row> buttons{{audio, 0.02}, {subtitles, 0.06}, {video, 0.1}, {download, 0.14}};
    double t = 0;
    auto advanceTo = [&](double when) {
        frames(when - t);
        t = when;
    };
    std::map<const void*, double> width;
    for (const auto& b : buttons) width[b.row.get()] = b.row->titleLabel()->frame().size.width;
    for (double when : {0.01, 0.05, 0.09, 0.13}) {
        advanceTo(when);
        for (const auto& b : buttons) {
            const double x = shown(*b.row->titleLabel()).origin.x;
            if (b.delay > when) {
                // Not started: still left by its width, the value not shown.
                EXPECT_NEAR(x, kMargin - width[b.row.get()], 0.5) << b.row->title() << " at " << when;
                EXPECT_NEAR(shownAlpha(*b.row->valueLabel()), 0, 1e-9) << b.row->title();
            }
        }
    }
    // The detail row is still transparent just before 0.1 s.
    EXPECT_LT(shownAlpha(*detail), 0.05);
    advanceTo(0.3);
    EXPECT_GT(shownAlpha(*detail), 0.3);
    EXPECT_LT(shownAlpha(*detail), 0.95);
    advanceTo(0.7);
    EXPECT_NEAR(shownAlpha(*detail), 1, 1e-9);
    for (const auto& b : buttons) {
        EXPECT_NEAR(shown(*b.row->titleLabel()).origin.x, kMargin, 0.5) << b.row->title();
        EXPECT_NEAR(shownAlpha(*b.row->valueLabel()), 1, 1e-9);
        EXPECT_NEAR(shownAlpha(*b.row->separator()), b.row == download ? 0 : 0.12, 1e-9);
    }
}

// The name and overview come from the server: they show as plain text, invalid UTF-8 replaced,
// and a long name is cut by the strip it scrolls in, not by a byte count.
TEST_F(PhoneMenu, ServerTextShowsAsPlainValidTextAndALongNameScrollsInItsStrip)
{
    struct Case {
        std::string name;
        std::string shown;
    };
    const std::string longName(400, 'W');
    for (const Case& k : {Case{"<b>Clip</b> &amp; \"A\"", "<b>Clip</b> &amp; \"A\""},
                          Case{"Clip \xC3\x28 B \xE2\x82 C \xF0\x9F\x8E\xAC", "Clip \xEF\xBF\xBD( B \xEF\xBF\xBD C \xF0\x9F\x8E\xAC"},
                          Case{"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                          Case{longName, longName}}) {
        SCOPED_TRACE(k.shown.substr(0, 20));
        make(ScreenSpec::phone());
        menu->setItem(item(k.name, false));
        pump(0);
        EXPECT_EQ(detail->fileNameLabel()->text(), k.shown);
        EXPECT_TRUE(fnd::isValidUtf8(detail->fileNameLabel()->text()));
        EXPECT_TRUE(fnd::isValidUtf8(detail->detailsLabel()->attributedText().string()));
        EXPECT_EQ(menu->rowTitles().front(), k.shown);
        const double strip = detail->fileNameContainer()->bounds().size.width;
        const double content = detail->fileNameContainer()->contentSize().width;
        if (k.name == longName) {
            // The whole name is there, wider than the row: it scrolls sideways.
            EXPECT_GT(content, strip + 1000);
            EXPECT_GT(detail->fileNameLabel()->frame().size.width, 1000);
        } else {
            EXPECT_LE(content, strip);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(PhoneMenu, TheOverviewIsSetAgainOnlyWhenItChanged)
{
    make(ScreenSpec::phone());
    pump(0);
    const std::string overview = detail->detailsLabel()->attributedText().string();
    EXPECT_NE(overview.find("Size "), std::string::npos);
    EXPECT_FALSE(detail->needsLayout());
    detail->updateLabels();
    EXPECT_FALSE(detail->needsLayout());
    menu->setItem(item("Clip A", false, 2 * int64_t(734003200)));
    EXPECT_NE(detail->detailsLabel()->attributedText().string(), overview);
}

// --- pictures --------------------------------------------------------------------------------------

// The box of the pixels in `area` (points) brighter than `level` in every channel's sum.
gfx::Rect brightBox(const gfx::Context& picture, const gfx::Rect& area, int level)
{
    double x0 = 1e9, y0 = 1e9, x1 = -1, y1 = -1;
    for (double y = area.minY(); y < area.maxY(); y += 1)
        for (double x = area.minX(); x < area.maxX(); x += 1) {
            const auto p = testing_support::pixelAt(picture, x + 0.5, y + 0.5);
            if (p.r + p.g + p.b <= level) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        }
    return x1 < 0 ? gfx::Rect{} : gfx::Rect{x0, y0, x1 - x0, y1 - y0};
}

TEST_F(PhoneMenu, PicturesOfBothLooksAndTheMiddleOfASelection)
{
    make(phone375(), 240);
    audio->setValue("English (5.1)");
    pump(0);
    const double top = 240;  // the menu's top in the window
    {
        auto picture = render();
        keep("phone-menu-regular.png");
        // The file name in bold white at the top left, within the row's insets.
        const gfx::Rect name = brightBox(*picture, {0, top + 4, 375, 30}, 600);
        EXPECT_NEAR(name.minX(), 6 + 12, 2);
        EXPECT_GT(name.size.width, 30);
        // The overview's grey lines below it.
        const gfx::Rect overview = brightBox(*picture, {0, top + 34, 300, 66}, 350);
        EXPECT_GT(overview.size.height, 20);
        // Each button row's title on the left, its value ending at the right margin.
        for (const auto& row : {audio, subtitles, video, download}) {
            const gfx::Rect f = ScreenFixture::frameInWindow(*row);
            const gfx::Rect title = brightBox(*picture, {0, f.minY() + 2, 150, f.size.height - 4}, 600);
            SCOPED_TRACE(row->title());
            EXPECT_NEAR(title.minX(), 6 + kMargin, 2);
        }
        const gfx::Rect value = brightBox(*picture, ScreenFixture::frameInWindow(*audio->valueLabel()), 330);
        EXPECT_NEAR(value.maxX(), 375 - 6 - kMargin, 2);
        // A faint separator under the audio row, none under the last one.
        const gfx::Rect a = ScreenFixture::frameInWindow(*audio);
        const auto line = testing_support::pixelAt(*picture, 187, a.maxY() - 0.5);
        const auto above = testing_support::pixelAt(*picture, 187, a.maxY() - 3);
        EXPECT_GT(line.r + line.g + line.b, above.r + above.g + above.b + 30);
    }
    menu->selectControllerItem(audio, true);
    frames(0.15);
    {
        auto picture = render();
        keep("phone-menu-selecting.png");
        // The pane's green shows through half faded, below the rising row.
        const auto p = testing_support::pixelAt(*picture, 187, 640);
        EXPECT_GT(p.g, p.r + 10);
        EXPECT_LT(p.g, 0.5 * 255 - 10);
    }
    frames(0.3);
    {
        auto picture = render();
        keep("phone-menu-selected.png");
        // The title bar: "Audio" centred, "Back" on the left in the accent colour.
        const gfx::Rect title = brightBox(*picture, {120, top, 135, kButtonHeight}, 600);
        EXPECT_NEAR(title.midX(), 187.5, 3);
        // (Above the bar's separator, which the menu's 4 pt bottom margin lifts off the edge.)
        const gfx::Rect back = brightBox(*picture, {0, top, 120, kButtonHeight - 6}, 250);
        EXPECT_NEAR(back.minX(), kMargin, 3);
        const auto accent = testing_support::pixelAt(*picture, back.midX(), back.midY());
        EXPECT_GT(accent.b, accent.r);
        // The pane fills the menu below the bar.
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, 187, 600),
                                               testing_support::pixelOf(gfx::Color(0.2, 0.5, 0.3, 1)), 3));
        // The other rows are gone.
        EXPECT_EQ(brightBox(*picture, {0, top + kButtonHeight + 2, 375, 40}, 600), gfx::Rect{});
    }
}

TEST_F(PhoneMenu, ADetailRowStyledAfterItJoinsAWindowBuildsItsOverviewAgainInTheStyledFont)
{
    make(ScreenSpec::phone());
    pump(0);
    auto fontOfOverview = [&] {
        const auto* font = detail->detailsLabel()->attributedText().attribute<gfx::Font>(gfx::kFontAttributeName, 0);
        return font ? font->pointSize() : 0.0;
    };
    EXPECT_DOUBLE_EQ(fontOfOverview(), 11);
    // A stylesheet with a larger overview font arrives; the row waits for styling as it moves
    // into a window again.
    ASSERT_TRUE(useProjectStyleSheetReplacing(
        "OVVideoDetailInitialMenuControllerDetailItem ^Label.detailsLabel\n    text-color: $secondaryText\n    font: system 11",
        "OVVideoDetailInitialMenuControllerDetailItem ^Label.detailsLabel\n    text-color: $secondaryText\n    font: system 14"));
    auto root = menu->view();
    root->removeFromSuperview();
    ui::style::Styler::defaultStyler().markTreeForRestyling(*detail);
    holder->addSubview(root);
    pump(0);
    pump(0);
    EXPECT_DOUBLE_EQ(detail->detailsLabel()->font().pointSize(), 14);
    EXPECT_DOUBLE_EQ(fontOfOverview(), 14);
}

}  // namespace
