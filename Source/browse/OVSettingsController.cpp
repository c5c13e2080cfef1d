/*
 * Runs the Settings screen: a table of fixed cells, built once, that show and change the app's
 * stored settings. viewDidLoad builds the cells; each appearance hides what needs a connection,
 * reads the values again and reloads the table. Rows are known by position, so numberOfRows,
 * cellAt and didSelectRow have to agree on the numbering. The speed test measures latency and then
 * throughput, and keeps the running test in a slot outside the controller, so it can outlast the
 * screen.
 */
#include "Source/browse/OVSettingsController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/TableHeaderFooterView.h"
#include "Source/browse/OVFeedback.h"
#include "Source/browse/OVHomeController.h"
#include "Source/browse/OVSettingsPaneStyling.h"
#include "Source/browse/OVSubtitlesEncodingController.h"
#include "Source/browse/OVTableScreen.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVLatencyBenchmark.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerInfo.h"
#include "Source/connection/OVThroughputBenchmark.h"
#include "Source/connection/OVVeil.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/core/OVStyleProperties.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVEncoding.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/media/OVThumbnailCache.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale>
#include <mutex>
#include <utility>

namespace {

using ui::IndexPath;

constexpr const char* kSingleUserMode = "N/A (Single User Mode)";
constexpr const char* kUnknownUser = "Unknown";
// Headers have this fixed height, while a footer with text is measured by footerHeight.
constexpr double kHeaderHeight = 40;
constexpr double kUntitledFooterHeight = 8;
constexpr double kFooterSideMargin = 15;
// Added once to the height of the text, so it is the space above and below together.
constexpr double kFooterVerticalPadding = 16;

// One slot for the whole app, created on first use. Storing a new test lets go of the one before,
// and an empty slot means no test is running.
std::shared_ptr<OVBenchmark>& runningTestSlot()
{
    static std::shared_ptr<OVBenchmark> slot;
    return slot;
}

// A test that has ended leaves the slot once its own call has returned (it is still running the
// block that ends it); a test started meanwhile keeps its place.
void releaseFinishedTest()
{
    // The raw pointer is compared and not dereferenced, so it does no harm if the test is gone by
    // the time the block runs.
    const OVBenchmark* finished = runningTestSlot().get();
    ovPerformBlockOnMainThread([finished] {
        if (runningTestSlot().get() == finished) runningTestSlot().reset();
    });
}

// Every controller's constructor comes through here; the flag lets the registration happen once
// per process.
void registerStyleProperties()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ovRegisterStyleClasses();
        ovRegisterColorStyle("OVSettingsController", "cellBackgroundColor", &OVSettingsController::setCellBackgroundColor);
    });
}

// Whole units with the grouping separator of the user's locale (none when it has none).
std::string groupedInteger(long long value)
{
    // The sign is set aside so that it is not counted as a digit when groups are formed.
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string separator;
    std::string grouping;
    try {
        // The empty name asks for the user's own locale. The constructor throws when the
        // environment names a locale the system lacks; the catch then leaves the digits ungrouped.
        const std::locale user("");
        const auto& punct = std::use_facet<std::numpunct<char>>(user);
        grouping = punct.grouping();
        separator = std::string(1, punct.thousands_sep());
    } catch (const std::exception&) {
        grouping.clear();
    }
    // The first entry of the grouping string is the size of the group nearest the units, and it is
    // used here for all groups. An empty string or a size of 0 or less means no grouping.
    if (!grouping.empty() && grouping[0] > 0) {
        const size_t group = static_cast<size_t>(grouping[0]);
        // Works from right to left, so a separator put in does not shift the places still to come.
        // With groups of 3, 1234567 gets one at 4 and then at 1, giving 1,234,567; 123 gets none
        // because 3 is not greater than 3.
        for (size_t pos = digits.size(); pos > group;) {
            pos -= group;
            digits.insert(pos, separator);
        }
    }
    return value < 0 ? "-" + digits : digits;
}

std::shared_ptr<OVGlobalSettings> globalSettings() { return OVGlobalSettings::settings(); }

}  // namespace

