#include "Platform/Graphics/Font.h"

#include <algorithm>

namespace gfx {

namespace {

constexpr const char* kSystemFamily = ".SystemFont";

int weightForStyle(const std::string& style)
{
    if (style.empty() || style == "Regular" || style == "Roman") return Font::Regular;
    if (style.find("Bold") != std::string::npos || style == "Heavy" || style == "Black") return Font::Bold;
    if (style.find("Medium") != std::string::npos) return Font::Medium;
    if (style.find("Light") != std::string::npos || style == "Thin") return Font::Light;
    return Font::Regular;
}

}  // namespace

std::string openTypeFeatureSetting(const FontFeature& f)
{
    if (f.type == kNumberSpacingFeatureType) {
        // Selector 0 monospaced digits, 1 proportional digits.
        if (f.selector == 0) return "tnum=1";
        if (f.selector == 1) return "pnum=1";
        return "";
    }
    if (f.type == kCharacterAlternativesFeatureType) {
        // Selector n picks the n-th stylistic alternate; 0 turns them off.
        if (f.selector <= 0) return "salt=0";
        return "salt=" + std::to_string(f.selector);
    }
    return "";
}

Font Font::withName(const std::string& name, double pointSize)
{
    Font f;
    f.name_ = name.empty() ? kSystemFamily : name;
    f.pointSize_ = pointSize;
    f.system_ = f.name_[0] == '.';
    auto dash = f.name_.find('-');
    f.family_ = f.system_ ? kSystemFamily : f.name_.substr(0, dash);
    f.weight_ = weightForStyle(dash == std::string::npos ? "" : f.name_.substr(dash + 1));
    return f;
}

Font Font::withFamily(const std::string& familyName, double pointSize)
{
    Font f = withName(familyName, pointSize);
    f.family_ = f.system_ ? kSystemFamily : familyName;
    f.name_ = f.system_ ? kSystemFamily : familyName;
    f.weight_ = Regular;
    return f;
}

Font Font::systemFont(double pointSize)
{
    Font f;
    f.pointSize_ = pointSize;
    return f;
}

Font Font::boldSystemFont(double pointSize)
{
    Font f;
    f.name_ = ".SystemFont-Bold";
    f.pointSize_ = pointSize;
    f.weight_ = Bold;
    return f;
}

// Helvetica has its metric twin here. Helvetica Neue in every face was the system font's own
// family where the screens were drawn first, so it draws in the system font's family: a screen
// that mixes the two names reads in one family. Every other name draws in that family too.
std::string Font::platformFamily() const
{
    if (family_ == "Helvetica") return "Liberation Sans";
    return "DejaVu Sans";
}

Font Font::withSize(double pointSize) const
{
    Font f = *this;
    f.pointSize_ = pointSize;
    return f;
}

Font Font::addingFeatures(const std::vector<FontFeature>& features) const
{
    Font f = *this;
    for (const auto& feature : features)
        if (!f.hasFeature(feature)) f.features_.push_back(feature);
    return f;
}

bool Font::hasFeature(const FontFeature& feature) const
{
    return std::find(features_.begin(), features_.end(), feature) != features_.end();
}

std::string Font::openTypeFeatures() const
{
    std::string out;
    for (const auto& feature : features_) {
        std::string setting = openTypeFeatureSetting(feature);
        if (setting.empty()) continue;
        if (!out.empty()) out += ", ";
        out += setting;
    }
    return out;
}

}  // namespace gfx
