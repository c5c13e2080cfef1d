#pragma once
// One choice of the aspect-ratio pane: a title and a display aspect ratio (width over height), or
// none for "Default". An entry turns its ratio into the item's pixel-aspect-ratio override (the
// shape of one pixel that, applied to the video's stored width and height, gives the display
// shape) and tells whether an override shows the picture in its shape.
//
// The video's size is the integer "Width" and "Height" of the item's first video stream (a missing
// one counts as 0). Both come from the server, so every product of them is formed in wide
// integers: the override is reduced first and kept only when both of its terms then fit in 32
// bits. Main thread only.

#include "Platform/Foundation/Object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class OVFraction;
class OVItemSettings;

class OVAspectRatioControllerEntry : public fnd::Object {
public:
    // `aspect` nullptr: the "Default" entry. The fraction is kept as given (unreduced).
    OVAspectRatioControllerEntry(std::string name, std::shared_ptr<OVFraction> aspect);
    const char* className() const override { return "OVAspectRatioControllerEntry"; }

    const std::string& name() const { return name_; }
    const std::shared_ptr<OVFraction>& aspect() const { return aspect_; }

    // Whether the settings' override shows the picture in this entry's shape: "Default" matches
    // exactly when there is no override; an entry with a ratio matches when the displayed ratio
    // (W x p) / (H x q) lies within 0.00001 of it, never without an override or a video size.
    bool matchesItemSettings(const OVItemSettings& settings) const;

    // The override that gives this entry's shape: nullptr for "Default", for a video without a
    // usable size, and for an override that does not fit 32-bit terms even when reduced.
    std::shared_ptr<OVFraction> pixelAspectRatioOverrideForSettings(const OVItemSettings& settings) const;

    // What choosing the entry stores: the override (nullptr clears it), or nothing at all
    // (std::nullopt) when the override it stands for cannot be stored in 32-bit terms.
    std::optional<std::shared_ptr<OVFraction>> overrideToStoreForSettings(const OVItemSettings& settings) const;

    // The width and height of the settings' item's first video stream; 0 for a missing one.
    struct VideoSize {
        int64_t width = 0;
        int64_t height = 0;
    };
    static VideoSize videoSizeForSettings(const OVItemSettings& settings);

private:
    std::string name_;
    std::shared_ptr<OVFraction> aspect_;
};
