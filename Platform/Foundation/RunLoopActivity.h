#pragma once
// What the main loop has done, for a look from outside at whether the program is at rest.

#include <cstdint>

namespace fnd {

// How many blocks, timers and delayed performs the main loop has run so far (any thread may ask): a
// loop at rest leaves it unchanged.
uint64_t mainLoopSourcesRun();

}  // namespace fnd
