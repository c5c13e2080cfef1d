#pragma once
// The grid every browse screen stands on: the platform collection view with a pull-to-refresh
// header run by a tracker it owns, a client inset (what callers see) apart from the extra inset
// the header adds while a pulled reload runs, a minimal scrollable amount that lets short content
// scroll a search bar away, scrolling a cell into view with a margin, and a reader's place kept
// when the width changes (a rotation, a resized pane): the item nearest the centre stays
// centred, a grid at its end stays at its end, one at its top rest stays there. A touch that
// ends on the empty background is reported. Main thread only.

#include "Platform/UI/CollectionView.h"
#include "Source/ui-framework/OVRefreshableScrollView.h"

#include <memory>
#include <optional>

class OVCollectionView;

class OVCollectionViewDelegate : public ui::CollectionViewDelegate {
public:
    // The user released a pull to refresh; the screen reloads, and its next reloadData ends it.
    virtual void ovCollectionViewRequestedReload(OVCollectionView& collectionView) { (void)collectionView; }
    // A touch ended on the collection view itself, not on a cell.
    virtual void ovCollectionViewBackgroundTapped(OVCollectionView& collectionView) { (void)collectionView; }
};

class OVCollectionView : public OVRefreshableScrollView<ui::CollectionView> {
public:
    static constexpr double kScrollToCellMargin = 10;

    explicit OVCollectionView(const gfx::Rect& frame = {}, std::shared_ptr<ui::CollectionViewLayout> layout = nullptr);
    const char* className() const override { return "OVCollectionView"; }

    std::shared_ptr<OVCollectionViewDelegate> delegate() const;
    void setDelegate(std::weak_ptr<OVCollectionViewDelegate> delegate);

    // --- pull to refresh (and the insets and content size of the base) -------------------------
    // Ends a running refresh first, unless called inside the platform's own layout pass.
    void reloadData() override;
    // The released pull goes to the delegate's ovCollectionViewRequestedReload.
    void ovScrollViewRefreshHelperRequestedReload(OVScrollViewRefreshHelper& helper) override;

    // --- insets ------------------------------------------------------------------------------------
    // The refresh header's inset, added to the client's; the content stays where it is.
    void ovSetAdditionalContentInset(const gfx::EdgeInsets& inset) override;
    // A new value re-applies the last content size; the same one does nothing.
    void setMinimalScrollableAmount(float amount) override;

    // --- offset and place ---------------------------------------------------------------------------
    // Ignored while a width change is applied, so that the platform cannot move the place.
    void setContentOffset(gfx::Point offset) override;
    using ui::CollectionView::setContentOffset;
    void setFrame(const gfx::Rect& frame) override;
    void setBounds(const gfx::Rect& bounds) override;
    // The visible item whose centre is nearest the centre of the area inside the client inset:
    // vertically first, then horizontally; on a full tie the first visible one. None when no
    // item shows.
    std::optional<ui::IndexPath> ovIndexPathClosestToCenter();
    void ovSizeWillChange();
    void ovSizeDidChange();

    // Scrolls the least that shows the cell with the margin above and below it, never above the
    // minimal scrollable amount's rest position nor past the end.
    void scrollToCell(const ui::View& cell, bool animated);
    void scrollToCell(const ui::View& cell, double margin, bool animated);

    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;

protected:
    void updateContentInset() override;

private:
    // Both setters: a new width with a minimal scrollable amount keeps the place.
    void applyKeepingPlace(double oldWidth, double newWidth, const std::function<void()>& apply);

    bool settingFrame_ = false;
    bool atBottom_ = false;
    std::optional<ui::IndexPath> itemClosestToCenter_;
};
