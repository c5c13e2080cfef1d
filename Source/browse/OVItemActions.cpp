#include "Source/browse/OVItemActions.h"

#include "Source/media/Orvane_OVItem.h"

namespace {
std::vector<OVItemActions::Call>& store()
{
    static std::vector<OVItemActions::Call> calls;
    return calls;
}
// The record is for looking at, not an unbounded log.
constexpr size_t kMaxCalls = 1000;

void record(OVItemActions::Call call)
{
    auto& calls = store();
    if (calls.size() >= kMaxCalls) calls.erase(calls.begin());
    calls.push_back(std::move(call));
}
}  // namespace

void OVItemActions::downloadTappedForItem(const std::shared_ptr<Orvane_OVItem>& item,
                                          const std::shared_ptr<ui::View>& button, bool longPress)
{
    Call call{"download", item, button, {}, {}, longPress, {}};
    record(std::move(call));
}

void OVItemActions::deleteTappedForItem(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<ui::View>& button,
                                        std::function<void()> done)
{
    Call call{"delete", item, button, {}, {}, false, std::move(done)};
    record(std::move(call));
}

void OVItemActions::showMoreMenuForItem(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVItemHolder>& holder,
                                        const std::shared_ptr<ui::View>& fromView,
                                        const std::shared_ptr<ui::View>& thumbnailView)
{
    Call call{"more", item, fromView, thumbnailView, holder, false, {}};
    record(std::move(call));
}

const std::vector<OVItemActions::Call>& OVItemActions::calls() { return store(); }

void OVItemActions::resetForTesting() { store().clear(); }
