// The browse cells that need no server: error rows and tiles measured from their texts, the
// list's full-width separators, folder rows and tiles, the search and summary tiles, the long
// press of a video row, the active look, and the shared placeholder per corner radius.

#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowseErrorCollectionViewCell.h"
#include "Source/browse/OVBrowseErrorTableViewCell.h"
#include "Source/browse/OVBrowsePlaceholderCollectionViewCell.h"
#include "Source/browse/OVBrowsePlaceholderTableViewCell.h"
#include "Source/browse/OVBrowseSearchCollectionViewCell.h"
#include "Source/browse/OVDownloadSummaryCollectionViewCell.h"
#include "Source/browse/OVDownloadSummaryTableViewCell.h"
#include "Source/browse/OVConversionQueueCell.h"
#include "Source/browse/OVDownloadQueueCell.h"
#include "Source/browse/OVDownloadSummaryView.h"
#include "Source/widgets/OVCellProgressGradientView.h"
#include "Source/ui-framework/OVTableView.h"
#include "Source/browse/OVFolderItemCollectionViewCell.h"
#include "Source/browse/OVFolderItemTableViewCell.h"
#include "Source/browse/OVItemTableViewCellWithDetail.h"
#include "Source/browse/OVVideoItemCollectionViewCell.h"
#include "Source/browse/OVVideoItemTableViewCell.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/SearchBar.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Window.h"
#include "Source/connection/OVStyleSheet.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVLinearGradientView.h"
#include "Source/widgets/OVVideoInfoLabel.h"
#include "Source/widgets/OVStyleKit.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/PixelProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

class BrowseCellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = &fnd::Clock::installManual();
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 480});
        window->makeKeyAndVisible();
    }
    void TearDown() override { window->removeFromSuperview(); }

    template <class Cell>
    std::shared_ptr<Cell> place(std::shared_ptr<Cell> cell, const gfx::Rect& frame)
    {
        window->addSubview(cell);
        ovStyleCellIfNeeded(*cell);
        cell->setFrame(frame);
        cell->layoutIfNeeded();
        return cell;
    }
    static std::shared_ptr<Orvane_OVItem> folder(const std::string& name)
    {
        auto item = std::make_shared<Orvane_OVItem>();
        item->setItemId("f-" + name);
        item->setItemClass(std::string("FileSystemLoader:Folder"));
        auto properties = std::make_shared<OVDictionary>();
        (*properties)["Name"] = name;
        item->setProperties(properties);
        return item;
    }
    // A video item of the given name, with a size and a duration for its information line.
    static std::shared_ptr<Orvane_OVItem> video(const std::string& id, const std::string& name)
    {
        auto item = std::make_shared<Orvane_OVItem>();
        item->setItemId(id);
        item->setItemClass(std::string("FileSystemLoader:VideoFile"));
        auto properties = std::make_shared<OVDictionary>();
        (*properties)[kOVPropertyName] = name;
        (*properties)[kOVPropertySize] = int64_t(1 << 20);
        item->setProperties(properties);
        auto info = std::make_shared<OVMediaInfo>();
        auto infoProperties = std::make_shared<OVDictionary>();
        (*infoProperties)[kOVPropertyDuration] = 10.0;
        info->setProperties(infoProperties);
        item->setMediaInfo(info);
        return item;
    }
    // A label's height for its text at a width, as the label measures itself.
    static double textHeight(const ui::Label& label, double width)
    {
        return label.sizeThatFits({width, std::numeric_limits<double>::infinity()}).height;
    }

    fnd::ManualClock* clock = nullptr;
    std::shared_ptr<ui::Window> window;
};

TEST_F(BrowseCellTest, AnErrorRowsHeightIsTwiceTheMessagesTopPlusTheTextsAndTheSpacing)
{
    const std::string shortText = "Timed out";
    const std::string longText =
        "The server did not answer within 30 seconds. Check that it is running and that this device can reach it "
        "on the network, then pull down to try again.";
    double previous = 0;
    for (const std::string& description : {shortText, longText}) {
        SCOPED_TRACE(description);
        auto cell = place(std::make_shared<OVBrowseErrorTableViewCell>(), {0, 0, 320, 100});
        cell->setVerticalMargin(16);
        cell->setHorizontalMargin(20);
        cell->setSpacing(6);
        cell->setErrorMessage("Could not load folder content, sorry :(");
        cell->setErrorDescription(description);
        EXPECT_EQ(cell->errorDescription(), description);
        const double textWidth = 320 - 2 * 20;
        const double raw = 2 * 16 + textHeight(*cell->messageLabel(), textWidth) + 6 +
                           textHeight(*cell->descriptionLabel(), textWidth);
        const double height = cell->cellHeightForWidth(320);
        // Layouts measure in even whole points.
        EXPECT_EQ(height, 2 * std::ceil(raw / 2));
        EXPECT_GT(height, previous);
        previous = height;

        // Placed at that height: the description ends as far above the bottom as the message
        // starts below the top.
        cell->setFrame({0, 0, 320, height});
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->messageLabel()->frame().origin.y, 16);
        EXPECT_EQ(cell->messageLabel()->frame().origin.x, 20);
        EXPECT_EQ(cell->messageLabel()->frame().maxX(), 300);
        EXPECT_EQ(cell->descriptionLabel()->frame().origin.y, cell->messageLabel()->frame().maxY() + 6);
        EXPECT_NEAR(height - cell->descriptionLabel()->frame().maxY(), 16, 1.01);
    }
}

