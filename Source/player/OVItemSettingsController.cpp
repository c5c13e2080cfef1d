/*
 * Shows one media item's settings as a table: a force-conversion switch, the conversion status,
 * rows that open further conversion panes, and read-only rows describing the video and audio
 * tracks. refresh reads the item's settings and streams, turns the streams into title and value
 * records, updates the fixed rows and then reloads the table, whose callbacks read that cached
 * state. Sections have the pane's own numbering; the table view wrapper hides some and translates
 * to the table's numbering. Whether track sections exist follows from the show-details section
 * being hidden.
 */
#include "Source/player/OVItemSettingsController.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/TableHeaderFooterView.h"
#include "Source/browse/OVConversionProfilesOverviewController.h"
#include "Source/browse/OVConversionRulesOverviewController.h"
#include "Source/browse/OVSettingsPaneStyling.h"
#include "Source/core/OVObjectAdditions.h"
#include "Source/media/OVCodecUtil.h"
#include "Source/media/OVConversionProfile.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVSettingsPaneRows.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace {

// Serves both as the estimate for rows not yet measured and as the height of a row that has no
// settings cell.
constexpr double kOtherRowHeight = 44;
constexpr double kConversionHeaderHeight = 12;
constexpr double kShowTrackDetailsHeaderHeight = 20;
// Where the tablet's overview of the item lies in its header.
constexpr double kVideoInfoLeft = 15;
// Counted twice in the header's height, once above the text and once below it.
constexpr double kVideoInfoTop = 10;
constexpr double kVideoInfoMaxHeight = 1000;
// A titled footer's text: the header-footer view's side margins and some room above and below.
constexpr double kFooterSideMargin = 15;
// The total for above and below together, added once to the measured text height.
constexpr double kFooterVerticalPadding = 16;

// Keys made once: a look-up then builds no key text.
struct Keys {
    const std::string codec = kOVPropertyCodecDescription, mime = kOVPropertyMimeType, profile = kOVPropertyProfile,
                      level = kOVPropertyLevel, width = kOVPropertyWidth, height = kOVPropertyHeight,
                      pixelAspect = kOVPropertyPixelAspectRatio, frameRate = kOVPropertyFramerate,
                      referenceFrames = kOVPropertyNumRefFrames, channels = kOVPropertyChannels,
                      sampleRate = kOVPropertySampleRate, bitrate = kOVPropertyAverageBitrate;
};
const Keys& keys()
{
    // Built on the first call; the language makes this initialisation safe when threads race for
    // it.
    static const Keys k;
    return k;
}

// A value as an object placeholder prints it: texts as they are, numbers in their shortest form.
std::string objectText(const OVValue* v)
{
    // A missing value and a null both become empty text, so their row still appears, with nothing
    // on its right.
    if (!v || v->isNull()) return {};
    if (v->isString()) return std::string(v->asString());
    if (v->isFraction()) return v->fraction()->description();
    const fnd::Value& p = v->plain();
    char buffer[32];
    // Flags print as 1 or 0, and are tested before the number kinds.
    if (p.isBool()) return p.asBool() ? "1" : "0";
    if (p.isInteger()) {
        // Unsigned values get their own format, since those above the signed 64-bit maximum would
        // print as negative.
        if (p.isUnsigned()) std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(p.asUInt()));
        else std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(p.asInt()));
        return buffer;
    }
    if (p.isReal()) {
        // Fifteen significant digits hide binary rounding: 0.1 prints as 0.1, and 30.0 prints as
        // 30.
        std::snprintf(buffer, sizeof buffer, "%.15g", p.asDouble());
        return buffer;
    }
    return v->description();
}

// Unlike objectText this accepts strings only; a number or a missing value gives empty text.
std::string textOf(const OVValue* v) { return v && v->isString() ? std::string(v->asString()) : std::string(); }

int64_t integerOf(const OVValue* v) { return v ? v->asInt(0) : 0; }

// Prints a 128-bit integer, for which printf has no format. Digits are written backwards from the
// end of the buffer; the longest result, 39 digits and a sign, fits in its 48 characters.
std::string integerText(__int128 n)
{
    const bool negative = n < 0;
    // Adding 1 before negating and again afterwards avoids negating the smallest value, which has
    // no positive counterpart in the signed type.
    unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(n + 1)) + 1 : static_cast<unsigned __int128>(n);
    char buffer[48];
    char* end = buffer + sizeof buffer;
    char* at = end;
    // The body runs at least once, so zero prints as 0 and not as empty text.
    do {
        *--at = char('0' + int(u % 10));
        u /= 10;
    } while (u);
    if (negative) *--at = '-';
    return std::string(at, end);
}

