#pragma once
// Runs blocking tracker work (PIN and address lookups, presence waits) off the caller's
// thread: each block is one operation on the tracker's own operation queue, at thread
// priority 0.3. The block, and everything it captures, is released on the main thread
// once it has run.

#include "Platform/Foundation/OperationQueue.h"

#include <functional>
#include <memory>

// Returns at once; the block runs on a worker of the tracker queue.
void OVRunTrackerOperation(std::function<void()> block);

// The tracker queue, made on first use and kept for the process. Its width is large: a
// presence wait holds a worker for as long as it waits, and lookups must not queue up
// behind waits.
std::shared_ptr<fnd::OperationQueue> OVTrackerOperationQueue();
