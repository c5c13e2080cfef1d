#pragma once
// The arguments and results of the server's conversion queue calls: "initConversion" (convert an item into a
// file for download), "stopConversion" and "reorderConversionQueue".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Source/media/OVRequestForms.h"

class OVFraction;
class Orvane_OVItem;
class OVConversionStateItem;

class OVConversionInitRequest : public fnd::Object, public ov_request_forms::StreamChoices {
public:
    const char* className() const override { return "OVConversionInitRequest"; }

    // For the item as a download (network mode 3); resourceHash stays absent.
    static std::shared_ptr<OVConversionInitRequest> requestForItem(const std::shared_ptr<Orvane_OVItem>& item);
    fnd::Value JSONize() const;
    // nullptr for anything but a dictionary; null members read as no value, missing flags and numbers as 0.
    static std::shared_ptr<OVConversionInitRequest> deJSONize(const fnd::Value& dictionary);

    std::optional<std::string> itemId;
    std::optional<std::string> resourceHash;
    bool keepAudio = false;
    bool keepVideo = false;
    std::optional<std::string> videoProfile;
    std::optional<std::string> audioProfile;
};

class OVConversionInitResponse : public fnd::Object {
public:
    const char* className() const override { return "OVConversionInitResponse"; }
    static std::shared_ptr<OVConversionInitResponse> deJSONize(const fnd::Value& result);

    std::optional<std::string> targetItemId;
    std::optional<std::string> targetFileName;
    // 0 or less: nothing was queued, the converted file exists already.
    int64_t managerStateVersion = 0;
};

class OVConversionStopRequest : public fnd::Object {
public:
    const char* className() const override { return "OVConversionStopRequest"; }
    static std::shared_ptr<OVConversionStopRequest> requestForItem(const std::shared_ptr<OVConversionStateItem>& item,
                                                                   bool keep);
    fnd::Value JSONize() const;

    std::optional<std::string> targetItemId;
    bool keep = false;  // keep what was converted so far
};

class OVConversionQueueReorderRequest : public fnd::Object {
public:
    const char* className() const override { return "OVConversionQueueReorderRequest"; }
    // The entries' target ids in that order; entries without one are left out.
    static std::shared_ptr<OVConversionQueueReorderRequest> requestForQueue(
        const std::vector<std::shared_ptr<OVConversionStateItem>>& queue);
    static std::shared_ptr<OVConversionQueueReorderRequest> requestForTargetItemIds(std::vector<std::string> ids);
    fnd::Value JSONize() const;

    std::optional<std::vector<std::string>> targetItemIds;
};