__int128 absolute(__int128 v) { return v < 0 ? -v : v; }

// Euclid's method on absolute values: 1920 and 1080 give 120. The result is 0 only when both terms
// are 0, so callers must check it before dividing.
__int128 greatestCommonDivisor(__int128 a, __int128 b)
{
    a = absolute(a), b = absolute(b);
    while (b) {
        const __int128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// The aspect text of any fraction, its terms as wide as they come.
std::string formatWideAspect(__int128 numerator, __int128 denominator)
{
    // Snaps a ratio to a familiar one when it lies within 0.01, then writes it as text. 1920 by
    // 816 arrives as 40:17, about 2.353, matches 235/100 and becomes 2.35:1. 1920 by 800 arrives
    // as 12:5, matches nothing and stays 12:5.
    struct Reference {
        int numerator, denominator;
    };
    // The order matters because the first match wins: 13:7, about 1.857, is within 0.01 of both
    // 1.85 and 1.86 and becomes 1.85.
    static constexpr Reference kReferences[] = {{1, 1},     {4, 3},     {16, 9},    {16, 10},   {185, 100}, {186, 100},
                                                {221, 100}, {225, 100}, {235, 100}, {239, 100}, {5, 4}};
    // |n/d - a/b| < 1/100, compared exactly: 100 |n b - a d| < d b. In floating point, 12/5 would
    // count as within 0.01 of 2.39 (both rounded), though it is exactly 0.01 away.
    if (denominator != 0) {
        // Moving the sign to the numerator keeps d positive, so multiplying the inequality by it
        // does not turn the comparison round.
        const __int128 sign = denominator < 0 ? -1 : 1;
        const __int128 n = numerator * sign, d = denominator * sign;
        for (const Reference& r : kReferences) {
            if (100 * absolute(n * r.denominator - __int128(r.numerator) * d) < d * r.denominator) {
                numerator = r.numerator;
                denominator = r.denominator;
                break;
            }
        }
    }
    // Denominators that are multiples of 100 or 10 are scaled down, so that 235/100 reads 2.35:1
    // and 16/10 reads 1.6:1, while 16:9 keeps its whole terms. A zero or negative denominator is
    // left unscaled, which also lets 0:0 through without a division by zero.
    __int128 divisor = 1;
    if (denominator >= 1 && denominator % 100 == 0) divisor = 100;
    else if (denominator >= 1 && denominator % 10 == 0) divisor = 10;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2Lf",
                  static_cast<long double>(numerator) / static_cast<long double>(divisor));
    // The two decimals are trimmed again, so a numerator of 16.00 reads 16.
    return OVItemSettingsController::shortenDecimal(buffer) + ":" + integerText(denominator / divisor);
}

using Records = std::vector<std::shared_ptr<OVItemSettingsPropertyRecord>>;

void add(Records& records, const char* title, std::string value)
{
    records.push_back(std::make_shared<OVItemSettingsPropertyRecord>(title, std::move(value)));
}

// Appends the video rows in the order they are shown. Most rows appear even when the server gave
// no value; the frame rate needs a usable fraction, and the two H.264 rows need that exact MIME
// type.
void addVideoRows(Records& records, const OVMediaInfoStream& stream)
{
    add(records, "Codec", textOf(stream.property(keys().codec)));
    const OVValue* mime = stream.property(keys().mime);
    const bool h264 = mime && mime->isString() && mime->asString() == std::string_view("video/x-h264");
    if (h264) {
        const OVValue* profile = stream.property(keys().profile);
        const OVValue* level = stream.property(keys().level);
        add(records, "Level and Profile",
            OVCodecUtil::h264ProfileDisplayName(OVCodecUtil::h264ProfileFromId(objectText(profile)), true) + " " +
                OVCodecUtil::h264LevelDisplayName(OVCodecUtil::h264LevelFromId(objectText(level))));
    }
    // A missing dimension counts as 0, so the resolution row is present in any case.
    const int64_t width = integerOf(stream.property(keys().width));
    const int64_t height = integerOf(stream.property(keys().height));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld\u00d7%lld", static_cast<long long>(width), static_cast<long long>(height));
    add(records, "Resolution", buffer);

    // Server numbers: the products are taken wide, so no term can overflow.
    __int128 numerator = width, denominator = height;
    // Width and height count stored pixels; the pixel aspect ratio turns them into the displayed
    // shape. 720 by 576 with 16:15 pixels gives 11520:8640, which reduces to 4:3. Without a ratio
    // the pixels count as square.
    if (const OVValue* par = stream.property(keys().pixelAspect); par && par->isFraction()) {
        const auto fraction = par->fraction();
        numerator *= fraction->numerator();
        denominator *= fraction->denominator();
    }
    // When both terms are 0 the divisor is 0 too, and the reduction is skipped.
    if (const __int128 divisor = greatestCommonDivisor(numerator, denominator); divisor > 0) {
        numerator /= divisor;
        denominator /= divisor;
    }
    add(records, "Aspect Ratio", formatWideAspect(numerator, denominator));

    // A rate with a term below 1 gets no row, which also rules out a division by zero.
    if (const OVValue* rate = stream.property(keys().frameRate); rate && rate->isFraction()) {
        const auto fraction = rate->fraction();
        if (fraction->numerator() >= 1 && fraction->denominator() >= 1) {
            // 24000/1001 needs three decimals to read 23.976; with two it would become 23.98.
            // Other rates use two, so 30000/1001 reads 29.97 and 25/1 is trimmed to 25.
            const bool film = fraction->numerator() == 24000 && fraction->denominator() == 1001;
            std::snprintf(buffer, sizeof buffer, "%.*f", film ? 3 : 2,
                          double(fraction->numerator()) / double(fraction->denominator()));
            add(records, "Framerate", OVItemSettingsController::shortenDecimal(buffer));
        }
    }
    if (h264) add(records, "Reference Frames", objectText(stream.property(keys().referenceFrames)));
}

// Channels and sample rate are printed as the server sent them, without a unit.
void addAudioRows(Records& records, const OVMediaInfoStream& stream)
{
    add(records, "Codec", textOf(stream.property(keys().codec)));
    add(records, "Channels", objectText(stream.property(keys().channels)));
    add(records, "Sample Rate", objectText(stream.property(keys().sampleRate)));
}

// The tablet's overview of the item, the first section's header.
void addVideoInfo(OVTablePaneController& settingsPane, ui::View&)
{
    // The callback receives the general pane type, and does nothing for a pane of another class.
    auto* pane = dynamic_cast<OVItemSettingsController*>(&settingsPane);
    if (!pane) return;
    // These sizes are only a start: layoutVideoInfo measures the text and resizes both views.
    auto container = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 60});
    container->setBackgroundColor(gfx::Color::clear());
    auto label = std::make_shared<ui::Label>(gfx::Rect{kVideoInfoLeft, kVideoInfoTop, 290, 40});
    label->setNumberOfLines(0);
    ui::style::setStyleClass(*label, "videoInfo");
    container->addSubview(label);
    // The header joins the table only when shown: it takes the pane's styles through the pane.
    ui::style::setAlternativeStyleParent(*container, pane->sharedAs<OVItemSettingsController>());
    // The pane keeps both views: the container is returned as the first section's header on the
    // tablet, and the label is what layoutVideoInfo fills and measures.
    pane->setVideoInfoContainer(container);
    pane->setVideoInfoLabel(label);
}

}  // namespace

