/*
 * Runs a modal form that adds a server connection, either by server PIN or by host and port.
 * loadView builds the views and viewDidLoad wires them up; mode_ (0 for PIN, 1 for manual) then
 * decides which input row the table shows and which way Add takes. Manual input is checked and
 * stored at once, while a PIN first goes through OVServerPinResolver, whose callbacks finish the
 * work later. resolving_ blocks a second Add during that lookup, and closing_ blocks it once the
 * form is on its way out.
 */
#include "Source/browse/OVAddConnectionController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Uuid.h"
#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/TableCell.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionInputChecks.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/connection/OVServerPinResolver.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/ui-framework/OVModalSettingsContainerController.h"
#include "Source/ui-framework/OVModalWindow.h"
#include "Source/widgets/OVButton.h"
#include "Source/widgets/OVTabPanel.h"

namespace {

constexpr double kTabPanelHeight = 44;
// Row heights match the frames set in loadView: the PIN row is 10 + 36 + 10 = 56, the manual row
// 10 + 36 + 8 + 36 + 10 = 100, and the Add row 10 + 40 + 10 = 60. Moving or resizing a field means
// changing its row height too.
constexpr double kPinCellHeight = 56;
constexpr double kManualCellHeight = 100;
constexpr double kAddCellHeight = 60;

constexpr const char* kValidationErrorTitle = "Validation Error";
constexpr const char* kHostEmpty = "Hostname must not be empty.";
constexpr const char* kHostInvalid = "Valid hostname must be specified.";
constexpr const char* kPortInvalid = "Valid port must be specified.";
constexpr const char* kPinEmpty = "Server PIN must not be empty.";
constexpr const char* kPinInvalid = "Valid server PIN must be specified.";
constexpr const char* kAlreadyAdded = "This server is already added in your list!";

std::shared_ptr<ui::TextField> makeField(const gfx::Rect& frame, const std::string& placeholder)
{
    auto field = std::make_shared<ui::TextField>(frame);
    field->setPlaceholder(placeholder);
    field->setBackgroundColor(gfx::Color(1, 1, 1, 1));
    field->setAutoresizingMask(ui::View::FlexibleWidth);
    return field;
}

std::shared_ptr<ui::TableCell> makeCell(double height)
{
    auto cell = std::make_shared<ui::TableCell>();
    cell->setFrame(gfx::Rect{0, 0, OVAddConnectionController::kContentWidth, height});
    // The fields are laid out for the form's width; the content view has it from the start so
    // that their flexible widths keep their margins.
    cell->contentView()->setFrame(cell->bounds());
    cell->setSelectionStyle(ui::TableCell::SelectionStyle::None);
    return cell;
}

}  // namespace

OVAddConnectionController::OVAddConnectionController()
{
    auto item = std::make_shared<ui::NavigationItem>("Add Server");
    setNavigationItem(item);
}

OVAddConnectionController::~OVAddConnectionController() { fnd::Console::debug("OVAddConnectionController dealloc"); }

void OVAddConnectionController::loadView()
{
    // 300 is a starting height; updateHeight later asks the container for the size the rows need.
    // The table has the flexible height, so the tab panel keeps its 44 when the root view is
    // resized.
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, kContentWidth, 300});
    root->setBackgroundColor(gfx::Color(0.85, 0.85, 0.85, 1));

    tabPanel_ = OVTabPanel::make(gfx::Rect{0, 0, kContentWidth, kTabPanelHeight});
    tabPanel_->setAutoresizingMask(ui::View::FlexibleWidth);
    root->addSubview(tabPanel_);

    tableView_ = std::make_shared<OVTableView>(gfx::Rect{0, kTabPanelHeight, kContentWidth, 300 - kTabPanelHeight});
    tableView_->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    tableView_->setBackgroundColor(gfx::Color(1, 1, 1, 1));
    tableView_->setSeparatorInset({0, kFieldInset, 0, kFieldInset});
    root->addSubview(tableView_);

    // The three cells are built once and kept as members, not made anew for each row request. Text
    // typed under one tab is therefore still there after switching away and back.
    serverPinCell_ = makeCell(kPinCellHeight);
    serverPinField_ = makeField(gfx::Rect{kFieldInset, 10, kContentWidth - 2 * kFieldInset, 36}, "Server PIN");
    serverPinCell_->contentView()->addSubview(serverPinField_);

    manualEntryCell_ = makeCell(kManualCellHeight);
    hostField_ = makeField(gfx::Rect{kFieldInset, 10, kContentWidth - 2 * kFieldInset, 36}, "Hostname or IP address");
    portField_ = makeField(gfx::Rect{kFieldInset, 54, kContentWidth - 2 * kFieldInset, 36}, "Port");
    manualEntryCell_->contentView()->addSubview(hostField_);
    manualEntryCell_->contentView()->addSubview(portField_);

    addCell_ = makeCell(kAddCellHeight);
    addButton_ = OVButton::make(gfx::Rect{kFieldInset, 10, kContentWidth - 2 * kFieldInset, 40});
    addButton_->setAutoresizingMask(ui::View::FlexibleWidth);
    addButton_->setTitle(std::string("Add"));
    addButton_->setTitleColor(gfx::Color(1, 1, 1, 1));
    addButton_->setBackgroundColor(gfx::Color(0.18, 0.61, 0.89, 1), ui::Control::StateNormal);
    addButton_->setBackgroundColor(gfx::Color(0.12, 0.42, 0.62, 1), ui::Control::StateHighlighted);
    addButton_->layer()->setCornerRadius(6);
    addCell_->contentView()->addSubview(addButton_);

    setView(root);
}