// --- texts --------------------------------------------------------------------------------------------

std::string OVSettingsController::headerTitle(int64_t section)
{
    switch (section) {
    case SectionAuthentication: return "Authentication";
    case SectionSynchronization: return "Synchronization";
    case SectionNetwork: return "Network";
    case SectionStorage: return "Storage and Downloads";
    case SectionPlayback: return "Playback and Conversion";
    case SectionAbout: return "About";
    default: return {};
    }
}

// No value means a footer without text, which footerHeight turns into a narrow gap of fixed
// height.
std::optional<std::string> OVSettingsController::footerTitle(int64_t section)
{
    if (section == SectionSynchronization)
        return std::string("Synchronizes file settings, last position and playback history between devices logged in "
                           "to this user account.");
    if (section == SectionStorage) return std::string("Cellular downloads may negatively impact your data plan.");
    return std::nullopt;
}

// Half a mebibyte is added before the shift, which rounds to the nearest whole one: 524287 bytes
// give 0 MB, 524288 give 1 MB and 1572864 (one and a half) give 2 MB.
std::string OVSettingsController::thumbnailCacheText(uint64_t bytes)
{
    // Rounded in 64 bits: a cache past 4 GiB shows its real size.
    const uint64_t mebibytes = (bytes + (uint64_t(1) << 19)) >> 20;
    // Room to spare: a 64-bit number has at most 20 digits, so with the unit and the terminator 24
    // bytes are enough.
    char text[48];
    std::snprintf(text, sizeof text, "%" PRIu64 " MB", mebibytes);
    return text;
}

