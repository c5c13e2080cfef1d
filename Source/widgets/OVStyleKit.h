#pragma once
// Every icon and most control artwork, drawn from vector paths at run time. Each picture has a
// draw method, which paints into the current drawing context (gfx::Context::current(); with
// none, nothing is painted) in the picture's own points, and an image method of the same
// parameters, which renders the picture into a new transparent image of a fixed size at the
// main screen's scale. Parameterless images are rendered once and kept for the process
// (already resizable or template where the picture needs it); the others are rendered on every
// call. Main thread only.
//
// An instance carries one target list per kept image: setting a list shows the kit's image on
// each target (image views and buttons) at once.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"

#include <memory>
#include <vector>

namespace gfx {
class Image;
}
namespace ui {
class View;
}

// Pictures with a highlight parameter: name, width, height.
#define OV_STYLEKIT_HIGHLIGHTED(X)  \
    X(PauseButton, 44, 44)          \
    X(PlayButton, 44, 44)           \
    X(FastForward1, 44, 44)         \
    X(FastForward2, 44, 44)         \
    X(FastForward3, 44, 44)         \
    X(SkipBackwards, 44, 44)        \
    X(SkipForwards, 44, 44)         \
    X(StepBackwards, 44, 44)        \
    X(StepForwards, 44, 44)         \
    X(EnterFullScreen, 44, 44)      \
    X(ExitFullScreen, 44, 44)       \
    X(Done, 44, 44)                 \
    X(ScrubberKnob, 22, 22)         \
    X(VolumeKnob, 24, 24)           \
    X(RouteSelection, 44, 44)       \
    X(InitialPlayButton, 70, 70)    \
    X(Settings, 44, 44)             \
    X(Download, 44, 44)             \
    X(GoogleCastVolumeKnob, 20, 20) \
    X(PicutreInPictureEnter, 44, 44) \
    X(PicutreInPictureLeave, 44, 44) \
    X(DoneSmaller, 44, 44)

// Kept pictures, in declaration order: name, target list, its setter, width, height.
#define OV_STYLEKIT_KEPT(X)                                          \
    X(ScrubberTrack, scrubberTrackTargets, setScrubberTrackTargets, 15, 10)                   \
    X(ScrubberBar, scrubberBarTargets, setScrubberBarTargets, 15, 10)                       \
    X(VolumeTrack, volumeTrackTargets, setVolumeTrackTargets, 15, 10)                       \
    X(VolumeBar, volumeBarTargets, setVolumeBarTargets, 15, 10)                           \
    X(VolumeLimit, volumeLimitTargets, setVolumeLimitTargets, 15, 10)                       \
    X(MiniPlayerContainer, miniPlayerContainerTargets, setMiniPlayerContainerTargets, 100, 100)     \
    X(IconPC, iconPCTargets, setIconPCTargets, 60, 60)                                 \
    X(IconMac, iconMacTargets, setIconMacTargets, 60, 60)                               \
    X(IconUknownSystem, iconUknownSystemTargets, setIconUknownSystemTargets, 60, 60)             \
    X(IconDownloadedFiles, iconDownloadedFilesTargets, setIconDownloadedFilesTargets, 48, 48)       \
    X(IconHistory, iconHistoryTargets, setIconHistoryTargets, 48, 48)                       \
    X(IconConversionQueue, iconConversionQueueTargets, setIconConversionQueueTargets, 48, 48)       \
    X(IconDownloadQueue, iconDownloadQueueTargets, setIconDownloadQueueTargets, 48, 48)           \
    X(IconSettings, iconSettingsTargets, setIconSettingsTargets, 48, 48)                     \
    X(IconSharedFolder, iconSharedFolderTargets, setIconSharedFolderTargets, 48, 48)             \
    X(IconDisconnect, iconDisconnectTargets, setIconDisconnectTargets, 30, 30)                 \
    X(IconAddConnection, iconAddConnectionTargets, setIconAddConnectionTargets, 30, 30)           \
    X(IconNoConnections, iconNoConnectionsTargets, setIconNoConnectionsTargets, 60, 60)           \
    X(FileTagNone, fileTagNoneTargets, setFileTagNoneTargets, 12, 12)                       \
    X(FileTagNew, fileTagNewTargets, setFileTagNewTargets, 12, 12)                         \
    X(FileTagPartial, fileTagPartialTargets, setFileTagPartialTargets, 12, 12)                 \
    X(FileTagHDDark, fileTagHDDarkTargets, setFileTagHDDarkTargets, 22, 12)                   \
    X(FileTagPartialDark, fileTagPartialDarkTargets, setFileTagPartialDarkTargets, 12, 12)         \
    X(FileTagNewDark, fileTagNewDarkTargets, setFileTagNewDarkTargets, 12, 12)                 \
    X(FileTagSubDark, fileTagSubDarkTargets, setFileTagSubDarkTargets, 24, 12)                 \
    X(FolderIcon, folderIconTargets, setFolderIconTargets, 68, 52)                         \
    X(IconMenu, iconMenuTargets, setIconMenuTargets, 30, 30)                             \
    X(IconFolderSettings, iconFolderSettingsTargets, setIconFolderSettingsTargets, 30, 30)         \
    X(IconReloadStyleSheet, iconReloadStyleSheetTargets, setIconReloadStyleSheetTargets, 48, 48)     \
    X(NavigationBack, navigationBackTargets, setNavigationBackTargets, 14, 23)                 \
    X(BreadCrumb, breadCrumbTargets, setBreadCrumbTargets, 20, 44)                         \
    X(BreadCrumbBorder, breadCrumbBorderTargets, setBreadCrumbBorderTargets, 20, 44)             \
    X(FolderIconGrid, folderIconGridTargets, setFolderIconGridTargets, 68, 68)                 \
    X(FolderSettingsContainer, folderSettingsContainerTargets, setFolderSettingsContainerTargets, 56, 56) \
    X(IconLinux, iconLinuxTargets, setIconLinuxTargets, 60, 60)                           \
    X(FeedbackClose, feedbackCloseTargets, setFeedbackCloseTargets, 24, 24)

