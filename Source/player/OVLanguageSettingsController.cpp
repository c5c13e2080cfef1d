/*
 * Shows the preferred languages as a numbered list to drag into order or, in the selection mode,
 * every known language with a tick on the chosen ones. The flag selectingLanguages_ decides which:
 * rowCodes() picks the list by it, and row counts, headers, edit rights and cells follow, so it
 * has to change before the table reloads. Drags and taps edit the list inside languageSettings_ in
 * place and save it in the same call. The registered interface and addDoneBar supply the view,
 * viewDidLoad makes the switch's cell, and each appearance fetches the settings and resets the
 * mode.
 */
#include "Source/player/OVLanguageSettingsController.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/TableHeaderFooterView.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVSettingsPaneStyling.h"
#include "Source/core/OVArrayAdditions.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/media/OVLanguage.h"
#include "Source/media/OVLanguageSettings.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include <algorithm>
#include <cfloat>
#include <mutex>

namespace {

// Both modes draw their language rows from this one reuse pool, so a cell may arrive with the
// other mode's tick or selection style. cellForRow therefore sets those properties in both of its
// branches.
constexpr const char* kCellIdentifier = "cell";

}  // namespace

void OVLanguageSettingsController::registerInterface()
{
    // Each construction calls this method, so the flag keeps the registration to one run per
    // process.
    static std::once_flag once;
    std::call_once(once, [] {
        ovRegisterStyleClasses();
        ui::style::registerClass("OVLanguageSettingsController", "OVVideoDetailSettingsController");
        registerPaneInterface("OVLanguageSettingsController", ui::TableView::Style::Plain, true, &addDoneBar);
    });
}

// Runs as the interface's callback with the pane and its root view. It needs tableView_ to exist
// already and the screen to be owned by a shared_ptr, so it cannot do its work from the
// constructor.
void OVLanguageSettingsController::addDoneBar(OVTablePaneController& pane, ui::View& root)
{
    auto* screen = dynamic_cast<OVLanguageSettingsController*>(&pane);
    if (!screen) return;
    // The table stays in editing mode even while languages are being picked, so without this the
    // taps that didSelectRow handles would not count as selections.
    screen->tableView_->setAllowsSelectionDuringEditing(true);

    // The bar above the table in the selection mode, with the button that ends it.
    auto bar = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, kDoneContainerHeight});
    bar->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleBottomMargin);
    // The bar starts invisible, and its alpha doubles as the sign of whether it takes up room:
    // layoutSubviews moves the table down only while the alpha is above zero.
    bar->setAlpha(0);
    ui::style::addStyleClass(*bar, "doneContainer");
    auto done = std::make_shared<ui::Button>(gfx::Rect{}, ui::Button::Type::System);
    done->setTitle(std::string(kDoneTitle));
    done->sizeToFit();
    const gfx::Rect fitted = done->frame();
    // Laid out for a root 320 wide: a title that fits in 40 gives a button 60 wide at x = 260. The
    // flexible left margin then keeps it at the right edge when the bar grows with the root.
    const float doneWidth = float(fitted.size.width) + kSelectButtonExtraWidth;
    done->setFrame({320 - doneWidth, 0, doneWidth, kDoneContainerHeight});
    done->setAutoresizingMask(ui::View::FlexibleLeftMargin);
    bar->addSubview(done);
    root.addSubview(bar);

    auto self = screen->sharedAs<OVLanguageSettingsController>();
    // The screen holds the button and the button holds this closure, so a strong pointer in the
    // capture would form a cycle and keep the screen alive.
    std::weak_ptr<OVLanguageSettingsController> weak = self;
    done->addTarget(self, "selectLanguages",
                    [weak](ui::Control&, const ui::Event*) {
                        if (auto s = weak.lock()) s->selectLanguages();
                    },
                    ui::Control::TouchUpInside);
    screen->doneContainer_ = bar;
    screen->doneButton_ = done;
}

OVLanguageSettingsController::OVLanguageSettingsController()
{
    registerInterface();
    setTitle(kTitle);
    // This one value serves both as the frame height in viewForHeader and as the normal mode's
    // answer in heightForHeader, which keeps the two in step.
    headerHeight_ = 44;
    cellBackgroundColor_ = gfx::Color::clear();
}

OVLanguageSettingsController::~OVLanguageSettingsController() = default;

void OVLanguageSettingsController::viewDidLoad()
{
    OVTablePaneController::viewDidLoad();
    std::weak_ptr<OVLanguageSettingsController> weak = sharedAs<OVLanguageSettingsController>();
    // The switch's cell is made once and kept instead of coming from the reuse pool. The switch
    // thus keeps its state across reloads, and willBeginAppearanceTransition can set it before the
    // row is shown.
    autoSelectCell_ = OVSettingsTableViewCellWithSwitch::cellWithTitle(kAutoSelectTitle, [weak](ui::Control& sender, const ui::Event*) {
        auto self = weak.lock();
        auto control = dynamic_cast<ui::Switch*>(&sender);
        if (self && control) self->autoSelectSubtitlesValueChanged(*control);
    });
}

