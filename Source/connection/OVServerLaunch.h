#pragma once
// What the launch does with the saved servers until the main menu exists: it opens the first
// saved connection as the current one and lists the server's top-level folders on the console,
// so a run shows the program talking to its server. Main thread.

#include <functional>

#include "Platform/Foundation/Value.h"

void ovOpenFirstSavedConnection();

// Shows the answer of "listTopLevelItems" (the top-level folders as item JSON). The media layer
// installs one that opens each folder through a folder item holder; without one the folders'
// names are written as they came.
using OVTopLevelListing = std::function<void(const fnd::Value& topLevelItems)>;
void ovSetTopLevelListing(OVTopLevelListing listing);

// Creates the shared manager-state stream, which follows the current connection and user from
// then on. Until screens read it, its coming and going and the keys that change are written
// to the console.
void ovStartManagerState();

// Creates the shared WebSocket message session client, which follows the current connection
// from then on; every call answer of the current connection nudges it to reconnect when it has
// no session. Until screens use it, its coming and going is written to the console.
void ovStartTethra();
