/*
 * Passes each registration on to the single shared-data manager and translates its tokens on the
 * way out and back. The register functions differ only in the kind of change they ask for, and a
 * token from any of them is given back through the same unregister function.
 */
#include "Source/media/OVSharedDataHooks.h"

#include "Source/media/OVSynchronizedSharedDataManager.h"

// The registrations of the shared manager. Its tokens count from 0; these are one higher, so that 0 stays
// "no token".
namespace {

// Widened before the addition, so the highest inner token, 2147483647, becomes 2147483648 instead
// of overflowing.
int64_t outer(int32_t token) { return int64_t(token) + 1; }

}  // namespace

int64_t ovRegisterSortOptionsChangeNotification(OVSharedDataChangeBlock block, const std::string& folderItemId)
{
    return outer(OVSynchronizedSharedDataManager::instance()->registerSortOptionsChangeNotification(std::move(block),
                                                                                                    folderItemId));
}

int64_t ovRegisterHistoryChangeNotification(OVSharedDataChangeBlock block)
{
    return outer(OVSynchronizedSharedDataManager::instance()->registerHistoryChangeNotification(std::move(block)));
}

int64_t ovRegisterPlaybackEntryChangeNotification(OVSharedDataChangeBlock block)
{
    return outer(
        OVSynchronizedSharedDataManager::instance()->registerPlaybackEntryChangeNotification(std::move(block)));
}

int64_t ovRegisterLastPosititonChangeNotification(OVSharedDataChangeBlock block)
{
    return outer(
        OVSynchronizedSharedDataManager::instance()->registerLastPosititonChangeNotification(std::move(block)));
}

void ovUnregisterSharedDataNotification(int64_t token)
{
    // Accepts 1 to 2147483648, which is what outer() makes of the inner tokens 0 to 2147483647, so
    // the narrowing after the subtraction loses nothing.
    if (token <= 0 || token > int64_t(INT32_MAX) + 1) return;
    OVSynchronizedSharedDataManager::instance()->unregisterNotification(int32_t(token - 1));
}
