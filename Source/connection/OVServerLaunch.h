#pragma once
// What the launch does with the saved servers until the main menu exists: it opens the first
// saved connection as the current one and lists the server's top-level folders on the console,
// so a run shows the program talking to its server. Main thread.

void ovOpenFirstSavedConnection();

// Creates the shared manager-state stream, which follows the current connection and user from
// then on. Until screens read it, its coming and going and the keys that change are written
// to the console.
void ovStartManagerState();
