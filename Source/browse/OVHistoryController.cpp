/*
 * Shows the recently played files or the recently visited folders in one table, with a mode
 * control on the toolbar to choose between them. Each appearance reloads both lists from the
 * history store, and notifications about the history or the playback states refresh the screen
 * afterwards. Each list is fetched with one entry more than is shown; that extra entry's row
 * becomes "Show More", so list sizes and requested counts must change together. Rows find their
 * playback tag in the background and share a cache of the answers, which is cleared when a
 * playback state changes.
 */
#include "Source/browse/OVHistoryController.h"

#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowseScreenStyles.h"
#include "Source/browse/OVHomeBackgroundOverlayView.h"
#include "Source/browse/OVHomeBackgroundView.h"
#include "Source/browse/OVHomeController.h"
#include "Source/browse/OVRootController.h"
#include "Source/browse/OVTableScreen.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVHistory.h"
#include "Source/media/OVHistoryItem.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPlaybackStateManager.h"
#include "Source/media/OVVisitedItem.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutGroupAlignmentAction.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/ui-framework/OVViewControllerTransition.h"
#include "Source/widgets/OVOutlinedSegments.h"
#include "Source/widgets/OVStyleKit.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/Styler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>

namespace {

constexpr const char* kCellIdentifier = "OVHistoryControllerTableViewCell";
constexpr const char* kShowMoreIdentifier = "OVHistoryControllerShowMoreTableViewCell";

// The shown list for the whole process: 0 for files, 1 for folders. It lives outside the
// controller, so a screen made later opens in the mode chosen last.
std::atomic<int32_t> gCurrentMode{0};

// The local calendar day of a moment, as a day number.
int64_t localDay(double secondsSince1970)
{
    // Rounding down also holds before 1970, where a plain cast would round towards zero: -0.5
    // becomes -1, still the day before.
    const std::time_t t = std::time_t(std::floor(secondsSince1970));
    std::tm local{};
    localtime_r(&t, &local);
    // That date's midnight read as universal time counts whole days since 1970.
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    // The value is an exact multiple of 86400, so the division loses nothing. Two neighbouring
    // dates differ by exactly 1 even when the clock change makes the local day 23 or 25 hours
    // long.
    return int64_t(timegm(&local)) / 86400;
}

// The mode control as drawn on the history screen's bar: an outlined pair of segments, the
// selected one filled, each with its title centred.
class OVHistoryModeControl : public ui::SegmentedControl {
public:
    explicit OVHistoryModeControl(std::vector<std::string> titles) : ui::SegmentedControl(std::move(titles)) {}
    // Code that goes by the class name sees the platform's control, not this subclass.
    const char* className() const override { return "SegmentedControl"; }
    bool drawsContent() const override { return true; }
    // Recolours the titles and repaints after the selection changed.
    void selectionChanged()
    {
        // The title colours are set in layoutSubviews, so a new selection needs a layout pass as
        // well as a repaint.
        setNeedsLayout();
        setNeedsDisplay();
    }
    void layoutSubviews() override
    {
        ui::SegmentedControl::layoutSubviews();
        // The title labels need the control's owner, so they come with the first layout.
        while (int64_t(labels_.size()) < numberOfSegments()) {
            auto label = std::make_shared<ui::Label>();
            label->setText(titleForSegmentAtIndex(int64_t(labels_.size())));
            label->setFont(gfx::Font::systemFont(13));
            label->setTextAlignment(ui::TextAlignment::Center);
            // Each label covers its whole segment and would otherwise take the touches meant for
            // the control.
            label->setUserInteractionEnabled(false);
            addSubview(label);
            labels_.push_back(label);
        }
        for (size_t i = 0; i < labels_.size(); ++i) {
            labels_[i]->setFrame(rectForSegment(int64_t(i)));
            const bool selected = int64_t(i) == selectedSegmentIndex();
            // The selected title is dark because its segment is filled with nearly opaque white;
            // the others stay white.
            labels_[i]->setTextColor(selected ? gfx::Color::white(0.1, 1) : gfx::Color::white(1, 1));
        }
    }
    void drawRect(const gfx::Rect&) override
    {
        ovDrawOutlinedSegments(*this, 4, gfx::Color::white(1, 0.9), gfx::Color::white(1, 0.9), true);
    }

private:
    std::vector<std::shared_ptr<ui::Label>> labels_;
};

// A row takes the stylesheet when first handed out (its parts with it); a reused row keeps it.
void styleRowOnce(ui::TableCell& row)
{
    if (!ui::style::Styler::defaultStyler().isStyled(row)) ovRestyleTableRowNow(row);
}

}  // namespace