// Prints six decimals and cuts what says nothing: 2.5 becomes 2.500000 and then 2.5, while 3
// becomes 3.000000, then "3." and then 3.
std::string OVSettingsController::versionNumberText(double version)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", version);
    std::string text = buffer;
    // Zeros are cut only behind a decimal point. For 100 the text is 100.000000, and the loop
    // stops at the point, so the zeros of the whole number stay.
    if (text.find('.') != std::string::npos) {
        // Trailing zeros, then a "." left at the end; leading digits (the "0" of 0.5) stay.
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

// --- life -----------------------------------------------------------------------------------------------

std::shared_ptr<OVSettingsController> OVSettingsController::create() { return std::make_shared<OVSettingsController>(); }

OVSettingsController::OVSettingsController()
{
    registerStyleProperties();
    setNavigationItem(std::make_shared<ui::NavigationItem>("Settings"));
}

// Disappearing normally removes the observer already; this covers a controller destroyed while its
// screen was still showing.
OVSettingsController::~OVSettingsController()
{
    if (cacheObserver_) fnd::NotificationCenter::defaultCenter().remove(*cacheObserver_);
    fnd::Console::debug("OVSettingsController dealloc");
}

// Null when no test runs. A test that has just ended may still be returned until the block queued
// by releaseFinishedTest has run.
std::shared_ptr<OVBenchmark> OVSettingsController::runningBenchmark() { return runningTestSlot(); }

void OVSettingsController::loadView()
{
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
    root->setBackgroundColor(gfx::Color::clear());
    tableView_ = std::make_shared<OVTableView>(root->bounds());
    tableView_->setBackgroundColor(gfx::Color::clear());
    tableView_->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    tableView_->setSeparatorStyle(ui::TableView::SeparatorStyle::SingleLine);
    root->addSubview(tableView_);
    // Makes this controller answer the table's questions. The cells are created later, in
    // viewDidLoad; until then cellAt gives null and cellForRow falls back to a blank cell.
    ovServeTable(*this, *tableView_);
    setView(root);
}

void OVSettingsController::layoutSubviews()
{
    OVMiniPlayerAwareViewController::layoutSubviews();
    if (auto root = view()) tableView_->setFrame(root->bounds());
}

void OVSettingsController::viewDidLoad()
{
    OVMiniPlayerAwareViewController::viewDidLoad();
    tableView_->setEstimatedRowHeight(kOtherCellHeight);
    tableView_->setTableFooterView(std::make_shared<ui::View>(gfx::Rect{}));
    // Hides rows and sections while this class goes on numbering them as if they were there:
    // Forget All Passwords is row 2 even with the two rows before it hidden.
    wrapper_ = std::make_shared<OVTableViewWrapper>(tableView_);
    std::weak_ptr<OVSettingsController> weak = sharedAs<OVSettingsController>();
    // Turns a method without parameters into a control's callback. The controller owns the cells
    // and the cells their callbacks, so the capture is weak to avoid a cycle.
    auto on = [weak](void (OVSettingsController::*method)()) {
        return [weak, method](ui::Control&, const ui::Event*) {
            if (auto self = weak.lock()) (self.get()->*method)();
        };
    };
    // A switch's state is stored in the global settings and saved at once.
    auto store = [weak](void (OVGlobalSettings::*setter)(bool)) {
        // Captures just the setter and looks the settings up when the switch is used. A sender
        // that is not a switch is ignored.
        return [setter](ui::Control& sender, const ui::Event*) {
            auto* control = dynamic_cast<ui::Switch*>(&sender);
            if (!control) return;
            auto settings = globalSettings();
            ((*settings).*setter)(control->isOn());
            settings->save();
        };
    };

    // The cells live as long as the controller and are not recycled, so refreshValues can write
    // straight into them whether or not they are on screen.
    userNameCell_ = OVSettingsTableViewCellWithLabel::cellWithTitle("Logged In");
    logOutCell_ = OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>("Log Out");
    forgetAllPasswordsCell_ =
        OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>("Forget All Passwords");
    enableSynchronizationCell_ = OVSettingsTableViewCellWithSwitch::cellWithTitle(
        "Synchronize Settings", on(&OVSettingsController::synchronizationValueChanged));
    benchmarkConnectionCell_ =
        OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>("Connection Speed Test");
    thumbnailCacheCell_ =
        OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>("Clear Thumbnail Cache");
    // This choice belongs to the download manager and not to the global settings, so the shared
    // store helper does not fit.
    cellularDownloadsCell_ = OVSettingsTableViewCellWithSwitch::cellWithTitle(
        "Cellular Downloads", [](ui::Control& sender, const ui::Event*) {
            if (auto* control = dynamic_cast<ui::Switch*>(&sender)) OVDownloadManager::setAllowCellularDownloads(control->isOn());
        });
    autoDeleteConvertedFilesCell_ = OVSettingsTableViewCellWithSwitch::cellWithTitle(
        "Delete Converted Files After Download", store(&OVGlobalSettings::setDeleteConvertedFilesAfterDownload));
    autoPlayNextVideoCell_ =
        OVSettingsTableViewCellWithSwitch::cellWithTitle("Auto-play Next Video", store(&OVGlobalSettings::setAutoPlayNextVideo));
    alwaysBurnInSubtitlesCell_ = OVSettingsTableViewCellWithSwitch::cellWithTitle(
        "Always Burn-In Subtitles", store(&OVGlobalSettings::setForceHardSubtitles));
    defaultSubtitlesEncodingCell_ = OVSettingsTableViewCellWithLabel::cellWithTitle("Default Subtitles Encoding", true);
    // Made from the plain label cell, unlike the other rows that react to a tap, so its highlight
    // and its arrow have to be set by hand.
    defaultSubtitlesEncodingCell_->setSelectionStyle(ui::TableCell::SelectionStyle::Default);
    defaultSubtitlesEncodingCell_->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);
    // The slider's value is stored unchanged as the gain, and refreshValues sets it back the same
    // way, so slider and setting share one scale.
    defaultAudioGainCell_ = OVSettingsTableViewCellWithSlider::cellWithTitleTouchUp(
        "Default Volume Boost", [](ui::Control& sender, const ui::Event*) {
            auto* slider = dynamic_cast<ui::Slider*>(&sender);
            if (!slider) return;
            auto settings = globalSettings();
            settings->setAudioGain(slider->value());
            settings->save();
        });
    lockLandscapeDuringPlaybackCell_ = OVSettingsTableViewCellWithSwitch::cellWithTitle(
        "Lock Landscape Orientation While Playback is Active", store(&OVGlobalSettings::setLockLandscapeDuringPlayback));
    versionCell_ = OVSettingsTableViewCellWithLabel::cellWithTitle("App Version");
    rateCell_ = OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>("Rate in AppStore");
    // Styled before anything measures them: a title measured in another font would be cut.
    for (int64_t s = 0; s < 6; ++s)
        for (int64_t r = 0; r < numberOfRows(*tableView_, s); ++r)
            if (auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCell>(cellAt({s, r}))) {
                // The cells are reached through numberOfRows and cellAt, so a new cell is styled
                // here once it is entered in both.
                ovStyleSettingsPaneTree(*cell);
                cell->updateLayout();
            }
}