// Pictures with a button-state parameter: name, width, height.
#define OV_STYLEKIT_BUTTON_STATE(X) \
    X(DragHandle, 44, 44)           \
    X(IconList, 44, 44)             \
    X(IconGrid, 44, 44)             \
    X(IconFolderSettingsIPad, 44, 44)

// Pictures with a corner-radius parameter: name, width, height.
#define OV_STYLEKIT_CORNER_RADIUS(X) \
    X(GridActiveFrame, 68, 68)       \
    X(PlaceholderImage, 68, 68)

class OVStyleKit : public fnd::Object {
public:
    using ImagePtr = std::shared_ptr<const gfx::Image>;
    using Targets = std::vector<std::shared_ptr<ui::View>>;

    const char* className() const override { return "OVStyleKit"; }

#define OV_DECLARE_HIGHLIGHTED(N, W, H)                   \
    static void draw##N##WithHighlighted(bool highlighted); \
    static ImagePtr imageOf##N##WithHighlighted(bool highlighted);
    OV_STYLEKIT_HIGHLIGHTED(OV_DECLARE_HIGHLIGHTED)
#undef OV_DECLARE_HIGHLIGHTED

#define OV_DECLARE_KEPT(N, T, S, W, H) \
    static void draw##N();          \
    static ImagePtr imageOf##N();
    OV_STYLEKIT_KEPT(OV_DECLARE_KEPT)
#undef OV_DECLARE_KEPT

    // State 0 normal, 1 filled (list and grid symbols), 2 pressed (60 %); anything else as 0.
#define OV_DECLARE_BUTTON_STATE(N, W, H)                \
    static void draw##N##WithButtonState(double buttonState); \
    static ImagePtr imageOf##N##WithButtonState(double buttonState);
    OV_STYLEKIT_BUTTON_STATE(OV_DECLARE_BUTTON_STATE)
#undef OV_DECLARE_BUTTON_STATE

#define OV_DECLARE_CORNER_RADIUS(N, W, H)                   \
    static void draw##N##WithCornerRadius(double cornerRadius); \
    static ImagePtr imageOf##N##WithCornerRadius(double cornerRadius);
    OV_STYLEKIT_CORNER_RADIUS(OV_DECLARE_CORNER_RADIUS)
#undef OV_DECLARE_CORNER_RADIUS

    // Cast state 0 not connected, 1 to 3 the frames of connecting, 4 connected; others as 0.
    static void drawGoogleCastWithHighlighted(bool highlighted, double googleCastState);
    static ImagePtr imageOfGoogleCastWithHighlighted(bool highlighted, double googleCastState);

    // The 150×150 radial background; it has no image method.
    static void drawGradientBackground();

    // --- target lists -------------------------------------------------------------------------
#define OV_DECLARE_TARGETS(N, T, S, W, H)      \
    const Targets& T() const { return T##_; } \
    void S(Targets targets);
    OV_STYLEKIT_KEPT(OV_DECLARE_TARGETS)
#undef OV_DECLARE_TARGETS

private:
    friend class OVStyleKitTestApi;
    // Forgets the kept images (tests that change the screen scale).
    static void clearKeptImages();

#define OV_DECLARE_TARGET_FIELD(N, T, S, W, H) Targets T##_;
    OV_STYLEKIT_KEPT(OV_DECLARE_TARGET_FIELD)
#undef OV_DECLARE_TARGET_FIELD
};

// Each of red, green, blue and alpha: fraction × other + (1 − fraction) × color.
gfx::Color blendedColorWithFraction(const gfx::Color& color, double fraction, const gfx::Color& other);
