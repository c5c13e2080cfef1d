/*
 * Builds a row of tab controls, keeps a white box behind the selected one and sends value changed
 * for taps. setItems rebuilds the controls and the box, layoutSubviews sizes them, and
 * updateHighlight then derives the box and the dimming from selectedIndex_ and the control frames,
 * so it has to run after those frames are set. Touches on a tab and taps caught on a navigation
 * bar both end in controlTapped. The bar recognizers are attached at the first layout inside a
 * window and taken off again by the destructor.
 */
#include "Source/widgets/OVTabPanel.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVViewAdditions.h"

#include <algorithm>

namespace {
constexpr double kTabAnimationDuration = 0.2;
constexpr double kDimmedAlpha = 0.7;
}  // namespace

// A tap recognizer on a navigation bar (or one of its direct subviews). The panel turns the
// view's interaction off when it accepts a touch, so that the bar does not act on it as well;
// whatever becomes of the touch (a tap, a failure, a cancel), the interaction comes back when the
// recognizer returns to possible.
class OVTabPanel::BarTapRecognizer : public ui::TapGestureRecognizer {
public:
    void interactionTurnedOff() { turnedOff_ = true; }
    void restore()
    {
        // Gives back only what the panel took: interaction turned off by other code stays off, and
        // a second call does nothing. Both shouldBegin and reset can therefore call this for the
        // same touch.
        if (!turnedOff_) return;
        turnedOff_ = false;
        if (auto v = view()) v->setUserInteractionEnabled(true);
    }
    void reset() override
    {
        ui::TapGestureRecognizer::reset();
        restore();
    }

private:
    bool turnedOff_ = false;
};

// Panels are made here because rebuild, the animations and the recognizer setup call
// shared_from_this, which throws unless a shared_ptr already owns the object.
std::shared_ptr<OVTabPanel> OVTabPanel::make(const gfx::Rect& frame)
{
    auto panel = std::make_shared<OVTabPanel>(Key{}, frame);
    panel->doInit();
    return panel;
}

OVTabPanel::OVTabPanel(Key, const gfx::Rect& frame) : ui::Control(frame), font_(gfx::Font::boldSystemFont(14)) {}

OVTabPanel::~OVTabPanel()
{
    // The bars can outlive the panel, so each view gets its interaction back and loses its
    // recognizer. The restore comes first because it reaches the view through the recognizer. The
    // cast holds because installBarRecognizers puts nothing but BarTapRecognizer into the list.
    for (const auto& r : recognizers_) {
        auto* bar = static_cast<BarTapRecognizer*>(r.get());
        bar->restore();
        if (auto v = r->view()) v->removeGestureRecognizer(r.get());
    }
}

gfx::Color OVTabPanel::borderColor() { return gfx::Color(0.7, 0.7, 0.7, 1); }
gfx::Color OVTabPanel::textColor() { return gfx::Color(0, 0, 0, 1); }

void OVTabPanel::doInit()
{
    font_ = gfx::Font::boldSystemFont(14);
    const double w = bounds().size.width, h = bounds().size.height;
    // The bottom five points are a grey line and the white strip. At height 44 the line covers 39
    // to 40 and the strip 40 to 44; the flexible top margin keeps both at the bottom when the
    // height changes.
    auto line = std::make_shared<ui::View>(gfx::Rect{0, h - 5, w, 1});
    line->setBackgroundColor(borderColor());
    line->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    addSubview(line);
    auto strip = std::make_shared<ui::View>(gfx::Rect{0, h - 4, w, 4});
    strip->setBackgroundColor(gfx::Color(1, 1, 1, 1));
    strip->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    addSubview(strip);
}

// The selected index is kept across a change of titles. If it lies past the end of a shorter list,
// updateHighlight shows no box.
void OVTabPanel::setItems(std::vector<std::string> items)
{
    items_ = std::move(items);
    rebuild();
}