TEST_F(BrowseCellTest, OnlyTheVerticalMarginRebuildsAnErrorRowsLayout)
{
    auto cell = place(std::make_shared<OVBrowseErrorTableViewCell>(), {0, 0, 320, 120});
    cell->setVerticalMargin(10);
    cell->setHorizontalMargin(20);
    cell->setSpacing(4);
    cell->setErrorMessage("Message");
    cell->setErrorDescription("Description");
    cell->layoutIfNeeded();
    ASSERT_EQ(cell->messageLabel()->frame().origin.y, 10);
    // Spacing and side margin are fixed when the layout is built.
    cell->setSpacing(20);
    cell->setHorizontalMargin(40);
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->messageLabel()->frame().origin.x, 20);
    EXPECT_EQ(cell->descriptionLabel()->frame().origin.y, cell->messageLabel()->frame().maxY() + 4);
    // The vertical margin drops it: all three take effect.
    cell->setVerticalMargin(12);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->messageLabel()->frame().origin.y, 12);
    EXPECT_EQ(cell->messageLabel()->frame().origin.x, 40);
    EXPECT_EQ(cell->descriptionLabel()->frame().origin.y, cell->messageLabel()->frame().maxY() + 20);
}

TEST_F(BrowseCellTest, AnErrorTileEndsAtItsOnePixelSeparatorBelowTheDescription)
{
    auto cell = place(std::make_shared<OVBrowseErrorCollectionViewCell>(), {0, 0, 320, 100});
    cell->setVerticalMargin(16);
    cell->setHorizontalMargin(20);
    cell->setSpacing(6);
    cell->setErrorMessage("Could not load folder content, sorry :(");
    cell->setErrorDescription("Timed out");
    const double height = cell->cellHeightForWidth(320);
    cell->setFrame({0, 0, 320, height});
    cell->layoutIfNeeded();
    const double scale = ui::Screen::main().scale();
    const gfx::Rect separator = cell->separator()->frame();
    EXPECT_EQ(separator.size.height, 1 / scale);
    EXPECT_EQ(separator.origin.x, 0);
    EXPECT_EQ(separator.size.width, 320);
    EXPECT_DOUBLE_EQ(separator.maxY(), cell->descriptionLabel()->frame().maxY() + 16 + 1);
    // The measured height ends at the separator (layouts measure in even whole points).
    EXPECT_EQ(height, 2 * std::ceil(separator.maxY() / 2));
}

TEST_F(BrowseCellTest, TheListsNoticeRowsDrawThePlatformSeparatorAcrossTheFullWidth)
{
    std::shared_ptr<ui::TableCell> cells[] = {std::make_shared<OVBrowsePlaceholderTableViewCell>(),
                                              std::make_shared<OVBrowseErrorTableViewCell>()};
    for (auto& cell : cells) {
        SCOPED_TRACE(cell->className());
        place(cell, {0, 0, 320, 88});
        const gfx::Rect line = cell->separatorView()->frame();
        EXPECT_EQ(line.origin.x, 0);
        EXPECT_EQ(line.size.width, 321);
        EXPECT_LE(line.size.height, 1);
        EXPECT_EQ(line.maxY(), 88);
    }
    // An ordinary row keeps the platform's inset line.
    auto folderRow = place(std::make_shared<OVFolderItemTableViewCell>(), {0, 0, 320, 48});
    EXPECT_GT(folderRow->separatorView()->frame().origin.x, 0);

    // The empty-folder tile draws its own line, one device pixel high, at its bottom.
    auto tile = place(std::make_shared<OVBrowsePlaceholderCollectionViewCell>(), {0, 0, 320, 88});
    EXPECT_EQ(tile->label()->text(), "This folder contains no playable items");
    EXPECT_EQ(tile->separator()->frame().maxY(), 88);
    EXPECT_EQ(tile->separator()->frame().size.height, 1 / ui::Screen::main().scale());
    EXPECT_EQ(tile->separator()->frame().size.width, 320);
}

