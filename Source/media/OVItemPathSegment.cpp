/*
 * Makes path segments and converts them to and from a two-key JSON dictionary, where an absent id
 * or name is written as null and read back as no value.
 */
#include "Source/media/OVItemPathSegment.h"

#include "Source/media/OVJSONization.h"

std::shared_ptr<OVItemPathSegment> OVItemPathSegment::segmentWithItemId(std::optional<std::string> itemId,
                                                                        std::optional<std::string> displayName)
{
    return std::make_shared<OVItemPathSegment>(std::move(itemId), std::move(displayName));
}

fnd::Value OVItemPathSegment::JSONize() const
{
    fnd::Value v = fnd::Value::dictionary();
    v["itemId"] = ovJSONString(itemId_);
    v["displayName"] = ovJSONString(displayName_);
    return v;
}

std::shared_ptr<OVItemPathSegment> OVItemPathSegment::deJSONize(const fnd::Value& json)
{
    auto text = [&](const char* key) -> std::optional<std::string> {
        const fnd::Value* v = json.find(key);
        if (v && v->isString()) return v->asString();
        return std::nullopt;
    };
    return segmentWithItemId(text("itemId"), text("displayName"));
}

bool OVItemPathSegment::isEqualToItemPathSegment(const OVItemPathSegment* other) const
{
    // Identity is tested first so that a segment without an item id still equals itself; two
    // separate segments that both lack an id count as different.
    if (other == this) return true;
    return other && itemId_ && other->itemId_ && *itemId_ == *other->itemId_;
}