std::optional<gfx::Color> OVLanguageSettingsController::rowBackgroundColor() const
{
    return selectingLanguages_ ? gfx::Color::clear() : cellBackgroundColor_;
}

std::string OVLanguageSettingsController::preferredLanguageTitle(int64_t row, const std::string& code)
{
    // Joined, never used as a format: a name is shown exactly as the table (or the stored code) has it.
    return std::to_string(row + 1) + ". " + OVLanguage::languageNameForCode(code);
}

// The single source of the rows in section 0: numberOfRows counts this list and cellForRow indexes
// it, so both agree within a mode. Without settings the normal mode lists nothing. The result is a
// copy, so edits must go to preferredLanguages() itself.
std::vector<std::string> OVLanguageSettingsController::rowCodes() const
{
    if (selectingLanguages_) return OVLanguage::allLanguageCodes();
    return languageSettings_ ? languageSettings_->preferredLanguages() : std::vector<std::string>();
}

void OVLanguageSettingsController::reloadTable()
{
    if (tableView_) tableView_->reloadData();
}

// Asks for the view first, because the table, the bar and the switch's cell come with it. The flag
// and the bar's alpha are reset together, ahead of the reload, so a screen left in the selection
// mode comes back with the numbered list and no bar.
void OVLanguageSettingsController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    (void)view();
    languageSettings_ = OVLanguageSettings::settings();
    if (autoSelectCell_)
        autoSelectCell_->switchView()->setOn(languageSettings_->onlySelectSubtitlesIfAudioLanguageIsDifferent(), false);
    // Editing mode is what lets rows be dragged at once, without an edit button.
    if (tableView_) tableView_->setEditing(true, false);
    selectingLanguages_ = false;
    if (doneContainer_) doneContainer_->setAlpha(0);
    reloadTable();
    OVTablePaneController::willBeginAppearanceTransition(transition);
}

void OVLanguageSettingsController::layoutSubviews()
{
    // Names the farther base class on purpose to the compiler: a layoutSubviews in the direct
    // base, OVTablePaneController, is not run, and the table's frame is set below.
    OVVideoDetailSettingsController::layoutSubviews();
    auto root = view();
    if (!root || !tableView_) return;
    gfx::Rect frame = root->bounds();
    if (doneContainer_ && doneContainer_->alpha() > 0) {
        const double barHeight = doneContainer_->frame().size.height;
        frame.origin.y += barHeight;
        // With a root of 320 x 480 and the bar showing, the table starts at y = 44 and is 436
        // high. A root shorter than the bar gives height 0, never a negative one.
        frame.size.height = std::max(0.0, double(frame.size.height) - barHeight);
    }
    tableView_->setFrame(frame);
}

void OVLanguageSettingsController::autoSelectSubtitlesValueChanged(ui::Switch& sender)
{
    // Covers a switch that changes before an appearance has fetched the settings.
    if (!languageSettings_) languageSettings_ = OVLanguageSettings::settings();
    languageSettings_->setOnlySelectSubtitlesIfAudioLanguageIsDifferent(sender.isOn());
    languageSettings_->save();
}

void OVLanguageSettingsController::selectLanguages()
{
    // Taken before the flag flips, since the animation block and the assignment below both need
    // the new mode.
    const bool entering = !selectingLanguages_;
    auto root = view();
    ui::View::animate(kSelectionAnimationDuration, [this, entering, root] {
        if (doneContainer_) doneContainer_->setAlpha(entering ? 1 : 0);
        if (root) {
            root->setNeedsLayout();
            // Laying out inside the block makes the table's new frame part of the same animation
            // as the fade. The alpha has to be set first, because layoutSubviews reads it to
            // decide whether the bar takes room.
            root->layoutIfNeeded();
        }
    });
    // Set ahead of the reload so that the data source already answers for the new mode. Both
    // sections reload, because the options section goes from one row to none, or back, and both
    // headers change.
    selectingLanguages_ = entering;
    if (tableViewWrapper_)
        tableViewWrapper_->reloadSections({kSectionLanguages, kSectionOptions}, ui::TableView::RowAnimation::Automatic);
    else
        reloadTable();
}

// --- data source ---------------------------------------------------------------------------------

int64_t OVLanguageSettingsController::numberOfSections(ui::TableView&) { return 2; }

int64_t OVLanguageSettingsController::numberOfRows(ui::TableView&, int64_t section)
{
    if (section == kSectionLanguages) return int64_t(rowCodes().size());
    if (section == kSectionOptions) return selectingLanguages_ ? 0 : 1;
    return 0;
}