// Runs for each appearance, since the connection and the settings may have changed while another
// screen was in front.
void OVSettingsController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVMiniPlayerAwareViewController::willBeginAppearanceTransition(transition);
    // The wrapper is made in viewDidLoad; without it there are no cells to fill yet.
    if (!wrapper_) return;
    const bool connected = OVServer::currentConnection() != nullptr;
    // The user name and Log Out make sense only with a connection. Forget All Passwords stays, as
    // it concerns all stored connections and not the current one.
    wrapper_->setHidden(!connected, IndexPath{SectionAuthentication, 0});
    wrapper_->setHidden(!connected, IndexPath{SectionAuthentication, 1});
    wrapper_->setHidden(!connected, SectionSynchronization);
    // The check keeps a second appearance without a disappearance between them from registering
    // twice.
    if (!cacheObserver_) {
        std::weak_ptr<OVSettingsController> weak = sharedAs<OVSettingsController>();
        cacheObserver_ = fnd::NotificationCenter::defaultCenter().observe(
            OVThumbnailCacheDidChangeNotification, nullptr, [weak](const fnd::Notification&) {
                if (auto self = weak.lock()) self->updateThumbnailCacheLabel();
            });
    }
    // The values go into the cells before the reload, so that row heights are asked for with the
    // new texts in place.
    refreshValues();
    tableView_->reloadData();
}

void OVSettingsController::willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVMiniPlayerAwareViewController::willBeginDisappearanceTransition(transition);
    if (cacheObserver_) {
        fnd::NotificationCenter::defaultCenter().remove(*cacheObserver_);
        // Emptied as well as removed: the next appearance then registers again, and the destructor
        // does not remove it a second time.
        cacheObserver_.reset();
    }
}

// Copies the stored values into the cells. Needs the cells of viewDidLoad, so it must not run
// before that.
void OVSettingsController::refreshValues()
{
    auto connection = OVServer::currentConnection();
    auto info = OVServer::currentServerInfo();
    // Without server information the screen shows the single-user text, the same as for a server
    // in that mode. In multi-user mode, missing credentials show as Unknown, and credentials
    // without a user name leave the label empty.
    if (info && info->multiUserMode()) {
        auto credentials = connection ? OVPasswordManager::instance()->credentialsForConnectionId(connection->connectionId(), true)
                                      : nullptr;
        userNameCell_->label()->setText(credentials ? credentials->userName().value_or("") : kUnknownUser);
    } else {
        userNameCell_->label()->setText(kSingleUserMode);
    }
    enableSynchronizationCell_->switchView()->setOn(OVSynchronizedSharedDataManager::instance()->synchronizationEnabled());
    updateThumbnailCacheLabel();
    auto settings = globalSettings();
    cellularDownloadsCell_->switchView()->setOn(OVDownloadManager::allowCellularDownloads());
    alwaysBurnInSubtitlesCell_->switchView()->setOn(settings->forceHardSubtitles());
    autoPlayNextVideoCell_->switchView()->setOn(settings->autoPlayNextVideo());
    defaultSubtitlesEncodingCell_->label()->setText(OVEncoding::encodingNameForCode(settings->externalSubtitlesEncoding()));
    defaultAudioGainCell_->slider()->setValue(static_cast<float>(settings->audioGain()));
    lockLandscapeDuringPlaybackCell_->switchView()->setOn(settings->lockLandscapeDuringPlayback());
    autoDeleteConvertedFilesCell_->switchView()->setOn(settings->deleteConvertedFilesAfterDownload());
    auto app = OVAppInfo::instance();
    // With a version string of 3.2 and a version number of 3.25 this reads "3.2 (build 3.25)".
    versionCell_->label()->setText(app->currentVersionString() + " (build " + versionNumberText(app->currentVersion()) + ")");
}

