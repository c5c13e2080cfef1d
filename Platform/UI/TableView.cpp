/*
 * Shows a scrolling list by keeping live cells just for the rows in view. Counts and heights from
 * the data source and delegate become running row ends per section, and each layout searches those
 * for what is in view, then fills or empties the maps of shown cells, headers and footers. Batched
 * changes are mapped from old index paths to new ones, with a full reload as the way out when the
 * counts disagree. Selection, highlight, delete confirmation, menu and drag are kept by index
 * path, so code that renumbers rows has to carry them over or clear them.
 */
#include "Platform/UI/TableView.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/CellListSupport.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Touch.h"
#include "Platform/UI/TrackedTouch.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
// Space left by an untitled header or footer of a grouped table when the delegate gives no height.
// A plain table leaves none.
constexpr double kGroupedHeaderGap = 18;
constexpr double kGroupedFooterGap = 10;
constexpr double kIndexTitleHeight = 14;
// Bounds the measuring loop in resolveEstimates, so a layout ends even when each pass brings new
// estimated rows into view.
constexpr int kEstimatePasses = 8;
// Pool key for the headers and footers the table builds itself from title strings. The hex escape
// ends before the "t", which is no hex digit, so the key is one control character followed by
// "title", unlike an identifier a screen would normally register.
const std::string kTitleHeaderIdentifier = "\x01title";
}  // namespace

namespace detail {

// Decides for the table's own recognizers: the long press begins only over a row whose delegate
// wants a menu, the swipe only where swiping deletes, and the swipe runs beside the scrolling pan.
class TableGestureDelegate : public GestureRecognizerDelegate {
public:
    // The table owns this object, so the pointer back is weak; a strong one would keep both alive
    // for good.
    explicit TableGestureDelegate(std::weak_ptr<TableView> table) : table_(std::move(table)) {}
    bool gestureRecognizerShouldBegin(GestureRecognizer& r) override
    {
        auto t = table_.lock();
        if (!t) return false;
        if (&r == t->longPress_.get()) return t->menuShouldBegin(r);
        // A coarse test on the table's state alone. Whether the row under the finger can be
        // deleted is decided in swiped, once the gesture has ended.
        if (&r == t->swipe_.get()) return t->allowsSwipeToDelete_ && !t->editing_ && !t->reorder_;
        return true;
    }
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& r, GestureRecognizer& other) override
    {
        auto t = table_.lock();
        return t && &r == t->swipe_.get() && &other == t->panGestureRecognizer().get();
    }

private:
    std::weak_ptr<TableView> table_;
};

// The strip of section index titles along the table's right edge. Touching or dragging over a
// title asks the table to jump to its section.
class TableSectionIndex : public Control {
public:
    explicit TableSectionIndex(std::weak_ptr<TableView> table) : table_(std::move(table))
    {
        setBackgroundColor(gfx::Color::clear());
    }
    const char* className() const override { return "TableSectionIndex"; }
    void setTitles(const std::vector<std::string>& titles)
    {
        // layoutSectionIndex hands the titles over on each layout. Without this return the labels
        // would be torn down and rebuilt every time, and setNeedsLayout would ask for yet another
        // layout.
        if (titles == titles_) return;
        titles_ = titles;
        for (auto& l : labels_) l->removeFromSuperview();
        labels_.clear();
        for (auto& t : titles) {
            auto label = std::make_shared<Label>();
            label->setText(t);
            label->setFont(gfx::Font::boldSystemFont(11));
            label->setTextAlignment(TextAlignment::Center);
            label->setTextColor(tintColor());
            label->setUserInteractionEnabled(false);
            addSubview(label);
            labels_.push_back(label);
        }
        setNeedsLayout();
    }
    // The titles stand as a block in the middle of the strip. In a strip 400 high, 20 titles get
    // the full 14 each and start at (400 - 280) / 2 = 60; 40 titles are squeezed to 10 each and
    // start at 0.
    double titlesTop() const { return std::max(0.0, (bounds().size.height - titleHeight() * double(labels_.size())) / 2); }
    double titleHeight() const
    {
        return labels_.empty() ? kIndexTitleHeight : std::min(kIndexTitleHeight, bounds().size.height / double(labels_.size()));
    }
    void layoutSubviews() override
    {
        Control::layoutSubviews();
        double y = titlesTop(), h = titleHeight();
        for (auto& l : labels_) {
            l->setFrame({{0, y}, {bounds().size.width, h}});
            y += h;
        }
    }
    bool beginTracking(const Touch& touch, const Event* event) override
    {
        Control::beginTracking(touch, event);
        // No title has been reported for this touch yet, so the first one counts even if it is the
        // title where the last touch ended.
        last_ = SIZE_MAX;
        touched(touch);
        return true;
    }
    bool continueTracking(const Touch& touch, const Event* event) override
    {
        Control::continueTracking(touch, event);
        touched(touch);
        return true;
    }

private:
    // Turns the finger's height into a title index and tells the table when that index changes.
    // With 20 titles starting at 60, a finger at y = 100 gives floor(40 / 14) = 2, the third
    // title. The clamp lets a finger above or below the block pick the first or last title, and
    // last_ keeps small moves within one title from asking for the same jump again.
    void touched(const Touch& touch)
    {
        if (labels_.empty()) return;
        double y = touch.locationInView(this).y - titlesTop();
        auto i = static_cast<size_t>(std::clamp(std::floor(y / titleHeight()), 0.0, double(labels_.size() - 1)));
        if (i == last_) return;
        last_ = i;
        if (auto t = table_.lock()) t->sectionIndexTouched(i);
    }
    std::weak_ptr<TableView> table_;
    std::vector<std::string> titles_;
    std::vector<std::shared_ptr<Label>> labels_;
    size_t last_ = SIZE_MAX;
};

}  // namespace detail

// The two section heights apply to headers and footers that have a title and no height from the
// delegate; exactHeaderHeight makes that choice.
TableView::TableView(const gfx::Rect& frame, Style style)
    : CellListView(frame),
      style_(style),
      sectionHeaderHeight_(style == Style::Plain ? 22 : 28),
      sectionFooterHeight_(style == Style::Plain ? 22 : 28)
{
    setAlwaysBounceVertical(true);
}

TableView::~TableView() = default;

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource)
{
    detail::replaceDataSource(*this, dataSource_, std::move(dataSource), loaded_);
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate)
{
    detail::replaceDelegate(*this, tableDelegate_, delegate);
    // Heights and estimates come from the delegate, so the stored geometry is out of date once it
    // changes. Before the first load there is nothing to redo, as loadIfNeeded will ask the new
    // delegate.
    if (loaded_) {
        readGeometry();
        setNeedsLayout();
    }
}

// --- metrics ----------------------------------------------------------------------------------------------

void TableView::setRowHeight(double h)
{
    rowHeight_ = h;
    if (loaded_) readGeometry();
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double h)
{
    sectionHeaderHeight_ = h;
    if (loaded_) readGeometry();
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double h)
{
    sectionFooterHeight_ = h;
    if (loaded_) readGeometry();
    setNeedsLayout();
}

void TableView::setSeparatorStyle(SeparatorStyle s)
{
    separatorStyle_ = s;
    for (auto& [ip, cell] : visible_) cell->setSeparatorHidden(s == SeparatorStyle::None);
}

void TableView::setSeparatorInset(const gfx::EdgeInsets& inset)
{
    separatorInset_ = inset;
    for (auto& [ip, cell] : visible_) cell->setSeparatorInset(inset);
}

// The view's own frame decides how much room it gets: readGeometry takes the height from it and
// starts the first section below. Give the view its height before handing it over, because a later
// change moves the rows only when the geometry is read again. Layout stretches the width to the
// table's.
void TableView::setTableHeaderView(std::shared_ptr<View> view)
{
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    if (loaded_) readGeometry();
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view)
{
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    if (loaded_) readGeometry();
    setNeedsLayout();
}

void TableView::setBackgroundView(std::shared_ptr<View> view)
{
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // At the very bottom of the subviews. layoutCells relies on this place when it puts new cells
    // in from index 1.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

// --- reuse -------------------------------------------------------------------------------------------------

void TableView::registerCell(const std::string& reuseIdentifier, CellFactory factory)
{
    pool_.registerFactory(reuseIdentifier, std::move(factory));
}

void TableView::registerHeaderFooter(const std::string& reuseIdentifier, HeaderFooterFactory factory)
{
    headerPool_.registerFactory(reuseIdentifier, std::move(factory));
}

std::shared_ptr<TableCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier)
{
    return pool_.take(reuseIdentifier);
}

// Unlike the overload above, which just looks in the pool and can come back empty-handed, this one
// goes on to the factory registered for the identifier.
std::shared_ptr<TableCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier, const IndexPath& indexPath)
{
    if (auto cell = dequeueReusableCell(reuseIdentifier)) return cell;
    return detail::makeRegisteredCell(pool_, reuseIdentifier, "Table", "row", indexPath);
}

std::shared_ptr<TableHeaderFooterView> TableView::dequeueReusableHeaderFooterView(const std::string& reuseIdentifier)
{
    if (auto view = headerPool_.take(reuseIdentifier)) return view;
    return headerPool_.make(reuseIdentifier);
}

void TableView::enqueueCell(const std::shared_ptr<TableCell>& cell) { pool_.put(cell); }

// --- data and geometry --------------------------------------------------------------------------------------------

void TableView::loadIfNeeded()
{
    if (loaded_) return;
    // Set before the geometry is read, because reading it calls the data source and the delegate.
    // If one of them calls back into a method that loads on demand, such as scrollToRow, the load
    // must not start a second time.
    loaded_ = true;
    readGeometry();
}