// --- row cell ---------------------------------------------------------------------------------------------

OVHistoryControllerTableViewCell::OVHistoryControllerTableViewCell(Style style, std::string reuseIdentifier)
    : OVSwipeableTableViewCell(style, std::move(reuseIdentifier))
{
    // The fonts and colours set here are starting values; the style classes let the stylesheet
    // address each label.
    nameLabel_ = std::make_shared<ui::Label>();
    nameLabel_->setFont(gfx::Font::systemFont(16));
    nameLabel_->setTextColor(gfx::Color::white(1, 1));
    ui::style::setStyleClass(*nameLabel_, "name");
    pathLabel_ = std::make_shared<ui::Label>();
    pathLabel_->setFont(gfx::Font::systemFont(12));
    pathLabel_->setTextColor(gfx::Color::white(0.75, 1));
    ui::style::setStyleClass(*pathLabel_, "path");
    dateLabel_ = std::make_shared<ui::Label>();
    dateLabel_->setFont(gfx::Font::systemFont(12));
    dateLabel_->setTextColor(gfx::Color::white(0.75, 1));
    ui::style::setStyleClass(*dateLabel_, "date");
    tag_ = std::make_shared<ui::ImageView>();
    tag_->setImage(OVStyleKit::imageOfFileTagNone());
    const auto& content = contentView();
    // The parts go into the content view because layoutSubviews performs the rules with that view
    // as the container.
    content->addSubview(nameLabel_);
    content->addSubview(pathLabel_);
    content->addSubview(dateLabel_);
    content->addSubview(tag_);
}

std::shared_ptr<const gfx::Image> OVHistoryControllerTableViewCell::imageForState(int32_t state)
{
    // Any state other than new or partially played gets the empty tag.
    if (state == OVItemPlaybackStateManager::kStateNew) return OVStyleKit::imageOfFileTagNew();
    if (state == OVItemPlaybackStateManager::kStatePartiallyPlayed) return OVStyleKit::imageOfFileTagPartial();
    return OVStyleKit::imageOfFileTagNone();
}

// Shows a cached state at once and then asks for the current one in the background in any case, so
// the cache only bridges the wait. A row without a file entry, such as a folder row, gets the
// empty tag and asks nothing.
void OVHistoryControllerTableViewCell::updateTags()
{
    auto entry = historyItem();
    if (!entry) {
        tag_->setImage(OVStyleKit::imageOfFileTagNone());
        return;
    }
    if (playbackStateCache_ && entry->itemId()) {
        auto cached = playbackStateCache_->find(*entry->itemId());
        if (cached != playbackStateCache_->end()) tag_->setImage(imageForState(cached->second));
    }
    // The work may end after the row is gone, so it holds the cell weakly; the entry is held until
    // its state has been read.
    std::weak_ptr<OVHistoryControllerTableViewCell> weakCell = sharedAs<OVHistoryControllerTableViewCell>();
    ovPerformBlockInBackground([weakCell, entry] {
        const int32_t state = OVItemPlaybackStateManager::instance()->stateForHistoryItem(*entry);
        ovPerformBlockOnMainThread(
            [weakCell, weakEntry = std::weak_ptr<OVHistoryItem>(entry), state] {
                auto cell = weakCell.lock();
                auto shown = weakEntry.lock();
                // The row may show another entry by now: this answer is not for it.
                if (!cell || !shown || cell->historyItem() != shown) return;
                // The cache is written here on the main thread, not in the background block, since
                // the rows and the screen use it there without a lock.
                if (cell->playbackStateCache_ && shown->itemId()) (*cell->playbackStateCache_)[*shown->itemId()] = state;
                const auto& tag = cell->tag_;
                // Only a row that showed the empty tag fades in. One that already had a tag from
                // the cache changes its image without a blink.
                if (tag->image() == OVStyleKit::imageOfFileTagNone()) tag->setAlpha(0);
                tag->setImage(imageForState(state));
                if (tag->alpha() == 0) ui::View::animate(0.2, [tag] { tag->setAlpha(1); });
            },
            true, false);
    });
}

