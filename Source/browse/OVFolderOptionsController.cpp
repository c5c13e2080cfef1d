/*
 * Shows the sort options of one folder in a bubble and writes every change back. Before the bubble
 * appears, the controls are set from the stored options and a watch is registered for the same
 * folder id. From then on a touch runs valueChanged, which stores, saves and tells the item
 * holder, while a notification runs reloadAndUpdateUI and moves the controls instead. The
 * notification token ties this together: zero means that no watch is registered.
 */
#include "Source/browse/OVFolderOptionsController.h"

#include "Platform/Graphics/Font.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/Switch.h"
#include "Source/browse/OVBubbleViewWithController.h"
#include "Source/browse/OVRootController.h"
#include "Source/browse/OVRootControllerFront.h"
#include "Source/widgets/OVOutlinedSegments.h"
#include "Source/widgets/OVSwitch.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/OVSortOptions.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"

namespace {

constexpr double kMargin = 12;
constexpr gfx::Color kAccent{0x2f / 255.0, 0x9b / 255.0, 0xe3 / 255.0};
constexpr gfx::Color kDarkText{0.11, 0.11, 0.12};

// The sort and order choosers: the platform's segments and touches in the app's outlined look
// (ovDrawOutlinedSegments, the accent's outline and fill), the titles in labels of their own.
class OptionSegments : public ui::SegmentedControl {
public:
    // The inherited constructor leaves labels_ empty; make adds one label for each title in order,
    // so that labels_[i] belongs to segment i.
    static std::shared_ptr<OptionSegments> make(const std::vector<std::string>& titles)
    {
        auto control = std::make_shared<OptionSegments>(titles);
        for (const auto& title : titles) {
            auto label = std::make_shared<ui::Label>(gfx::Rect{});
            label->setText(title);
            label->setTextAlignment(ui::TextAlignment::Center);
            label->setFont(gfx::Font::systemFont(14));
            control->labels_.push_back(label);
            control->addSubview(label);
        }
        return control;
    }
    using ui::SegmentedControl::SegmentedControl;
    const char* className() const override { return "SegmentedControl"; }

    // Colours follow the selection (call after a change from code).
    void selectionChanged()
    {
        // A selected index that matches no segment, such as -1, leaves all titles dark.
        for (size_t i = 0; i < labels_.size(); ++i)
            labels_[i]->setTextColor(int64_t(i) == selectedSegmentIndex() ? gfx::Color::whiteColor() : kDarkText);
        setNeedsDisplay();
    }
    void layoutSubviews() override
    {
        ui::SegmentedControl::layoutSubviews();
        for (size_t i = 0; i < labels_.size(); ++i) labels_[i]->setFrame(rectForSegment(int64_t(i)));
    }
    void drawRect(const gfx::Rect&) override
    {
        // A disabled control gets mid grey in place of one of the two accents.
        ovDrawOutlinedSegments(*this, 5, kAccent, isEnabled() ? kAccent : gfx::Color(0.6, 0.6, 0.6), false);
    }

private:
    std::vector<std::shared_ptr<ui::Label>> labels_;
};

}  // namespace

OVFolderOptionsController::OVFolderOptionsController() = default;

// The manager holds the registered callback under the token, so the watch must not outlive the
// controller.
OVFolderOptionsController::~OVFolderOptionsController() { unregister(); }

std::shared_ptr<OVFolderOptionsController> OVFolderOptionsController::showForItemHolder(const std::shared_ptr<OVItemHolder>& holder,
                                                                                        int viewMode)
{
    auto controller = OVViewController::controllerFromNib<OVFolderOptionsController>();
    // Asking for the view loads it: the switch used below is made in loadView, and the bubble
    // takes its size from this view.
    auto view = controller->view();
    // The holder must be set before the bubble is shown, because the appearance step takes the
    // folder id from it.
    controller->setItemHolder(holder);
    // In the grid folders always come first: the switch shows the stored value only.
    controller->foldersFirstSwitch()->setEnabled(viewMode == 0);
    auto root = OVRootController::instance();
    auto pane = root ? root->browsePane() : nullptr;
    std::shared_ptr<ui::View> anchor = pane ? pane->navigationBackgroundView() : nullptr;
    // Without a root controller or a browse pane nothing is shown, yet the caller still gets the
    // controller.
    if (anchor) showAttachedToView(controller, anchor, view->frame().size);
    return controller;
}

