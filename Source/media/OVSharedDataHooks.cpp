#include "Source/media/OVSharedDataHooks.h"

#include <atomic>

// Until the synchronisation is in the tree nothing arrives from a server: the registrations only get their
// tokens.
namespace {
int64_t nextToken()
{
    static std::atomic<int64_t> next{1};
    return next++;
}
}  // namespace

int64_t ovRegisterSortOptionsChangeNotification(OVSharedDataChangeBlock, const std::string&) { return nextToken(); }
int64_t ovRegisterHistoryChangeNotification(OVSharedDataChangeBlock) { return nextToken(); }
int64_t ovRegisterPlaybackEntryChangeNotification(OVSharedDataChangeBlock) { return nextToken(); }
int64_t ovRegisterLastPosititonChangeNotification(OVSharedDataChangeBlock) { return nextToken(); }
void ovUnregisterSharedDataNotification(int64_t) {}