// In the layout, verticalSpacing_ is the gap between a line's text and the tag or date to its
// right, and horizontalSpacing_ is the gap between the two lines.
void OVHistoryControllerTableViewCell::setLeftMargin(float margin) { setMetric(leftMargin_, margin); }
void OVHistoryControllerTableViewCell::setRightMargin(float margin) { setMetric(rightMargin_, margin); }
void OVHistoryControllerTableViewCell::setVerticalSpacing(float spacing) { setMetric(verticalSpacing_, spacing); }
void OVHistoryControllerTableViewCell::setHorizontalSpacing(float spacing) { setMetric(horizontalSpacing_, spacing); }

void OVHistoryControllerTableViewCell::setMetric(float& metric, float value)
{
    // An unchanged value keeps the built layout and saves a pass.
    if (metric == value) return;
    metric = value;
    // The layout holds the old value: the next pass builds it again.
    layout_.reset();
    setNeedsLayout();
}

void OVHistoryControllerTableViewCell::prepareForReuse()
{
    // fillCell sets only one of the two entries. A file entry left from the last use would let
    // updateTags put a playback tag on a folder row.
    historyItem_.reset();
    visitedItem_.reset();
    tag_->setImage(OVStyleKit::imageOfFileTagNone());
    // The row may be reused in the middle of a fade, which starts from alpha 0.
    tag_->setAlpha(1);
    OVSwipeableTableViewCell::prepareForReuse();
}

// The rules run in the order they are added, and later ones read edges that earlier ones have set.
// The tag and the date therefore get their right edges first, the labels end at them, and the
// vertical centring comes before anything that follows a label's middle.
const std::shared_ptr<OVLayout>& OVHistoryControllerTableViewCell::layout()
{
    if (layout_) return layout_;
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    // The tag and the date end at the right margin; the lines end that far before them.
    b.view(tag_)->right()->equals()->container()->right()->minus(rightMargin_);
    b.view(dateLabel_)->right()->equals()->container()->right()->minus(rightMargin_);
    b.view(nameLabel_)->top()->equals()->container()->top();
    b.view(nameLabel_)->left()->equals()->container()->left()->plus(leftMargin_);
    // In a row 320 wide with a right margin of 10, a tag 24 wide lies from 286 to 310; with a
    // verticalSpacing_ of 8 the name ends at 278.
    b.view(nameLabel_)->right()->equals()->view(tag_)->left()->minus(verticalSpacing_);
    b.view(pathLabel_)->top()->equals()->view(nameLabel_)->bottom()->plus(horizontalSpacing_);
    b.view(pathLabel_)->left()->equals()->container()->left()->plus(leftMargin_);
    b.view(pathLabel_)->right()->equals()->view(dateLabel_)->left()->minus(verticalSpacing_);
    // The two lines as one piece, centred in the row's height.
    layout_->layoutActions()->add(
        OVLayoutGroupAlignmentAction::alignViews({nameLabel_, pathLabel_}, OVLayoutAlignmentCenter, OVLayoutAxisVertical));
    // The tag and the date each on the middle of their line, where the centring put it.
    b.view(tag_)->centerY()->equals()->view(nameLabel_)->centerY();
    // In a row 60 high, a name of 20, a gap of 3 and a path of 15 make a piece of 38 that starts
    // at 11. The tag's middle is then at 21 and the date's at 41.5.
    b.view(dateLabel_)->centerY()->equals()->view(pathLabel_)->centerY();
    return layout_;
}

void OVHistoryControllerTableViewCell::layoutSubviews()
{
    // The base pass comes first, so that the rules work with the content view as that pass leaves
    // it.
    OVSwipeableTableViewCell::layoutSubviews();
    layout()->performLayoutInContainerView(contentView());
}

OVHistoryControllerShowMoreTableViewCell::OVHistoryControllerShowMoreTableViewCell(Style, std::string reuseIdentifier)
    : OVSettingsTableViewCell(std::move(reuseIdentifier), nullptr)
{
    setSelectionStyle(SelectionStyle::Default);
}

// --- screen -----------------------------------------------------------------------------------------------