// Called from refreshValues and from the cache's notification. The work is handed to the main
// thread because it changes a label, and it does nothing if the controller has gone by then or has
// no cells yet.
void OVSettingsController::updateThumbnailCacheLabel()
{
    std::weak_ptr<OVSettingsController> weak = sharedAs<OVSettingsController>();
    ovPerformBlockOnMainThread([weak] {
        auto self = weak.lock();
        if (!self || !self->thumbnailCacheCell_) return;
        auto cache = OVThumbnailCache::instance();
        // Without a cache object the size counts as 0 and the row reads "0 MB".
        self->thumbnailCacheCell_->label()->setText(thumbnailCacheText(cache ? cache->thumbnailCacheSize() : 0));
    });
}

// --- table ------------------------------------------------------------------------------------------

int64_t OVSettingsController::numberOfSections(ui::TableView&) { return 6; }

int64_t OVSettingsController::numberOfRows(ui::TableView&, int64_t section)
{
    // Counts per section, hidden rows included, which must match cellAt: Playback and Conversion
    // has rows 0 to 4, hence 5. Too high a count would show blank cells, too low a one would leave
    // the last rows out.
    static constexpr int64_t kRows[] = {3, 1, 1, 3, 5, 2};
    return section >= 0 && section < 6 ? kRows[section] : 0;
}

// The one place that ties a position to a cell. Gives null for a position it does not know, and
// for every position before viewDidLoad has built the cells. Moving a row here means changing
// didSelectRow and the hidden rows in willBeginAppearanceTransition too.
std::shared_ptr<ui::TableCell> OVSettingsController::cellAt(const IndexPath& p) const
{
    switch (p.section) {
    case SectionAuthentication:
        if (p.row == 0) return userNameCell_;
        if (p.row == 1) return logOutCell_;
        if (p.row == 2) return forgetAllPasswordsCell_;
        break;
    case SectionSynchronization:
        if (p.row == 0) return enableSynchronizationCell_;
        break;
    case SectionNetwork:
        if (p.row == 0) return benchmarkConnectionCell_;
        break;
    case SectionStorage:
        if (p.row == 0) return thumbnailCacheCell_;
        if (p.row == 1) return cellularDownloadsCell_;
        if (p.row == 2) return autoDeleteConvertedFilesCell_;
        break;
    case SectionPlayback:
        if (p.row == 0) return autoPlayNextVideoCell_;
        if (p.row == 1) return alwaysBurnInSubtitlesCell_;
        if (p.row == 2) return defaultSubtitlesEncodingCell_;
        if (p.row == 3) return defaultAudioGainCell_;
        if (p.row == 4) return lockLandscapeDuringPlaybackCell_;
        break;
    case SectionAbout:
        if (p.row == 0) return versionCell_;
        if (p.row == 1) return rateCell_;
        break;
    default: break;
    }
    return nullptr;
}

std::shared_ptr<ui::TableCell> OVSettingsController::cellForRow(ui::TableView&, const IndexPath& p)
{
    // The table needs a cell for every row it asks about, so null becomes an empty one.
    if (auto cell = cellAt(p)) return cell;
    return std::make_shared<ui::TableCell>();
}

std::optional<double> OVSettingsController::heightForRow(ui::TableView& table, const IndexPath& p)
{
    // A settings cell measures itself for the table's width, so long titles can take more room;
    // other positions get the standard height.
    if (auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCell>(cellAt(p))) return cell->heightForTableView(table);
    return kOtherCellHeight;
}

std::optional<double> OVSettingsController::estimatedHeightForRow(ui::TableView&, const IndexPath&)
{
    return kOtherCellHeight;
}

std::optional<double> OVSettingsController::heightForHeader(ui::TableView&, int64_t) { return kHeaderHeight; }

