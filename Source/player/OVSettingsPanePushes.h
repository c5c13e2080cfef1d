#pragma once
// The further panes the audio and subtitles panes push: the audio and subtitle sync pane (given the
// item and the pushing pane's host), the preferred languages (given neither) and the list of
// subtitle encodings (showing its Default row, with the item's choice and the block that hears a
// new one). Each is made from its interface description. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

class OVVideoDetailSettingsController;
class OVVideoDetailSettingsControllerDelegate;
class Orvane_OVItem;

std::shared_ptr<OVVideoDetailSettingsController> ovMakeAudioSubtitleSyncPane(
    const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVVideoDetailSettingsControllerDelegate>& host);
std::shared_ptr<OVVideoDetailSettingsController> ovMakeLanguageSettingsPane();
std::shared_ptr<OVVideoDetailSettingsController> ovMakeSubtitlesEncodingPane(
    const std::optional<std::string>& selectedEncoding,
    std::function<void(const std::optional<std::string>& code)> selectionChanged);