// The empty-folder row and tile keep their text between the stylesheet's side margins, over the
// full height.
TEST_F(BrowseCellTest, TheEmptyFolderRowAndTileKeepTheirTextBetweenTheSideMargins)
{
    auto row = std::make_shared<OVBrowsePlaceholderTableViewCell>();
    auto tile = std::make_shared<OVBrowsePlaceholderCollectionViewCell>();
    struct Case {
        const char* what;
        std::shared_ptr<ui::View> cell;
        std::shared_ptr<ui::Label> label;
        std::function<float()> sideMargin;
        gfx::Rect frame;
    };
    const Case cases[] = {
        {"row", row, row->label(), [&] { return row->sideMargin(); }, {0, 0, 320, 88}},
        {"tile", tile, tile->label(), [&] { return tile->sideMargin(); }, {0, 0, 300, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(c.cell, c.frame);
        const double margin = c.sideMargin();
        ASSERT_EQ(margin, 20) << "the stylesheet's side margin";
        EXPECT_EQ(c.label->frame(), (gfx::Rect{margin, 0, c.frame.size.width - 2 * margin, c.frame.size.height}));
    }
}

TEST_F(BrowseCellTest, FolderRowsAndTilesShowTheNameBesideTheIconAndATileDimsOnlyItsIcon)
{
    const std::string longName = "A folder whose name is far too long to fit on the lines a folder row or tile has, "
                                 "so that it must be cut at the tail, whatever the width";
    auto row = place(std::make_shared<OVFolderItemTableViewCell>(), {0, 0, 320, 48});
    row->setTextMarginLeft(90);
    row->setTextMarginRight(12);
    row->setHorizontalSpacing(10);
    row->setItem(folder(longName));
    row->layoutIfNeeded();
    EXPECT_EQ(row->title()->text(), longName);
    EXPECT_EQ(row->title()->numberOfLines(), 2);
    EXPECT_EQ(row->title()->frame().origin.x, 90);
    EXPECT_EQ(row->icon()->frame().maxX(), 80);
    EXPECT_EQ(row->icon()->frame().size, (gfx::Size{68, 52}));
    EXPECT_DOUBLE_EQ(row->icon()->frame().midY(), row->title()->frame().midY());

    auto tile = place(std::make_shared<OVFolderItemCollectionViewCell>(), {0, 0, 300, 100});
    tile->setHorizontalSpacing(8);
    tile->setItem(folder(longName));
    tile->layoutIfNeeded();
    EXPECT_EQ(tile->title()->numberOfLines(), 3);
    EXPECT_EQ(tile->icon()->frame().size, (gfx::Size{68, 68}));
    EXPECT_EQ(tile->icon()->frame().midY(), 50);
    EXPECT_EQ(tile->title()->frame().origin.x, tile->icon()->frame().maxX() + 8);
    tile->setHighlighted(true);
    EXPECT_EQ(tile->icon()->alpha(), 0.5);
    EXPECT_EQ(tile->title()->alpha(), 1.0);
    tile->setHighlighted(false);
    EXPECT_EQ(tile->icon()->alpha(), 1.0);
}

TEST_F(BrowseCellTest, TheSearchTileIsFilledByItsBarAndTheSummaryTileByItsView)
{
    auto search = place(std::make_shared<OVBrowseSearchCollectionViewCell>(), {0, 0, 320, 44});
    EXPECT_EQ(search->searchBar()->placeholder(), "Search this folder");
    EXPECT_EQ(search->searchBar()->searchBarStyle(), ui::SearchBar::Style::Minimal);
    for (const double height : {44.0, 60.0, 30.0}) {
        search->setFrame({0, 0, 320, height});
        search->layoutIfNeeded();
        EXPECT_EQ(search->searchBar()->frame(), (gfx::Rect{0, 0, 320, height}));
    }
    auto summary = place(std::make_shared<OVDownloadSummaryCollectionViewCell>(), {0, 0, 320, 56});
    EXPECT_EQ(summary->downloadSummaryView()->frame(), (gfx::Rect{0, 0, 320, 56}));
    // The list's row does the same on the row itself, over its content view, at any height, and
    // shows no separator line.
    auto row = place(std::make_shared<OVDownloadSummaryTableViewCell>(), {0, 0, 320, 56});
    for (const double height : {56.0, 80.0}) {
        row->setFrame({0, 0, 320, height});
        row->layoutIfNeeded();
        EXPECT_EQ(row->downloadSummaryView()->superview().get(), row.get());
        EXPECT_EQ(row->downloadSummaryView()->frame(), row->bounds());
        EXPECT_EQ(row->downloadSummaryView()->frame().size.height, height);
        ASSERT_TRUE(row->separatorView());
        EXPECT_TRUE(row->separatorView()->isHidden());
        EXPECT_FALSE(row->contentView()->isHidden());
    }
}

TEST_F(BrowseCellTest, TheDownloadQueueRowsNameWrapsShortOfTheTablesRightMargin)
{
    // A table wider than a phone's gives its rows side margins; the name keeps clear of the right one.
    const double width = OVTableView::kWideTableWidth + 80;
    auto table = std::make_shared<OVTableView>(gfx::Rect{0, 0, width, 400});
    window->addSubview(table);
    auto row = std::make_shared<OVDownloadQueueCell>();
    table->addSubview(row);
    row->setFrame({0, 0, width, 60});
    row->nameLabel()->setText("A file name long enough to wrap onto the second line of the row in the queue.mp4");
    row->layoutIfNeeded();
    // The container's edges are the table's margins in; the row keeps its side margin inside them.
    const double side = row->sideMargin(), margin = OVTableView::kWideTableMargin;
    const gfx::Rect box = row->contentView()->bounds();
    EXPECT_EQ(row->nameLabel()->frame().origin.x, margin + side);
    EXPECT_EQ(row->nameLabel()->preferredMaxLayoutWidth(), box.size.width - margin - side - (margin + side));
    EXPECT_LE(row->nameLabel()->frame().origin.x + row->nameLabel()->frame().size.width, box.size.width - margin - side);
    EXPECT_EQ(row->progressView()->frame(),
              (gfx::Rect{margin + side, 0, box.size.width - 2 * margin - side, box.size.height}));

    // A new side margin is taken at the next layout.
    row->setSideMargin(30);
    row->layoutIfNeeded();
    EXPECT_EQ(row->nameLabel()->frame().origin.x, margin + 30);
    EXPECT_EQ(row->progressView()->frame().origin.x, margin + 30);
    table->removeFromSuperview();
}

TEST_F(BrowseCellTest, TheConversionQueueRowsTextsStartAtTheSideMarginInsideTheTablesMarginsAndAreCentredTogether)
{
    // A 400-pt table keeps 4-pt layout margins; the row's texts start at its side margin inside them.
    const double width = 400, margin = OVTableView::kWideTableMargin;
    ASSERT_GT(width, OVTableView::kWideTableWidth);
    auto table = std::make_shared<OVTableView>(gfx::Rect{0, 0, width, 400});
    window->addSubview(table);
    auto row = std::make_shared<OVConversionQueueCell>();
    table->addSubview(row);
    row->setFrame({0, 0, width, 60});
    row->nameLabel()->setText("A file name long enough to wrap onto the second line of the row in the queue.mp4");
    row->detailLabel()->setText("Keep Video, Convert Audio");
    row->layoutIfNeeded();
    const double side = row->sideMargin();
    const gfx::Rect box = row->contentView()->bounds();
    const gfx::Rect name = row->nameLabel()->frame(), detail = row->detailLabel()->frame();
    EXPECT_EQ(name.origin.x, margin + side);
    EXPECT_EQ(row->nameLabel()->preferredMaxLayoutWidth(), box.size.width - margin - side - (margin + side));
    EXPECT_LE(name.maxX(), box.size.width - margin - side);
    EXPECT_EQ(detail.origin.x, name.origin.x);
    EXPECT_EQ(detail.origin.y, name.maxY() + row->spacing());
    // Name and detail as one piece in the middle of the row's height.
    EXPECT_NEAR(name.origin.y - box.origin.y, box.maxY() - detail.maxY(), 1);
    EXPECT_GT(detail.size.height, 0);
    EXPECT_EQ(row->progressView()->frame(), (gfx::Rect{margin + side, 0, box.size.width - 2 * margin - side, box.size.height}));

    // Without a detail line the name alone is centred.
    row->detailLabel()->setText("");
    row->nameLabel()->setText("Short.mp4");
    row->setNeedsLayout();
    row->layoutIfNeeded();
    const gfx::Rect alone = row->nameLabel()->frame();
    EXPECT_NEAR(alone.origin.y - box.origin.y, box.maxY() - alone.maxY(), 1);

    // A new side margin is taken at the next layout, and so is a reused row's.
    row->setSideMargin(30);
    row->layoutIfNeeded();
    EXPECT_EQ(row->nameLabel()->frame().origin.x, margin + 30);
    EXPECT_EQ(row->progressView()->frame().origin.x, margin + 30);
    row->prepareForReuse();
    row->setSideMargin(20);
    row->layoutIfNeeded();
    EXPECT_EQ(row->nameLabel()->frame().origin.x, margin + 20);
    table->removeFromSuperview();
}

TEST_F(BrowseCellTest, ALongPressRunsTheRowsActionOnceAndAReusedRowHasNone)
{
    auto row = place(std::make_shared<OVVideoItemTableViewCell>(), {0, 0, 320, 72});
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId("v-local");
    item->setPath(std::string("/nonexistent/file.mp4"));  // local: the row takes touches at once
    row->setItem(item);
    ASSERT_TRUE(row->isUserInteractionEnabled());
    int runs = 0;
    row->setLongTapAction([&] { ++runs; });
    testing_support::InputSimulator input(window);
    const int finger = input.touchDown({200, 36});
    input.wait(0.65);
    EXPECT_EQ(runs, 0);
    input.wait(0.1);
    EXPECT_EQ(runs, 1);
    input.wait(1);
    input.touchMove(finger, {201, 37});
    input.touchUp(finger);
    EXPECT_EQ(runs, 1);

    row->prepareForReuse();
    EXPECT_FALSE(row->longTapAction());
    row->setItem(item);
    input.longPress({200, 36}, 1);
    EXPECT_EQ(runs, 1);
}

TEST_F(BrowseCellTest, SettingTheSameActiveStateChangesNothing)
{
    auto row = place(std::make_shared<OVVideoItemTableViewCell>(), {0, 0, 320, 72});
    EXPECT_FALSE(row->active());
    EXPECT_EQ(row->activeMarker()->alpha(), 0);
    EXPECT_EQ(row->activeMarker()->tag(), -13);
    EXPECT_EQ(ui::style::styleClass(*row->displayNameLabel()), "name");
    row->setActive(true);
    EXPECT_EQ(row->activeMarker()->alpha(), 1);
    EXPECT_EQ(ui::style::styleClass(*row->displayNameLabel()), "name-active");
    // Put back by hand: setting the same value again must not touch it.
    ui::style::setStyleClass(*row->displayNameLabel(), "untouched");
    row->setActive(true);
    EXPECT_EQ(ui::style::styleClass(*row->displayNameLabel()), "untouched");

    auto tile = place(std::make_shared<OVVideoItemCollectionViewCell>(), {0, 0, 160, 140});
    EXPECT_TRUE(tile->activeFrame()->isHidden());
    tile->setActive(true);
    EXPECT_FALSE(tile->activeFrame()->isHidden());
    EXPECT_EQ(ui::style::styleClass(*tile->displayNameLabel()), "name-active");
}

// The list marks the playing item while the player covers it (its rows out of the window): the row
// that stops being active loses the active name's look, and the new one takes it, by the time the
// list is shown again; one row alone looks active.
TEST_F(BrowseCellTest, ARowOutOfTheWindowTakesItsActiveLookWhenItChanges)
{
    const gfx::Color accent(0x2f / 255.0, 0x9b / 255.0, 0xe3 / 255.0, 1);
    auto was = place(std::make_shared<OVVideoItemTableViewCell>(), {0, 0, 320, 72});
    auto next = place(std::make_shared<OVVideoItemTableViewCell>(), {0, 72, 320, 72});
    was->setActive(true);
    ASSERT_EQ(was->displayNameLabel()->textColor(), accent) << "the stylesheet's active name";
    const gfx::Color plain = next->displayNameLabel()->textColor();
    ASSERT_NE(plain, accent);
    // Covered: out of the window, the marker moves on.
    was->removeFromSuperview();
    next->removeFromSuperview();
    was->setActive(false);
    next->setActive(true);
    fnd::RunLoop::main().runPending();
    window->addSubview(was);
    window->addSubview(next);
    EXPECT_EQ(was->displayNameLabel()->textColor(), plain) << "the row played before still looks active";
    EXPECT_EQ(next->displayNameLabel()->textColor(), accent) << "the playing row does not look active";
}

TEST_F(BrowseCellTest, AReusedVideoRowPlacesItsPartsAsAFreshRowForEachItem)
{
    auto frames = [](const OVVideoItemTableViewCell& row) {
        return std::vector<gfx::Rect>{row.activeMarker()->frame(), row.displayNameLabel()->frame(),
                                      row.videoInfoLabel()->frame(), row.thumbnailImageView()->frame()};
    };
    const std::shared_ptr<Orvane_OVItem> items[] = {
        video("v-1", "Video 00001.mp4"),
        video("v-2", "Video 00002.mp4"),
        // Wraps to a second line: the information line goes lower.
        video("v-3", "A much longer name of a video that takes two lines in the row.mp4"),
        video("v-4", "Short.mp4"),
        video("v-2", "Video 00002.mp4"),
    };
    auto reused = place(std::make_shared<OVVideoItemTableViewCell>(), {0, 100, 320, 72});
    std::vector<double> nameHeights;
    for (const auto& item : items) {
        SCOPED_TRACE(item->displayName());
        auto fresh = place(std::make_shared<OVVideoItemTableViewCell>(), {0, 200, 320, 72});
        fresh->setItem(item);
        fresh->layoutIfNeeded();
        // As a table reuses a row: the next item is set before the row is laid out again.
        reused->prepareForReuse();
        reused->setItem(item);
        reused->layoutIfNeeded();
        EXPECT_EQ(frames(*reused), frames(*fresh));
        // A part moved by hand goes back at the next layout.
        reused->displayNameLabel()->setFrame({0, 0, 10, 10});
        reused->setNeedsLayout();
        reused->layoutIfNeeded();
        EXPECT_EQ(frames(*reused), frames(*fresh));
        nameHeights.push_back(reused->displayNameLabel()->frame().size.height);
        fresh->removeFromSuperview();
    }
    // The long name took two lines.
    EXPECT_GT(nameHeights[2], 1.5 * nameHeights[0]);
}

// The video row's placement rules: the marker over the right half; the name at textMarginLeft and
// the information line under it at the same left, the row's free height split 2 : 1 : 2 above,
// between and below them, both 1 pt higher (spare = (height - name - line) / 5: the name's top is
// 2 spare - 1, the line's top spare - 1 below the name); the thumbnail centred on the row's height,
// horizontalSpacing left of the line. The tile's: the thumbnail at the top left, the name under it
// across its width, verticalSpacing1 lower, the line centred under the name, verticalSpacing2
// lower, and the active frame over the thumbnail.
TEST_F(BrowseCellTest, VideoRowsAndTilesPlaceTheirPartsByTheirRules)
{
    struct RowCase {
        const char* name;
        double height;
    };
    const RowCase rows[] = {
        {"Video 00001.mp4", 72},
        {"Video 00001.mp4", 100},
        // Two lines of name.
        {"A much longer name of a video that takes two lines in the row.mp4", 72},
    };
    // Frames land on the pixel grid: a distance between two edges may be off its rule by a pixel.
    const double px = 1 / ui::Screen::main().scale();
    double y = 0;
    for (const RowCase& c : rows) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.height));
        auto row = place(std::make_shared<OVVideoItemTableViewCell>(), {0, y, 320, c.height});
        y += c.height;
        row->setItem(video("v", c.name));
        row->setActive(true);
        row->layoutIfNeeded();
        ASSERT_GT(row->textMarginLeft(), 0) << "the stylesheet's metrics";
        ASSERT_GT(row->horizontalSpacing(), 0);
        const gfx::Rect marker = row->activeMarker()->frame(), name = row->displayNameLabel()->frame(),
                        info = row->videoInfoLabel()->frame(), thumb = row->thumbnailImageView()->frame();
        ASSERT_GT(name.size.height, 0);
        ASSERT_GT(info.size.height, 0);
        EXPECT_EQ(marker, (gfx::Rect{160, 0, 160, c.height}));
        const double spare = (c.height - name.size.height - info.size.height) / 5;
        EXPECT_NEAR(name.origin.x, row->textMarginLeft(), px);
        EXPECT_NEAR(name.origin.y, 2 * spare - 1, px) << "above the name";
        EXPECT_NEAR(info.origin.y - name.maxY(), spare - 1, px) << "between the lines";
        EXPECT_NEAR(c.height - info.maxY(), 2 * spare + 2, px) << "below the line";
        EXPECT_EQ(info.origin.x, name.origin.x);
        EXPECT_EQ(thumb.size, row->thumbnailSize());
        EXPECT_NEAR(thumb.midY(), c.height / 2, px);
        EXPECT_NEAR(thumb.maxX(), info.origin.x - row->horizontalSpacing(), px);
    }

    auto tile = std::make_shared<OVVideoItemCollectionViewCell>();
    ovStyleCellIfNeeded(*tile);
    ASSERT_GT(tile->verticalSpacing1(), 0) << "the stylesheet's metrics";
    ASSERT_GT(tile->verticalSpacing2(), 0);
    place(tile, {0, y + 8, tile->cellSize().width, tile->cellSize().height});
    tile->setItem(video("v", "Video 00001.mp4"));
    tile->setActive(true);
    tile->layoutIfNeeded();
    const gfx::Rect thumb = tile->thumbnailView()->frame(), name = tile->displayNameLabel()->frame(),
                    info = tile->videoInfoLabel()->frame();
    EXPECT_EQ(thumb, (gfx::Rect{0, 0, tile->thumbnailSize().width, tile->thumbnailSize().height}));
    EXPECT_EQ(name.origin.x, thumb.origin.x);
    EXPECT_EQ(name.maxX(), thumb.maxX());
    EXPECT_NEAR(name.origin.y, thumb.maxY() + tile->verticalSpacing1(), px);
    EXPECT_NEAR(info.midX(), name.midX(), px);
    EXPECT_NEAR(info.origin.y, name.maxY() + tile->verticalSpacing2(), px);
    EXPECT_EQ(tile->activeFrame()->frame(), thumb);
    if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*window, std::string(dir) + "/active-tile.png");
}