void OVTabPanel::rebuild()
{
    setBackgroundColor(gfx::Color(0.85, 0.85, 0.85, 1));
    for (const auto& c : controls_) c->removeFromSuperview();
    if (highlight_) highlight_->removeFromSuperview();
    controls_.clear();
    labels_.clear();

    // The box starts at 10 x 10 so that its side borders have a size to resize from: the left one
    // stays at x 0, the right one keeps to the right edge, and both stretch with the height. It is
    // added before the controls, so the titles are drawn over it.
    highlight_ = std::make_shared<ui::View>(gfx::Rect{0, 0, 10, 10});
    highlight_->setBackgroundColor(gfx::Color(1, 1, 1, 1));
    auto left = std::make_shared<ui::View>(gfx::Rect{0, 0, 1, 10});
    left->setBackgroundColor(borderColor());
    left->setAutoresizingMask(FlexibleHeight);
    highlight_->addSubview(left);
    auto right = std::make_shared<ui::View>(gfx::Rect{9, 0, 1, 10});
    right->setBackgroundColor(borderColor());
    right->setAutoresizingMask(FlexibleLeftMargin | FlexibleHeight);
    highlight_->addSubview(right);
    addSubview(highlight_);

    const double h = bounds().size.height;
    // The panel owns the controls and they own their actions; a strong pointer in the action would
    // form a cycle that keeps the panel alive.
    std::weak_ptr<OVTabPanel> weakSelf = std::static_pointer_cast<OVTabPanel>(shared_from_this());
    for (const std::string& title : items_) {
        auto label = std::make_shared<ui::Label>();
        label->setFont(font_);
        label->setTextColor(textColor());
        label->setBackgroundColor(std::nullopt);
        label->setText(title);
        auto control = std::make_shared<ui::Control>(gfx::Rect{0, 0, 100, h});
        addSubview(control);
        control->addSubview(label);
        label->sizeToFit();
        label->setCenter({50, h / 2 - 1});
        label->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin);
        control->addAction(
            [weakSelf](ui::Control& sender, const ui::Event*) {
                if (auto self = weakSelf.lock()) self->controlTapped(&sender);
            },
            TouchUpInside, "controlTapped:");
        controls_.push_back(control);
        // Held weakly here; the control owns its label as a subview, so removing the controls lets
        // the labels go too.
        labels_.push_back(label);
    }
    setNeedsLayout();
    // Run at once rather than at the next layout pass, so the placeholder width of 100 is replaced
    // and the box is placed before setItems returns.
    layoutSubviews();
}

void OVTabPanel::setSelectedIndex(int index, bool animated)
{
    // The index is stored unchecked; updateHighlight treats anything outside the tabs as no
    // selection.
    selectedIndex_ = index;
    if (!animated) {
        updateHighlight();
        return;
    }
    std::weak_ptr<OVTabPanel> weakSelf = std::static_pointer_cast<OVTabPanel>(shared_from_this());
    ovAnimateFromCurrentStateWithDuration(kTabAnimationDuration, [weakSelf] {
        if (auto self = weakSelf.lock()) self->updateHighlight();
    });
}

void OVTabPanel::controlTapped(ui::Control* control)
{
    // A control that is not among the tabs gives -1, which clears the selection.
    int index = -1;
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].get() == control) index = static_cast<int>(i);
    selectedIndex_ = index;
    std::weak_ptr<OVTabPanel> weakSelf = std::static_pointer_cast<OVTabPanel>(shared_from_this());
    ovAnimateFromCurrentStateWithDuration(kTabAnimationDuration, [weakSelf] {
        if (auto self = weakSelf.lock()) self->updateHighlight();
    });
    // Sent after selectedIndex_ is stored, so a handler that reads selectedIndex() gets the new
    // tab.
    sendActionsForControlEvents(ValueChanged);
}

void OVTabPanel::updateHighlight()
{
    if (!highlight_) return;
    if (controls_.empty() || selectedIndex_ < 0 || selectedIndex_ >= static_cast<int>(controls_.size())) {
        highlight_->setFrame(gfx::Rect{0, 0, 0, 0});
        return;
    }
    const gfx::Rect f = controls_[static_cast<size_t>(selectedIndex_)]->frame();
    // One point wider on each side, so the borders fall just outside the tab, and four points
    // shorter, so the box ends where the white strip begins and covers the grey line there. A tab
    // at x 100, 100 wide in a panel 44 high, gives x 99, width 102, height 40.
    highlight_->setFrame(gfx::Rect{f.origin.x - 1, f.origin.y, f.size.width + 2, f.size.height - 4});
    for (size_t i = 0; i < labels_.size(); ++i)
        if (auto label = labels_[i].lock()) label->setAlpha(static_cast<int>(i) == selectedIndex_ ? 1.0 : kDimmedAlpha);
}