void OVAddConnectionController::viewDidLoad()
{
    OVModalSettingsContentController::viewDidLoad();
    // shared_from_this needs a std::shared_ptr that already owns the controller, so this cannot
    // move to the constructor.
    auto self = std::static_pointer_cast<OVAddConnectionController>(shared_from_this());
    // The actions below are stored in controls this controller holds. A strong capture would form
    // a cycle and keep the controller alive.
    std::weak_ptr<OVAddConnectionController> weakSelf = self;
    // Set before the data source is attached, since numberOfRows reads it.
    mode_ = 0;
    tableView_->setBounces(true);
    tableView_->setAlwaysBounceVertical(false);
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    tabPanel_->setItems({"Server PIN", "Specify Manually"});
    // Selected before the action is added, so this first selection does not reach tabChanged.
    tabPanel_->setSelectedIndex(0, false);
    tabPanel_->addAction(
        [weakSelf](ui::Control&, const ui::Event*) {
            if (auto s = weakSelf.lock()) s->tabChanged();
        },
        ui::Control::ValueChanged, "tabChanged:");
    addButton_->addAction(
        [weakSelf](ui::Control&, const ui::Event*) {
            if (auto s = weakSelf.lock()) s->addTapped();
        },
        ui::Control::TouchUpInside, "addTapped:");
    // With the controller as delegate, the return key in each field leads to textFieldShouldReturn
    // and so to Add.
    for (const auto& field : {serverPinField_, hostField_, portField_})
        field->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
    portField_->setText(std::to_string(kDefaultPort));
    navigationItem()->setLeftBarButtonItem(
        std::make_shared<ui::BarButtonItem>("Cancel", ui::BarButtonItem::Style::Plain, [weakSelf](ui::BarButtonItem&) {
            if (auto s = weakSelf.lock()) s->cancelTapped();
        }));
    tableView_->reloadData();
}

void OVAddConnectionController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    // The content size is passed on before the base class handles the start of the transition.
    updateHeight();
    OVModalSettingsContentController::willBeginAppearanceTransition(transition);
    if (auto container = parentController())
        if (auto window = container->modalWindow()) window->setSupportsIPhoneLandscape(false);
}

void OVAddConnectionController::didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVModalSettingsContentController::didEndAppearanceTransition(transition);
    // Focus waits for the end of the transition; willBeginDisappearanceTransition gives it up
    // again before the form leaves.
    updateFirstResponder();
}

void OVAddConnectionController::willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    if (auto root = view()) ovFindAndResignFirstResponder(*root);
    OVModalSettingsContentController::willBeginDisappearanceTransition(transition);
}

void OVAddConnectionController::updateHeight()
{
    // tableView_ is created in loadView, so without a view there is nothing to measure.
    if (!view()) return;
    // The table's origin adds the 44 of the tab panel. The rows themselves come to 56 + 60 = 116
    // in PIN mode and 100 + 60 = 160 in manual mode, which is why a tab switch has to call this
    // again.
    const double height = tableView_->frame().origin.y + tableView_->heightForAllCells();
    if (auto container = parentController()) container->setContentSize({kContentWidth, height});
}

