#pragma once
// The one place the panes of an item's settings are made: the phone menu's rows and the tablet's
// options popover open the same panes by their class names ("OVItemSettingsController",
// "OVAudioSettingsController", "OVSubtitleSettingsController", "OVVideoSettingsController",
// "OVDownloadController"), each made from its interface for the item. Those are the makers it
// starts with; one may be replaced (an embedding host, a test), and a name without a maker makes
// nothing. The picture pane's video view is the opener's to hand over. Main thread only.

#include <functional>
#include <memory>
#include <string>

class OVVideoDetailSettingsController;
class Orvane_OVItem;

class OVItemSettingsPaneFactory {
public:
    using Maker = std::function<std::shared_ptr<OVVideoDetailSettingsController>(const std::shared_ptr<Orvane_OVItem>& item)>;

    // The pane of that class made for the item; none for a name without a maker.
    static std::shared_ptr<OVVideoDetailSettingsController> make(const std::string& className,
                                                                 const std::shared_ptr<Orvane_OVItem>& item);
    // Replaces the maker of one class name; an empty maker brings back the standard one.
    static void setMaker(const std::string& className, Maker maker);
    static Maker maker(const std::string& className);
};
