#include "Platform/UI/TableView.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/Label.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr size_t kPoolCap = 64;  // free cells kept per reuse identifier
constexpr double kGroupedHeaderGap = 18;
constexpr double kGroupedFooterGap = 10;
const std::string kTitleHeaderIdentifier = "\x01title";
}  // namespace

TableView::TableView(const gfx::Rect& frame, Style style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == Style::Plain ? 22 : 28),
      sectionFooterHeight_(style == Style::Plain ? 22 : 28)
{
    setAlwaysBounceVertical(true);
}

TableView::~TableView() = default;

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource)
{
    dataSource_ = std::move(dataSource);
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate)
{
    tableDelegate_ = delegate;
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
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
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

// --- reuse -------------------------------------------------------------------------------------------------

void TableView::registerCell(const std::string& reuseIdentifier, CellFactory factory)
{
    cellFactories_[reuseIdentifier] = std::move(factory);
}

void TableView::registerHeaderFooter(const std::string& reuseIdentifier, HeaderFooterFactory factory)
{
    headerFactories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<TableCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier)
{
    auto it = pool_.find(reuseIdentifier);
    if (it == pool_.end() || it->second.empty()) return nullptr;
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

std::shared_ptr<TableCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier, const IndexPath& indexPath)
{
    if (auto cell = dequeueReusableCell(reuseIdentifier)) return cell;
    auto f = cellFactories_.find(reuseIdentifier);
    if (f == cellFactories_.end()) {
        fnd::Console::log("Table: no cell class registered for the identifier \"" + reuseIdentifier + "\" (row " +
                          indexPath.description() + ")");
        return nullptr;
    }
    auto cell = f->second(reuseIdentifier);
    if (cell) cell->setReuseIdentifier(reuseIdentifier);
    return cell;
}

std::shared_ptr<TableHeaderFooterView> TableView::dequeueReusableHeaderFooterView(const std::string& reuseIdentifier)
{
    auto it = headerPool_.find(reuseIdentifier);
    if (it != headerPool_.end() && !it->second.empty()) {
        auto view = std::move(it->second.back());
        it->second.pop_back();
        view->prepareForReuse();
        return view;
    }
    auto f = headerFactories_.find(reuseIdentifier);
    if (f == headerFactories_.end()) return nullptr;
    auto view = f->second(reuseIdentifier);
    if (view) view->setReuseIdentifier(reuseIdentifier);
    return view;
}

void TableView::enqueueCell(const std::shared_ptr<TableCell>& cell)
{
    cell->removeFromSuperview();
    if (cell->reuseIdentifier().empty()) return;
    auto& list = pool_[cell->reuseIdentifier()];
    if (list.size() < kPoolCap) list.push_back(cell);
}

// --- data and geometry --------------------------------------------------------------------------------------------

void TableView::loadIfNeeded()
{
    if (loaded_) return;
    loaded_ = true;
    readGeometry();
}

void TableView::reloadData()
{
    loaded_ = true;
    updates_.clear();
    for (auto& [ip, cell] : visible_) {
        if (auto d = tableDelegate()) d->didEndDisplayingCell(*this, *cell, ip);
        enqueueCell(cell);
    }
    visible_.clear();
    appearing_.clear();
    for (auto* map : {&headers_, &footers_}) {
        for (auto& [s, v] : *map) {
            v->removeFromSuperview();
            if (auto* hf = dynamic_cast<TableHeaderFooterView*>(v.get()); hf && !hf->reuseIdentifier().empty())
                headerPool_[hf->reuseIdentifier()].push_back(std::static_pointer_cast<TableHeaderFooterView>(v));
        }
        map->clear();
    }
    selected_.clear();
    setHighlightedRow(std::nullopt);
    readGeometry();
    setNeedsLayout();
}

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
                enqueueCell(cell);
            }
    }
    return std::max(0.0, h);
}