std::shared_ptr<ui::TableCell> OVLanguageSettingsController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    if (indexPath.section == kSectionOptions && autoSelectCell_) return autoSelectCell_;
    auto cell = std::dynamic_pointer_cast<OVSelectableSettingsTableViewCellWithLabel>(table.dequeueReusableCell(kCellIdentifier));
    if (!cell) cell = std::make_shared<OVSelectableSettingsTableViewCellWithLabel>(kCellIdentifier);
    cell->setIndentationLevel(1);
    const auto codes = rowCodes();
    // An index outside the list gets a blank cell instead of reading past the end of the codes.
    if (indexPath.section != kSectionLanguages || indexPath.row < 0 || indexPath.row >= int64_t(codes.size())) return cell;
    const std::string& code = codes[size_t(indexPath.row)];
    if (selectingLanguages_) {
        cell->titleLabel()->setText(OVLanguage::languageNameForCode(code));
        const auto& preferred = languageSettings_->preferredLanguages();
        const bool ticked = std::find(preferred.begin(), preferred.end(), code) != preferred.end();
        // The table stays in editing mode: the tick shows as the editing accessory too.
        const auto accessory = ticked ? ui::TableCell::AccessoryType::Checkmark : ui::TableCell::AccessoryType::None;
        cell->setAccessoryType(accessory);
        cell->setEditingAccessoryType(accessory);
        cell->setSelectionStyle(ui::TableCell::SelectionStyle::Default);
    } else {
        cell->titleLabel()->setText(preferredLanguageTitle(indexPath.row, code));
        cell->setAccessoryType(ui::TableCell::AccessoryType::None);
        cell->setEditingAccessoryType(ui::TableCell::AccessoryType::None);
        cell->setSelectionStyle(ui::TableCell::SelectionStyle::None);
    }
    // Styled before it is measured: the row's height depends on the stylesheet's fonts.
    ovStyleSettingsPaneTree(*cell);
    return cell;
}

std::optional<std::string> OVLanguageSettingsController::titleForHeader(ui::TableView&, int64_t section)
{
    if (selectingLanguages_) return std::nullopt;
    if (section == kSectionLanguages) return std::string(kLanguagesHeader);
    if (section == kSectionOptions) return std::string(kOptionsHeader);
    return std::nullopt;
}

// Allows editing only so that the rows can be moved: editingStyleForRow answers None, so no delete
// or insert control appears.
bool OVLanguageSettingsController::canEditRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    return indexPath.section == kSectionLanguages && !selectingLanguages_;
}

bool OVLanguageSettingsController::canMoveRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    return indexPath.section == kSectionLanguages && !selectingLanguages_;
}

// Row numbers serve directly as positions in the preferred list. That holds because only section 0
// of the normal mode can be moved and targetIndexPathForMove keeps the drop inside it.
void OVLanguageSettingsController::moveRow(ui::TableView&, const ui::IndexPath& from, const ui::IndexPath& to)
{
    if (!languageSettings_ || from.row < 0 || to.row < 0) return;
    ovMoveObjectFromIndex(languageSettings_->preferredLanguages(), size_t(from.row), size_t(to.row));
    languageSettings_->save();
    // The numbers are renewed once the move has settled, also while the finger is still down.
    std::weak_ptr<OVLanguageSettingsController> weak = sharedAs<OVLanguageSettingsController>();
    // Titles carry the number they were built with. Dragging the third of A, B, C to the top
    // leaves "3. C", "1. A", "2. B" on screen until this reload numbers them afresh.
    ovPerformBlockAfterDelay(
        [weak] {
            if (auto self = weak.lock()) self->reloadTable();
        },
        float(kRenumberDelay), true);
}

// --- delegate ------------------------------------------------------------------------------------

std::shared_ptr<ui::View> OVLanguageSettingsController::viewForHeader(ui::TableView& table, int64_t section)
{
    // The options section gets no view of its own here and relies on the text from titleForHeader.
    if (section != kSectionLanguages || selectingLanguages_) return nullptr;
    auto header = std::make_shared<ui::TableHeaderFooterView>();
    header->setFrame({0, 0, table.bounds().size.width, headerHeight_});
    header->textLabel()->setText(kLanguagesHeader);
    auto content = header->contentView();
    auto select = std::make_shared<ui::Button>(gfx::Rect{}, ui::Button::Type::System);
    select->setTitle(std::string(kSelectTitle));
    select->sizeToFit();
    gfx::Rect frame = select->frame();
    frame.size.width += kSelectButtonExtraWidth;
    // Puts the button in the bottom right corner: in a content view of 320 x 44, a title fitted to
    // 50 x 30 gives a button 70 wide at x = 250, y = 14.
    frame.origin.x = content->bounds().size.width - frame.size.width;
    frame.origin.y = content->bounds().size.height - frame.size.height;
    select->setFrame(frame);
    select->setAutoresizingMask(ui::View::FlexibleLeftMargin | ui::View::FlexibleTopMargin);
    std::weak_ptr<OVLanguageSettingsController> weak = sharedAs<OVLanguageSettingsController>();
    select->addTarget(shared_from_this(), "selectLanguages",
                      [weak](ui::Control&, const ui::Event*) {
                          if (auto self = weak.lock()) self->selectLanguages();
                      },
                      ui::Control::TouchUpInside);
    content->addSubview(select);
    return header;
}

