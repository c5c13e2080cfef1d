#pragma once
// The launch's listing of the current server's top-level folders: each folder is opened through a
// folder item holder, as a browse screen would, and its items are written to the console with
// their kinds and, for videos, their durations once their details have loaded. Main thread.

#include <string>

#include "Platform/Foundation/Value.h"

// The top-level folders as "listTopLevelItems" answers them (an array of item JSON).
void ovListTopLevelFoldersThroughHolders(const fnd::Value& topLevelItems);
// Makes the launch list the folders this way.
void ovInstallLaunchListing();
// "1:02:03" or "2:03"; "--:--" when unknown.
std::string ovDurationText(double seconds);