void TableView::readGeometry()
{
    auto ds = dataSource();
    auto d = tableDelegate();
    int64_t count = ds ? std::max<int64_t>(0, ds->numberOfSections(*this)) : 0;
    sections_.assign(static_cast<size_t>(count), Section{});
    headerViewHeight_ = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    double y = headerViewHeight_;
    for (int64_t s = 0; s < count; ++s) {
        Section& sec = sections_[static_cast<size_t>(s)];
        sec.top = y;
        std::optional<double> hh = d ? d->heightForHeader(*this, s) : std::nullopt;
        if (!hh) hh = ds->titleForHeader(*this, s) ? sectionHeaderHeight_ : (style_ == Style::Grouped ? kGroupedHeaderGap : 0);
        sec.headerHeight = std::max(0.0, *hh);
        int64_t rows = std::max<int64_t>(0, ds->numberOfRows(*this, s));
        sec.rowEnds.resize(static_cast<size_t>(rows));
        double ry = sec.rowsTop();
        for (int64_t r = 0; r < rows; ++r) {
            ry += rowHeightFor({s, r});
            sec.rowEnds[static_cast<size_t>(r)] = ry;
        }
        std::optional<double> fh = d ? d->heightForFooter(*this, s) : std::nullopt;
        if (!fh) fh = ds->titleForFooter(*this, s) ? sectionFooterHeight_ : (style_ == Style::Grouped ? kGroupedFooterGap : 0);
        sec.footerHeight = std::max(0.0, *fh);
        y = sec.bottom();
    }
    double footer = tableFooterView_ ? tableFooterView_->frame().height() : 0;
    contentHeight_ = y + footer;
    setContentSize({bounds().size.width, contentHeight_});  // through the virtual on purpose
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
        auto it = std::upper_bound(sec.rowEnds.begin(), sec.rowEnds.end(), top);
        for (; it != sec.rowEnds.end(); ++it) {
            int64_t r = it - sec.rowEnds.begin();
            double rowTop = r == 0 ? sec.rowsTop() : *(it - 1);
            if (rowTop >= bottom) break;
            if (*it > rowTop) out.push_back({s, r});
        }
    }
    return out;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(gfx::Point p) const
{
    if (p.x < 0 || p.x >= bounds().size.width) return std::nullopt;
    auto found = indexPathsForRowsInRect({{p.x, p.y}, {1, 0.001}});
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::optional<IndexPath> TableView::indexPathForCell(const TableCell* cell) const
{
    for (auto& [ip, c] : visible_)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

std::vector<std::shared_ptr<TableCell>> TableView::visibleCells() const
{
    std::vector<std::shared_ptr<TableCell>> out;
    out.reserve(visible_.size());
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const
{
    std::vector<IndexPath> out;
    out.reserve(visible_.size());
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

std::shared_ptr<TableCell> TableView::cellForRow(const IndexPath& ip) const
{
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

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
    if (r.isEmpty() && r.origin == gfx::Point{}) return;
    if (position == ScrollPosition::None) {
        scrollRectToVisible(r, animated);
        return;
    }
    double h = bounds().size.height;
    double y = position == ScrollPosition::Top      ? r.minY()
               : position == ScrollPosition::Middle ? r.midY() - h / 2
                                                    : r.maxY() - h;
    auto min = minimumContentOffset(), max = maximumContentOffset();
    setContentOffset({contentOffset().x, std::clamp(y, min.y, max.y)}, animated);
}

// --- layout ----------------------------------------------------------------------------------------------------

void TableView::setBounds(const gfx::Rect& b)
{
    double oldWidth = bounds().size.width;
    ScrollView::setBounds(b);
    if (loaded_ && oldWidth != b.size.width) {
        setContentSize({b.size.width, contentHeight_});
        setNeedsLayout();
    }
}

void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    loadIfNeeded();
    const gfx::Rect& b = bounds();
    if (contentSize().width != b.size.width) setContentSize({b.size.width, contentHeight_});
    if (backgroundView_) backgroundView_->setFrame(b);
    if (tableHeaderView_) tableHeaderView_->setFrame({{0, 0}, {b.size.width, tableHeaderView_->frame().height()}});
    if (tableFooterView_)
        tableFooterView_->setFrame({{0, contentHeight_ - tableFooterView_->frame().height()},
                                    {b.size.width, tableFooterView_->frame().height()}});
    layoutCells(false);
    layoutHeadersFooters();
}

void TableView::configureCell(TableCell& cell, const IndexPath& ip)
{
    cell.setSeparatorInset(separatorInset_);
    cell.setSeparatorHidden(separatorStyle_ == SeparatorStyle::None);
    if (editing_) {
        auto d = tableDelegate();
        auto ds = dataSource();
        bool canEdit = !ds || ds->canEditRow(*this, ip);
        cell.setEditingStyle(canEdit ? (d ? d->editingStyleForRow(*this, ip) : TableCell::EditingStyle::Delete)
                                     : TableCell::EditingStyle::None);
        cell.setShouldIndentWhileEditing(!d || d->shouldIndentWhileEditing(*this, ip));
        cell.setShowsReorderControl(ds && ds->canMoveRow(*this, ip));
    }
    cell.setEditing(editing_, false);
    cell.setSelected(selected_.count(ip) > 0, false);
}

std::shared_ptr<TableCell> TableView::makeCell(const IndexPath& ip)
{
    std::shared_ptr<TableCell> cell;
    if (auto ds = dataSource()) cell = ds->cellForRow(*this, ip);
    if (!cell) {
        fnd::Console::log("Table: the data source gave no cell for row " + ip.description() + "; showing an empty one");
        cell = std::make_shared<TableCell>();
    }
    return cell;
}

void TableView::layoutCells(bool animateNew)
{
    if (sections_.empty() && visible_.empty()) return;
    const gfx::Rect& b = bounds();
    std::vector<IndexPath> needed = indexPathsForRowsInRect({{0, b.origin.y}, {b.size.width, b.size.height}});

    // Cells that left the view go back to the pool.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (std::binary_search(needed.begin(), needed.end(), it->first)) {
            ++it;
            continue;
        }
        auto cell = it->second;
        IndexPath ip = it->first;
        it = visible_.erase(it);
        if (auto d = tableDelegate()) d->didEndDisplayingCell(*this, *cell, ip);
        enqueueCell(cell);
    }
    size_t cellIndex = backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0;
    for (const IndexPath& ip : needed) {
        gfx::Rect frame = rectForRow(ip);
        auto it = visible_.find(ip);
        if (it != visible_.end()) {
            if (it->second->frame() != frame) it->second->setFrame(frame);
            continue;
        }
        auto cell = makeCell(ip);
        visible_[ip] = cell;
        auto appear = appearing_.find(ip);
        bool animate = animateNew && appear != appearing_.end() && appear->second != RowAnimation::None;
        RowAnimation kind = animate ? appear->second : RowAnimation::None;
        if (appear != appearing_.end()) appearing_.erase(appear);
        View::performWithoutAnimation([&] {
            gfx::Rect start = frame;
            if (kind == RowAnimation::Left) start.origin.x -= frame.width();
            if (kind == RowAnimation::Right) start.origin.x += frame.width();
            if (kind == RowAnimation::Top) start.origin.y -= frame.height();
            if (kind == RowAnimation::Bottom) start.origin.y += frame.height();
            cell->setFrame(start);
            cell->setAlpha(animate ? 0 : 1);
            configureCell(*cell, ip);
            insertSubview(cell, cellIndex);
            cell->layoutIfNeeded();
        });
        if (auto d = tableDelegate()) d->willDisplayCell(*this, *cell, ip);
        if (animate) {
            cell->setFrame(frame);
            cell->setAlpha(1);
        }
    }
}

std::shared_ptr<View> TableView::makeHeaderFooter(int64_t section, bool header)
{
    auto d = tableDelegate();
    auto ds = dataSource();
    std::shared_ptr<View> view = d ? (header ? d->viewForHeader(*this, section) : d->viewForFooter(*this, section)) : nullptr;
    if (view) return view;
    auto title = ds ? (header ? ds->titleForHeader(*this, section) : ds->titleForFooter(*this, section)) : std::nullopt;
    if (!title) return nullptr;
    std::shared_ptr<TableHeaderFooterView> hf;
    auto& pool = headerPool_[kTitleHeaderIdentifier];
    if (!pool.empty()) {
        hf = pool.back();
        pool.pop_back();
        hf->prepareForReuse();
    } else {
        hf = std::make_shared<TableHeaderFooterView>(kTitleHeaderIdentifier);
        hf->setBackgroundColor(gfx::Color(0.97, 0.97, 0.97));
    }
    hf->textLabel()->setText(*title);
    return hf;
}

void TableView::layoutHeadersFooters()
{
    const gfx::Rect& b = bounds();
    auto [first, last] = sectionRangeIn(b.minY(), b.maxY());
    auto place = [&](std::map<int64_t, std::shared_ptr<View>>& map, bool header) {
        for (auto it = map.begin(); it != map.end();) {
            gfx::Rect r = header ? rectForHeaderInSection(it->first) : rectForFooterInSection(it->first);
            if (it->first >= first && it->first < last && r.height() > 0 && r.maxY() > b.minY() && r.minY() < b.maxY()) {
                ++it;
                continue;
            }
            it->second->removeFromSuperview();
            if (auto* hf = dynamic_cast<TableHeaderFooterView*>(it->second.get()); hf && !hf->reuseIdentifier().empty())
                headerPool_[hf->reuseIdentifier()].push_back(std::static_pointer_cast<TableHeaderFooterView>(it->second));
            it = map.erase(it);
        }
        for (int64_t s = first; s < last; ++s) {
            gfx::Rect r = header ? rectForHeaderInSection(s) : rectForFooterInSection(s);
            if (r.height() <= 0 || r.maxY() <= b.minY() || r.minY() >= b.maxY()) continue;
            auto it = map.find(s);
            if (it == map.end()) {
                auto v = makeHeaderFooter(s, header);
                if (!v) continue;
                addSubview(v);
                it = map.emplace(s, v).first;
            }
            if (it->second->frame() != r) it->second->setFrame(r);
        }
    };
    place(headers_, true);
    place(footers_, false);
}

// --- updates --------------------------------------------------------------------------------------------------

void TableView::beginUpdates()
{
    loadIfNeeded();
    ++updateDepth_;
}

void TableView::endUpdates()
{
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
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
    const int64_t oldSectionCount = numberOfSections();
    std::vector<int64_t> oldCounts(static_cast<size_t>(oldSectionCount));
    for (int64_t s = 0; s < oldSectionCount; ++s) oldCounts[static_cast<size_t>(s)] = numberOfRowsInSection(s);
    const int64_t newSectionCount = std::max<int64_t>(0, ds->numberOfSections(*this));
    std::vector<int64_t> newCounts(static_cast<size_t>(newSectionCount));
    for (int64_t s = 0; s < newSectionCount; ++s) newCounts[static_cast<size_t>(s)] = std::max<int64_t>(0, ds->numberOfRows(*this, s));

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
        int64_t next = 0;
        int64_t oldRows = oldCounts[static_cast<size_t>(os)];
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
    for (auto& ip : selected_)
        if (auto it = oldToNew.find(ip); it != oldToNew.end()) selected.insert(it->second);
    selected_ = std::move(selected);
    setHighlightedRow(std::nullopt);

    std::vector<std::pair<std::shared_ptr<TableCell>, RowAnimation>> leaving;
    std::map<IndexPath, std::shared_ptr<TableCell>> moved;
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
    for (auto* map : {&headers_, &footers_}) {
        for (auto& [s, v] : *map) v->removeFromSuperview();
        map->clear();
    }
    appearing_.clear();
    for (auto& [ip, a] : freshRows) appearing_[ip] = resolved(a);

    bool animated = false;
    for (auto& u : updates)
        if (u.animation != RowAnimation::None) animated = true;
    if (updates.empty()) animated = true;  // an empty block animates the new heights
    if (!animated || !window()) {
        for (auto& [cell, a] : leaving) enqueueCell(cell);
        readGeometry();
        appearing_.clear();
        layoutCells(false);
        layoutHeadersFooters();
        return true;
    }
    readGeometry();
    auto self = std::static_pointer_cast<TableView>(std::static_pointer_cast<View>(shared_from_this()));
    View::animate(
        kRowAnimationDuration, 0, 0,
        [&] {
            layoutCells(true);
            layoutHeadersFooters();
            for (auto& [cell, a] : leaving) {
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
    if (highlighted_ == ip) return;
    if (highlighted_) {
        IndexPath old = *highlighted_;
        highlighted_.reset();
        if (auto cell = cellForRow(old)) cell->setHighlighted(false, false);
        if (auto d = tableDelegate()) d->didUnhighlightRow(*this, old);
    }
    if (ip) {
        highlighted_ = ip;
        if (auto cell = cellForRow(*ip)) cell->setHighlighted(true, false);
        if (auto d = tableDelegate()) d->didHighlightRow(*this, *ip);
    }
}

std::optional<IndexPath> TableView::userTarget(const Touch& touch) const
{
    if (editing_ ? !allowsSelectionDuringEditing_ : !allowsSelection_) return std::nullopt;
    auto ip = indexPathForRowAtPoint(touch.locationInView(this));
    if (!ip || !cellForRow(*ip)) return std::nullopt;
    return ip;
}

void TableView::touchesBegan(const TouchSet& touches, const Event& event)
{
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

void TableView::touchesEnded(const TouchSet& touches, const Event& event)
{
    auto mine = std::find_if(touches.begin(), touches.end(), [&](auto& t) { return t->identifier() == trackedTouch_; });
    if (mine == touches.end()) {
        ScrollView::touchesEnded(touches, event);
        return;
    }
    trackedTouch_ = -1;
    auto ip = highlighted_;
    auto keep = shared_from_this();
    setHighlightedRow(std::nullopt);
    if (!ip) return;
    auto d = tableDelegate();
    if (allowsMultipleSelection_ && selected_.count(*ip)) {
        deselectRow(*ip, false);
        if (d) d->didDeselectRow(*this, *ip);
        return;
    }
    std::optional<IndexPath> target = d ? d->willSelectRow(*this, *ip) : ip;
    if (!target) return;
    if (!allowsMultipleSelection_)
        for (auto& old : std::set<IndexPath>(selected_))
            if (old != *target) {
                deselectRow(old, false);
                if (d) d->didDeselectRow(*this, old);
            }
    selected_.insert(*target);
    if (auto cell = cellForRow(*target)) cell->setSelected(true, false);
    if (d) d->didSelectRow(*this, *target);
}

void TableView::touchesCancelled(const TouchSet& touches, const Event& event)
{
    auto mine = std::find_if(touches.begin(), touches.end(), [&](auto& t) { return t->identifier() == trackedTouch_; });
    if (mine == touches.end()) {
        ScrollView::touchesCancelled(touches, event);
        return;
    }
    trackedTouch_ = -1;
    setHighlightedRow(std::nullopt);
}

// --- editing ------------------------------------------------------------------------------------------------------

void TableView::setEditing(bool editing, bool animated)
{
    if (editing_ == editing) return;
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
    ds->moveRow(*this, from, target);
    if (from != target) {
        beginUpdates();
        updates_.push_back({Update::MoveRow, from, target, RowAnimation::None});
        endUpdates();
    }
    return true;
}

void TableView::tapAccessoryButton(const IndexPath& ip)
{
    if (auto d = tableDelegate()) d->accessoryButtonTapped(*this, ip);
}

}  // namespace ui