std::shared_ptr<OVHistoryController> OVHistoryController::create(std::shared_ptr<OVHistory> history)
{
    return std::make_shared<OVHistoryController>(std::move(history));
}

// A null history means the shared one; a caller can pass its own store instead.
OVHistoryController::OVHistoryController(std::shared_ptr<OVHistory> history)
    : history_(history ? std::move(history) : OVHistory::history())
{
    ovRegisterBrowseScreenStyles();
    setNavigationItem(std::make_shared<ui::NavigationItem>("History"));
}

OVHistoryController::~OVHistoryController() { stopObserving(); }

int32_t OVHistoryController::currentMode() { return gCurrentMode.load(); }
// Anything but 1 counts as files, so a control without a selection (-1) cannot leave an unknown
// mode behind.
void OVHistoryController::setCurrentMode(int32_t mode) { gCurrentMode.store(mode == 1 ? 1 : 0); }

// Counts calendar dates, not spans of 24 hours: an entry from 23:50 reads "Yesterday" at 00:10,
// only twenty minutes later.
std::string OVHistoryController::dateText(fnd::Date date, fnd::Date now)
{
    // Clocks of synchronised devices differ: an entry from "the future" is today's.
    const int64_t days = std::max<int64_t>(0, localDay(now.secondsSince1970) - localDay(date.secondsSince1970));
    if (days == 0) return "Today";
    if (days == 1) return "Yesterday";
    return std::to_string(days) + " days ago";
}

void OVHistoryController::loadView()
{
    auto root = ovTableWithToolbarRoot(tableView_, toolbar_);
    // The table lies in a container of its own under the toolbar.
    tableViewContainer_ = std::make_shared<ui::View>(root->bounds());
    tableViewContainer_->setBackgroundColor(gfx::Color::clear());
    // Index 0 puts the container behind the toolbar, so rows scroll beneath the bar.
    root->insertSubview(tableViewContainer_, 0);
    tableViewContainer_->addSubview(tableView_);
    modeSegmentedControl_ = std::make_shared<OVHistoryModeControl>(std::vector<std::string>{"Files", "Folders"});
    // The screen owns the control and the button, so their actions hold it weakly to avoid a
    // cycle.
    std::weak_ptr<OVHistoryController> weakSelf = me();
    modeSegmentedControl_->addAction(
        [weakSelf](ui::Control&, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->currentModeValueChanged();
        },
        ui::Control::ValueChanged, "currentModeValueChanged:");
    toolbar_->addSubview(modeSegmentedControl_);
    ownTopLayoutGuide_ = std::make_shared<OVLayoutGuide>();
    // The guide is only measured, never seen; buildScreenLayout gives it no width.
    ownTopLayoutGuide_->setHidden(true);
    root->addSubview(ownTopLayoutGuide_);
    clearButton_ = std::make_shared<ui::BarButtonItem>("Clear", ui::BarButtonItem::Style::Plain,
                                                       [weakSelf](ui::BarButtonItem&) {
                                                           if (auto self = weakSelf.lock()) self->clearButtonTapped();
                                                       });
    navigationItem()->setRightBarButtonItem(clearButton_);
    ovServeTable(*this, *tableView_);
    setView(root);
}

void OVHistoryController::viewDidLoad()
{
    OVMiniPlayerAwareViewController::viewDidLoad();
    tableViewWrapper_ = std::make_shared<OVTableViewWrapper>(tableView_);
    tableView_->registerCellClass<OVHistoryControllerShowMoreTableViewCell>(kShowMoreIdentifier);
    tableView_->registerCellClass<OVHistoryControllerTableViewCell>(kCellIdentifier);
    // The counts are set before the first reload, which derives its queries from them.
    requestedItemCount_ = kFirstPage;
    requestedFolderCount_ = kFirstPage;
    tableView_->setTableFooterView(std::make_shared<ui::View>(gfx::Rect{}));
    // All file rows get this one cache, so a state found by one row is at hand when the same item
    // is shown again.
    playbackStateCache_ = std::make_shared<OVPlaybackStateCache>();
    // The bar shows the home background through an overlay of its own, behind the mode control;
    // with no home background behind the screen it darkens what lies there.
    OVHomeBackgroundOverlayView::showHomeBackgroundBehind(*toolbar_, 0.35);
    modeSegmentedControl_->setSelectedSegmentIndex(currentMode());
    // A selection made from code has to be followed by this call, or the title colours stay as
    // they were. The cast holds because loadView makes the control with exactly this class.
    static_cast<OVHistoryModeControl&>(*modeSegmentedControl_).selectionChanged();
}