// Forgets what was tied to the old rows, hands the shown cells back and reads counts and heights
// afresh. New cells are not made here but in the next layout. Selection is dropped too, so a
// screen that wants to keep it has to select again afterwards.
void TableView::reloadData()
{
    loaded_ = true;
    // Queued changes describe the step from the old data to the new. The new counts are read in
    // full below, so applying them later would count them twice. The nesting depth stays as it is,
    // and an open beginUpdates still needs its endUpdates.
    updates_.clear();
    // The row under a finger lets go of its highlight while its cell is still known: a cell the
    // screen holds and hands out again would keep it otherwise, beside the next row tapped.
    setHighlightedRow(std::nullopt);
    for (auto& [ip, cell] : visible_)
        if (auto d = tableDelegate()) d->didEndDisplayingCell(*this, *cell, ip);
    // Pooled last row first: the pool hands out its newest cell first and rows are laid out from
    // the top, so each row that shows again gets the cell it had, with its text measured and its
    // look in place. The cells stay where they stand until the next layout (layoutCells): one
    // that comes back is neither taken off nor put back, and is laid out again only for what
    // changed in it; the others leave then.
    for (auto it = visible_.rbegin(); it != visible_.rend(); ++it) {
        pool_.keep(it->second);
        parked_.push_back(it->second);
    }
    visible_.clear();
    appearing_.clear();
    dropHeadersFooters();
    // The shown cells are already forgotten, so this clears the confirmation state and, after a
    // swipe, tells the delegate that editing ended. The cell's own button is put away by
    // configureCell when a row takes the cell again.
    hideDeleteConfirmation(false);
    menu_.reset();
    if (reorder_) {
        // The path is copied out and the drag cleared before the delegate hears of it, so a
        // delegate that asks reorderingRow from the callback gets no row.
        auto from = reorder_->from;
        reorder_.reset();
        if (auto d = tableDelegate()) d->didCancelReorderingRow(*this, from);
    }
    selected_.clear();
    setHighlightedRow(std::nullopt);
    readGeometry();
    setNeedsLayout();
}

// The delegate's answer wins over the table-wide row height, and the automatic value from either
// of them means measuring. Measuring asks the data source for a real cell, so cellForRow must cope
// with rows that are not about to be shown. With no data source or no cell, 44 stands in. Negative
// heights become 0, which keeps the row ends from running backwards.
double TableView::rowHeightFor(const IndexPath& ip)
{
    double h = rowHeight_;
    if (auto d = tableDelegate())
        if (auto answered = d->heightForRow(*this, ip)) h = *answered;
    if (h == kAutomaticDimension) {
        // Measured with a real cell, which then waits in the pool.
        h = 44;
        if (auto ds = dataSource())
            if (auto cell = ds->cellForRow(*this, ip)) {
                h = cell->sizeThatFits({bounds().size.width, 0}).height;
                // Going straight into the pool lets the next measured row take this cell again, so
                // measuring a long table need not make one cell per row.
                enqueueCell(cell);
            }
    }
    return std::max(0.0, h);
}

// Tries the delegate's height, then the title, then the gap. With the default heights, a grouped
// section without a delegate's answer gets 28 for a titled header or footer, 18 for an untitled
// header and 10 for an untitled footer. In a plain table an untitled one gets 0 and so does not
// show.
double TableView::exactHeaderHeight(int64_t s, bool header)
{
    auto ds = dataSource();
    auto d = tableDelegate();
    std::optional<double> h = d ? (header ? d->heightForHeader(*this, s) : d->heightForFooter(*this, s)) : std::nullopt;
    if (!h) {
        bool titled = ds && (header ? ds->titleForHeader(*this, s) : ds->titleForFooter(*this, s));
        double gap = style_ == Style::Grouped ? (header ? kGroupedHeaderGap : kGroupedFooterGap) : 0;
        h = titled ? (header ? sectionHeaderHeight_ : sectionFooterHeight_) : gap;
    }
    return std::max(0.0, *h);
}

// An estimate of zero or less from the delegate counts as none and falls through to the table-wide
// one. With neither, the empty result makes readGeometry ask for the exact height at once.
std::optional<double> TableView::rowEstimate(const IndexPath& ip)
{
    if (auto d = tableDelegate())
        if (auto e = d->estimatedHeightForRow(*this, ip); e && *e > 0) return *e;
    if (estimatedRowHeight_ > 0) return estimatedRowHeight_;
    return std::nullopt;
}

// Estimated heights stand in until the row, header or footer comes into view (resolveEstimates).
void TableView::readGeometry()
{
    auto ds = dataSource();
    auto d = tableDelegate();
    int64_t count = ds ? std::max<int64_t>(0, ds->numberOfSections(*this)) : 0;
    // Replaces the sections outright. References into the old ones are dead from here on, and
    // index paths are checked against the new counts.
    sections_.assign(static_cast<size_t>(count), Section{});
    estimatesLeft_ = 0;
    headerViewHeight_ = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    double y = headerViewHeight_;
    for (int64_t s = 0; s < count; ++s) {
        Section& sec = sections_[static_cast<size_t>(s)];
        sec.top = y;
        auto hEstimate = d ? d->estimatedHeightForHeader(*this, s) : std::nullopt;
        sec.headerEstimated = hEstimate && *hEstimate > 0;
        sec.headerHeight = sec.headerEstimated ? *hEstimate : exactHeaderHeight(s, true);
        estimatesLeft_ += sec.headerEstimated;
        // The data source is known to exist here: without one the count is 0 and the loop does not
        // run.
        int64_t rows = std::max<int64_t>(0, ds->numberOfRows(*this, s));
        sec.rowEnds.resize(static_cast<size_t>(rows));
        // Row ends are running bottoms in content coordinates, not heights. With the section at 0,
        // a header of 22 and two rows of 44, they are 66 and 110, and a row's top is the end of
        // the row before it. The header height has to be settled before this line, because the
        // rows start below it.
        double ry = sec.rowsTop();
        for (int64_t r = 0; r < rows; ++r) {
            if (auto e = rowEstimate({s, r})) {
                // Made when the first estimated row turns up, so a section with exact heights
                // throughout carries no flags. Code that reads them has to test for an empty list
                // first.
                if (sec.rowEstimated.empty()) sec.rowEstimated.assign(static_cast<size_t>(rows), 0);
                sec.rowEstimated[static_cast<size_t>(r)] = 1;
                ++estimatesLeft_;
                ry += *e;
            } else {
                ry += rowHeightFor({s, r});
            }
            sec.rowEnds[static_cast<size_t>(r)] = ry;
        }
        auto fEstimate = d ? d->estimatedHeightForFooter(*this, s) : std::nullopt;
        sec.footerEstimated = fEstimate && *fEstimate > 0;
        sec.footerHeight = sec.footerEstimated ? *fEstimate : exactHeaderHeight(s, false);
        estimatesLeft_ += sec.footerEstimated;
        y = sec.bottom();
    }
    double footer = tableFooterView_ ? tableFooterView_->frame().height() : 0;
    // Includes the table's footer view, which layoutSubviews places by counting back from this
    // height.
    contentHeight_ = y + footer;
    indexTitles_ = ds ? ds->sectionIndexTitles(*this) : std::vector<std::string>{};
    setContentSize({bounds().size.width, contentHeight_});  // through the virtual on purpose
}

// Measures what is in view and still estimated, and moves everything below by the difference.
// Rows that shrink let more rows in, so it repeats (a few times at most) until the view is exact.
void TableView::resolveEstimates()
{
    for (int pass = 0; pass < kEstimatePasses && estimatesLeft_ > 0; ++pass) {
        const gfx::Rect& b = bounds();
        // New heights are gathered first and applied together afterwards. Applying them along the
        // way would move the very sections and rows that are being walked.
        std::map<IndexPath, double> rows;
        std::map<int64_t, double> headers, footers;
        auto [first, last] = sectionRangeIn(b.minY(), b.maxY());
        for (int64_t s = first; s < last; ++s) {
            const Section& sec = sections_[static_cast<size_t>(s)];
            if (sec.headerEstimated) headers[s] = exactHeaderHeight(s, true);
            if (sec.footerEstimated) footers[s] = exactHeaderHeight(s, false);
        }
        for (const IndexPath& ip : indexPathsForRowsInRect(b)) {
            const Section& sec = sections_[static_cast<size_t>(ip.section)];
            if (!sec.rowEstimated.empty() && sec.rowEstimated[static_cast<size_t>(ip.row)]) rows[ip] = rowHeightFor(ip);
        }
        if (rows.empty() && headers.empty() && footers.empty()) return;
        // The count is unsigned, so the subtraction is capped to keep it from wrapping round to a
        // huge value and the loop from going on.
        estimatesLeft_ -= std::min(estimatesLeft_, rows.size() + headers.size() + footers.size());
        applyExactHeights(rows, headers, footers);
    }
}

void TableView::applyExactHeights(const std::map<IndexPath, double>& rows, const std::map<int64_t, double>& headers,
                                  const std::map<int64_t, double>& footers)
{
    // Sections above the first change keep their place, so the sweep starts there. With three
    // empty maps it would start past the last section and do nothing.
    int64_t first = INT64_MAX;
    if (!rows.empty()) first = std::min(first, rows.begin()->first.section);
    if (!headers.empty()) first = std::min(first, headers.begin()->first);
    if (!footers.empty()) first = std::min(first, footers.begin()->first);
    // The running sum of the differences so far, added to whatever comes below. With row ends at
    // 50, 100 and 150, a middle row measured at 80 adds 80 - 50 = 30, and the ends become 50, 130
    // and 180. The map of rows is sorted the way the loops run, so one iterator moving forward
    // finds each new height.
    double shift = 0;
    auto nextRow = rows.begin();
    for (int64_t s = first; s < numberOfSections(); ++s) {
        Section& sec = sections_[static_cast<size_t>(s)];
        // Read before the section's top and header height change below. The old height of a row is
        // its old end minus the old end of the row before, and mixing old and new positions would
        // spoil the difference.
        double previousEnd = sec.rowsTop();  // before this pass moved anything
        sec.top += shift;
        if (auto h = headers.find(s); h != headers.end()) {
            shift += h->second - sec.headerHeight;
            sec.headerHeight = h->second;
            sec.headerEstimated = false;
        }
        for (size_t r = 0; r < sec.rowEnds.size(); ++r) {
            double end = sec.rowEnds[r];
            if (nextRow != rows.end() && nextRow->first == IndexPath{s, int64_t(r)}) {
                shift += nextRow->second - (end - previousEnd);
                sec.rowEstimated[r] = 0;
                ++nextRow;
            }
            // Keeps the end as it was before the shift, for the next row's old height.
            previousEnd = end;
            sec.rowEnds[r] = end + shift;
        }
        if (auto f = footers.find(s); f != footers.end()) {
            shift += f->second - sec.footerHeight;
            sec.footerHeight = f->second;
            sec.footerEstimated = false;
        }
    }
    if (shift == 0) return;
    contentHeight_ += shift;
    setContentSize({bounds().size.width, contentHeight_});
}

