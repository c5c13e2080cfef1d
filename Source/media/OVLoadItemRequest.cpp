/*
 * Builds the argument array for the loadItems call from request objects that start with policies 0
 * and both flags off. JSONize writes each request as an item id plus a property dictionary, and
 * takes the image limits from the device idiom at that moment.
 */
#include "Source/media/OVLoadItemRequest.h"

#include "Platform/UI/Device.h"

std::shared_ptr<OVLoadItemRequest> OVLoadItemRequest::requestWithItemId(std::string itemId)
{
    auto request = std::make_shared<OVLoadItemRequest>();
    request->itemId_ = std::move(itemId);
    return request;
}

fnd::Value OVLoadItemRequest::JSONize(const std::vector<std::shared_ptr<OVLoadItemRequest>>& requests)
{
    fnd::Value list = fnd::Value::array();
    for (const auto& request : requests) {
        // A null request adds no entry, so later entries move up and no longer match the positions
        // in requests.
        if (!request) continue;
        fnd::Value properties = fnd::Value::dictionary();
        // The cast through uint32_t keeps a negative policy within 32 bits: -1 is sent as
        // 4294967295.
        properties["ItemDetailsLoadPolicy"] = uint64_t(uint32_t(request->itemDetailsLoadPolicy_));
        if (request->loadChildren_) properties["LoadChildren"] = true;
        properties["ChildrenDetailsLoadPolicy"] = uint64_t(uint32_t(request->childrenDetailsLoadPolicy_));
        if (request->loadImages_) {
            properties["MaxImageWidth"] = int64_t(maxImageWidth());
            properties["ImageCompressionQuality"] = int64_t(imageCompressionQuality());
        }
        fnd::Value entry = fnd::Value::dictionary();
        entry["itemId"] = request->itemId_;
        entry["properties"] = std::move(properties);
        list.append(std::move(entry));
    }
    return list;
}

static bool isPhone() { return ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Phone; }

int32_t OVLoadItemRequest::maxImageWidth() { return isPhone() ? 1136 : 1920; }
int32_t OVLoadItemRequest::imageCompressionQuality() { return isPhone() ? 88 : 95; }
