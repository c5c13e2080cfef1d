#pragma once
// Fonts as a model: the face asked for, the family that draws it on this platform, the point
// size, the weight and the typographic feature settings. Measuring and drawing come later,
// over Pango; nothing here touches a font file.

#include <string>
#include <vector>

namespace gfx {

// A typographic feature as (feature type, selector), the form font descriptors take.
struct FontFeature {
    int type = 0;
    int selector = 0;
    bool operator==(const FontFeature&) const = default;
};

// Feature types used by the application.
constexpr int kNumberSpacingFeatureType = 6;
constexpr int kCharacterAlternativesFeatureType = 17;

// The OpenType feature tag with its value that stands for a feature, as Pango's
// font-features attribute takes it ("pnum=1"); empty when there is none (kept as a record).
std::string openTypeFeatureSetting(const FontFeature& feature);

class Font {
public:
    enum Weight : int { Light = 300, Regular = 400, Medium = 500, Bold = 700 };

    Font() = default;

    // A face by name ("Helvetica", "Helvetica-Bold", "HelveticaNeue-Medium", "Futura-Medium").
    // The part before "-" is the family; the suffix gives the weight.
    static Font withName(const std::string& name, double pointSize);
    // The regular face of a family.
    static Font withFamily(const std::string& familyName, double pointSize);
    static Font systemFont(double pointSize);
    static Font boldSystemFont(double pointSize);

    const std::string& name() const { return name_; }
    const std::string& familyName() const { return family_; }
    // The fontconfig family that draws this face here.
    std::string platformFamily() const;
    double pointSize() const { return pointSize_; }
    int weight() const { return weight_; }
    bool isSystemFont() const { return system_; }
    const std::vector<FontFeature>& features() const { return features_; }

    Font withSize(double pointSize) const;
    // The same face with the features added (a feature already present is not repeated).
    Font addingFeatures(const std::vector<FontFeature>& features) const;
    bool hasFeature(const FontFeature& feature) const;
    // "pnum=1, salt=1": every feature that has an OpenType form.
    std::string openTypeFeatures() const;

    bool operator==(const Font&) const = default;

private:
    std::string name_ = ".SystemFont";
    std::string family_ = ".SystemFont";
    double pointSize_ = 12;
    int weight_ = Regular;
    bool system_ = true;
    std::vector<FontFeature> features_;
};

}  // namespace gfx