// Measures the text in a throwaway footer, since the table asks for the height separately from the
// view. Style class, text and line count must be the same as in viewForFooter, or the text would
// not fit its space.
double OVSettingsController::footerHeight(int64_t section, double width) const
{
    auto title = footerTitle(section);
    if (!title) return kUntitledFooterHeight;
    auto probe = std::make_shared<ui::TableHeaderFooterView>();
    ui::style::setStyleClass(*probe, "footer");
    auto& label = probe->textLabel();
    label->setText(*title);
    // Zero lines means no limit, so the text wraps as often as the width requires.
    label->setNumberOfLines(0);
    auto& styler = ui::style::Styler::defaultStyler();
    // The styles are applied right now, because the measurement below depends on the font they
    // set.
    styler.markTreeForRestyling(*label);
    styler.restyleTreeNow(*label);
    // A table 320 wide leaves 320 - 2 * 15 = 290 for the text. The lower bound of 1 matters for a
    // table without a width yet, where the result would be negative.
    const double textWidth = std::max(1.0, width - 2 * kFooterSideMargin);
    // The huge height stands for no limit. A text 33.4 high gives 34 + 16 = 50; rounding up keeps
    // the last line from being cut.
    return std::ceil(label->sizeThatFits({textWidth, 1e6}).height) + kFooterVerticalPadding;
}

std::optional<double> OVSettingsController::heightForFooter(ui::TableView& table, int64_t section)
{
    return footerHeight(section, table.bounds().size.width);
}

std::shared_ptr<ui::View> OVSettingsController::viewForHeader(ui::TableView&, int64_t section)
{
    auto header = std::make_shared<ui::TableHeaderFooterView>();
    ui::style::setStyleClass(*header, "header");
    header->textLabel()->setText(headerTitle(section));
    ovStyleSettingsPaneTree(*header);
    return header;
}

std::shared_ptr<ui::View> OVSettingsController::viewForFooter(ui::TableView&, int64_t section)
{
    auto footer = std::make_shared<ui::TableHeaderFooterView>();
    ui::style::setStyleClass(*footer, "footer");
    // A section without a text still gets a styled, empty footer, which fills the fixed gap from
    // footerHeight.
    if (auto title = footerTitle(section)) {
        footer->textLabel()->setText(*title);
        footer->textLabel()->setNumberOfLines(0);
    }
    ovStyleSettingsPaneTree(*footer);
    return footer;
}

void OVSettingsController::willDisplayCell(ui::TableView&, ui::TableCell& cell, const IndexPath&)
{
    // Applied when a cell is about to show, and only if the stylesheet has set a colour.
    if (cellBackgroundColor_) cell.setBackgroundColor(cellBackgroundColor_);
}

// Compares with fixed positions in the same numbering as cellAt. Rows not named here, such as
// those with switches, have no action of their own.
void OVSettingsController::didSelectRow(ui::TableView&, const IndexPath& p)
{
    if (p == IndexPath{SectionAuthentication, 1}) logOut();
    else if (p == IndexPath{SectionAuthentication, 2}) forgetAllPasswords();
    else if (p == IndexPath{SectionNetwork, 0}) networkSpeedTestSelected();
    else if (p == IndexPath{SectionStorage, 0}) clearThumbnailCache();
    else if (p == IndexPath{SectionPlayback, 2}) openEncodingList();
    else if (p == IndexPath{SectionAbout, 1}) OVFeedback::instance()->rateInAppStore();
    // Comes after the action and for every row, so that no row stays highlighted, whether or not
    // it did something.
    if (wrapper_) wrapper_->deselectRowAtIndexPath(p, true);
}

// --- operations -----------------------------------------------------------------------------------

void OVSettingsController::logOut()
{
    // The id is read first, because the credentials are removed by id after the current connection
    // has been cleared.
    auto connection = OVServer::currentConnection();
    std::optional<std::string> id = connection ? connection->connectionId() : std::nullopt;
    OVServer::setCurrentConnection(nullptr);
    OVPasswordManager::instance()->removeCredentialsForConnectionId(id);
    // Leaves the Settings screen, whose rows no longer match the state without a connection.
    if (auto home = OVHomeController::instance()) home->popController();
}