// --- formatting ------------------------------------------------------------------------------------------

std::string OVItemSettingsController::shortenDecimal(std::string text)
{
    // Trims trailing zeros after the decimal point: 2.40 becomes 2.4 and 2.00 becomes 2. Text
    // without a point is returned untouched, so the zeros of 100 survive.
    const size_t point = text.find('.');
    if (point == std::string::npos) return text;
    size_t end = text.size();
    while (end > point + 1 && text[end - 1] == '0') --end;
    // When no decimals remain, the point itself goes too.
    if (end == point + 1) --end;
    text.resize(end);
    return text;
}

std::string OVItemSettingsController::formatAspect(int64_t numerator, int64_t denominator)
{
    return formatWideAspect(numerator, denominator);
}

std::string OVItemSettingsController::formatAspect(const OVFraction& fraction)
{
    return formatWideAspect(fraction.numerator(), fraction.denominator());
}

// Builds the rows of one track section: those for the stream's type first, then the bitrate. A
// stream that is neither video nor audio can only yield a bitrate row.
std::vector<std::shared_ptr<OVItemSettingsPropertyRecord>> OVItemSettingsController::propertiesForStream(
    const OVMediaInfoStream& stream)
{
    Records records;
    // Seven is the longest list, that of an H.264 video stream with frame rate and bitrate.
    records.reserve(7);
    if (stream.type() == OVMediaInfoStream::kVideo) addVideoRows(records, stream);
    else if (stream.type() == OVMediaInfoStream::kAudio) addAudioRows(records, stream);
    // A missing, zero or negative bitrate gets no row. The division drops the remainder, so 128500
    // bit/s reads 128 kbit/s.
    if (const int64_t bitrate = integerOf(stream.property(keys().bitrate)); bitrate >= 1) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%lld kbit/s", static_cast<long long>(bitrate / 1000));
        add(records, "Bitrate", buffer);
    }
    return records;
}

