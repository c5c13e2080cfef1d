/*
 * Makes three kinds of pane from their nibs and returns them as their common base type, with
 * whatever settings the caller passed already applied. Showing them is left to the caller.
 */
#include "Source/player/OVSettingsPanePushes.h"

#include "Source/browse/OVSubtitlesEncodingController.h"
#include "Source/player/OVAudioSubtitleSyncController.h"
#include "Source/player/OVLanguageSettingsController.h"

std::shared_ptr<OVVideoDetailSettingsController> ovMakeAudioSubtitleSyncPane(
    const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVVideoDetailSettingsControllerDelegate>& host)
{
    auto sync = OVViewController::controllerFromNib<OVAudioSubtitleSyncController>();
    sync->setItem(item);
    sync->setDelegate(host);
    return sync;
}

std::shared_ptr<OVVideoDetailSettingsController> ovMakeLanguageSettingsPane()
{
    return OVViewController::controllerFromNib<OVLanguageSettingsController>();
}

std::shared_ptr<OVVideoDetailSettingsController> ovMakeSubtitlesEncodingPane(
    const std::optional<std::string>& selectedEncoding,
    std::function<void(const std::optional<std::string>& code)> selectionChanged)
{
    auto list = OVViewController::controllerFromNib<OVSubtitlesEncodingController>();
    list->setShowDefaultValue(true);
    // An empty optional is passed on as it is; no encoding is put in its place here.
    list->setSelectedEncoding(selectedEncoding);
    list->setSelectionChangedBlock(std::move(selectionChanged));
    return list;
}