// The active marker's gradient is the stylesheet's (class "activeMarker"): the accent, clear at the
// row's middle and at 0.35 at its right edge, over the right half alone. A stylesheet with other
// colours (a server's, kept in Caches and read at the next start) paints the marker in those.
TEST_F(BrowseCellTest, TheActiveMarkersGradientComesFromTheStylesheet)
{
    struct BuiltInAgain {
        ~BuiltInAgain()
        {
            ui::style::Styler::resetForTesting();
            fnd::File::remove(OVStyleSheet::instance()->pathForAlternativeStylesheet());
        }
    } builtInAgain;
    const gfx::Color background(0x1c / 255.0, 0x1c / 255.0, 0x1e / 255.0, 1);  // the stylesheet's $background
    // The gradient's colour over the background at x, for a marker from 160 to 320 running from
    // `from` to `to` (both of the colour c).
    auto over = [&](const gfx::Color& c, double from, double to, double x) {
        const double a = from + (to - from) * (x - 160) / 160;
        return testing_support::Pixel{int(std::lround(255 * (background.red * (1 - a) + c.red * a))),
                                      int(std::lround(255 * (background.green * (1 - a) + c.green * a))),
                                      int(std::lround(255 * (background.blue * (1 - a) + c.blue * a))), 255};
    };
    const gfx::Color accent(0x2f / 255.0, 0x9b / 255.0, 0xe3 / 255.0, 1);
    auto row = place(std::make_shared<OVVideoItemTableViewCell>(), {0, 0, 320, 72});
    row->setActive(true);
    row->layoutIfNeeded();
    auto picture = ui::Renderer::render(*window);
    EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, 318.5, 67), over(accent, 0, 0.35, 318.5), 3));
    EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, 240.5, 67), over(accent, 0, 0.35, 240.5), 3));
    EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, 150.5, 67), over(accent, 0, 0, 150.5), 2))
        << "the left half is the row's own";
    if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*window, std::string(dir) + "/active-row.png");

    // A server's stylesheet: the bundle's, its marker red and opaque at the right edge.
    OVStyleSheet::instance();
    const auto builtIn = fnd::File::readString(OVStyleSheet::pathForBuiltInStylesheet());
    ASSERT_TRUE(builtIn);
    const std::string alternative = OVStyleSheet::instance()->pathForAlternativeStylesheet();
    ASSERT_TRUE(fnd::File::writeAtomically(alternative,
                                           *builtIn + "\nOVLinearGradientView.activeMarker\n"
                                                      "    start-color: rgba(255, 0, 0, 0)\n"
                                                      "    end-color: rgba(255, 0, 0, 1)\n",
                                           0644));
    OVStyleSheet::load();
    ASSERT_EQ(ui::style::Styler::defaultStyler().filePath(), alternative);
    row->removeFromSuperview();
    auto red = place(std::make_shared<OVVideoItemTableViewCell>(), {0, 0, 320, 72});
    red->setActive(true);
    red->layoutIfNeeded();
    picture = ui::Renderer::render(*window);
    const gfx::Color pure(1, 0, 0, 1);
    EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, 318.5, 67), over(pure, 0, 1, 318.5), 3));
    EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, 240.5, 67), over(pure, 0, 1, 240.5), 3));
    EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, 150.5, 67), over(pure, 0, 0, 150.5), 2));
    if (const char* dir = std::getenv("OV_KEEP_RENDERS"))
        ui::Renderer::writePng(*window, std::string(dir) + "/active-row-restyled.png");
}