// --- set-up --------------------------------------------------------------------------------------------------

void OVItemSettingsController::registerInterface()
{
    // Each new pane calls this from its constructor, but only the first call registers.
    static std::once_flag once;
    std::call_once(once, [] {
        registerPaneInterface("OVItemSettingsController", ui::TableView::Style::Grouped, true, &addVideoInfo);
    });
}

OVItemSettingsController::OVItemSettingsController()
{
    registerInterface();
    setTitle("Item");
}

OVItemSettingsController::~OVItemSettingsController() = default;

void OVItemSettingsController::viewDidLoad()
{
    // The table and its wrapper come first, then the hidden sections and the fixed rows; the base
    // class's viewDidLoad runs last, when all of these are in place.
    loadTableViewWrapper();
    if (tableView_) {
        tableView_->registerCellClass<OVSettingsTableViewCellWithLabel>(ovSettingsLabelRowIdentifier());
        // A local item shows none of the conversion sections. Hiding the show-details section also
        // makes trackDetailsVisible true, so local items, and phones through the branch below,
        // list their tracks at once; only a tablet with a non-local item offers the row to tap.
        if (item_ && item_->local()) {
            tableViewWrapper_->setHidden(true, kConversionSection);
            tableViewWrapper_->setHidden(true, kForceConversionSection);
            tableViewWrapper_->setHidden(true, kShowTrackDetailsSection);
        } else if (!isIPad()) {
            tableViewWrapper_->setHidden(true, kShowTrackDetailsSection);
        }

        // The pane owns the switch's cell and the cell owns the handler, so a strong capture would
        // keep the pane alive in a cycle.
        std::weak_ptr<OVItemSettingsController> weakSelf = sharedAs<OVItemSettingsController>();
        forceConversionCell_ = OVSettingsTableViewCellWithSwitch::cellWithTitle(
            "Force Conversion", [weakSelf](ui::Control& control, const ui::Event*) {
                if (auto self = weakSelf.lock()) self->forceConversionValueChanged(static_cast<ui::Switch&>(control));
            });
        // Automation and assistive tools find the switch by its row's name.
        forceConversionCell_->switchView()->setAccessibilityLabel("Force Conversion");

        conversionStatusCell_ = std::make_shared<OVSettingsTableViewCell>(std::string(), nullptr);
        conversionStatusCell_->titleLabel()->setText("Conversion Status");
        // Tapping this button arrives in accessoryButtonTapped, which expands the status.
        conversionStatusCell_->setAccessoryType(ui::TableCell::AccessoryType::DetailButton);
        // Keeps the long status inside the row while the row's height is still growing.
        conversionStatusCell_->setClipsToBounds(true);

        conversionQualityCell_ = OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>(
            "Conversion Quality", true);
        conversionQualityCell_->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);
        conversionRulesCell_ =
            OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>("Passthrough Settings");
        conversionRulesCell_->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);
        showTrackDetailsCell_ =
            OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>("Show Track Details...");
    }
    OVSettingsPaneController::viewDidLoad();
}

// --- appearance ------------------------------------------------------------------------------------------

