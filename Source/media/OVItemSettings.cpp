#include "Source/media/OVItemSettings.h"

#include "Source/media/OVItemSettingsCache.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVSharedDataManager.h"

namespace {

OVItemSettingsCache<OVItemSettings>& cache()
{
    static auto* instance = [] {
        auto* made = new OVItemSettingsCache<OVItemSettings>();
        made->startObserving();
        return made;
    }();
    return *instance;
}

// The item as its owners hold it; nullptr for an item made outside a shared_ptr.
std::shared_ptr<Orvane_OVItem> owned(const Orvane_OVItem& item)
{
    return std::static_pointer_cast<Orvane_OVItem>(
        std::const_pointer_cast<fnd::Object>(item.weak_from_this().lock()));
}

}  // namespace

std::shared_ptr<OVItemSettings> OVItemSettings::settingsForItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    if (!item) return nullptr;
    if (auto cached = cache().find(item)) return cached;
    // Read outside the cache's lock; when two threads race for one item, the later insert wins.
    auto settings = OVSharedDataManager::instance()->itemSettingsForItem(item);
    if (!settings) settings = std::make_shared<OVItemSettings>(item);
    cache().insert(item, settings);
    return settings;
}

bool OVItemSettings::isCachedForItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    return item && cache().find(item) != nullptr;
}

void OVItemSettings::save()
{
    auto owner = item();
    if (!owner) return;
    OVSharedDataManager::instance()->saveItemSettings(*this);
    if (auto id = owner->identifierForSettings()) removeItemSettingsForId(*id, this);
}

void OVItemSettings::removeItemSettingsForId(const std::string& settingsId, const OVItemSettings* except)
{
    cache().removeForId(settingsId, except);
}

void OVItemSettings::startObservingChanges() { cache().startObserving(); }

void OVItemSettings::installItemServices()
{
    OVItemServices services = Orvane_OVItem::services();
    services.pixelAspectRatioOverride = [](const Orvane_OVItem& item) -> std::shared_ptr<OVFraction> {
        auto settings = settingsForItem(owned(item));
        return settings ? settings->pixelAspectRatioOverride() : nullptr;
    };
    services.chosenAudioStream = [](const Orvane_OVItem& item) -> std::shared_ptr<OVMediaInfoStream> {
        auto settings = OVItemStreamSettings::streamSettingsForItem(owned(item));
        return settings ? settings->audioStream() : nullptr;
    };
    services.prefetchSettings = [](const Orvane_OVItem& item) {
        auto shared = owned(item);
        settingsForItem(shared);
        OVItemStreamSettings::streamSettingsForItem(shared);
    };
    Orvane_OVItem::setServices(std::move(services));
}