TEST_F(BrowseCellTest, ThePlaceholderIsSharedPerRadiusAndFollowsTheLastRadiusSet)
{
    auto a = std::make_shared<OVVideoItemTableViewCell>();
    auto b = std::make_shared<OVVideoItemTableViewCell>();
    a->setThumbnailCornerRadius(5);
    auto first = OVVideoItemTableViewCell::placeholderImage();
    ASSERT_TRUE(first);
    b->setThumbnailCornerRadius(5);
    EXPECT_EQ(OVVideoItemTableViewCell::placeholderImage(), first) << "same radius: no new picture";
    b->setThumbnailCornerRadius(9);
    auto second = OVVideoItemTableViewCell::placeholderImage();
    EXPECT_NE(second, first);
    // A shown row without a thumbnail takes the new placeholder.
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId("v-x");
    item->setPath(std::string("/nonexistent/x.mp4"));
    a->setItem(item);
    EXPECT_EQ(a->thumbnailImageView()->image(), second);

    // The grid keeps its own pictures, and its frame with them.
    auto tile = std::make_shared<OVVideoItemCollectionViewCell>();
    tile->setThumbnailCornerRadius(4);
    auto gridPlaceholder = OVVideoItemCollectionViewCell::placeholderImage();
    auto frame = OVVideoItemCollectionViewCell::activeFrameImage();
    EXPECT_NE(gridPlaceholder, second);
    ASSERT_TRUE(frame);
    EXPECT_EQ(tile->activeFrame()->image(), frame);
    auto other = std::make_shared<OVVideoItemCollectionViewCell>();
    other->setThumbnailCornerRadius(4);
    EXPECT_EQ(OVVideoItemCollectionViewCell::activeFrameImage(), frame);
    EXPECT_EQ(OVVideoItemTableViewCell::placeholderImage(), second);
}

}  // namespace