void OVItemSettingsController::refresh()
{
    // Without an item, settings and streams become null, the records become empty and the switch
    // shows off.
    itemSettings_ = item_ ? OVItemSettings::settingsForItem(item_) : nullptr;
    itemStreamSettings_ = item_ ? OVItemStreamSettings::streamSettingsForItem(item_) : nullptr;
    // The track rows are made once per reload: every reload asks for all rows and their heights.
    auto video = item_ && item_->mediaInfo() ? item_->mediaInfo()->videoStream() : nullptr;
    auto audio = itemStreamSettings_ ? itemStreamSettings_->audioStream() : nullptr;
    // The first slot is filled before the second: video and audio give both, audio alone moves
    // into the first. The section numbers of the tracks therefore have no gap, which
    // numberOfSections and showTrackDetails rely on.
    trackStreams_[0] = video ? video : audio;
    trackStreams_[1] = video ? audio : nullptr;
    for (int i = 0; i < 2; ++i) trackRecords_[i] = trackStreams_[i] ? propertiesForStream(*trackStreams_[i]) : Records();
    // Must come before the reload, because the table measures the status row and the tablet's
    // header from the texts set here.
    updateUI();
    if (tableView_) {
        tableView_->reloadData();
        tableView_->layoutIfNeeded();
    }
}

void OVItemSettingsController::updateUI()
{
    // The fixed rows are made together in viewDidLoad, so this one check covers them all; before
    // that there is nothing to update.
    if (!forceConversionCell_) return;
    forceConversionCell_->switchView()->setOn(itemSettings_ && itemSettings_->forceConversion());

    auto rules = OVConversionRuleManager::instance();
    // The status and the quality profile are both looked up for this one mode, so the two rows
    // describe the same network.
    const int32_t mode = rules->currentNetworkMode();
    auto status = rules->statusInfoForItem(item_, mode);
    // Once the row was expanded, later updates keep writing the long text. Short text that is
    // missing becomes empty.
    if (statusExpanded_) conversionStatusCell_->titleLabel()->setAttributedText(status->longStatus);
    else ovSetTextIfChanged(*conversionStatusCell_->titleLabel(), status->shortStatus.value_or(""));
    conversionStatusCell_->updateLayout();

    // Runs after the status row is updated, as it takes its width from that row.
    layoutVideoInfo();

    auto profile = OVConversionProfileManager::instance()->selectedProfileForMode(mode);
    conversionQualityCell_->label()->setText(profile ? profile->displayNameAndResolutionLimit() : std::string());
}

void OVItemSettingsController::layoutVideoInfo()
{
    // Does nothing where the overview label was never made, or without an item to describe.
    if (!videoInfoLabel_ || !item_) return;
    auto& label = *videoInfoLabel_;
    // Its font and colour come from the stylesheet: before it is measured.
    if (videoInfoContainer_ && !ui::style::Styler::defaultStyler().isStyled(label)) ovStyleSettingsPaneTree(*videoInfoContainer_);
    // The attributed text is built at the label's own point size, so the style has to be settled
    // by now.
    label.setAttributedText(item_->itemOverviewAttributedStringWithFontSize(label.font().pointSize()));
    // The status row's width, or the table's before the row was first laid out.
    double width = conversionStatusCell_ ? conversionStatusCell_->bounds().size.width : 0;
    if (width <= 0 && tableView_) width = tableView_->bounds().size.width;
    // The left margin is kept on the right as well: a width of 320 leaves 290 for the text. The
    // lower bound of 1 keeps the measuring width positive before anything has a width.
    const double left = label.frame().origin.x;
    const gfx::Size size = label.sizeThatFits({std::max(1.0, width - 2 * left), kVideoInfoMaxHeight});
    label.setFrame({label.frame().origin, {size.width, std::min(size.height, kVideoInfoMaxHeight)}});
    if (videoInfoContainer_) {
        const gfx::Rect c = videoInfoContainer_->frame();
        // The container adds the label's top offset above and below: a label 60 high at y 10 gives
        // 80. heightForHeader repeats this sum, so the two must change together.
        videoInfoContainer_->setFrame({c.origin, {width, label.frame().size.height + 2 * label.frame().origin.y}});
    }
}

// --- actions ---------------------------------------------------------------------------------------------

void OVItemSettingsController::forceConversionValueChanged(ui::Switch& control)
{
    // Stops when the switch already matches the stored value, so nothing is saved and no restart
    // is requested.
    if (!itemSettings_ || control.isOn() == itemSettings_->forceConversion()) return;
    itemSettings_->setForceConversion(control.isOn());
    itemSettings_->save();
    // Puts the new status text into the row before its height is compared below.
    updateUI();
    // The status row may change its height: then the table takes the new height with animation.
    if (tableView_ && tableViewWrapper_ && conversionStatusCell_) {
        // Hidden sections shift the table's numbering, so the pane's index path is translated
        // before the table is asked.
        const auto status = tableViewWrapper_->indexPathToTableViewIndexPath(ui::IndexPath{kConversionSection, kConversionStatusRow});
        const double shown = tableView_->rectForRow(status).size.height;
        // Differences up to half a point count as rounding and start no animation.
        if (std::fabs(conversionStatusCell_->heightForTableView(*tableView_) - shown) > 0.5) {
            tableView_->beginUpdates();
            tableView_->endUpdates();
        }
    }
    // The delegate hears last, when the new value is already saved and the row is up to date.
    if (auto d = delegate()) d->settingsControllerRequestPlaybackRestartIfConversionSettingsChanged(*this);
}

