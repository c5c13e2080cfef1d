/*
 * Turns the server's loosely typed manager state into typed conversion objects and answers
 * questions about them by target id. Data flows from the live manager state through
 * fromManagerState, which picks one of two key layouts, into deJSONizeState, which reads the
 * fields and builds the entries. Input of the wrong shape yields null, an absent list or a zero
 * size. Nothing is cached here: each call to currentState parses again, so a result is a snapshot
 * that does not follow later changes.
 */
#include "Source/media/OVConversionState.h"

#include "Source/connection/OVManagerState.h"
#include "Source/media/OVConversionInitRequest.h"
#include "Source/media/OVRequestForms.h"

using namespace ov_request_forms;

namespace {

// Gives a null value for a non-dictionary too, so lookups can be chained: with no
// "ConversionState", reading "queue" from the null result is simply null again.
fnd::Value memberOrNull(const fnd::Value& dictionary, const char* key)
{
    const fnd::Value* v = dictionary.isDictionary() ? member(dictionary.asDictionary(), key) : nullptr;
    return v ? *v : fnd::Value();
}

OVConversionState::Items readItems(const fnd::Value& array)
{
    if (!array.isArray()) return std::nullopt;
    std::vector<std::shared_ptr<OVConversionStateItem>> items;
    // Entries that are not dictionaries are dropped, so the list holds no null pointers and
    // hasQueuedItemWithId can dereference each one.
    for (const auto& e : array.asArray())
        if (auto item = OVConversionStateItem::deJSONize(e)) items.push_back(std::move(item));
    if (items.empty()) return std::nullopt;
    return items;
}

// A negative size means the server does not know it: 0, as for a missing one (never a huge unsigned value).
uint64_t size(const fnd::Value::Dictionary& d, const char* key)
{
    const fnd::Value* v = member(d, key);
    // The sign is tested as a double before the unsigned conversion; -1 gives 0.
    return v && v->isNumber() && v->asDouble() >= 0 ? v->asUInt() : 0;
}

}  // namespace

std::shared_ptr<OVConversionStateItem> OVConversionStateItem::deJSONize(const fnd::Value& dictionary)
{
    if (!dictionary.isDictionary()) return nullptr;
    const auto& d = dictionary.asDictionary();
    auto item = std::make_shared<OVConversionStateItem>();
    item->name = text(d, "name");
    if (const fnd::Value* request = member(d, "initRequest"))
        item->conversionInitRequest = OVConversionInitRequest::deJSONize(*request);
    item->targetItemId = text(d, "targetItemId");
    item->targetFileName = text(d, "targetFileName");
    item->estimatedTargetFileSize = size(d, "estimatedTargetFileSize");
    item->actualTargetFileSize = size(d, "actualTargetFileSize");
    return item;
}

bool OVConversionStateItem::isEqual(const OVConversionStateItem& other) const
{
    if (this == &other) return true;
    // The first test matters because two empty optionals compare equal, which would make all
    // entries without an id the same.
    return targetItemId && targetItemId == other.targetItemId;
}

std::shared_ptr<OVConversionState> OVConversionState::deJSONizeState(const fnd::Value& state, const fnd::Value& queue,
                                                                     const fnd::Value& finished)
{
    if (!state.isDictionary()) return nullptr;
    const auto& d = state.asDictionary();
    auto s = std::make_shared<OVConversionState>();
    s->paused = flag(d, "paused");
    s->progress = float(number(d, "progress"));
    int64_t seconds = integer(d, "secondsRemaining");
    // Clamped before narrowing: 3000000000 becomes 2147483647 instead of wrapping to a negative
    // time.
    s->secondsRemaining = int32_t(std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX));
    s->bytesWritten = integer(d, "bytesWritten");
    if (const fnd::Value* current = member(d, "currentItem")) s->currentItem = OVConversionStateItem::deJSONize(*current);
    s->conversionFolderId = text(d, "conversionFolderId");
    s->queue = readItems(queue);
    s->finished = readItems(finished);
    return s;
}

std::shared_ptr<OVConversionState> OVConversionState::fromManagerState(const fnd::Value& managerState)
{
    if (!managerState.isDictionary()) return nullptr;
    fnd::Value state = memberOrNull(managerState, "ConversionState.state");
    fnd::Value queue = memberOrNull(managerState, "ConversionState.queue");
    fnd::Value finished = memberOrNull(managerState, "ConversionState.finished");
    // The key's presence decides, not its value: a null "ConversionState.state" still selects the
    // current layout. In the older one the lists sit inside the state object, so state must be
    // replaced before they are read.
    if (!managerState.asDictionary().contains("ConversionState.state")) {
        state = memberOrNull(managerState, "ConversionState");
        queue = memberOrNull(state, "queue");
        finished = memberOrNull(state, "finished");
    }
    auto result = deJSONizeState(state, queue, finished);
    return result ? result : std::make_shared<OVConversionState>();
}

std::shared_ptr<OVConversionState> OVConversionState::currentState()
{
    return fromManagerState(OVManagerState::instance()->currentState());
}

bool OVConversionState::hasQueuedItemWithId(const std::string& targetItemId) const
{
    if (!queue) return false;
    // An entry without an id matches nothing, not even an empty string.
    for (const auto& item : *queue)
        if (item->targetItemId == targetItemId) return true;
    return false;
}

bool OVConversionState::isConvertingItemWithId(const std::string& targetItemId) const
{
    return currentItem && currentItem->targetItemId == targetItemId;
}