void OVHistoryController::buildScreenLayout(OVLayoutBuilder& b, const std::shared_ptr<OVViewController>& parentController)
{
    // The table fills the whole screen, also under the toolbar; its rows are kept clear of the bar
    // by the guide placed at the end.
    b.view(tableViewContainer_)->stretchToContainer();
    b.view(tableView_)->assignLayoutFromView(tableViewContainer_);

    b.view(toolbar_)->stretchToContainerHorizontally();
    b.view(toolbar_)->top()->equals()->topLayoutGuide(parentController)->bottom();
    b.view(toolbar_)->height()->value(toolbarHeight);
    b.view(modeSegmentedControl_)->centerY()->equals()->view(toolbar_)->centerY();
    b.view(modeSegmentedControl_)->left()->equals()->view(toolbar_)->left()->plus(toolbarLeftMargin);
    b.view(modeSegmentedControl_)->right()->equals()->view(toolbar_)->right()->minus(toolbarRightMargin);

    // This screen's guide covers the parent's and the toolbar: the table's top inset.
    b.view(ownTopLayoutGuide_)->top()->equals()->topLayoutGuide(parentController)->top();
    // With a parent guide from 0 to 64 and a toolbar 44 high, this guide would reach from 0 to
    // 108.
    b.view(ownTopLayoutGuide_)->bottom()->equals()->view(toolbar_)->bottom();
    b.view(ownTopLayoutGuide_)->left()->value(0);
    b.view(ownTopLayoutGuide_)->width()->value(0);
}

void OVHistoryController::layoutSubviews()
{
    // The own rules run first, so this screen's guide has its new frame before the base pass
    // begins.
    if (auto root = view()) screenLayout()->performLayoutInContainerView(root);
    OVMiniPlayerAwareViewController::layoutSubviews();
}

std::shared_ptr<OVLayoutGuide> OVHistoryController::topLayoutGuide() { return ownTopLayoutGuide_; }

// Reloads on every appearance, since the history may have changed while the screen was not
// observing it. The view is loaded first because viewDidLoad sets the page counts that the queries
// need.
void OVHistoryController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    view();
    reload();
    // Both tokens are set and cleared together, so testing one is enough. Without the test a
    // second appearance would register the observers twice.
    if (!historyToken_) {
        std::weak_ptr<OVHistoryController> weakSelf = me();
        auto& center = fnd::NotificationCenter::defaultCenter();
        historyToken_ = center.observe(OVHistoryPlayedItemsDidChangeNotification, nullptr, [weakSelf](const fnd::Notification&) {
            if (auto self = weakSelf.lock()) self->historyItemsDidChange();
        });
        stateToken_ = center.observe(OVItemPlaybackStateDidChangeNotification, nullptr, [weakSelf](const fnd::Notification&) {
            if (auto self = weakSelf.lock()) self->playbackStateDidChange();
        });
    }
    OVMiniPlayerAwareViewController::willBeginAppearanceTransition(transition);
}

void OVHistoryController::stopObserving()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    if (historyToken_) center.remove(historyToken_);
    if (stateToken_) center.remove(stateToken_);
    // Zero marks the observers as gone, so a repeated call does nothing and a later appearance can
    // register again.
    historyToken_ = stateToken_ = 0;
}

// Asks for one entry beyond the requested count to learn whether there are more. Both lists are
// renewed whatever the mode, so switching the mode needs no new query.
void OVHistoryController::reload()
{
    items_ = history_->lastPlayedItems(int64_t(requestedItemCount_) + 1);
    folderItems_ = history_->lastVisitedItems(int64_t(requestedFolderCount_) + 1);
    if (tableView_) tableView_->reloadData();
    updateClearButton();
}

void OVHistoryController::updateClearButton()
{
    if (!clearButton_) return;
    // Follows the shown list only: with files but no visited folders the button is disabled in
    // folder mode.
    clearButton_->setEnabled(currentMode() == 0 ? !items_.empty() : !folderItems_.empty());
}