bool OVItemSettingsController::trackDetailsVisible() const
{
    // No separate flag is kept: the details are visible exactly while the row that offers them is
    // hidden.
    return tableViewWrapper_ && tableViewWrapper_->isSectionHidden(kShowTrackDetailsSection);
}

// Gives null for the fixed sections, and also for a track section whose slot is empty.
std::shared_ptr<OVMediaInfoStream> OVItemSettingsController::streamForSection(int64_t section) const
{
    if (section == kFirstTrackSection) return trackStreams_[0];
    if (section == kFirstTrackSection + 1) return trackStreams_[1];
    return nullptr;
}

// Returns a reference, so the empty list for other sections has to be static. A reference to track
// records is good only until the next refresh replaces their contents.
const Records& OVItemSettingsController::recordsForSection(int64_t section)
{
    static const Records kNone;
    if (section == kFirstTrackSection) return trackRecords_[0];
    if (section == kFirstTrackSection + 1) return trackRecords_[1];
    return kNone;
}

void OVItemSettingsController::showTrackDetails()
{
    // A second call finds the details visible and stops, so sections are not inserted twice.
    if (!tableViewWrapper_ || trackDetailsVisible()) return;
    auto& table = *tableView_;
    table.beginUpdates();
    // Counted before the hide, because hiding the section is what makes numberOfSections include
    // the tracks. With both streams the count goes from 3 to 5 and sections 3 and 4 are inserted;
    // with none it stays 3 and nothing is inserted. The hide and the insert share one update, so
    // they animate together.
    const int64_t before = numberOfSections(table);
    tableViewWrapper_->hideSection(kShowTrackDetailsSection, ui::TableView::RowAnimation::Fade);
    const int64_t after = numberOfSections(table);
    OVTableViewWrapper::Sections inserted;
    for (int64_t s = before; s < after; ++s) inserted.insert(s);
    if (!inserted.empty()) tableViewWrapper_->insertSections(inserted, ui::TableView::RowAnimation::Fade);
    table.endUpdates();
}

void OVItemSettingsController::expandStatus()
{
    // Expanding happens once; further calls return here.
    if (statusExpanded_ || !conversionStatusCell_) return;
    statusExpanded_ = true;
    // The button goes, as there is nothing more to unfold.
    conversionStatusCell_->setAccessoryType(ui::TableCell::AccessoryType::None);
    updateUI();
    conversionStatusCell_->setNeedsLayout();
    // The cell is laid out with the long text first, so that the table measures its final height
    // in the update that follows.
    conversionStatusCell_->layoutIfNeeded();
    // An empty update: the row takes its new height with animation.
    tableView_->beginUpdates();
    tableView_->endUpdates();
}

void OVItemSettingsController::pushPane(const std::shared_ptr<OVVideoDetailSettingsController>& pane)
{
    // The delegate does the actual pushing, so without one nothing opens. It is also handed to the
    // new pane before the push, so that the pane reports to the same place.
    auto d = delegate();
    if (!d || !pane) return;
    pane->setDelegate(d);
    d->settingsControllerPushController(*this, pane);
}

// --- table -------------------------------------------------------------------------------------------------

int64_t OVItemSettingsController::numberOfSections(ui::TableView&)
{
    // Five less a missing video and a missing audio stream: the first track section shows the
    // video stream, else the audio stream; the second the audio stream beside a video stream.
    if (!trackDetailsVisible()) return 3;
    // The three fixed sections are counted even while hidden, because this is the pane's own
    // numbering; the track sections follow them.
    return 3 + (trackStreams_[0] ? 1 : 0) + (trackStreams_[1] ? 1 : 0);
}

