// The payloads of the shared data's sort-options and item-settings entries, as the server and other devices may
// store them: any JSON reads as options and settings within their ranges, never a crash; what is written back
// for them reads as the same values, and writing that again gives the same payload.
// fuzz-link: platform_foundation app_media
#include "Platform/Foundation/Json.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVSortOptions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool holds)
{
    if (!holds) std::abort();
}

void checkSortOptions(const fnd::Value& payload)
{
    auto options = OVSortOptions::fromPayload("folder", payload);
    check(options->sortProperty() == OVSortOptions::kSortPropertyName ||
          options->sortProperty() == OVSortOptions::kSortPropertyLastModified);
    check(options->sortOrder() == 0 || options->sortOrder() == 1);
    const fnd::Value written = options->payload();
    auto again = OVSortOptions::fromPayload("folder", written);
    check(again->sortProperty() == options->sortProperty() && again->sortOrder() == options->sortOrder() &&
          again->foldersFirst() == options->foldersFirst());
    check(again->payload() == written);
}

void checkItemSettings(const fnd::Value& payload)
{
    auto settings = OVItemSettings::fromPayload(nullptr, payload);
    check(std::isfinite(settings->audioGain()) && settings->audioGain() >= 0);
    check(std::fabs(settings->audioOffset()) <= OVItemSettings::kAudioOffsetLimit);
    check(std::fabs(settings->subtitleOffset()) <= OVItemSettings::kSubtitleOffsetLimit);
    if (const auto& ratio = settings->pixelAspectRatioOverride()) check(ratio->numerator() > 0 && ratio->denominator() > 0);
    const fnd::Value written = settings->payload();
    auto again = OVItemSettings::fromPayload(nullptr, written);
    check(again->forceConversion() == settings->forceConversion() &&
          again->forceHardSubtitles() == settings->forceHardSubtitles() &&
          again->forceDeinterlacing() == settings->forceDeinterlacing() &&
          again->audioGain() == settings->audioGain() && again->audioOffset() == settings->audioOffset() &&
          again->subtitleOffset() == settings->subtitleOffset() &&
          again->externalSubtitlesEncoding() == settings->externalSubtitlesEncoding());
    const auto& a = settings->pixelAspectRatioOverride();
    const auto& b = again->pixelAspectRatioOverride();
    check(!a == !b && (!a || (a->numerator() == b->numerator() && a->denominator() == b->denominator())));
    check(again->payload() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto json = fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, true);
    if (!json || !json->isDictionary()) return 0;
    checkSortOptions(*json);
    checkItemSettings(*json);
    return 0;
}