void OVFolderOptionsController::loadView()
{
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, kWidth, kHeight});
    // The controls share a width of 280 - 2 * 12 = 256.
    const double inner = kWidth - 2 * kMargin;
    propertySegmentedControl_ = OptionSegments::make({"Name", "Date"});
    propertySegmentedControl_->setFrame({kMargin, kMargin, inner, kSegmentHeight});
    orderSegmentedControl_ = OptionSegments::make({"Ascending", "Descending"});
    orderSegmentedControl_->setFrame({kMargin, kMargin * 2 + kSegmentHeight, inner, kSegmentHeight});
    // The third row starts at 3 * 12 + 2 * 36 = 108. The label there runs from x 12 to 209 and the
    // switch from 217 to 268, which leaves a gap of 8 between them.
    const double rowY = kMargin * 3 + kSegmentHeight * 2;
    // The folders-first switch: the platform's, on in the accent.
    auto foldersFirst = std::make_shared<OVSwitch>(gfx::Rect{0, 0, 51, 31});
    foldersFirst->setOnTintColor(kAccent);
    foldersFirstSwitch_ = foldersFirst;
    foldersFirstSwitch_->setFrame({kWidth - kMargin - 51, rowY + 2, 51, 31});
    foldersFirstLabel_ = std::make_shared<ui::Label>(gfx::Rect{kMargin, rowY, inner - 51 - 8, 35});
    foldersFirstLabel_->setText("Folders first");
    foldersFirstLabel_->setTextColor(kDarkText);
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{propertySegmentedControl_, orderSegmentedControl_,
                                                                   foldersFirstLabel_, foldersFirstSwitch_})
        root->addSubview(v);
    // The controller owns the controls and they own this action, so a strong pointer here would
    // keep all of them alive for good.
    std::weak_ptr<OVFolderOptionsController> weakSelf = sharedAs<OVFolderOptionsController>();
    auto changed = [weakSelf](ui::Control&, const ui::Event*) {
        if (auto self = weakSelf.lock()) self->valueChanged();
    };
    for (auto control : std::initializer_list<std::shared_ptr<ui::Control>>{propertySegmentedControl_, orderSegmentedControl_,
                                                                            foldersFirstSwitch_})
        control->addAction(changed, ui::Control::ValueChanged, "valueChanged");
    setView(root);
}

void OVFolderOptionsController::viewDidLoad()
{
    OVViewController::viewDidLoad();
    view()->setBackgroundColor(gfx::Color(0, 0, 0, 0));
    ovSetHeight(*propertySegmentedControl_, float(kSegmentHeight));
    ovSetHeight(*orderSegmentedControl_, float(kSegmentHeight));
}

// Gives an empty string when the holder, its path, the folder segment or the segment's id is
// absent, so callers need no null checks.
std::string OVFolderOptionsController::folderItemId() const
{
    auto path = itemHolder_ ? itemHolder_->itemPath() : nullptr;
    auto folder = path ? path->lastFolderSegment() : nullptr;
    return folder && folder->itemId() ? *folder->itemId() : std::string();
}

void OVFolderOptionsController::reloadAndUpdateUI()
{
    sortOptions_ = OVSortOptions::sortOptionsForItemId(folderItemId());
    // Loads the view if that has not happened yet; the controls set below do not exist before.
    view();
    propertySegmentedControl_->setSelectedSegmentIndex(sortOptions_->sortProperty());
    // Any stored order other than 0 selects "Descending".
    orderSegmentedControl_->setSelectedSegmentIndex(sortOptions_->sortOrder() == 0 ? 0 : 1);
    foldersFirstSwitch_->setOn(sortOptions_->foldersFirst(), false);
    showSelection();
}

void OVFolderOptionsController::showSelection()
{
    for (auto& control : {propertySegmentedControl_, orderSegmentedControl_})
        if (auto segments = std::dynamic_pointer_cast<OptionSegments>(control)) segments->selectionChanged();
}

// Writes all three values whichever control was touched. The controls mirror the stored options,
// so the untouched ones write back what they showed; this also keeps the folders-first value while
// its switch is disabled for the grid.
void OVFolderOptionsController::valueChanged()
{
    if (!sortOptions_) sortOptions_ = OVSortOptions::sortOptionsForItemId(folderItemId());
    sortOptions_->setSortProperty(int32_t(propertySegmentedControl_->selectedSegmentIndex()));
    sortOptions_->setSortOrder(int32_t(orderSegmentedControl_->selectedSegmentIndex()));
    sortOptions_->setFoldersFirst(foldersFirstSwitch_->isOn());
    sortOptions_->save();
    showSelection();
    // The holder is told last, so that sorting started from here finds the new options already
    // saved.
    if (itemHolder_) itemHolder_->sortOrderDidChange();
}

void OVFolderOptionsController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVViewController::willBeginAppearanceTransition(transition);
    reloadAndUpdateUI();
    // Ends a watch left from an earlier appearance. Without this the new token would overwrite the
    // old one, and the old watch could no longer be removed.
    unregister();
    std::weak_ptr<OVFolderOptionsController> weakSelf = sharedAs<OVFolderOptionsController>();
    notificationToken_ = OVSynchronizedSharedDataManager::instance()->registerSortOptionsChangeNotification(
        [weakSelf] {
            if (auto self = weakSelf.lock()) self->reloadAndUpdateUI();
        },
        folderItemId());
}

void OVFolderOptionsController::unregister()
{
    // Resetting the token makes repeated calls harmless: endWatch and the destructor may both come
    // here for the same watch.
    if (notificationToken_ == 0) return;
    if (auto manager = OVSynchronizedSharedDataManager::instance()) manager->unregisterNotification(notificationToken_);
    notificationToken_ = 0;
}
