#include "Source/media/Orvane_OVItem.h"

#include "Source/media/OVJSONization.h"
#include "Source/media/OVPropertyKeys.h"

std::optional<std::string> Orvane_OVItem::identifierForSettings() const
{
    if (mediaInfo_ && mediaInfo_->resourceHash()) return mediaInfo_->resourceHash();
    return itemId_;
}

std::optional<std::string> Orvane_OVItem::identifierForPlaybackState() const
{
    if (originalResourceHash_) return originalResourceHash_;
    if (originalItemId_) return originalItemId_;
    if (mediaInfo_ && mediaInfo_->resourceHash()) return mediaInfo_->resourceHash();
    return itemId_;
}

std::string Orvane_OVItem::displayName() const
{
    const OVValue* name = ovValueForKey(properties_, kOVPropertyName);
    return name ? name->asString() : std::string();
}

fnd::Value Orvane_OVItem::JSONize() const
{
    fnd::Value v = fnd::Value::dictionary();
    v["itemId"] = ovJSONString(itemId_);
    v["originalItemId"] = ovJSONString(originalItemId_);
    v["originalResourceHash"] = ovJSONString(originalResourceHash_);
    v["itemClass"] = ovJSONString(itemClass_);
    v["properties"] = properties_ ? ovJSONize(*properties_) : fnd::Value();
    v["mediaInfo"] = mediaInfo_ ? mediaInfo_->JSONize() : fnd::Value();
    return v;
}

std::shared_ptr<Orvane_OVItem> Orvane_OVItem::deJSONize(const fnd::Value& json, fnd::ErrorPtr* error)
{
    if (!json.isDictionary()) {
        ovSetJSONError(error, "item: not a dictionary");
        return nullptr;
    }
    auto item = std::make_shared<Orvane_OVItem>();
    if (!ovReadOptionalString(json, "itemId", item->itemId_, error, "item") ||
        !ovReadOptionalString(json, "originalItemId", item->originalItemId_, error, "item") ||
        !ovReadOptionalString(json, "originalResourceHash", item->originalResourceHash_, error, "item") ||
        !ovReadOptionalString(json, "itemClass", item->itemClass_, error, "item") ||
        !ovReadProperties(json, "properties", item->properties_, error, "item"))
        return nullptr;
    const fnd::Value& mediaInfo = json["mediaInfo"];
    if (mediaInfo.isDictionary()) {
        item->mediaInfo_ = OVMediaInfo::deJSONize(mediaInfo, error);
        if (!item->mediaInfo_) return nullptr;
    }
    return item;
}

std::vector<std::shared_ptr<Orvane_OVItem>> Orvane_OVItem::deJSONizeItems(const fnd::Value& json,
                                                                         std::vector<fnd::ErrorPtr>* rejected)
{
    std::vector<std::shared_ptr<Orvane_OVItem>> items;
    items.reserve(json.size());
    for (const fnd::Value& entry : json.asArray()) {
        if (!entry.isDictionary()) continue;
        fnd::ErrorPtr error;
        if (auto item = deJSONize(entry, &error))
            items.push_back(std::move(item));
        else if (rejected)
            rejected->push_back(error);
    }
    return items;
}

bool Orvane_OVItem::isEqualToItem(const Orvane_OVItem* other) const
{
    if (other == this) return true;
    return other && itemId_ && other->itemId_ && *itemId_ == *other->itemId_;
}

std::string Orvane_OVItem::description() const
{
    return "Item id: '" + itemId_.value_or("(none)") + "'\n   class: " + itemClass_.value_or("(none)") +
           "\n   properties: " + (properties_ ? ovDescription(*properties_) : std::string("(none)")) +
           "\n   mediaInfo: " + (mediaInfo_ ? mediaInfo_->description() : std::string("(none)"));
}
