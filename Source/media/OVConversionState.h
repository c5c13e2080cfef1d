#pragma once
// The server's conversion queue as its manager state publishes it: the entry being converted, the waiting and
// the finished entries, with the progress of the current conversion.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

class OVConversionInitRequest;

class OVConversionStateItem : public fnd::Object {
public:
    const char* className() const override { return "OVConversionStateItem"; }
    // nullptr for anything but a dictionary.
    static std::shared_ptr<OVConversionStateItem> deJSONize(const fnd::Value& dictionary);
    // The same object, or both carry the same target id (an entry without one equals only itself).
    bool isEqual(const OVConversionStateItem& other) const;

    std::optional<std::string> name;
    std::shared_ptr<OVConversionInitRequest> conversionInitRequest;
    std::optional<std::string> targetItemId;
    std::optional<std::string> targetFileName;
    uint64_t estimatedTargetFileSize = 0;
    uint64_t actualTargetFileSize = 0;
};

class OVConversionState : public fnd::Object {
public:
    using Items = std::optional<std::vector<std::shared_ptr<OVConversionStateItem>>>;
    const char* className() const override { return "OVConversionState"; }

    // From the live manager state: nullptr without one; an empty state when it holds no conversion keys.
    static std::shared_ptr<OVConversionState> currentState();
    // From a manager-state dictionary (the current "ConversionState.*" keys, else the older "ConversionState").
    static std::shared_ptr<OVConversionState> fromManagerState(const fnd::Value& managerState);
    // nullptr when the state object is absent or null; queue and finished stay absent when they give no entry.
    static std::shared_ptr<OVConversionState> deJSONizeState(const fnd::Value& state, const fnd::Value& queue,
                                                             const fnd::Value& finished);

    bool hasQueuedItemWithId(const std::string& targetItemId) const;
    bool isConvertingItemWithId(const std::string& targetItemId) const;

    bool paused = false;
    float progress = 0;
    int32_t secondsRemaining = 0;
    int64_t bytesWritten = 0;
    std::shared_ptr<OVConversionStateItem> currentItem;
    Items queue;
    Items finished;
    std::optional<std::string> conversionFolderId;
};