void OVHistoryController::currentModeValueChanged()
{
    // The mode is stored before the table reloads, because the row methods read it from there.
    setCurrentMode(int32_t(modeSegmentedControl_->selectedSegmentIndex()));
    static_cast<OVHistoryModeControl&>(*modeSegmentedControl_).selectionChanged();
    tableView_->reloadData();
    updateClearButton();
}

void OVHistoryController::clearButtonTapped()
{
    // The mode is kept from the moment of the question, so the answer clears the list that the
    // alert named even if the mode has changed since.
    const int32_t mode = currentMode();
    std::weak_ptr<OVHistoryController> weakSelf = me();
    auto alert = ovAlertViewWithTitle(
        std::string("Confirmation"), mode == 0 ? "Clear all recently played files?" : "Clear all recently visited folders?",
        std::string("No"), {"Clear"},
        [weakSelf, mode](int64_t) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (mode == 0) self->history_->removeLastPlayedItems();
            else self->history_->removeLastVisitedItems();
            self->reload();
        },
        {});
    alert->show();
}

void OVHistoryController::historyItemsDidChange()
{
    // While a row is being deleted, the list and the table are already up to date; a reload then
    // would cut off the row's animation.
    if (!ignoreNotification_) reload();
}

void OVHistoryController::playbackStateDidChange()
{
    // The notification is handled without asking which item changed, so all cached states go
    // before the visible rows ask again.
    if (playbackStateCache_) playbackStateCache_->clear();
    if (!tableView_) return;
    for (const auto& cell : tableView_->visibleCells())
        if (auto row = std::dynamic_pointer_cast<OVHistoryControllerTableViewCell>(cell)) row->updateTags();
}

// With 20 requested and more in the store, 21 entries are held: rows 0 to 19 show entries and row
// 20 is "Show More". With 20 or fewer entries the table has no row 20, so the offer does not
// appear.
bool OVHistoryController::isShowMoreRow(int64_t row) const
{
    return currentMode() == 0 ? row == requestedItemCount_ : row == requestedFolderCount_;
}

int64_t OVHistoryController::numberOfRows(ui::TableView&, int64_t)
{
    return currentMode() == 0 ? int64_t(items_.size()) : int64_t(folderItems_.size());
}

// Expects a row that holds an entry; cellForRow has already taken out the "Show More" row.
void OVHistoryController::fillCell(OVHistoryControllerTableViewCell& cell, int64_t row)
{
    if (currentMode() == 0) {
        const auto& entry = items_[size_t(row)];
        cell.setHistoryItem(entry);
        const auto& path = entry->path();
        const auto& item = path ? path->itemSegment() : nullptr;
        cell.nameLabel()->setText(item && item->displayName() ? *item->displayName() : std::string());
        cell.pathLabel()->setText(path ? path->foldersSubPath()->displayName() : std::string());
        cell.dateLabel()->setText(dateText(entry->date(), fnd::Date::now()));
    } else {
        const auto& entry = folderItems_[size_t(row)];
        cell.setVisitedItem(entry);
        const auto path = entry->path() ? entry->path() : std::make_shared<OVItemPath>();
        const auto last = path->lastFolderSegment();
        cell.nameLabel()->setText(last && last->displayName() ? *last->displayName() : std::string());
        // The second line names where the folder lies. If that text is empty, a fixed one tells
        // the device's own files from a shared folder.
        std::string where = last ? path->subPathToSegment(last, false)->displayName() : std::string();
        if (where.empty()) {
            const auto local = OVItemHolder::localFilesPath();
            where = local && path->isEqualToItemPath(local.get()) ? "On This Device" : "Shared Folder";
        }
        cell.pathLabel()->setText(where);
        cell.dateLabel()->setText(dateText(entry->date(), fnd::Date::now()));
    }
    cell.setNeedsLayout();
}

