// The sizes of files the server is still converting: asked for with "getFileSizes", and
// estimated from the progress of the conversion on the manager's own manager-state stream while
// any active item lacks an actual size.

#include "Source/downloads/OVDownloadManager.h"

#include "Source/connection/OVCall.h"
#include "Source/media/OVConversionState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr const char* kConversionStateKey = "ConversionState.state";
constexpr const char* kCombinedConversionStateKey = "ConversionState";
// At the very start of a conversion its progress says little about the final size. Compared as
// the float the progress is read as, so that a progress of exactly 0.05 stays below.
constexpr float kEstimateMinimumProgress = 0.05f;

bool lacksActualSize(const OVDownloadManagerQueueItem& item)
{
    return item.bytesExpectedActual() <= 0;
}

// A size as a signed 64-bit integer; an unsigned value beyond its range is cut to the largest. A negative
// size is the server's way of saying it does not know one: the size stays as it was.
std::optional<int64_t> sizeValue(const fnd::Value& value)
{
    if (!value.isNumber() || value.asDouble() < 0) return std::nullopt;
    if (value.isUnsigned() && value.asUInt() > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    return value.asInt();
}

}  // namespace

// --- asking the server ------------------------------------------------------------------------

void OVDownloadManager::checkFileSizes()
{
    fnd::Value ids = fnd::Value::array();
    for (const auto& item : activeItems_)
        if (item->itemId() && lacksActualSize(*item)) ids.append(fnd::Value(*item->itemId()));
    if (ids.asArray().empty()) {
        if (managerState_) shutDownManagerState();
        return;
    }
    fnd::Value arguments = fnd::Value::dictionary();
    arguments["itemIds"] = ids;
    std::weak_ptr<OVDownloadManager> weak = self();
    const uint64_t estimates = conversionEstimates_;
    auto handle = OVCall::executeJSONCall(
        connection_, "getFileSizes", arguments, OVCall::clientInfoForConnection(connection_),
        [weak, estimates](const std::shared_ptr<OVCallResponse>& response) {
            auto me = weak.lock();
            if (!me) return;
            if (response && me->applyFileSizes(response->data(), me->conversionEstimates_ - estimates)) {
                me->downloadProgressDidChange();
                me->itemsDidChange(false);
            } else {
                me->publishFileBounds();
            }
            me->checkManagerState();
        },
        [](const fnd::ErrorPtr&, bool*) {}, nullptr, kOVCallFlagSilent | kOVCallFlagNoResolveVeil | kOVCallFlagBackground);
    if (handle) registerCleanupBlock([handle] { handle->cancel(); });
}

std::vector<std::pair<std::string, OVDownloadManager::FileSizes>> OVDownloadManager::fileSizesFromResult(
    const fnd::Value& result)
{
    std::vector<std::pair<std::string, FileSizes>> entries;
    if (!result.isDictionary()) return entries;
    for (const auto& [itemId, sizes] : result.asDictionary()) {
        FileSizes read;
        if (sizes.isDictionary()) {
            read.actual = sizeValue(sizes["fileSizeActual"]);
            read.estimated = sizeValue(sizes["fileSizeEstimated"]);
        }
        entries.emplace_back(itemId, read);
    }
    return entries;
}

bool OVDownloadManager::applyFileSizes(const fnd::Value& result, uint64_t estimatesSince)
{
    bool changed = false;
    for (const auto& [itemId, sizes] : fileSizesFromResult(result)) {
        auto item = activeItemForItemId(itemId);
        if (!item) continue;
        // The server's own word on the file's size: what its transfers are held to.
        if (sizes.actual && *sizes.actual > 0) item->setKnownFileSize(*sizes.actual);
        if (sizes.actual && *sizes.actual != item->bytesExpectedActual()) {
            item->setBytesExpectedActual(*sizes.actual);
            changed = true;
        }
        // Several calls can be under way, and the stream runs beside them: an answer to a call
        // sent before the conversion's latest progress must not take its estimate back.
        if (sizes.estimated && estimatesSince == 0 && *sizes.estimated != item->bytesExpectedEstimation()) {
            const int64_t before = item->bytesExpectedEstimation();
            item->setBytesExpectedEstimation(*sizes.estimated);
            changed = changed || item->bytesExpectedEstimation() != before;
        }
    }
    return changed;
}

// --- the manager's own stream -----------------------------------------------------------------

void OVDownloadManager::checkManagerState()
{
    const bool needed = std::any_of(activeItems_.begin(), activeItems_.end(),
                                    [](const auto& item) { return lacksActualSize(*item); });
    if (needed) {
        if (managerState_) return;
        auto configuration =
            std::make_shared<OVManagerStateConfiguration>(connection_, kManagerStateUserName, std::string());
        managerState_ = OVManagerState::withConfiguration(std::move(configuration));
        managerState_->addDelegate(std::static_pointer_cast<OVManagerStateDelegate>(self()));
    } else if (managerState_) {
        shutDownManagerState();
    }
}

void OVDownloadManager::shutDownManagerState()
{
    if (!managerState_) return;
    auto stream = std::move(managerState_);
    managerState_ = nullptr;
    stream->removeDelegate(std::static_pointer_cast<OVManagerStateDelegate>(self()));
    stream->disconnect();
}

// --- following the conversion -----------------------------------------------------------------

void OVDownloadManager::ovManagerStateDidChangeValuesForKeys(OVManagerState& state, const std::vector<std::string>& keys)
{
    auto has = [&](const char* key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
    const char* key = has(kConversionStateKey) ? kConversionStateKey
                      : has(kCombinedConversionStateKey) ? kCombinedConversionStateKey
                                                          : nullptr;
    if (!key) return;
    auto conversion = OVConversionState::deJSONizeState(state.currentState()[key], fnd::Value(), fnd::Value());
    if (conversion) updateBytesExpectedEstimationFromConversionState(*conversion);
}

std::optional<int64_t> OVDownloadManager::estimatedSizeFromConversionState(const OVConversionState& state)
{
    if (!(state.progress > kEstimateMinimumProgress) || state.bytesWritten < 0) return std::nullopt;
    const double estimate = std::trunc(double(state.bytesWritten) / double(state.progress));
    // 2^63 is the first double beyond the range.
    if (!(estimate < 9223372036854775808.0)) return std::numeric_limits<int64_t>::max();
    return int64_t(estimate);
}

void OVDownloadManager::updateBytesExpectedEstimationFromConversionState(const OVConversionState& state)
{
    if (!state.currentItem || !state.currentItem->targetItemId) return;
    auto item = activeItemForItemId(*state.currentItem->targetItemId);
    if (!item) return;
    auto estimate = estimatedSizeFromConversionState(state);
    if (!estimate || !lacksActualSize(*item) || *estimate == item->bytesExpectedEstimation()) return;
    item->setBytesExpectedEstimation(*estimate);
    ++conversionEstimates_;
    downloadProgressDidChange();
}