void OVAddConnectionController::updateFirstResponder()
{
    // While closing, close has already taken the focus from the fields, and a late call must not
    // give it back.
    if (closing_) return;
    if (mode_ == 0)
        serverPinField_->becomeFirstResponder();
    else
        hostField_->becomeFirstResponder();
}

void OVAddConnectionController::tabChanged()
{
    const int selected = tabPanel_->selectedIndex();
    // Choosing the current tab again must stop here: the code below would delete a row that is not
    // shown and insert one that is.
    if (selected == mode_ || (selected != 0 && selected != 1)) return;
    tableView_->beginUpdates();
    // mode_ changes inside the update block, so that the row counts reported afterwards agree with
    // the delete and insert. Going from 0 to 1 deletes row 0 of section 0 and inserts row 0 of
    // section 1; the counts go from 1, 0, 1 to 0, 1, 1.
    mode_ = selected;
    // Reads mode_, so it has to follow the assignment to focus the new tab's field.
    updateFirstResponder();
    tableView_->deleteRows({ui::IndexPath{1 - mode_, 0}}, ui::TableView::RowAnimation::Automatic);
    tableView_->insertRows({ui::IndexPath{mode_, 0}}, ui::TableView::RowAnimation::Automatic);
    tableView_->endUpdates();
    updateHeight();
}

void OVAddConnectionController::addTapped()
{
    // The button and the return key both come here, so the guard covers both: a second tap during
    // a lookup starts no other one.
    if (closing_ || resolving_) return;
    if (mode_ == 1)
        addManually();
    else
        addByPin();
}

void OVAddConnectionController::addManually()
{
    // An empty host is told apart from an invalid one only to give a clearer message. Each failed
    // check shows one alert and returns, leaving the form open with its text.
    const std::string typedHost = ovinput::trimmed(hostField_->text());
    if (typedHost.empty()) {
        showValidationError(kHostEmpty);
        return;
    }
    const auto host = ovinput::checkedHost(typedHost);
    if (!host) {
        showValidationError(kHostInvalid);
        return;
    }
    const auto port = ovinput::parsePort(portField_->text());
    if (!port) {
        showValidationError(kPortInvalid);
        return;
    }
    auto connection = std::make_shared<OVConnectionConfiguration>();
    // Built from the checked values, not the raw field text: host "media" with port 8080 is listed
    // as "media:8080".
    connection->setDisplayName(*host + ":" + std::to_string(*port));
    // No server has been asked for its ID on this path, so a fresh one is generated. Two adds of
    // the same address carry different IDs.
    connection->setConnectionId("generated-id-" + fnd::Uuid::make());
    connection->setServerPin(std::nullopt);
    connection->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
    connection->setCustomAddress(std::make_shared<OVServerAddress>(*host, *port));
    OVConnectionManager::instance()->addConnection(connection);
    close();
}

void OVAddConnectionController::addByPin()
{
    const std::string pin = getServerPin();
    if (pin.empty()) {
        showValidationError(kPinEmpty);
        return;
    }
    if (!ovinput::isValidServerPin(pin)) {
        showValidationError(kPinInvalid);
        return;
    }
    serverPinField_->resignFirstResponder();
    // Set before the call, so that a callback run from within resolvePin can clear it. Each of the
    // three callbacks must do so, or Add would stay blocked.
    resolving_ = true;
    std::weak_ptr<OVAddConnectionController> weakSelf =
        std::static_pointer_cast<OVAddConnectionController>(shared_from_this());
    // The callbacks hold the controller weakly: if it is gone when the answer comes, they do
    // nothing and no connection is added. pin is captured by value because the new connection
    // needs the text that was looked up, whatever the field holds by then.
    OVServerPinResolver::resolvePin(
        pin,
        [weakSelf, pin](const std::string& serverId, const std::string& remoteId, const std::string& certificateHash) {
            if (auto s = weakSelf.lock()) s->pinResolved(pin, serverId, remoteId, certificateHash);
        },
        [weakSelf](const fnd::ErrorPtr& error) {
            auto s = weakSelf.lock();
            if (!s) return;
            s->resolving_ = false;
            // The error pointer may be null, in which case a fixed text is shown.
            s->showValidationError(error ? error->localizedDescription() : std::string("Unknown error"));
            s->serverPinField_->becomeFirstResponder();
        },
        [weakSelf] {
            auto s = weakSelf.lock();
            if (!s) return;
            s->resolving_ = false;
            s->serverPinField_->becomeFirstResponder();
        });
}

