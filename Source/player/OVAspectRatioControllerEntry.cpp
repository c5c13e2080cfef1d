/*
 * Converts between the shape of a picture and the shape of its pixels, using display = (width x p)
 * / (height x q). Matching computes the display ratio from a stored p / q in doubles with a
 * tolerance; choosing solves for p / q in exact 128-bit integers, because that result is stored.
 * Both take the video's size from videoSizeForSettings(), and a width or height below 1 ends
 * either calculation early.
 */
#include "Source/player/OVAspectRatioControllerEntry.h"

#include "Source/media/OVFraction.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"

#include <cmath>
#include <limits>

namespace {

// The pane's closest shapes, such as 2.35 and 2.39, are 0.04 apart, so this absorbs rounding
// without confusing two rows.
constexpr double kMatchTolerance = 0.00001;

// The server's number, or the leading integer of its text; 0 when missing or unreadable.
int64_t integerProperty(const OVMediaInfoStream& stream, const char* key)
{
    const OVValue* v = stream.property(key);
    if (!v) return 0;
    if (v->isString()) {
        const std::string text(v->asString());
        try {
            size_t used = 0;
            // Parsing stops at the first character that is no digit, so "1920 px" gives 1920. Text
            // without a leading number, or a number beyond 64 bits, throws and ends as 0.
            return std::stoll(text, &used);
        } catch (const std::exception&) {
            return 0;
        }
    }
    return v->asInt(0);
}

using Wide = __int128;

// Euclid's algorithm on the magnitudes, so the result is never negative; it is 0 only when both
// arguments are 0.
Wide greatestCommonDivisor(Wide a, Wide b)
{
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
        const Wide r = a % b;
        a = b;
        b = r;
    }
    return a;
}

bool fits32(Wide v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

}  // namespace

OVAspectRatioControllerEntry::OVAspectRatioControllerEntry(std::string name, std::shared_ptr<OVFraction> aspect)
    : name_(std::move(name)), aspect_(std::move(aspect))
{
}

OVAspectRatioControllerEntry::VideoSize OVAspectRatioControllerEntry::videoSizeForSettings(const OVItemSettings& settings)
{
    auto item = settings.item();
    auto info = item ? item->mediaInfo() : nullptr;
    auto video = info ? info->videoStream() : nullptr;
    // A missing item, media info or video stream all end here as a size of 0 x 0.
    if (!video) return {};
    return {integerProperty(*video, kOVPropertyWidth), integerProperty(*video, kOVPropertyHeight)};
}

bool OVAspectRatioControllerEntry::matchesItemSettings(const OVItemSettings& settings) const
{
    const auto& override = settings.pixelAspectRatioOverride();
    if (!aspect_) return override == nullptr;
    if (!override) return false;
    const VideoSize size = videoSizeForSettings(settings);
    if (size.width < 1 || size.height < 1) return false;
    // Both products in double precision: the height times a denominator that came from another
    // device does not fit 32 bits in general.
    const double displayed = (double(size.width) * double(override->numerator())) /
                             (double(size.height) * double(override->denominator()));
    const double wanted = double(aspect_->numerator()) / double(aspect_->denominator());
    // A 720 x 576 video with override 64:45 gives 46080 / 25920 = 1.7778, which matches 16:9. A
    // zero denominator would give infinity or NaN, for which this comparison is false.
    return std::fabs(wanted - displayed) < kMatchTolerance;
}

std::optional<std::shared_ptr<OVFraction>> OVAspectRatioControllerEntry::overrideToStoreForSettings(
    const OVItemSettings& settings) const
{
    // An optional that holds nullptr means "clear the override", unlike std::nullopt, which means
    // "store nothing".
    if (!aspect_) return std::shared_ptr<OVFraction>();
    const VideoSize size = videoSizeForSettings(settings);
    if (size.width < 1 || size.height < 1) return std::shared_ptr<OVFraction>();
    // For 16:9 on 720 x 576 this gives 9216 / 6480; the divisor 144 reduces it to 64 / 45.
    Wide numerator = Wide(aspect_->numerator()) * Wide(size.height);
    Wide denominator = Wide(aspect_->denominator()) * Wide(size.width);
    const Wide divisor = greatestCommonDivisor(numerator, denominator);
    if (divisor > 1) {
        numerator /= divisor;
        denominator /= divisor;
    }
    // Tested after the reduction, since terms too large for 32 bits may fit once reduced.
    if (!fits32(numerator) || !fits32(denominator)) return std::nullopt;
    auto fraction = OVFraction::fractionWithNumerator(int32_t(numerator), int32_t(denominator));
    fraction->reduce();
    return fraction;
}

std::shared_ptr<OVFraction> OVAspectRatioControllerEntry::pixelAspectRatioOverrideForSettings(
    const OVItemSettings& settings) const
{
    // Folds "not representable" into nullptr; a caller that must tell it from "no override" needs
    // overrideToStoreForSettings().
    return overrideToStoreForSettings(settings).value_or(nullptr);
}