void OVLanguageSettingsController::willDisplayHeaderView(ui::TableView&, ui::View& view, int64_t)
{
    if (auto* header = dynamic_cast<ui::TableHeaderFooterView*>(&view)) {
        ui::style::addStyleClass(*header->textLabel(), "title");
        // Titles lie on the pane's own background, as the rows do.
        header->setBackgroundColor(gfx::Color::clear());
    }
    ovStyleSettingsPaneTree(view);
}

std::optional<double> OVLanguageSettingsController::heightForHeader(ui::TableView&, int64_t)
{
    // The selection mode has no headers, and the smallest normalized float keeps the height
    // positive while taking no visible room.
    return selectingLanguages_ ? double(FLT_MIN) : double(headerHeight_);
}

// Measures a language row by building its real cell through cellForRow, as the height depends on
// the text and the styled fonts. That cell is used only for measuring, so an OVTableView gets it
// back afterwards.
std::optional<double> OVLanguageSettingsController::heightForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    if (indexPath.section == kSectionOptions && autoSelectCell_) return autoSelectCell_->heightForTableView(table);
    auto cell = cellForRow(table, indexPath);
    double height = kDefaultRowHeight;
    if (auto settings = std::dynamic_pointer_cast<OVSettingsTableViewCell>(cell)) height = settings->heightForTableView(table);
    if (auto ov = dynamic_cast<OVTableView*>(&table)) ov->returnDequeuedCell(cell);
    return height;
}

std::optional<double> OVLanguageSettingsController::estimatedHeightForRow(ui::TableView&, const ui::IndexPath&)
{
    return kDefaultRowHeight;
}

void OVLanguageSettingsController::willDisplayCell(ui::TableView&, ui::TableCell& cell, const ui::IndexPath&)
{
    const auto color = rowBackgroundColor();
    // Keeps the colour from fading in when the cell is shown during the mode switch's animation.
    ui::View::performWithoutAnimation([&cell, &color] { cell.setBackgroundColor(color); });
    ovStyleSettingsPaneTree(cell);
}

// With "en, fr" preferred, tapping "en" leaves "fr", and tapping it again gives "fr, en": removal
// keeps the order of the rest, and a language that returns goes last.
void OVLanguageSettingsController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    if (!selectingLanguages_ || indexPath.section != kSectionLanguages || !languageSettings_) return;
    const auto codes = OVLanguage::allLanguageCodes();
    if (indexPath.row < 0 || indexPath.row >= int64_t(codes.size())) return;
    const std::string& code = codes[size_t(indexPath.row)];
    auto& preferred = languageSettings_->preferredLanguages();
    auto found = std::find(preferred.begin(), preferred.end(), code);
    if (found != preferred.end())
        preferred.erase(found);
    else
        preferred.push_back(code);
    languageSettings_->save();
    table.reloadData();
    // Selecting the row again without animation after the reload gives the animated deselection a
    // highlight to fade out.
    table.selectRow(indexPath, false, ui::TableView::ScrollPosition::None);
    table.deselectRow(indexPath, true);
}

ui::TableCell::EditingStyle OVLanguageSettingsController::editingStyleForRow(ui::TableView&, const ui::IndexPath&)
{
    return ui::TableCell::EditingStyle::None;
}

bool OVLanguageSettingsController::shouldIndentWhileEditing(ui::TableView&, const ui::IndexPath&) { return false; }

// Holds a drag within its own section. With three languages, a drop proposed in the options
// section lands on row 2, the last one; an empty list gives row 0 rather than -1.
ui::IndexPath OVLanguageSettingsController::targetIndexPathForMove(ui::TableView&, const ui::IndexPath& from,
                                                                   const ui::IndexPath& proposed)
{
    if (proposed.section < from.section) return {from.section, 0};
    if (proposed.section > from.section) {
        const int64_t count = languageSettings_ ? int64_t(languageSettings_->preferredLanguages().size()) : 0;
        return {from.section, std::max<int64_t>(0, count - 1)};
    }
    return proposed;
}