void OVSettingsController::forgetAllPasswords()
{
    // Nothing is forgotten until the user confirms. The confirming block captures nothing of the
    // controller, so it works even if the screen has closed under the alert.
    ovAlertViewWithTitle("Confirmation",
                         "This will forget passwords for all Vesparo connections stored on this device. Are you sure?",
                         "No", {"Forget"},
                         [](int64_t) {
                             OVServer::setCurrentConnection(nullptr);
                             OVPasswordManager::instance()->removeCredentialsForAllConnections();
                             if (auto home = OVHomeController::instance()) home->popController();
                         },
                         {})
        ->show();
}

// The switch has already moved when this runs. Turning it on asks first unless the server is known
// to be in multi-user mode, so missing server information leads to the question too; turning it
// off does not ask.
void OVSettingsController::synchronizationValueChanged()
{
    auto control = enableSynchronizationCell_->switchView();
    const bool on = control->isOn();
    auto info = OVServer::currentServerInfo();
    if (on && !(info && info->multiUserMode())) {
        // Held weakly because the alert may outlast the screen and its cells.
        std::weak_ptr<ui::Switch> weakSwitch = control;
        ovAlertViewWithTitle("Confirmation",
                             "Server is configured in Single User Mode. This will share the settings between all users "
                             "connected to the server that have synchronization enabled. Are you sure?",
                             "No", {"Enable"},
                             [](int64_t) { OVSynchronizedSharedDataManager::instance()->setSynchronizationEnabled(true); },
                             [weakSwitch] {
                                 // The manager has not been told anything yet, so moving the
                                 // switch back is enough to make the two agree again.
                                 if (auto s = weakSwitch.lock()) s->setOn(false, true);
                             })
            ->show();
        return;
    }
    OVSynchronizedSharedDataManager::instance()->setSynchronizationEnabled(on);
}

void OVSettingsController::clearThumbnailCache()
{
    // The blocks hold the veil, so it stays until the work is done even if the screen closes.
    // Clearing runs in the background to keep the main thread free, and hiding returns to the main
    // thread because it touches views.
    auto veil = std::make_shared<OVVeil>();
    veil->setLabel("Cleaning Thumbnail Cache");
    veil->show();
    ovPerformBlockInBackground([veil] {
        if (auto cache = OVThumbnailCache::instance()) cache->clearThumbnailCache();
        ovPerformBlockOnMainThread([veil] { veil->hide(); });
    });
}

void OVSettingsController::openEncodingList()
{
    auto list = OVSubtitlesEncodingController::create();
    list->setShowDefaultValue(false);
    list->setSelectedEncoding(globalSettings()->externalSubtitlesEncoding());
    // A choice without a code is ignored and the stored encoding stays. The row's own text is not
    // changed here; refreshValues reads it again when Settings next appears.
    list->setSelectionChangedBlock([](const std::optional<std::string>& code) {
        if (!code) return;
        auto settings = globalSettings();
        settings->setExternalSubtitlesEncoding(*code);
        settings->save();
    });
    if (auto home = OVHomeController::instance()) home->pushController(list, true);
}

void OVSettingsController::networkSpeedTestSelected()
{
    // The checks run from the basic to the particular: a connection, a server that is new enough,
    // and then the kind of network. The first that fails ends the attempt with its own alert.
    if (!OVServer::currentConnection()) {
        ovAlertViewWithTitle("No Server Selected",
                             "Please select Server from the Server List on previous screen before starting speed test.")
            ->show();
        return;
    }
    auto info = OVServer::currentServerInfo();
    // Missing server information is treated like a server that is too old, since support for the
    // test cannot be established.
    if (!info || info->version() < kMinimumBenchmarkServerVersion) {
        ovAlertViewWithTitle("Server is too old", "Speed test requires Vesparo Server HD version 1.0.10 or newer")->show();
        return;
    }
    // Mode 2 leads to the cellular warning, and the test starts with cellular set to true after
    // the user agrees. In other modes it starts at once with false.
    if (OVConversionRuleManager::instance()->currentNetworkMode() == 2) {
        std::weak_ptr<OVSettingsController> weak = sharedAs<OVSettingsController>();
        ovAlertViewWithTitle("Warning",
                             "This test will download\napproximately 5 Megabytes\nof data over your cellular\n"
                             "connection.\n\nDo you want to proceed?",
                             "No", {"YES"},
                             [weak](int64_t) {
                                 if (auto self = weak.lock()) self->startBenchmark(true);
                             },
                             {})
            ->show();
        return;
    }
    startBenchmark(false);
}