std::shared_ptr<ui::TableCell> OVHistoryController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    // This test comes first because the list does hold an entry at that index, the extra one,
    // which must not be shown.
    if (isShowMoreRow(indexPath.row)) {
        auto cell = std::dynamic_pointer_cast<OVHistoryControllerShowMoreTableViewCell>(
            table.dequeueReusableCell(kShowMoreIdentifier, indexPath));
        cell->titleLabel()->setText(currentMode() == 0 ? "Show More Files\u2026" : "Show More Folders\u2026");
        styleRowOnce(*cell);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<OVHistoryControllerTableViewCell>(table.dequeueReusableCell(kCellIdentifier, indexPath));
    styleRowOnce(*cell);
    // The cache has to be in place before updateTags, which looks there first.
    cell->setPlaybackStateCache(playbackStateCache_);
    fillCell(*cell, indexPath.row);
    if (currentMode() == 0) cell->updateTags();
    std::weak_ptr<OVHistoryController> weakSelf = me();
    // The action receives the cell, not an index path: rows above may have been deleted by the
    // time of the tap, so the position is looked up then.
    auto button = cell->addUtilityButtonWithTitle(
        "Delete", [weakSelf](const std::shared_ptr<OVSwipeableTableViewCell>& c, const std::shared_ptr<OVSwipeableTableViewCellButton>&) {
            if (auto self = weakSelf.lock())
                self->deleteRowOfCell(std::dynamic_pointer_cast<OVHistoryControllerTableViewCell>(c));
        });
    ui::style::setStyleClass(*button, "delete");
    button->setExtraWidth(30);
    return cell;
}

// Removes the entry from the list, then the row, then the stored entry. The "Show More" row and
// cells no longer in the table are refused.
void OVHistoryController::deleteRowOfCell(const std::shared_ptr<OVHistoryControllerTableViewCell>& cell)
{
    if (!cell) return;
    const auto path = tableViewWrapper_->indexPathForCell(cell.get());
    if (!path || path->row < 0 || isShowMoreRow(path->row)) return;
    const size_t row = size_t(path->row);
    // The shown mode's entry leaves the list, the table and the store alike.
    const auto removeEntry = [&](auto& entries, int32_t& requestedCount, const auto& forget) {
        if (row >= entries.size()) return false;
        auto entry = entries[row];
        // The list shrinks before the table is told, so that numberOfRows already gives the new
        // count when the table asks. With 21 held and 20 requested, 20 and 19 remain, and row 19
        // is now "Show More".
        entries.erase(entries.begin() + std::ptrdiff_t(row));
        // One fewer shown: the "Show More" row stays last, the hidden extra entry stays hidden.
        --requestedCount;
        tableViewWrapper_->deleteRowsAtIndexPaths({*path}, ui::TableView::RowAnimation::Fade);
        forget(entry);
        return true;
    };
    // Removing the entry from the store can post the history notification; the flag keeps
    // historyItemsDidChange from reloading in the meantime.
    ignoreNotification_ = true;
    const bool removed =
        currentMode() == 0
            ? removeEntry(items_, requestedItemCount_, [this](const auto& entry) { history_->removeLastPlayedItem(entry); })
            : removeEntry(folderItems_, requestedFolderCount_,
                          [this](const auto& entry) { history_->removeLastVisitedItem(entry); });
    ignoreNotification_ = false;
    if (removed) updateClearButton();
}

std::optional<double> OVHistoryController::heightForRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    return isShowMoreRow(indexPath.row) ? showMoreCellHeight : historyCellHeight;
}

void OVHistoryController::willDisplayCell(ui::TableView&, ui::TableCell& cell, const ui::IndexPath&)
{
    // Full transparency lets the background behind the table show through the row.
    cell.setBackgroundColor(gfx::Color::white(0, 0));
}

// The "Show More" row raises the shown mode's count and queries again; any other row makes its
// path the root controller's current path.
void OVHistoryController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    const int32_t mode = currentMode();
    if (isShowMoreRow(indexPath.row)) {
        if (mode == 0) requestedItemCount_ += kMoreFiles;
        else requestedFolderCount_ += kMoreFolders;
        reload();
    } else if (auto root = OVRootController::instance()) {
        std::shared_ptr<OVItemPath> path;
        // The index is checked against the list, and an entry without a path leaves the current
        // path as it is.
        if (mode == 0 && size_t(indexPath.row) < items_.size()) path = items_[size_t(indexPath.row)]->path();
        if (mode == 1 && size_t(indexPath.row) < folderItems_.size()) path = folderItems_[size_t(indexPath.row)]->path();
        if (path) root->setCurrentPath(path);
    }
    // Runs in every case, so no row stays marked when the user returns.
    tableViewWrapper_->deselectRowAtIndexPath(indexPath, true);
}