void OVTabPanel::layoutSubviews()
{
    ui::Control::layoutSubviews();
    // Bars are looked up through the window, so this waits for the first layout that has one.
    if (!recognizersInstalled_ && window()) installBarRecognizers();
    if (!controls_.empty()) {
        const double width = bounds().size.width / static_cast<double>(controls_.size());
        const double h = bounds().size.height;
        double x = 0;
        for (const auto& c : controls_) {
            c->setFrame(gfx::Rect{x, 0, width, h});
            x = c->frame().origin.x + c->frame().size.width;
        }
        // A title wider than its tab is cut to the tab (with an ellipsis) rather than running
        // into its neighbours.
        for (size_t i = 0; i < labels_.size() && i < controls_.size(); ++i) {
            auto label = labels_[i].lock();
            if (!label) continue;
            label->sizeToFit();
            gfx::Rect f = label->frame();
            // Leaves four points free on each side: in a tab 100 wide a title of 120 is cut to 92
            // and, centred at 50, spans 4 to 96. The max keeps the width from going negative in
            // tabs narrower than 8.
            f.size.width = std::min(f.size.width, std::max(0.0, width - 8));
            label->setFrame(f);
            label->setCenter({width / 2, h / 2 - 1});
        }
    }
    updateHighlight();
}

void OVTabPanel::installBarRecognizers()
{
    recognizersInstalled_ = true;
    ui::Window* win = window();
    if (!win) return;
    auto self = std::static_pointer_cast<OVTabPanel>(shared_from_this());
    std::weak_ptr<OVTabPanel> weakSelf = self;
    // Shares ownership data with the panel, so the delegate expires together with it.
    std::weak_ptr<ui::GestureRecognizerDelegate> delegate = std::shared_ptr<ui::GestureRecognizerDelegate>(self);
    auto attach = [&](ui::View& view) {
        auto r = std::make_shared<BarTapRecognizer>();
        r->addTarget(
            [weakSelf](ui::GestureRecognizer& g) {
                if (auto s = weakSelf.lock()) s->recognizer(g);
            },
            this);
        r->setDelegate(delegate);
        view.addGestureRecognizer(r);
        recognizers_.push_back(r);
    };
    // The bars are gathered first and changed afterwards, so no recognizer is added while the
    // window's views are being walked.
    std::vector<std::shared_ptr<ui::View>> bars;
    ovTraverseSubviewsWithClass<ui::NavigationBar>(*win, [&](ui::View& v, bool&) {
        bars.push_back(std::static_pointer_cast<ui::View>(v.shared_from_this()));
    });
    for (const auto& bar : bars) {
        attach(*bar);
        for (const auto& sub : bar->subviews()) attach(*sub);
    }
}

void OVTabPanel::restoreInteraction(ui::GestureRecognizer& recognizer)
{
    if (auto* bar = dynamic_cast<BarTapRecognizer*>(&recognizer)) bar->restore();
}

bool OVTabPanel::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer)
{
    // The tap is decided at this point, so the bar becomes usable again without waiting for the
    // reset.
    restoreInteraction(recognizer);
    return true;
}

bool OVTabPanel::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Touch& touch)
{
    auto view = recognizer.view();
    // The bar and its direct subviews each have a recognizer; only the one on the view that was
    // actually touched may go on, so one tap is not handled twice.
    if (!view || touch.view() != view) return false;
    const gfx::Point p = touch.locationInView(this);
    const gfx::Size s = bounds().size;
    // Right and bottom edges are excluded, as in the tab test below.
    if (!(p.x >= 0 && p.x < s.width && p.y >= 0 && p.y < s.height)) return false;
    view->setUserInteractionEnabled(false);
    if (auto* bar = dynamic_cast<BarTapRecognizer*>(&recognizer)) bar->interactionTurnedOff();
    return true;
}

void OVTabPanel::recognizer(ui::GestureRecognizer& recognizer)
{
    if (recognizer.state() != ui::GestureState::Ended) return;
    for (const auto& c : controls_) {
        // The point is taken in each tab's own coordinates. With tabs 100 wide, a tap at x 100 of
        // the panel belongs to the second tab alone. A tap outside them all is dropped.
        const gfx::Point p = recognizer.locationInView(c.get());
        const gfx::Size s = c->bounds().size;
        if (p.x >= 0 && p.x < s.width && p.y >= 0 && p.y < s.height) {
            controlTapped(c.get());
            return;
        }
    }
}
