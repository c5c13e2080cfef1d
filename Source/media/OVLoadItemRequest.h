#pragma once
// One request of the server method "loadItems": the item, how much detail to return for it and for its
// children, whether to return the children, and whether to return the snapshot and artwork images.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

class OVLoadItemRequest : public fnd::Object {
public:
    const char* className() const override { return "OVLoadItemRequest"; }

    // Policies 0, no children, no images.
    static std::shared_ptr<OVLoadItemRequest> requestWithItemId(std::string itemId);

    const std::string& itemId() const { return itemId_; }
    void setItemId(std::string v) { itemId_ = std::move(v); }
    int32_t itemDetailsLoadPolicy() const { return itemDetailsLoadPolicy_; }
    void setItemDetailsLoadPolicy(int32_t v) { itemDetailsLoadPolicy_ = v; }
    int32_t childrenDetailsLoadPolicy() const { return childrenDetailsLoadPolicy_; }
    void setChildrenDetailsLoadPolicy(int32_t v) { childrenDetailsLoadPolicy_ = v; }
    bool loadChildren() const { return loadChildren_; }
    void setLoadChildren(bool v) { loadChildren_ = v; }
    bool loadImages() const { return loadImages_; }
    void setLoadImages(bool v) { loadImages_ = v; }

    // The argument list: [{"itemId", "properties": {"ItemDetailsLoadPolicy", "LoadChildren" (only when true),
    // "ChildrenDetailsLoadPolicy", "MaxImageWidth" and "ImageCompressionQuality" (only with images)}}, ...].
    static fnd::Value JSONize(const std::vector<std::shared_ptr<OVLoadItemRequest>>& requests);

    // The images asked of the server: 1920 pixels at quality 95 on a tablet, 1136 at 88 on a phone.
    static int32_t maxImageWidth();
    static int32_t imageCompressionQuality();

private:
    std::string itemId_;
    int32_t itemDetailsLoadPolicy_ = 0;
    int32_t childrenDetailsLoadPolicy_ = 0;
    bool loadChildren_ = false;
    bool loadImages_ = false;
};