void OVAddConnectionController::pinResolved(const std::string& pin, const std::string& serverId,
                                            const std::string& remoteId, const std::string& certificateHash)
{
    resolving_ = false;
    auto manager = OVConnectionManager::instance();
    // A server ID already in the list never gets a second entry. Its remote ID is refreshed in
    // either case; remoteIdUpdateMode_ only decides whether this counts as success and closes the
    // form, or is reported as a duplicate and leaves it open.
    if (manager->connectionForId(serverId)) {
        manager->updateRemoteId(remoteId, serverId);
        if (remoteIdUpdateMode_) {
            close();
            // The block captures nothing from the controller, so the alert appears even if the
            // form has been released by then.
            ovPerformBlockAfterDelay(
                [] { ovAlertViewWithTitle(std::string("Success"), "Remote ID has been successfully retrieved.", std::string("Ok"))->show(); },
                static_cast<float>(kSuccessAlertDelay));
        } else {
            showValidationError(kAlreadyAdded);
            serverPinField_->becomeFirstResponder();
        }
        return;
    }
    auto connection = std::make_shared<OVConnectionConfiguration>();
    connection->setDisplayName("Server: " + pin);
    connection->setConnectionType(OVConnectionConfiguration::kConnectionTypeDiscovered);
    connection->setServerPin(pin);
    // The ID returned by the lookup is stored as the connection ID, which is what connectionForId
    // matches when the same server is added again.
    connection->setConnectionId(serverId);
    connection->setRemoteId(remoteId);
    connection->setCertificateHash(certificateHash);
    manager->addConnection(connection);
    close();
}

void OVAddConnectionController::cancelTapped() { close(); }

void OVAddConnectionController::close()
{
    // The first call wins: a repeated Cancel or a late success does not schedule a second close of
    // the container.
    if (closing_) return;
    closing_ = true;
    // The fields are null until loadView has run, hence the check.
    for (const auto& field : {serverPinField_, hostField_, portField_})
        if (field) field->resignFirstResponder();
    // The form stays visible for kCloseDelay, so input is switched off for that time.
    if (auto root = view()) root->setUserInteractionEnabled(false);
    // The block holds the container, not this controller, and only weakly: the close still works
    // if the controller goes first, and is skipped if the container has gone.
    std::weak_ptr<OVModalSettingsContainerController> container = parentController();
    ovPerformBlockAfterDelay(
        [container] {
            if (auto c = container.lock()) c->close();
        },
        static_cast<float>(kCloseDelay));
}

std::string OVAddConnectionController::getServerPin() const
{
    // Before loadView there is no field; the empty result is then reported like an empty PIN.
    return serverPinField_ ? ovinput::pinWithoutWhitespace(serverPinField_->text()) : std::string();
}

void OVAddConnectionController::showValidationError(const std::string& message)
{
    ovAlertViewWithTitle(std::string(kValidationErrorTitle), message, std::string("Continue"))->show();
}

// The section count is fixed: 0 is the PIN row, 1 the manual row, 2 the Add row. The first two
// numbers equal the mode_ values, which tabChanged relies on when it computes 1 - mode_.
int64_t OVAddConnectionController::numberOfSections(ui::TableView&) { return 3; }

int64_t OVAddConnectionController::numberOfRows(ui::TableView&, int64_t section)
{
    switch (section) {
    case 0: return mode_ == 0 ? 1 : 0;
    case 1: return mode_ == 1 ? 1 : 0;
    case 2: return 1;
    default: return 0;
    }
}

// The section alone picks the cell, because no section has more than one row.
std::shared_ptr<ui::TableCell> OVAddConnectionController::cellForSection(int64_t section) const
{
    switch (section) {
    case 0: return serverPinCell_;
    case 1: return manualEntryCell_;
    default: return addCell_;
    }
}

std::shared_ptr<ui::TableCell> OVAddConnectionController::cellForRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    return cellForSection(indexPath.section);
}

std::optional<double> OVAddConnectionController::heightForRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    // Uses the height makeCell gave the cell, so the constants at the top remain the one place to
    // change it.
    return cellForSection(indexPath.section)->frame().size.height;
}

bool OVAddConnectionController::textFieldShouldReturn(ui::TextField&)
{
    // Return acts like a tap on Add, with the same guards and checks.
    addTapped();
    return false;
}