namespace {

TEST_F(BrowseCellTest, AFinishedLoadFadesTheNewPictureInOverTheOldOneWhichThenGoes)
{
    auto row = place(std::make_shared<OVVideoItemTableViewCell>(), {0, 0, 320, 72});
    auto content = row->contentView();
    const size_t views = content->subviews().size();
    // A local item: its details are complete, so the scheduled load ends at once.
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId("v-local");
    item->setPath(std::string("/nonexistent/file.mp4"));
    row->setItem(item);
    fnd::RunLoop::main().runPending();
    ASSERT_EQ(content->subviews().size(), views + 1) << "the old picture stays below during the fade";
    const auto& below = content->subviews();
    auto thumbnail = row->thumbnailImageView();
    auto it = std::find(below.begin(), below.end(), thumbnail);
    ASSERT_NE(it, below.begin());
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ImageView>(*(it - 1)));
    EXPECT_LT(thumbnail->layer()->presentation()->opacity(), 0.1);
    clock->advance(0.15);
    fnd::RunLoop::main().runPending();
    EXPECT_NEAR(thumbnail->layer()->presentation()->opacity(), 0.5, 0.25);
    clock->advance(0.2);
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(thumbnail->layer()->presentation()->opacity(), 1);
    EXPECT_EQ(content->subviews().size(), views);
    EXPECT_TRUE(row->isUserInteractionEnabled());
}