// Runs two tests in a chain: the latency result starts the throughput test, and that one's result
// shows the alert with both numbers. A failure in either ends the chain through the same kind of
// handler.
void OVSettingsController::startBenchmark(bool cellular)
{
    auto veil = std::make_shared<OVVeil>();
    veil->setLabel("Network Benchmark");
    veil->setDescription("Measuring Latency");
    veil->setDuration(10);
    veil->setDelay(0);
    // The veil holds its cancel block, so a strong capture there would keep the veil alive for
    // good.
    std::weak_ptr<OVVeil> weakVeil = veil;
    veil->setCancel([weakVeil] {
        if (auto v = weakVeil.lock()) v->hide();
        // Takes the test out of the slot before cancelling it, so code reached from cancel() finds
        // the slot empty. The local pointer keeps the test alive until the call returns.
        if (auto test = std::exchange(runningTestSlot(), nullptr)) test->cancel();
    });
    veil->show();
    benchmarkVeil_ = veil;
    auto connection = OVServer::currentConnection();
    std::weak_ptr<OVSettingsController> weak = sharedAs<OVSettingsController>();
    // The blocks hold the veil: it stays up until the test ends, whether or not the screen does.
    auto failed = [veil, weak](const char* what) {
        return [veil, weak, what](const fnd::ErrorPtr& error) {
            // A failure may come without an error object, and the alert still needs a text.
            const std::string text = error ? error->localizedDescription() : std::string("Unknown error");
            fnd::Console::debugf("%s measurement failed: %s", what, text.c_str());
            ovAlertViewWithTitle("Benchmark Error", text, "Continue")->show();
            releaseFinishedTest();
            veil->hide();
            if (auto self = weak.lock()) self->benchmarkVeil_.reset();
        };
    };
    // The connection is captured for the second stage, so both tests measure the same server even
    // if the current one changes in between.
    runningTestSlot() = OVLatencyBenchmark::benchmarkLatencyOfConnection(
        connection, kBenchmarkTimeout, cellular,
        [veil, weak, connection, cellular, failed](int64_t milliseconds) {
            fnd::Console::debugf("Measured latency: %lli ms", static_cast<long long>(milliseconds));
            veil->setDescription("Measuring Throughput");
            // The slot now holds the throughput test, so from here on the veil's cancel block
            // reaches this one.
            runningTestSlot() = OVThroughputBenchmark::benchmarkThroughputOfConnection(
                connection, kBenchmarkTimeout, cellular,
                [veil, weak, milliseconds](double bitsPerSecond) {
                    // Divided by 1024 and cut to a whole number: 5242880 bits per second give
                    // 5120, shown as 5,120 where the locale groups by comma.
                    const std::string kbps = groupedInteger(static_cast<long long>(bitsPerSecond / 1024));
                    fnd::Console::debugf("Measured throughput: %s Kbps", kbps.c_str());
                    ovAlertViewWithTitle("Benchmark Result",
                                         "Latency: " + std::to_string(milliseconds) + " ms\nThroughput: " + kbps + " Kbps",
                                         "Ok")
                        ->show();
                    // Empties the slot a little later, on the main thread, while the veil goes at
                    // once. The controller's own hold on the veil is dropped only if the
                    // controller still exists.
                    releaseFinishedTest();
                    veil->hide();
                    if (auto self = weak.lock()) self->benchmarkVeil_.reset();
                },
                failed("Throughput"));
        },
        failed("Latency"));
}
