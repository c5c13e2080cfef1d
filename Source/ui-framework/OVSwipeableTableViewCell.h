#pragma once
// A table cell the user swipes to the left to reveal utility views (buttons, a labelled switch)
// at its right edge. A horizontal scroll view behind the content carries the swipe: its offset
// is the amount revealed. Empty space at the right of the visible content is used up first, so a
// short row keeps still until the utility views reach its content, and the gap that remains is
// as wide as the content's left margin. A table holds at most one revealed cell, and the open
// state of a row survives cell reuse under the row's identifier. Main thread only.

#include "Platform/UI/GestureRecognizer.h"
#include "Source/ui-framework/OVSwipableTableViewCellUtilityViewRecord.h"
#include "Source/ui-framework/OVSwipeableTableViewCellButton.h"
#include "Source/ui-framework/OVSwipeableTableViewCellScrollView.h"
#include "Source/ui-framework/OVSwipeableTableViewCellUtilityContainerView.h"
#include "Source/ui-framework/OVTableViewCell.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class TableView;
}
class OVLinearGradientView;

class OVSwipeableTableViewCell : public OVTableViewCell {
public:
    // Velocities (points per millisecond) at which a release opens or closes the cell outright.
    static constexpr double kOpenVelocity = 0.25;
    static constexpr double kCloseVelocity = -0.1;

    explicit OVSwipeableTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");
    ~OVSwipeableTableViewCell() override;
    const char* className() const override { return "OVSwipeableTableViewCell"; }

    // --- the table's state --------------------------------------------------------------------------
    // The open (true) or closed state of rows by identifier, kept on the nearest table above the
    // cell (made when missing); none, with a console line, while the cell is in no table.
    std::map<std::string, bool>* getSwipeStateFromTableView();
    std::shared_ptr<OVSwipeableTableViewCell> getRevealedCellFromTableView();
    void setRevealedCellOnTableView(const std::shared_ptr<OVSwipeableTableViewCell>& cell);

    // --- utility views --------------------------------------------------------------------------------
    void addUtilityView(const std::shared_ptr<ui::View>& view);
    // A width of -1 asks the view for its width at the cell's height.
    void addUtilityView(const std::shared_ptr<ui::View>& view, float width);
    std::vector<std::shared_ptr<ui::View>> utilityViews() const;
    std::shared_ptr<OVSwipeableTableViewCellButton> addUtilityButtonWithTitle(const std::string& title,
                                                                             OVSwipeableTableViewCellButton::Action action);
    // Closes the cell, animated.
    void hideUtilityViews();
    // The sum of the utility views' widths at the cell's height.
    float utilityWidth();
    // Owners call it after they changed the cell's content.
    void layoutHasChanged();
    // A view that shows nothing of its own: a clear background, no image, and a shadow or no
    // drawing of its own. Its subviews may still show something.
    bool isViewTransparent(const ui::View& view) const;
    // Moves the content and the utility views for the current offset.
    void updateLayout();
    void restoreSwipeState();

    bool removeUtilityViewsWhenReusing() const { return removeUtilityViewsWhenReusing_; }
    void setRemoveUtilityViewsWhenReusing(bool v) { removeUtilityViewsWhenReusing_ = v; }
    // Identifies the row the cell shows (empty: none).
    const std::string& swipeStateIdentifier() const { return swipeStateIdentifier_; }
    void setSwipeStateIdentifier(std::string id) { swipeStateIdentifier_ = std::move(id); }

    const std::shared_ptr<OVSwipeableTableViewCellScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& tapGestureRecognizer() const { return tapGestureRecognizer_; }
    // Present only while the cell is not closed.
    const std::shared_ptr<OVSwipeableTableViewCellUtilityContainerView>& utilityContainerView() const
    {
        return utilityContainerView_;
    }
    const std::shared_ptr<OVLinearGradientView>& utilityContainerShadow() const { return utilityContainerShadow_; }
    // How far the utility views may move in before the content has to move.
    float measureFreeSpace();

    // --- platform cell ----------------------------------------------------------------------------------
    void willTransitionToState(unsigned state) override;
    void didTransitionToState(unsigned state) override;
    // An open cell is neither highlighted nor selected by a touch.
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void prepareForReuse() override;
    void layoutSubviews() override;
    void didMoveToSuperview() override;
    // Dropped while the cell moves its own views.
    void setNeedsLayout() override;

    // --- the swipe --------------------------------------------------------------------------------------
    void scrollViewDidScroll(ui::ScrollView& scrollView);
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView);
    void scrollViewWillEndDragging(ui::ScrollView& scrollView, gfx::Point velocity, gfx::Point& targetOffset);
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate);
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView);
    void tapGestureRecognizerAction(ui::GestureRecognizer& recognizer);

private:
    class ScrollDelegate;
    void attachScrollView();
    std::shared_ptr<ui::TableView> tableView() const;
    void removeUtilityContainer();
    void buildUtilityContainer();
    bool delegateIsCell() const;

    struct OriginalFrame {
        std::weak_ptr<ui::View> view;
        gfx::Rect frame;
    };
    std::map<const ui::View*, OriginalFrame> originalFrames_;
    double appliedShift_ = 0;
    std::shared_ptr<OVSwipeableTableViewCellScrollView> scrollView_;
    std::shared_ptr<ScrollDelegate> scrollDelegate_;
    std::shared_ptr<ui::TapGestureRecognizer> tapGestureRecognizer_;
    std::vector<std::shared_ptr<OVSwipableTableViewCellUtilityViewRecord>> utilityViewRecords_;
    std::shared_ptr<OVSwipeableTableViewCellUtilityContainerView> utilityContainerView_;
    std::shared_ptr<OVLinearGradientView> utilityContainerShadow_;
    // Set for a new cell too: a table that has to make a cell for a row that was left open (more
    // rows than cells to reuse) opens it again on the cell's first layout.
    bool restoreSwipeStateDuringLayout_ = true;
    float cachedUtilityViewWidth_ = -1;
    bool ignoreLayoutSubviews_ = false;
    int ignoreSetNeedsLayout_ = 0;
    bool removeUtilityViewsWhenReusing_ = true;
    bool recognizersAttached_ = false;
    std::string swipeStateIdentifier_;
};