int64_t TableView::numberOfSections() const { return static_cast<int64_t>(sections_.size()); }

int64_t TableView::numberOfRowsInSection(int64_t section) const
{
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int64_t>(sections_[static_cast<size_t>(section)].rowEnds.size());
}

gfx::Rect TableView::rectForSection(int64_t section) const
{
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<size_t>(section)];
    return {{0, s.top}, {bounds().size.width, s.bottom() - s.top}};
}

// A path outside the table gives an empty rectangle at the origin, which scrollToRow takes as the
// sign to do nothing.
gfx::Rect TableView::rectForRow(const IndexPath& ip) const
{
    if (ip.section < 0 || ip.section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<size_t>(ip.section)];
    if (ip.row < 0 || ip.row >= static_cast<int64_t>(s.rowEnds.size())) return {};
    double top = ip.row == 0 ? s.rowsTop() : s.rowEnds[static_cast<size_t>(ip.row - 1)];
    return {{0, top}, {bounds().size.width, s.rowEnds[static_cast<size_t>(ip.row)] - top}};
}

gfx::Rect TableView::rectForHeaderInSection(int64_t section) const
{
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<size_t>(section)];
    return {{0, s.top}, {bounds().size.width, s.headerHeight}};
}

gfx::Rect TableView::rectForFooterInSection(int64_t section) const
{
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<size_t>(section)];
    return {{0, s.rowsBottom()}, {bounds().size.width, s.footerHeight}};
}

// Gives a half-open range, so the second number is one past the last section found. The binary
// search works because sections stand one below the other in order. A section that merely touches
// an edge is left out: for 100 to 500, one that ends at 100 or begins at 500 does not count.
std::pair<int64_t, int64_t> TableView::sectionRangeIn(double top, double bottom) const
{
    // First section whose bottom is below `top`, through the last whose top is above `bottom`.
    auto first = std::partition_point(sections_.begin(), sections_.end(), [&](const Section& s) { return s.bottom() <= top; });
    auto last = std::partition_point(first, sections_.end(), [&](const Section& s) { return s.top < bottom; });
    return {first - sections_.begin(), last - sections_.begin()};
}