int64_t OVItemSettingsController::numberOfRows(ui::TableView&, int64_t section)
{
    switch (section) {
    case kForceConversionSection: return 1;
    case kConversionSection: return 3;
    case kShowTrackDetailsSection: return 1;
    // Track sections have one row per record; a section without a stream has none.
    default: return int64_t(recordsForSection(section).size());
    }
}

std::optional<std::string> OVItemSettingsController::titleForHeader(ui::TableView&, int64_t section)
{
    // The title follows the stream's type and not the section number, since the first track
    // section holds audio when there is no video.
    auto stream = streamForSection(section);
    if (!stream) return std::nullopt;
    if (stream->type() == OVMediaInfoStream::kVideo) return std::string("Video Track Details");
    if (stream->type() == OVMediaInfoStream::kAudio) return std::string("Audio Track Details");
    return std::nullopt;
}

std::optional<std::string> OVItemSettingsController::titleForFooter(ui::TableView&, int64_t section)
{
    // This is the one section with a footer text, which is why heightForFooter can cache a single
    // height.
    if (section == kForceConversionSection) return std::string(kForceConversionFooter);
    return std::nullopt;
}

std::shared_ptr<ui::TableCell> OVItemSettingsController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    // The fixed rows are the same cell objects on each call, which lets updateUI change them in
    // place. Track rows fall through to reused cells that are filled from the records.
    switch (indexPath.section) {
    case kForceConversionSection: return forceConversionCell_;
    case kConversionSection:
        if (indexPath.row == kConversionStatusRow) return conversionStatusCell_;
        if (indexPath.row == kConversionQualityRow) return conversionQualityCell_;
        if (indexPath.row == kConversionRulesRow) return conversionRulesCell_;
        return nullptr;
    case kShowTrackDetailsSection: return showTrackDetailsCell_;
    default: break;
    }
    const Records& records = recordsForSection(indexPath.section);
    // The range is checked before dequeuing, so a bad index takes no cell out of the reuse pool.
    if (indexPath.row < 0 || indexPath.row >= int64_t(records.size())) return nullptr;
    auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCellWithLabel>(
        table.dequeueReusableCell(ovSettingsLabelRowIdentifier(), indexPath));
    if (!cell) return nullptr;
    const auto& record = *records[size_t(indexPath.row)];
    // Plain texts: whatever the server named a codec shows as it is.
    ovSetTextIfChanged(*cell->titleLabel(), record.title());
    ovSetTextIfChanged(*cell->label(), record.value());
    return cell;
}

std::optional<double> OVItemSettingsController::heightForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    const bool track = indexPath.section >= kFirstTrackSection;
    // Measures the real cell with its real text, so the height agrees with what is shown.
    auto cell = cellForRow(table, indexPath);
    auto settings = std::dynamic_pointer_cast<OVSettingsTableViewCell>(cell);
    if (settings) {
        // A pane is often measured while its views wait for the stylesheet (it appears as it joins
        // the window): a row takes its look first, so that it is measured in the fonts it shows.
        if (!ui::style::Styler::defaultStyler().isStyled(*settings)) ovStyleSettingsPaneTree(*settings);
    }
    const double height = settings ? settings->heightForTableView(table) : kOtherRowHeight;
    // A track row was dequeued only to be measured: the next dequeue takes it again.
    if (track && cell)
        if (auto own = dynamic_cast<OVTableView*>(&table)) own->returnDequeuedCell(cell);
    return height;
}

std::optional<double> OVItemSettingsController::estimatedHeightForRow(ui::TableView&, const ui::IndexPath&)
{
    // A constant, so that estimating builds and measures no cell.
    return kOtherRowHeight;
}

std::optional<double> OVItemSettingsController::heightForHeader(ui::TableView&, int64_t section)
{
    // On the tablet the first header is the overview, and its height comes from the frame that
    // layoutVideoInfo set.
    if (isIPad() && section == kForceConversionSection && videoInfoLabel_)
        return videoInfoLabel_->frame().size.height + 2 * videoInfoLabel_->frame().origin.y;
    if (section == kForceConversionSection || section == kConversionSection) return kConversionHeaderHeight;
    if (section == kShowTrackDetailsSection) return kShowTrackDetailsHeaderHeight;
    return headerHeight_;
}

