/*
 * Turns a class name into a pane ready to show: a lookup finds a maker, which loads the pane from
 * its nib and hands it the item. Two process-wide tables back the lookup, a fixed one and one of
 * replacements, and a replacement wins until it is erased.
 */
#include "Source/player/OVItemSettingsPaneFactory.h"

#include "Source/browse/OVDownloadController.h"
#include "Source/player/OVAudioSettingsController.h"
#include "Source/player/OVItemSettingsController.h"
#include "Source/player/OVSubtitleSettingsController.h"
#include "Source/player/OVVideoSettingsController.h"

#include <map>

namespace {

template <class Pane>
OVItemSettingsPaneFactory::Maker makerOf()
{
    return [](const std::shared_ptr<Orvane_OVItem>& item) -> std::shared_ptr<OVVideoDetailSettingsController> {
        // The item is set before the pane is returned, so the caller never receives one without
        // this step done.
        auto pane = OVViewController::controllerFromNib<Pane>();
        pane->setItem(item);
        return pane;
    };
}

const std::map<std::string, OVItemSettingsPaneFactory::Maker>& standardMakers()
{
    static const std::map<std::string, OVItemSettingsPaneFactory::Maker> makers{
        {"OVItemSettingsController", makerOf<OVItemSettingsController>()},
        {"OVAudioSettingsController", makerOf<OVAudioSettingsController>()},
        {"OVSubtitleSettingsController", makerOf<OVSubtitleSettingsController>()},
        {"OVVideoSettingsController", makerOf<OVVideoSettingsController>()},
        {"OVDownloadController", makerOf<OVDownloadController>()},
    };
    return makers;
}

std::map<std::string, OVItemSettingsPaneFactory::Maker>& replacedMakers()
{
    // Built on first use, so setMaker works even during another file's static initialisation.
    static std::map<std::string, OVItemSettingsPaneFactory::Maker> makers;
    return makers;
}

}  // namespace

void OVItemSettingsPaneFactory::setMaker(const std::string& className, Maker maker)
{
    // An empty maker removes the replacement, which brings back the standard maker, if any;
    // erasing an unknown name does nothing.
    if (maker)
        replacedMakers()[className] = std::move(maker);
    else
        replacedMakers().erase(className);
}

OVItemSettingsPaneFactory::Maker OVItemSettingsPaneFactory::maker(const std::string& className)
{
    if (auto it = replacedMakers().find(className); it != replacedMakers().end()) return it->second;
    if (auto it = standardMakers().find(className); it != standardMakers().end()) return it->second;
    return {};
}

std::shared_ptr<OVVideoDetailSettingsController> OVItemSettingsPaneFactory::make(const std::string& className,
                                                                                const std::shared_ptr<Orvane_OVItem>& item)
{
    // This is a copy, so it stays valid even if the maker replaces itself while running. An
    // unknown name gives nullptr.
    auto make = maker(className);
    return make ? make(item) : nullptr;
}