std::vector<IndexPath> TableView::indexPathsForRowsInRect(const gfx::Rect& rect) const
{
    std::vector<IndexPath> out;
    double top = rect.minY(), bottom = rect.maxY();
    auto [first, last] = sectionRangeIn(top, bottom);
    for (int64_t s = first; s < last; ++s) {
        const Section& sec = sections_[static_cast<size_t>(s)];
        // The first row that ends below the top edge. With ends at 44, 88 and 132 and a rectangle
        // from 50 to 100, the walk starts at row 1 and takes row 2 too, as it begins at 88.
        auto it = std::upper_bound(sec.rowEnds.begin(), sec.rowEnds.end(), top);
        for (; it != sec.rowEnds.end(); ++it) {
            int64_t r = it - sec.rowEnds.begin();
            double rowTop = r == 0 ? sec.rowsTop() : *(it - 1);
            if (rowTop >= bottom) break;
            // Rows without height are passed over, so no cell is made for them. The result comes
            // out in ascending order, which the binary search in layoutCells needs.
            if (*it > rowTop) out.push_back({s, r});
        }
    }
    return out;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(gfx::Point p) const
{
    if (p.x < 0 || p.x >= bounds().size.width) return std::nullopt;
    // A sliver of a rectangle stands in for the point. A point on a header, a footer or the
    // table's own header view meets no row and gives nothing.
    auto found = indexPathsForRowsInRect({{p.x, p.y}, {1, 0.001}});
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::optional<IndexPath> TableView::indexPathForCell(const TableCell* cell) const
{
    return detail::indexPathOfShownCell(visible_, cell);
}

std::vector<std::shared_ptr<TableCell>> TableView::visibleCells() const { return detail::shownCells(visible_); }

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const { return detail::shownIndexPaths(visible_); }

std::shared_ptr<TableCell> TableView::cellForRow(const IndexPath& ip) const { return detail::shownCell(visible_, ip); }

std::shared_ptr<View> TableView::headerViewForSection(int64_t section) const
{
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(int64_t section) const
{
    auto it = footers_.find(section);
    return it == footers_.end() ? nullptr : it->second;
}

void TableView::scrollToRow(const IndexPath& ip, ScrollPosition position, bool animated)
{
    loadIfNeeded();
    gfx::Rect r = rectForRow(ip);
    // An unknown path ends here. The origin is tested as well because a real row can be empty too,
    // when its height is 0, and such a row still has a place to scroll to.
    if (r.isEmpty() && r.origin == gfx::Point{}) return;
    if (position == ScrollPosition::None) {
        scrollRectToVisible(r, animated);
        return;
    }
    double h = bounds().size.height;
    // The content position that should come to the top of the view. For a row from 1000 to 1044 in
    // a view 600 high it is 1000 for the top, 1022 - 300 = 722 for the middle and 1044 - 600 = 444
    // for the bottom. A row not yet seen may still stand at an estimated place.
    double y = position == ScrollPosition::Top      ? r.minY()
               : position == ScrollPosition::Middle ? r.midY() - h / 2
                                                    : r.maxY() - h;
    detail::scrollTopTo(*this, y, animated);
}

// --- layout ----------------------------------------------------------------------------------------------------

void TableView::setBounds(const gfx::Rect& b)
{
    double oldWidth = bounds().size.width;
    ScrollView::setBounds(b);
    // Rows are as wide as the table, so a new width changes the content size. Scrolling or a new
    // height changes the bounds too but leaves it alone, and row heights are not asked for again
    // here.
    if (loaded_ && oldWidth != b.size.width) {
        setContentSize({b.size.width, contentHeight_});
        setNeedsLayout();
    }
}

// The order matters. Estimates are settled first because they move rows and change the content
// height the footer view is placed by. Cells come before headers and footers, which are added on
// top of them, and the section index comes last so that it can go in front of both.
void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    loadIfNeeded();
    attachRecognizers();
    resolveEstimates();
    const gfx::Rect& b = bounds();
    if (contentSize().width != b.size.width) setContentSize({b.size.width, contentHeight_});
    if (backgroundView_) backgroundView_->setFrame(b);
    if (tableHeaderView_) tableHeaderView_->setFrame({{0, 0}, {b.size.width, tableHeaderView_->frame().height()}});
    if (tableFooterView_)
        tableFooterView_->setFrame({{0, contentHeight_ - tableFooterView_->frame().height()},
                                    {b.size.width, tableFooterView_->frame().height()}});
    layoutCells(false);
    layoutHeadersFooters();
    layoutSectionIndex();
}

// Gives a cell the table's present state for its row. It serves new cells in layoutCells and shown
// ones in setEditing. A pooled cell may come from a row in another state, so editing, delete
// confirmation and selection are set either way, not just when they are on.
void TableView::configureCell(TableCell& cell, const IndexPath& ip)
{
    cell.setSeparatorInset(separatorInset_);
    cell.setSeparatorHidden(separatorStyle_ == SeparatorStyle::None);
    if (editing_) {
        auto d = tableDelegate();
        auto ds = dataSource();
        bool canEdit = !ds || ds->canEditRow(*this, ip);
        // Without a delegate an editable row gets the delete control. Without a data source every
        // row counts as editable, though none can be moved.
        cell.setEditingStyle(canEdit ? (d ? d->editingStyleForRow(*this, ip) : TableCell::EditingStyle::Delete)
                                     : TableCell::EditingStyle::None);
        cell.setShouldIndentWhileEditing(!d || d->shouldIndentWhileEditing(*this, ip));
        cell.setShowsReorderControl(ds && ds->canMoveRow(*this, ip));
    }
    if (auto d = tableDelegate())
        if (auto level = d->indentationLevelForRow(*this, ip)) cell.setIndentationLevel(*level);
    cell.setEditing(editing_, false);
    // True for the one row whose confirmation is open; with none open the empty optional equals no
    // path. This is how a cell made again for that row gets its button back.
    cell.setShowingDeleteConfirmation(confirmRow_ == ip, false);
    cell.setSelected(selected_.count(ip) > 0, false);
}

std::shared_ptr<TableCell> TableView::makeCell(const IndexPath& ip)
{
    auto ds = dataSource();
    return detail::cellOrEmpty(ds ? ds->cellForRow(*this, ip) : nullptr, "Table", "row", ip);
}

namespace {
// Looks through the whole subtree, because a change deep inside, such as a new label text, may
// mark just that inner view and leave the cell itself unmarked. The search ends at the first view
// found.
bool anyNeedsLayout(const View& view)
{
    if (view.needsLayout()) return true;
    for (const auto& sub : view.subviews())
        if (anyNeedsLayout(*sub)) return true;
    return false;
}
}  // namespace

// Takes a cell off the list of those a reload left standing. False means the cell came from
// somewhere else, newly made or pooled earlier, and still has to be put into the table.
bool TableView::unpark(const TableCell* cell)
{
    auto it = std::find_if(parked_.begin(), parked_.end(), [cell](const auto& c) { return c.get() == cell; });
    if (it == parked_.end()) return false;
    parked_.erase(it);
    return true;
}

// After a layout that followed a reload: the handed back cells no row took leave, and the rows
// placed in this pass stand in the order they would have had put in one by one at cellIndex
// (the first row on top of the others).
void TableView::clearParked(const std::vector<std::shared_ptr<TableCell>>& placed, size_t cellIndex)
{
    // The list is moved out first, so whatever the removals set off already finds it empty.
    auto leaving = std::move(parked_);
    parked_.clear();
    for (auto& cell : leaving)
        if (cell->superview().get() == this) cell->removeFromSuperview();
    const auto& subs = subviews();
    bool inOrder = cellIndex + placed.size() <= subs.size();
    // Putting each row in at the same index pushes the earlier ones up, so the first row ends up
    // highest. With cellIndex 1 and three rows, row 0 belongs at 3, row 1 at 2 and row 2 at 1. If
    // they already stand like that, no view is touched.
    for (size_t i = 0; inOrder && i < placed.size(); ++i)
        inOrder = subs[cellIndex + placed.size() - 1 - i] == placed[i];
    if (inOrder) return;
    for (auto& cell : placed)
        if (cell->superview().get() == this) insertSubview(cell, cellIndex);
}

void TableView::layoutCells(bool animateNew)
{
    // Parked cells count here as well: after a reload to an empty table they are still subviews,
    // and returning early would leave them standing.
    if (sections_.empty() && visible_.empty() && parked_.empty()) return;
    const gfx::Rect& b = bounds();
    std::vector<IndexPath> needed = indexPathsForRowsInRect({{0, b.origin.y}, {b.size.width, b.size.height}});

    // Cells that left the view go back to the pool.
    for (auto it = visible_.begin(); it != visible_.end();) {
        // The dragged row keeps its cell even when its own place has scrolled out of view, since
        // the finger still holds that cell.
        if (std::binary_search(needed.begin(), needed.end(), it->first) || (reorder_ && it->first == reorder_->from)) {
            ++it;
            continue;
        }
        auto cell = it->second;
        IndexPath ip = it->first;
        // The entry goes before the delegate and the pool are called, so a callback that looks the
        // row up no longer finds it. Cell and path were copied because erasing destroys them.
        it = visible_.erase(it);
        if (auto d = tableDelegate()) d->didEndDisplayingCell(*this, *cell, ip);
        enqueueCell(cell);
    }
    // New cells go in just above the background view, if there is one, and so below the headers,
    // footers and section index already there.
    size_t cellIndex = backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0;
    const bool afterReload = !parked_.empty();
    std::vector<std::shared_ptr<TableCell>> placed;
    for (const IndexPath& ip : needed) {
        gfx::Rect frame = rectForRow(ip);
        if (reorder_) {
            if (ip == reorder_->from) continue;  // follows the finger
            // While a drag lasts, the other rows stand aside from their real places to show the
            // gap. The stored geometry does not change until the drop.
            frame.origin.y += reorderShift(ip);
        }
        if (detail::moveShownCell(visible_, ip, frame)) continue;
        auto cell = makeCell(ip);
        visible_[ip] = cell;
        // A cell the reload handed back and this row took again is in place already. What
        // changed in it since it was last laid out (a new text, a mark) lays out the whole
        // cell, as putting it back would.
        const bool inPlace = afterReload && unpark(cell.get()) && cell->superview().get() == this;
        if (inPlace && anyNeedsLayout(*cell)) cell->setNeedsLayout();
        if (afterReload) placed.push_back(cell);
        // The note that a row appears with an animation is used up the first time the row gets a
        // cell, so scrolling away and back does not play it again.
        auto appear = appearing_.find(ip);
        bool animate = animateNew && appear != appearing_.end() && appear->second != RowAnimation::None;
        RowAnimation kind = animate ? appear->second : RowAnimation::None;
        if (appear != appearing_.end()) appearing_.erase(appear);
        // Puts the new cell at its starting point without animating. With Left, a row 320 wide
        // starts at x = -320; with Fade it starts in place. Setting the final frame and alpha
        // further down, inside the caller's animation block, is what makes it move. The cell is
        // laid out in here too, so its labels do not slide into place from their old frames.
        View::performWithoutAnimation([&] {
            gfx::Rect start = frame;
            if (kind == RowAnimation::Left) start.origin.x -= frame.width();
            if (kind == RowAnimation::Right) start.origin.x += frame.width();
            if (kind == RowAnimation::Top) start.origin.y -= frame.height();
            if (kind == RowAnimation::Bottom) start.origin.y += frame.height();
            cell->setFrame(start);
            cell->setAlpha(animate ? 0 : 1);
            configureCell(*cell, ip);
            if (!inPlace) insertSubview(cell, cellIndex);
            cell->layoutIfNeeded();
        });
        if (auto d = tableDelegate()) d->willDisplayCell(*this, *cell, ip);
        if (animate) {
            cell->setFrame(frame);
            cell->setAlpha(1);
        }
    }
    if (afterReload) clearParked(placed, cellIndex);
}

// The delegate's own view comes first, then a title from the data source. With neither there is no
// view, though the section may still keep the space, as a grouped gap does. Headers and footers
// with titles share one pool key, so either can turn into the other, and the text is set every
// time.
std::shared_ptr<View> TableView::makeHeaderFooter(int64_t section, bool header)
{
    auto d = tableDelegate();
    auto ds = dataSource();
    std::shared_ptr<View> view = d ? (header ? d->viewForHeader(*this, section) : d->viewForFooter(*this, section)) : nullptr;
    if (view) return view;
    auto title = ds ? (header ? ds->titleForHeader(*this, section) : ds->titleForFooter(*this, section)) : std::nullopt;
    if (!title) return nullptr;
    std::shared_ptr<TableHeaderFooterView> hf = headerPool_.take(kTitleHeaderIdentifier);
    if (!hf) {
        hf = std::make_shared<TableHeaderFooterView>(kTitleHeaderIdentifier);
        hf->setBackgroundColor(gfx::Color(0.97, 0.97, 0.97));
    }
    hf->textLabel()->setText(*title);
    return hf;
}

// Where a header or footer shows now: a plain table holds the header of the section at the top
// of the view there (below the content inset) until the section's end pushes it up.
gfx::Rect TableView::headerFooterFrame(int64_t s, bool header) const
{
    gfx::Rect r = header ? rectForHeaderInSection(s) : rectForFooterInSection(s);
    if (!header || style_ != Style::Plain || r.height() <= 0) return r;
    const Section& sec = sections_[static_cast<size_t>(s)];
    // Take a section from 100 to 500 with a header of 22 and no inset. With the view's top at 300
    // the header stands at 300. At 490 it is held back to 478, so it leaves together with its
    // section. At 50 the next line keeps it at its own place, 100.
    double pinned = std::min(bounds().minY() + ScrollView::contentInset().top, sec.bottom() - r.height());
    r.origin.y = std::max(r.minY(), pinned);
    return r;
}

void TableView::dropHeadersFooters()
{
    auto d = tableDelegate();
    for (bool header : {true, false}) {
        auto& map = header ? headers_ : footers_;
        // The map is emptied before the delegate is called, so a lookup from the callback finds
        // none of the leaving views. The loop works on the local copy.
        auto views = std::move(map);
        map.clear();
        for (auto& [s, v] : views) {
            v->removeFromSuperview();
            if (d) header ? d->didEndDisplayingHeaderView(*this, *v, s) : d->didEndDisplayingFooterView(*this, *v, s);
            // Views of this one class can be used again. Another kind of view from the delegate
            // just leaves the table.
            if (auto hf = std::dynamic_pointer_cast<TableHeaderFooterView>(v)) headerPool_.put(hf);
        }
    }
}

void TableView::layoutHeadersFooters()
{
    const gfx::Rect& b = bounds();
    auto [first, last] = sectionRangeIn(b.minY(), b.maxY());
    auto d = tableDelegate();
    // Does one map at a time: takes out the views that no longer show, makes the missing ones and
    // moves the rest to their present frame. That frame changes with scrolling for pinned headers,
    // so it is worked out on every layout.
    auto place = [&](std::map<int64_t, std::shared_ptr<View>>& map, bool header) {
        auto shows = [&](int64_t s, const gfx::Rect& r) {
            return s >= first && s < last && r.height() > 0 && r.maxY() > b.minY() && r.minY() < b.maxY();
        };
        for (auto it = map.begin(); it != map.end();) {
            // A stored section number beyond the present count is no trouble here: its rectangle
            // is empty, headerFooterFrame returns before it reads the section, and the view is
            // taken off.
            if (shows(it->first, headerFooterFrame(it->first, header))) {
                ++it;
                continue;
            }
            auto view = it->second;
            int64_t s = it->first;
            it = map.erase(it);
            view->removeFromSuperview();
            if (d) header ? d->didEndDisplayingHeaderView(*this, *view, s) : d->didEndDisplayingFooterView(*this, *view, s);
            if (auto hf = std::dynamic_pointer_cast<TableHeaderFooterView>(view)) headerPool_.put(hf);
        }
        for (int64_t s = first; s < last; ++s) {
            gfx::Rect r = headerFooterFrame(s, header);
            if (!shows(s, r)) continue;
            auto it = map.find(s);
            if (it == map.end()) {
                auto v = makeHeaderFooter(s, header);
                if (!v) continue;
                // A view from the pool keeps the frame of the section it showed before; inside an
                // animated update it would slide from there, its new title passing over other
                // sections' rows. A new header or footer stands at its place at once, as new
                // cells do.
                View::performWithoutAnimation([&] {
                    v->setFrame(r);
                    // On top of the cells, which come in below everything: pinned headers float
                    // over the rows that scroll beneath them.
                    addSubview(v);
                });
                it = map.emplace(s, v).first;
                if (d) header ? d->willDisplayHeaderView(*this, *v, s) : d->willDisplayFooterView(*this, *v, s);
            }
            if (it->second->frame() != r) it->second->setFrame(r);
        }
    };
    // Footers go first, so headers made in the same pass end up above them.
    place(footers_, false);
    place(headers_, true);
}

// --- updates --------------------------------------------------------------------------------------------------

void TableView::beginUpdates()
{
    // Loads before the screen changes its data. applyUpdates compares the old counts with the new
    // ones; if the first load came after a row had been added, both counts would include it, the
    // insertion would not add up and the table would reload instead.
    loadIfNeeded();
    ++updateDepth_;
}

// Nested blocks just count down, and the outermost call applies everything as one batch. A call
// without a matching beginUpdates is ignored. An empty block still goes through, which makes the
// table read its heights again and move the rows to suit.
void TableView::endUpdates()
{
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    // Taken out of the member first, so changes reported from within a callback start a new list
    // instead of joining the one being applied.
    auto updates = std::move(updates_);
    updates_.clear();
    finishUpdates(std::move(updates));
}

void TableView::record(Update u)
{
    loadIfNeeded();
    updates_.push_back(u);
    if (updateDepth_ == 0) {
        auto updates = std::move(updates_);
        updates_.clear();
        finishUpdates(std::move(updates));
    }
}

// Wrapped in its own block so that several rows count as one change. Inside a caller's block the
// inner end applies nothing yet. Inserted paths use the numbering after the whole batch, while
// deleted and reloaded paths use the numbering before it.
void TableView::insertRows(const std::vector<IndexPath>& ips, RowAnimation a)
{
    beginUpdates();
    for (auto& ip : ips) updates_.push_back({Update::InsertRow, ip, ip, a});
    endUpdates();
}

void TableView::deleteRows(const std::vector<IndexPath>& ips, RowAnimation a)
{
    beginUpdates();
    for (auto& ip : ips) updates_.push_back({Update::DeleteRow, ip, ip, a});
    endUpdates();
}

void TableView::reloadRows(const std::vector<IndexPath>& ips, RowAnimation a)
{
    beginUpdates();
    for (auto& ip : ips) updates_.push_back({Update::ReloadRow, ip, ip, a});
    endUpdates();
}

void TableView::moveRow(const IndexPath& from, const IndexPath& to) { record({Update::MoveRow, from, to, RowAnimation::Automatic}); }

// Section changes travel in the same record as row changes; the row number 0 is a filler that is
// not looked at.
void TableView::insertSections(const std::set<int64_t>& sections, RowAnimation a)
{
    beginUpdates();
    for (auto s : sections) updates_.push_back({Update::InsertSection, {s, 0}, {s, 0}, a});
    endUpdates();
}

void TableView::deleteSections(const std::set<int64_t>& sections, RowAnimation a)
{
    beginUpdates();
    for (auto s : sections) updates_.push_back({Update::DeleteSection, {s, 0}, {s, 0}, a});
    endUpdates();
}

void TableView::reloadSections(const std::set<int64_t>& sections, RowAnimation a)
{
    beginUpdates();
    for (auto s : sections) updates_.push_back({Update::ReloadSection, {s, 0}, {s, 0}, a});
    endUpdates();
}

void TableView::moveSection(int64_t from, int64_t to)
{
    record({Update::MoveSection, {from, 0}, {to, 0}, RowAnimation::Automatic});
}

void TableView::finishUpdates(std::vector<Update> updates)
{
    if (!applyUpdates(std::move(updates))) reloadData();
}

namespace {
// Automatic and Middle have no motion of their own here and become a fade. None passes through, so
// it can still be told apart.
TableView::RowAnimation resolved(TableView::RowAnimation a)
{
    return a == TableView::RowAnimation::Automatic || a == TableView::RowAnimation::Middle ? TableView::RowAnimation::Fade : a;
}
}  // namespace

// Maps every old row to its new place (or to nothing), checks the result against the data
// source's new counts, then moves the visible cells there.
bool TableView::applyUpdates(std::vector<Update> updates)
{
    auto ds = dataSource();
    if (!ds) return false;
    // These counts still come from the stored geometry, so they describe the table before the
    // change. The data source must already hold the new data when this runs.
    const int64_t oldSectionCount = numberOfSections();
    std::vector<int64_t> oldCounts(static_cast<size_t>(oldSectionCount));
    for (int64_t s = 0; s < oldSectionCount; ++s) oldCounts[static_cast<size_t>(s)] = numberOfRowsInSection(s);
    const int64_t newSectionCount = std::max<int64_t>(0, ds->numberOfSections(*this));
    std::vector<int64_t> newCounts(static_cast<size_t>(newSectionCount));
    for (int64_t s = 0; s < newSectionCount; ++s) newCounts[static_cast<size_t>(s)] = std::max<int64_t>(0, ds->numberOfRows(*this, s));

    // Checks come before changes: until the step that applies the result, nothing in the table has
    // been touched. A failure can therefore return at any point and leave an intact table for
    // finishUpdates to reload.
    auto fail = [&](const std::string& why) {
        fnd::Console::log("Table: invalid update (" + why + "); reloading instead");
        return false;
    };

    // Sections.
    std::set<int64_t> deletedSections, reloadedSections;
    std::map<int64_t, int64_t> sectionMoves;  // old -> new
    std::map<int64_t, RowAnimation> insertedSections;
    std::map<int64_t, RowAnimation> sectionRemovalAnimation;
    for (auto& u : updates) {
        switch (u.kind) {
        case Update::DeleteSection:
        case Update::ReloadSection:
            if (u.path.section < 0 || u.path.section >= oldSectionCount) return fail("section out of range");
            (u.kind == Update::DeleteSection ? deletedSections : reloadedSections).insert(u.path.section);
            sectionRemovalAnimation[u.path.section] = u.animation;
            break;
        case Update::InsertSection:
            if (u.path.section < 0 || u.path.section >= newSectionCount) return fail("inserted section out of range");
            insertedSections[u.path.section] = u.animation;
            break;
        case Update::MoveSection:
            if (u.path.section < 0 || u.path.section >= oldSectionCount || u.to.section < 0 || u.to.section >= newSectionCount)
                return fail("moved section out of range");
            sectionMoves[u.path.section] = u.to.section;
            break;
        default: break;
        }
    }
    // newSource[s]: the old section shown at new index s, or -1 for an inserted one.
    std::vector<int64_t> newSource(static_cast<size_t>(newSectionCount), -2);
    for (auto& [from, to] : sectionMoves) {
        if (newSource[static_cast<size_t>(to)] != -2 || deletedSections.count(from)) return fail("conflicting section moves");
        newSource[static_cast<size_t>(to)] = from;
    }
    for (auto& [s, a] : insertedSections) {
        if (newSource[static_cast<size_t>(s)] != -2) return fail("section inserted twice");
        newSource[static_cast<size_t>(s)] = -1;
    }
    {
        // Sections that were neither deleted nor moved keep their order and take the free slots.
        // With three old sections, section 0 deleted and a new one inserted at 1, the sources
        // become 1, -1 and 2. Running out of old sections, or having some left over, means the
        // data source's count does not fit the reported changes.
        int64_t next = 0;
        for (auto& slot : newSource) {
            if (slot != -2) continue;
            while (next < oldSectionCount && (deletedSections.count(next) || sectionMoves.count(next))) ++next;
            if (next >= oldSectionCount) return fail("section count does not match");
            slot = next++;
        }
        while (next < oldSectionCount && (deletedSections.count(next) || sectionMoves.count(next))) ++next;
        if (next != oldSectionCount) return fail("section count does not match");
    }
    std::vector<int64_t> oldToNewSection(static_cast<size_t>(oldSectionCount), -1);
    for (int64_t s = 0; s < newSectionCount; ++s)
        if (newSource[static_cast<size_t>(s)] >= 0) oldToNewSection[static_cast<size_t>(newSource[static_cast<size_t>(s)])] = s;

    // Rows.
    std::map<IndexPath, RowAnimation> removedRows;   // old paths
    std::map<IndexPath, RowAnimation> insertedRows;  // new paths
    std::map<IndexPath, IndexPath> rowMoves;          // old -> new
    for (auto& u : updates) {
        switch (u.kind) {
        case Update::DeleteRow:
        case Update::ReloadRow: {
            auto s = u.path.section;
            if (s < 0 || s >= oldSectionCount || u.path.row < 0 || u.path.row >= oldCounts[static_cast<size_t>(s)])
                return fail("row " + u.path.description() + " out of range");
            if (deletedSections.count(s) || reloadedSections.count(s)) break;  // goes with its section
            removedRows[u.path] = u.animation;
            // A reloaded row stays where the other changes put it, with a new cell.
            if (u.kind == Update::ReloadRow) rowMoves[u.path] = u.path;
            break;
        }
        case Update::InsertRow: {
            auto s = u.path.section;
            if (s < 0 || s >= newSectionCount || u.path.row < 0 || u.path.row >= newCounts[static_cast<size_t>(s)])
                return fail("inserted row " + u.path.description() + " out of range");
            // An inserted or reloaded section gets new cells for all its rows anyway, so single
            // insertions into it add nothing.
            if (newSource[static_cast<size_t>(s)] < 0 || reloadedSections.count(newSource[static_cast<size_t>(s)])) break;
            insertedRows[u.path] = u.animation;
            break;
        }
        case Update::MoveRow: {
            if (u.path.section < 0 || u.path.section >= oldSectionCount || u.path.row < 0 ||
                u.path.row >= oldCounts[static_cast<size_t>(u.path.section)] || u.to.section < 0 ||
                u.to.section >= newSectionCount || u.to.row < 0 || u.to.row >= newCounts[static_cast<size_t>(u.to.section)])
                return fail("moved row out of range");
            if (removedRows.count(u.path)) return fail("row moved and deleted");
            rowMoves[u.path] = u.to;
            break;
        }
        default: break;
        }
    }

    std::map<IndexPath, IndexPath> oldToNew;
    std::map<IndexPath, RowAnimation> freshRows = insertedRows;  // new paths that get new cells
    std::map<IndexPath, RowAnimation> goneRows;                  // old paths whose cells leave
    for (int64_t ns = 0; ns < newSectionCount; ++ns) {
        int64_t os = newSource[static_cast<size_t>(ns)];
        int64_t rows = newCounts[static_cast<size_t>(ns)];
        bool fresh = os < 0 || reloadedSections.count(os);
        if (fresh) {
            RowAnimation a = os < 0 ? insertedSections[ns] : sectionRemovalAnimation[os];
            for (int64_t r = 0; r < rows; ++r) freshRows[{ns, r}] = a;
            continue;
        }
        // Slots taken by insertions and by rows moved here (true moves only).
        std::vector<int> taken(static_cast<size_t>(rows), 0);
        for (auto& [ip, a] : insertedRows)
            if (ip.section == ns) taken[static_cast<size_t>(ip.row)] = 1;
        for (auto& [from, to] : rowMoves) {
            bool reload = removedRows.count(from) > 0;
            if (reload || to.section != ns) continue;
            if (taken[static_cast<size_t>(to.row)]) return fail("two rows moved to " + to.description());
            taken[static_cast<size_t>(to.row)] = 1;
            oldToNew[from] = to;
        }
        // Fills the slots left over with the old rows that stay, in order. With four old rows, row
        // 1 deleted and one inserted at 0, slot 0 is taken and slots 1, 2 and 3 get the old rows
        // 0, 2 and 3.
        int64_t next = 0;
        int64_t oldRows = oldCounts[static_cast<size_t>(os)];
        // Deleted rows and rows moved away no longer claim a slot in sequence. A reloaded row
        // does, as it stays among its neighbours and just changes its cell.
        auto skip = [&](int64_t r) {
            IndexPath ip{os, r};
            auto m = rowMoves.find(ip);
            bool isReload = m != rowMoves.end() && removedRows.count(ip);
            if (isReload) return false;
            return removedRows.count(ip) > 0 || m != rowMoves.end();
        };
        for (int64_t r = 0; r < rows; ++r) {
            if (taken[static_cast<size_t>(r)]) continue;
            while (next < oldRows && skip(next)) ++next;
            if (next >= oldRows) return fail("row count of section " + std::to_string(ns) + " does not match");
            IndexPath from{os, next++};
            if (removedRows.count(from)) {  // reloaded in place
                freshRows[{ns, r}] = removedRows[from];
                goneRows[from] = removedRows[from];
            } else {
                oldToNew[from] = {ns, r};
            }
        }
        while (next < oldRows && skip(next)) ++next;
        // Old rows left without a slot mean the data source holds fewer rows than the reported
        // changes explain.
        if (next != oldRows) return fail("row count of section " + std::to_string(ns) + " does not match");
    }
    for (auto& [ip, a] : removedRows)
        if (!goneRows.count(ip) && !rowMoves.count(ip)) goneRows[ip] = a;
    for (int64_t s = 0; s < oldSectionCount; ++s) {
        if (!deletedSections.count(s) && !reloadedSections.count(s)) continue;
        for (int64_t r = 0; r < oldCounts[static_cast<size_t>(s)]; ++r) goneRows[{s, r}] = sectionRemovalAnimation[s];
    }

    // Apply: selection, geometry, cells.
    std::set<IndexPath> selected;
    // Selection travels with rows that keep their cell. Deleted and reloaded rows are not in the
    // map, so they lose it.
    for (auto& ip : selected_)
        if (auto it = oldToNew.find(ip); it != oldToNew.end()) selected.insert(it->second);
    selected_ = std::move(selected);
    // Done while the shown cells are still filed under their old paths, so the highlighted cell
    // can be found.
    setHighlightedRow(std::nullopt);

    std::vector<std::pair<std::shared_ptr<TableCell>, RowAnimation>> leaving;
    std::map<IndexPath, std::shared_ptr<TableCell>> moved;
    // Cells whose row lives on are filed under the new path and are not made again. The others are
    // kept aside, because they still have to be seen fading or sliding away.
    for (auto& [ip, cell] : visible_) {
        auto it = oldToNew.find(ip);
        if (it != oldToNew.end()) {
            moved[it->second] = cell;
            continue;
        }
        auto g = goneRows.find(ip);
        leaving.emplace_back(cell, g == goneRows.end() ? RowAnimation::Fade : resolved(g->second));
        if (auto d = tableDelegate()) d->didEndDisplayingCell(*this, *cell, ip);
    }
    visible_ = std::move(moved);
    // Headers and footers are made again for the new sections.
    dropHeadersFooters();
    if (confirmRow_) {
        auto it = oldToNew.find(*confirmRow_);
        if (it != oldToNew.end()) {
            confirmRow_ = it->second;
        } else {
            IndexPath gone = *confirmRow_;
            // Cleared before the delegate hears that editing ended, so nothing it calls sees a
            // confirmation for a row that is gone.
            confirmRow_.reset();
            if (confirmBySwipe_)
                if (auto d = tableDelegate()) d->didEndEditingRow(*this, gone);
        }
    }
    menu_.reset();
    appearing_.clear();
    for (auto& [ip, a] : freshRows) appearing_[ip] = resolved(a);

    bool animated = false;
    for (auto& u : updates)
        if (u.animation != RowAnimation::None) animated = true;
    if (updates.empty()) animated = true;  // an empty block animates the new heights
    // Without an animation or a window there is nothing to watch, so leaving cells go into the
    // pool at once and the new layout may use them straight away.
    if (!animated || !window()) {
        for (auto& [cell, a] : leaving) enqueueCell(cell);
        readGeometry();
        appearing_.clear();
        layoutCells(false);
        layoutHeadersFooters();
        return true;
    }
    // Read outside the animation block, so cells made just for measuring are not animated. From
    // here on the geometry, the shown cells and the selection all use the new numbering.
    readGeometry();
    auto self = std::static_pointer_cast<TableView>(std::static_pointer_cast<View>(shared_from_this()));
    View::animate(
        kRowAnimationDuration, 0, 0,
        [&] {
            layoutCells(true);
            layoutHeadersFooters();
            for (auto& [cell, a] : leaving) {
                // Mirrors the entrance in layoutCells: a cell leaves by one row width or height in
                // the direction its animation names while it fades. With None it stays fully
                // visible until the animation ends.
                gfx::Rect f = cell->frame();
                switch (a) {
                case RowAnimation::Left: f.origin.x -= f.width(); break;
                case RowAnimation::Right: f.origin.x += f.width(); break;
                case RowAnimation::Top: f.origin.y -= f.height(); break;
                case RowAnimation::Bottom: f.origin.y += f.height(); break;
                default: break;
                }
                cell->setFrame(f);
                cell->setAlpha(a == RowAnimation::None ? 1 : 0);
            }
        },
        [self, leaving](bool) {
            for (auto& [cell, a] : leaving)
                if (cell->superview().get() == self.get()) self->enqueueCell(cell);
        });
    appearing_.clear();
    return true;
}

// --- selection ----------------------------------------------------------------------------------------------------

void TableView::selectRow(const std::optional<IndexPath>& ip, bool animated, ScrollPosition position)
{
    loadIfNeeded();
    if (!ip || (!allowsMultipleSelection_)) {
        // Walks a copy, since deselectRow erases from the set itself.
        for (auto& old : std::set<IndexPath>(selected_))
            if (!ip || old != *ip) deselectRow(old, animated);
    }
    if (!ip) return;
    if (ip->section < 0 || ip->section >= numberOfSections() || ip->row < 0 || ip->row >= numberOfRowsInSection(ip->section))
        return;
    selected_.insert(*ip);
    if (auto cell = cellForRow(*ip)) cell->setSelected(true, animated);
    if (position != ScrollPosition::None) scrollToRow(*ip, position, animated);
}

void TableView::deselectRow(const IndexPath& ip, bool animated)
{
    selected_.erase(ip);
    if (auto cell = cellForRow(ip)) cell->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const
{
    if (selected_.empty()) return std::nullopt;
    return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

void TableView::setHighlightedRow(const std::optional<IndexPath>& ip)
{
    detail::moveHighlight(*this, &TableView::tableDelegate, &TableViewDelegate::didUnhighlightRow,
                          &TableViewDelegate::didHighlightRow, highlighted_, ip, visible_);
}

std::optional<IndexPath> TableView::userTarget(const Touch& touch) const
{
    // While editing, just the editing flag counts, so a table may allow selection normally and
    // refuse it while editing, or the other way round.
    if (editing_ ? !allowsSelectionDuringEditing_ : !allowsSelection_) return std::nullopt;
    gfx::Point p = touch.locationInView(this);
    // A header pinned over the rows takes the touch, not the row beneath it.
    for (auto& [s, v] : headers_)
        if (v->frame().contains(p)) return std::nullopt;
    auto ip = indexPathForRowAtPoint(p);
    if (!ip || !cellForRow(*ip)) return std::nullopt;
    return ip;
}

// A negative trackedTouch_ means no finger is being followed. A touch then puts away an open
// button or menu, or highlights a row, or goes on to the scroll view. A row the delegate will not
// highlight takes the last way and so cannot be selected by that touch.
void TableView::touchesBegan(const TouchSet& touches, const Event& event)
{
    if (trackedTouch_ < 0 && !touches.empty() && (confirmRow_ || menu_)) {
        // The first touch elsewhere only puts away the delete button or the menu.
        hideDeleteConfirmation(true);
        dismissMenu();
        // The touch is followed although no row is highlighted. When it ends, touchesEnded finds
        // no highlighted row and selects nothing.
        trackedTouch_ = touches.front()->identifier();
        ScrollView::touchesBegan(touches, event);
        return;
    }
    if (trackedTouch_ < 0 && !touches.empty()) {
        auto ip = userTarget(*touches.front());
        auto d = tableDelegate();
        if (ip && (!d || d->shouldHighlightRow(*this, *ip))) {
            trackedTouch_ = touches.front()->identifier();
            setHighlightedRow(ip);
            return;
        }
    }
    ScrollView::touchesBegan(touches, event);
}

void TableView::touchesMoved(const TouchSet& touches, const Event& event)
{
    if (trackedTouch_ >= 0) return;
    ScrollView::touchesMoved(touches, event);
}

// Selection happens on lifting the finger. The highlight is taken away first, then the delegate
// may refuse or redirect, the old selection goes, and the new row is marked and reported. Tapping
// the selected row of a single-selection table deselects nothing but reports didSelectRow again.
void TableView::touchesEnded(const TouchSet& touches, const Event& event)
{
    auto mine = detail::endTrackedTouch(*this, touches, event, trackedTouch_);
    if (!mine) return;
    auto ip = highlighted_;
    // The delegate's answer to a tap may drop the last outside reference to the table; this one
    // keeps it alive to the end of the method.
    auto keep = shared_from_this();
    setHighlightedRow(std::nullopt);
    if (!ip) return;
    auto d = tableDelegate();
    // The delegate may redirect or refuse a deselection.
    auto userDeselect = [&](const IndexPath& row) {
        std::optional<IndexPath> which = d ? d->willDeselectRow(*this, row) : row;
        // A redirected answer has to name a selected row. Otherwise nothing is deselected and the
        // delegate hears nothing.
        if (!which || !selected_.count(*which)) return;
        deselectRow(*which, false);
        if (d) d->didDeselectRow(*this, *which);
    };
    if (allowsMultipleSelection_ && selected_.count(*ip)) {
        userDeselect(*ip);
        return;
    }
    std::optional<IndexPath> target = d ? d->willSelectRow(*this, *ip) : ip;
    if (!target) return;
    if (!allowsMultipleSelection_)
        for (auto& old : std::set<IndexPath>(selected_))
            if (old != *target) userDeselect(old);
    selected_.insert(*target);
    if (auto cell = cellForRow(*target)) cell->setSelected(true, false);
    if (d) d->didSelectRow(*this, *target);
}

void TableView::touchesCancelled(const TouchSet& touches, const Event& event)
{
    if (detail::cancelTrackedTouch(*this, touches, event, trackedTouch_)) setHighlightedRow(std::nullopt);
}

// --- editing ------------------------------------------------------------------------------------------------------

void TableView::setEditing(bool editing, bool animated)
{
    if (editing_ == editing) return;
    // The button, the menu and a running drag belong to the mode being left, so they go before the
    // flag changes. Cells made later pick up the new mode in configureCell.
    hideDeleteConfirmation(false);
    dismissMenu();
    if (reorder_) {  // the grip goes away under the finger
        IndexPath from = reorder_->from;
        reorder_.reset();
        setNeedsLayout();
        if (auto d = tableDelegate()) d->didCancelReorderingRow(*this, from);
    }
    editing_ = editing;
    for (auto& [ip, cell] : visible_) {
        bool was = cell->isEditing();
        configureCell(*cell, ip);  // sets the editing state without animation...
        if (animated && was != editing) {
            cell->setEditing(!editing, false);  // ...so put it back and animate it
            cell->setEditing(editing, true);
        }
    }
}

// Asks the data source to carry out the edit and changes no row itself. The data source has to
// alter its data and then report it, for example with deleteRows or insertRows. Rights and style
// are asked again here, so the answer is current at the moment of the edit.
void TableView::commitEditing(const IndexPath& ip)
{
    auto ds = dataSource();
    if (!ds || !ds->canEditRow(*this, ip)) return;
    auto d = tableDelegate();
    auto style = d ? d->editingStyleForRow(*this, ip) : TableCell::EditingStyle::Delete;
    if (style == TableCell::EditingStyle::None) return;
    ds->commitEditingStyle(*this, style, ip);
}

bool TableView::moveRowByUser(const IndexPath& from, const IndexPath& to)
{
    auto ds = dataSource();
    if (!ds || !ds->canMoveRow(*this, from)) return false;
    IndexPath target = to;
    if (auto d = tableDelegate()) target = d->targetIndexPathForMove(*this, from, to);
    applyUserMove(from, target);
    return true;
}

// The data source moves its item first, because applyUpdates compares against the counts it gives
// afterwards. The move carries no animation of its own and, outside a caller's block, is laid out
// at once. A drop on the starting place does not reach the data source.
void TableView::applyUserMove(const IndexPath& from, const IndexPath& target)
{
    if (from == target) return;
    if (auto ds = dataSource()) ds->moveRow(*this, from, target);
    beginUpdates();
    updates_.push_back({Update::MoveRow, from, target, RowAnimation::None});
    endUpdates();
}

void TableView::tapAccessoryButton(const IndexPath& ip)
{
    if (auto d = tableDelegate()) d->accessoryButtonTapped(*this, ip);
}

// --- the cells' controls ---------------------------------------------------------------------------------------

void TableView::showDeleteConfirmation(const IndexPath& ip, bool bySwipe)
{
    hideDeleteConfirmation(true);
    auto cell = cellForRow(ip);
    if (!cell) return;
    auto d = tableDelegate();
    if (bySwipe && d) d->willBeginEditingRow(*this, ip);
    auto title = d ? d->titleForDeleteConfirmationButton(*this, ip) : std::nullopt;
    cell->setDeleteConfirmationTitle(title.value_or(kDeleteConfirmationTitle));
    confirmRow_ = ip;
    confirmBySwipe_ = bySwipe;
    cell->setShowingDeleteConfirmation(true, true);
}

void TableView::hideDeleteConfirmation(bool animated)
{
    if (!confirmRow_) return;
    IndexPath ip = *confirmRow_;
    // Cleared before the cell and the delegate are called, so a nested call finds nothing left to
    // hide and the end is not reported twice.
    confirmRow_.reset();
    if (auto cell = cellForRow(ip)) cell->setShowingDeleteConfirmation(false, animated);
    if (confirmBySwipe_)
        if (auto d = tableDelegate()) d->didEndEditingRow(*this, ip);
}

void TableView::cellEditControlTapped(TableCell& cell)
{
    auto ip = indexPathForCell(&cell);
    if (!ip || !editing_) return;
    auto keep = shared_from_this();
    switch (cell.editingStyle()) {
    case TableCell::EditingStyle::Insert: commitEditing(*ip); break;
    case TableCell::EditingStyle::Delete:
        if (confirmRow_ == ip)
            hideDeleteConfirmation(true);
        else
            showDeleteConfirmation(*ip, false);
        break;
    case TableCell::EditingStyle::None: break;
    }
}

void TableView::cellDeleteConfirmed(TableCell& cell)
{
    auto ip = indexPathForCell(&cell);
    if (!ip || confirmRow_ != ip) return;
    auto keep = shared_from_this();
    bool bySwipe = confirmBySwipe_;
    // Cleared here rather than through hideDeleteConfirmation, which would report the end of
    // editing before the deletion. It also has to happen before the commit: deleting the row runs
    // applyUpdates, which would otherwise see the confirmed row vanish and report the end a first
    // time.
    confirmRow_.reset();
    cell.setShowingDeleteConfirmation(false, false);
    commitEditing(*ip);
    if (bySwipe)
        if (auto d = tableDelegate()) d->didEndEditingRow(*this, *ip);
}

void TableView::cellAccessoryButtonTapped(TableCell& cell)
{
    if (auto ip = indexPathForCell(&cell)) tapAccessoryButton(*ip);
}

std::optional<IndexPath> TableView::reorderingRow() const
{
    return reorder_ ? std::optional<IndexPath>(reorder_->from) : std::nullopt;
}

std::optional<IndexPath> TableView::reorderTarget() const
{
    return reorder_ ? std::optional<IndexPath>(reorder_->target) : std::nullopt;
}

// The slot the dragged row's centre is over, in the numbering the rows will have once it moved.
IndexPath TableView::proposedReorderTarget(double centerY) const
{
    const IndexPath from = reorder_->from;
    auto [first, last] = sectionRangeIn(centerY, centerY + 0.001);
    int64_t s = first < numberOfSections() ? first : numberOfSections() - 1;
    if (centerY < 0) s = 0;
    const Section& sec = sections_[static_cast<size_t>(s)];
    int64_t rows = static_cast<int64_t>(sec.rowEnds.size());
    // The last slot the row can take. Within its own section the dragged row is already counted,
    // so with three rows that is 2; in another section with three rows it may also go to the end,
    // at 3.
    int64_t maxRow = s == from.section ? rows - 1 : rows;  // another section gains a row
    int64_t row;
    if (centerY < sec.rowsTop()) {
        row = 0;
    } else if (centerY >= sec.rowsBottom() || first >= numberOfSections()) {
        row = maxRow;
    } else {
        // With three rows of 44 starting at 0, a centre at 100 gives row 2. In a foreign section a
        // centre at 50 gives row 1, and one at 70, past that row's middle at 66, gives 2.
        row = std::upper_bound(sec.rowEnds.begin(), sec.rowEnds.end(), centerY) - sec.rowEnds.begin();
        // Over a row of another section, the lower half means "below it".
        if (s != from.section && centerY > rectForRow({s, row}).midY()) ++row;
    }
    return {s, std::clamp<int64_t>(row, 0, std::max<int64_t>(0, maxRow))};
}

// How far a row other than the dragged one stands from its place while the drag lasts: rows after
// the dragged one close its gap, rows from the target on open one.
double TableView::reorderShift(const IndexPath& ip) const
{
    const Reorder& r = *reorder_;
    IndexPath after = ip;
    double dy = 0;
    if (r.from < ip) {
        dy -= r.height;
        if (ip.section == r.from.section) --after.row;
    }
    if (!(after < r.target)) dy += r.height;
    return dy;
}

// Drives a drag from the grip through its phases: 0 begins, 1 follows the finger, 2 drops and
// anything else cancels. Until the drop just frames change; data source and geometry keep the old
// order, which is why a cancel needs no more than a new layout.
void TableView::cellReorder(TableCell& cell, int phase, const Touch* touch)
{
    auto keep = shared_from_this();
    auto d = tableDelegate();
    if (phase == 0) {
        auto ip = indexPathForCell(&cell);
        auto ds = dataSource();
        if (!ip || !touch || reorder_ || !editing_ || !ds || !ds->canMoveRow(*this, *ip)) return;
        hideDeleteConfirmation(false);
        // Keeps the distance from the cell's top to the finger, so the cell does not jump. Grabbed
        // at 130 with its top at 100, that is 30, and a finger at 180 puts the top at 150. The
        // cell itself is held as well, and later calls from another cell are ignored.
        reorder_ = Reorder{*ip, *ip, touch->locationInView(this).y - cell.frame().minY(), cell.frame().height(),
                           std::static_pointer_cast<TableCell>(cell.shared_from_this())};
        bringSubviewToFront(&cell);
        if (d) d->willBeginReorderingRow(*this, *ip);
        return;
    }
    if (!reorder_ || reorder_->cell.get() != &cell) return;
    if (phase == 1 && touch) {
        double y = std::clamp(touch->locationInView(this).y - reorder_->grab, 0.0, std::max(0.0, contentHeight_ - reorder_->height));
        gfx::Rect f = cell.frame();
        f.origin.y = y;
        cell.setFrame(f);
        IndexPath proposed = proposedReorderTarget(y + reorder_->height / 2);
        IndexPath target = d ? d->targetIndexPathForMove(*this, reorder_->from, proposed) : proposed;
        // A target the data source cannot hold keeps the previous one.
        int64_t limit = target.section == reorder_->from.section ? numberOfRowsInSection(target.section) - 1
                                                                   : numberOfRowsInSection(target.section);
        // Another section can take the row one place past its last; its own section cannot, since
        // the row is already counted there.
        if (target.section < 0 || target.section >= numberOfSections() || target.row < 0 || target.row > limit) return;
        // Most finger moves stay over the same slot, and starting the animation again for each of
        // them would be wasted work.
        if (target == reorder_->target) return;
        reorder_->target = target;
        if (window())
            View::animate(0.2, [this] { layoutCells(false); });
        else
            layoutCells(false);
        return;
    }
    Reorder r = *reorder_;
    // Ended before the layout below, because layoutCells leaves the dragged row out and shifts the
    // others for as long as a drag is set.
    reorder_.reset();
    if (phase == 2) {
        applyUserMove(r.from, r.target);
        // With no change of place applyUserMove returns at once, so the cell has to be brought
        // back from the finger here.
        if (r.from == r.target) layoutCells(false);
        if (d) d->didEndReorderingRow(*this, r.target);
    } else {
        layoutCells(false);
        if (d) d->didCancelReorderingRow(*this, r.from);
    }
}

// --- recognizers: edit menu and swipe to delete -------------------------------------------------------------

void TableView::didMoveToWindow()
{
    ScrollView::didMoveToWindow();
    attachRecognizers();
}

void TableView::attachRecognizers()
{
    // Called on each layout and on entering a window, but it works once. The owner check comes
    // first because shared_from_this needs a shared owner; without one, a later call tries again.
    if (recognizersAttached_ || weak_from_this().expired()) return;
    recognizersAttached_ = true;
    auto self = std::static_pointer_cast<TableView>(std::static_pointer_cast<View>(shared_from_this()));
    gestureDelegate_ = std::make_shared<detail::TableGestureDelegate>(self);
    // The table keeps the recognizers and they keep these closures, so a strong pointer inside
    // would hold the table for ever.
    std::weak_ptr<TableView> weak = self;
    auto press = std::make_shared<LongPressGestureRecognizer>();
    press->setDelegate(gestureDelegate_);
    press->addTarget([weak](GestureRecognizer& r) {
        if (auto t = weak.lock()) t->longPressed(r);
    }, this);
    longPress_ = press;
    addGestureRecognizer(press);
    auto swipe = std::make_shared<SwipeGestureRecognizer>();
    swipe->setDirection(SwipeLeft);
    swipe->setDelegate(gestureDelegate_);
    swipe->addTarget([weak](GestureRecognizer& r) {
        if (auto t = weak.lock()) t->swiped(r);
    }, this);
    swipe_ = swipe;
    addGestureRecognizer(swipe);
}

void TableView::setAllowsSwipeToDelete(bool v)
{
    allowsSwipeToDelete_ = v;
    // A button opened by the edit control stays, as that way to delete does not depend on swiping.
    if (!v && confirmBySwipe_) hideDeleteConfirmation(false);
}

// Checks the row itself after the gesture has ended. It has to be shown, editable and of the
// delete style; a row of the insert or none style does not react.
void TableView::swiped(GestureRecognizer& r)
{
    if (r.state() != GestureState::Ended) return;
    auto ip = indexPathForRowAtPoint(r.locationInView(this));
    auto ds = dataSource();
    if (!ip || !ds || editing_ || !cellForRow(*ip) || !ds->canEditRow(*this, *ip)) return;
    auto d = tableDelegate();
    if ((d ? d->editingStyleForRow(*this, *ip) : TableCell::EditingStyle::Delete) != TableCell::EditingStyle::Delete) return;
    showDeleteConfirmation(*ip, true);
}

bool TableView::menuShouldBegin(GestureRecognizer& r)
{
    auto d = tableDelegate();
    auto ip = indexPathForRowAtPoint(r.locationInView(this));
    return d && ip && cellForRow(*ip) && !reorder_ && d->shouldShowMenuForRow(*this, *ip);
}

void TableView::longPressed(GestureRecognizer& r)
{
    // The recognizer goes on reporting while the finger moves or lifts, but the menu is to be
    // built once.
    if (r.state() != GestureState::Began) return;
    auto d = tableDelegate();
    auto ip = indexPathForRowAtPoint(r.locationInView(this));
    if (!d || !ip) return;
    Menu menu{*ip, {}};
    // Keeps the actions the delegate allows for this row. If none is left no menu opens, and the
    // row is not highlighted.
    for (const char* action : kMenuActions)
        if (d->canPerformAction(*this, action, *ip, this)) menu.actions.push_back(action);
    if (menu.actions.empty()) return;
    menu_ = std::move(menu);
    setHighlightedRow(*ip);
}

void TableView::chooseMenuAction(const std::string& action)
{
    if (!menu_) return;
    // Copied because dismissMenu clears the original. The menu is gone before the action runs, so
    // an action that reloads or deletes rows meets no open menu, and one that was not offered is
    // dropped.
    Menu menu = *menu_;
    dismissMenu();
    if (std::find(menu.actions.begin(), menu.actions.end(), action) == menu.actions.end()) return;
    if (auto d = tableDelegate()) d->performAction(*this, action, menu.row, this);
}

void TableView::dismissMenu()
{
    // Without this return, a call with no menu open would take away the highlight of a row being
    // touched.
    if (!menu_) return;
    menu_.reset();
    setHighlightedRow(std::nullopt);
}

// --- section index ----------------------------------------------------------------------------------------------

std::shared_ptr<View> TableView::sectionIndexView() const { return indexTitles_.empty() ? nullptr : indexView_; }

// The strip scrolls with the content as a subview, so its frame is set again from the visible
// bounds on each layout and appears to stand still. It is brought to the front because new headers
// are added on top of everything. With no titles it leaves the table but is kept for later.
void TableView::layoutSectionIndex()
{
    if (indexTitles_.empty()) {
        if (indexView_) indexView_->removeFromSuperview();
        return;
    }
    auto self = std::static_pointer_cast<TableView>(std::static_pointer_cast<View>(shared_from_this()));
    if (!indexView_) indexView_ = std::make_shared<detail::TableSectionIndex>(self);
    auto& strip = static_cast<detail::TableSectionIndex&>(*indexView_);
    strip.setTitles(indexTitles_);
    if (indexView_->superview().get() != this) addSubview(indexView_);
    if (subviews().back() != indexView_) bringSubviewToFront(indexView_.get());
    const gfx::Rect& b = bounds();
    double top = ScrollView::contentInset().top, bottom = ScrollView::contentInset().bottom;
    indexView_->setFrame({{b.maxX() - kSectionIndexWidth, b.minY() + top},
                          {kSectionIndexWidth, std::max(0.0, b.size.height - top - bottom)}});
}

void TableView::sectionIndexTouched(size_t index)
{
    auto ds = dataSource();
    if (!ds || index >= indexTitles_.size() || numberOfSections() == 0) return;
    // The data source may answer with a number outside the table; -1 becomes the first section and
    // too large a number the last.
    int64_t s = std::clamp<int64_t>(ds->sectionForSectionIndexTitle(*this, indexTitles_[index], int64_t(index)), 0,
                                    numberOfSections() - 1);
    // The section's top is brought just below the content inset, where a plain table pins its
    // header. The limits keep the last sections from scrolling past the end of the content.
    double y = std::clamp(rectForSection(s).minY() - ScrollView::contentInset().top, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({contentOffset().x, y});
}

}  // namespace ui