std::optional<double> OVItemSettingsController::heightForFooter(ui::TableView& table, int64_t section)
{
    if (auto title = titleForFooter(table, section)) {
        // The note's own height at the table's width.
        const double tableWidth = table.bounds().size.width;
        // Measuring builds and styles a whole view, so the result is kept for the last width;
        // another width measures again.
        if (footerHeight_ && footerHeight_->first == tableWidth) return footerHeight_->second;
        // The probe gets the same style class and line setting as the view from viewForFooter, so
        // both wrap the text alike.
        auto probe = std::make_shared<ui::TableHeaderFooterView>();
        ui::style::setStyleClass(*probe, "footer");
        auto& label = probe->textLabel();
        label->setText(*title);
        label->setNumberOfLines(0);
        ovStyleSettingsPaneTree(*probe);
        const double width = std::max(1.0, tableWidth - 2 * kFooterSideMargin);
        // The text height is rounded up to whole points before the padding: 31.2 becomes 32, and
        // 48 with the padding.
        footerHeight_.emplace(tableWidth, std::ceil(label->sizeThatFits({width, 1e6}).height) + kFooterVerticalPadding);
        return footerHeight_->second;
    }
    const int64_t sections = tableViewWrapper_ ? tableViewWrapper_->numberOfSections() : numberOfSections(table);
    // Sections without a note get the smallest positive float, which leaves no visible gap, except
    // the last, whose height the table chooses.
    return section + 1 == sections ? ui::TableView::kAutomaticDimension : double(FLT_MIN);
}

void OVItemSettingsController::placeNewSectionView(ui::TableView& table, ui::View& view, int64_t section, bool header)
{
    // The table makes its section views afresh inside the animation of an update: a view starting
    // where it belongs stays there instead of flying in from the table's corner over the rows.
    if (!tableViewWrapper_) return;
    const int64_t shown = tableViewWrapper_->sectionToTableViewSection(section);
    // A section that is hidden, or not yet counted by the table, has no place to ask for.
    if (shown < 0 || shown >= table.numberOfSections()) return;
    const gfx::Rect frame = header ? table.rectForHeaderInSection(shown) : table.rectForFooterInSection(shown);
    // Without this the frame change would join the running update's animation. The inner layout is
    // forced here too, so that the text does not animate into place.
    ui::View::performWithoutAnimation([&] {
        view.setFrame(frame);
        view.layoutIfNeeded();
    });
}

std::shared_ptr<ui::View> OVItemSettingsController::viewForHeader(ui::TableView& table, int64_t section)
{
    // The overview container is one lasting view, handed out again each time; other headers are
    // made new on each call.
    if (isIPad() && section == kForceConversionSection && videoInfoContainer_) return videoInfoContainer_;
    auto header = std::make_shared<ui::TableHeaderFooterView>();
    // Sections without a title still get a header view, left empty.
    if (auto title = titleForHeader(table, section)) header->textLabel()->setText(*title);
    ovPrepareStreamPaneSectionTitle(*header);
    placeNewSectionView(table, *header, section, true);
    return header;
}

std::shared_ptr<ui::View> OVItemSettingsController::viewForFooter(ui::TableView& table, int64_t section)
{
    // Made for each section, with or without a note.
    auto footer = std::make_shared<ui::TableHeaderFooterView>();
    ui::style::setStyleClass(*footer, "footer");
    if (auto title = titleForFooter(table, section)) {
        footer->textLabel()->setText(*title);
        footer->textLabel()->setNumberOfLines(0);
    }
    // Styled before it is placed, so the layout done while placing uses the final fonts.
    ovStyleSettingsPaneTree(*footer);
    placeNewSectionView(table, *footer, section, false);
    return footer;
}

void OVItemSettingsController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    // Each tap on the quality or the rules row makes a new pane. Rows that match none of the cases
    // are merely deselected below.
    if (indexPath == ui::IndexPath{kConversionSection, kConversionQualityRow}) {
        pushPane(OVViewController::controllerFromNib<OVConversionProfilesOverviewController>());
    } else if (indexPath == ui::IndexPath{kConversionSection, kConversionRulesRow}) {
        pushPane(OVViewController::controllerFromNib<OVConversionRulesOverviewController>());
    } else if (indexPath.section == kShowTrackDetailsSection) {
        showTrackDetails();
    }
    if (tableViewWrapper_) tableViewWrapper_->deselectRowAtIndexPath(indexPath, true);
}

void OVItemSettingsController::accessoryButtonTapped(ui::TableView&, const ui::IndexPath& indexPath)
{
    // Of the rows, only the status row reacts to its accessory button.
    if (indexPath == ui::IndexPath{kConversionSection, kConversionStatusRow}) expandStatus();
}
