#pragma once
// What the playback and conversion requests share: gathering an item's streams and settings for a network
// mode, and reading and writing the members of their JSON forms.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Value.h"

class OVFraction;
class Orvane_OVItem;

namespace ov_request_forms {

// The streams and the picture and subtitle adjustments chosen for an item, as both requests carry them.
struct StreamChoices {
    std::optional<std::string> videoStreamName;
    std::optional<std::string> audioStreamName;
    bool allowSoftSubtitles = false;
    std::optional<std::string> subtitleReference;
    double audioGain = 0;  // the larger of the item's and the global gain
    double audioOffset = 0;
    double subtitleOffset = 0;
    double subtitleScaleAdjustment = 0;
    std::optional<std::string> subtitleColor;
    std::shared_ptr<OVFraction> pixelAspectRatioOverride;
    std::optional<std::string> externalSubtitlesEncoding;  // none for automatic detection
    bool forceDeinterlacing = false;

    void assignChoices(const StreamChoices& other) { *this = other; }
    // Their members of a request's JSON form: absent texts as null, the override only when it is valid.
    void writeChoices(fnd::Value::Dictionary& d) const;
    // Null reads as no value; missing flags and numbers as false and 0 (the override as readOverride does).
    void readChoices(const fnd::Value::Dictionary& d, bool positiveOverrideOnly);
};

struct Gathered : StreamChoices {
    int32_t mode = 0;
    bool keepVideo = false;
    bool keepAudio = false;
    bool allowSurroundSound = false;
};
Gathered gather(const std::shared_ptr<Orvane_OVItem>& item, int32_t mode);

const fnd::Value* member(const fnd::Value::Dictionary& d, const char* key);
std::optional<std::string> text(const fnd::Value::Dictionary& d, const char* key);  // none unless a text
std::optional<std::vector<std::string>> texts(const fnd::Value::Dictionary& d, const char* key);
bool flag(const fnd::Value::Dictionary& d, const char* key);
double number(const fnd::Value::Dictionary& d, const char* key);
int64_t integer(const fnd::Value::Dictionary& d, const char* key);
fnd::Value textOrNull(const std::optional<std::string>& v);
fnd::Value textsOrNull(const std::optional<std::vector<std::string>>& v);
// Written only when numerator and denominator are both 1 or more.
void writeOverride(fnd::Value::Dictionary& d, const std::shared_ptr<OVFraction>& override);
// Both members present; positive ones only, or any but 0.
std::shared_ptr<OVFraction> readOverride(const fnd::Value::Dictionary& d, bool positiveOnly = true);

}  // namespace ov_request_forms
