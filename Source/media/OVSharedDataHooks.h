#pragma once
// The change registrations of the shared-data synchronisation, as the facades and the folder item holder use
// them: a block runs on the main thread when entries of the named kind arrive from the server. Tokens are
// never 0; unregistering a token that matches nothing does nothing.

#include <cstdint>
#include <functional>
#include <string>

using OVSharedDataChangeBlock = std::function<void()>;

int64_t ovRegisterSortOptionsChangeNotification(OVSharedDataChangeBlock block, const std::string& folderItemId);
int64_t ovRegisterHistoryChangeNotification(OVSharedDataChangeBlock block);
int64_t ovRegisterPlaybackEntryChangeNotification(OVSharedDataChangeBlock block);
int64_t ovRegisterLastPosititonChangeNotification(OVSharedDataChangeBlock block);
void ovUnregisterSharedDataNotification(int64_t token);