TEST_F(BrowseCellTest, AHighlightedTileDimsItsThumbnail)
{
    auto tile = place(std::make_shared<OVVideoItemCollectionViewCell>(), {0, 0, 160, 140});
    tile->setHighlighted(true);
    tile->layoutIfNeeded();
    EXPECT_EQ(tile->thumbnailView()->alpha(), 0.5);
    tile->setHighlighted(false);
    tile->layoutIfNeeded();
    EXPECT_EQ(tile->thumbnailView()->alpha(), 1.0);
}

// A detail row as the base leaves it: no thumbnail size, no radius.
class BareDetailRow : public OVItemTableViewCellWithDetail {
public:
    using OVItemTableViewCellWithDetail::OVItemTableViewCellWithDetail;
    void detailsLoaded() override { ++loaded; }
    int loaded = 0;
};

TEST_F(BrowseCellTest, WithoutAThumbnailSizeNoThumbnailIsMadeButTheLoadStillEnds)
{
    auto row = std::make_shared<BareDetailRow>();
    row->setItem(nullptr);
    fnd::RunLoop::main().runPending();
    EXPECT_FALSE(row->callHandle());
    EXPECT_EQ(row->loaded, 0);

    auto json = fnd::Json::parse(
        R"({"itemId": "v-1", "properties": {}, "mediaInfo": {"streams": [], "properties": {"SnapshotHash": "h"}}})");
    ASSERT_TRUE(json);
    auto item = Orvane_OVItem::deJSONize(*json);
    ASSERT_TRUE(item);
    item->setPath(std::string("/nonexistent/file.mp4"));  // complete details: no server
    row->setItem(item);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return row->loaded == 1; }, 10));
    EXPECT_FALSE(OVItemCellThumbnail::imageOfItem(item.get(), "ScaledDownSnapshotForList"));
}

}  // namespace
