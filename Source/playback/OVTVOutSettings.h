#pragma once
// The user's two TV-out choices, kept across launches in the user defaults: the aspect ratio of the
// picture on an external screen and the overscan compensation. Nothing is cached here; every read
// and write goes straight to the standard user defaults.

#include "Platform/Foundation/Object.h"

#include <cstdint>
#include <memory>

constexpr const char* kOVTVOutAspectRatioKey = "tvOutAspectRatio";
constexpr const char* kOVTVOutOverscanCompensationKey = "tvOutOverscanCompensation";

class OVTVOutSettings : public fnd::Object {
public:
    static std::shared_ptr<OVTVOutSettings> instance();
    const char* className() const override { return "OVTVOutSettings"; }

    // Index of the video view's aspect-ratio choice; 0 (also when unset) is the screen's own shape.
    void setAspectRatio(int32_t aspectRatio);
    int32_t aspectRatio() const;
    // 0 when unset.
    void setOverscanCompensation(float compensation);
    float overscanCompensation() const;
};
