/*
 * Asks the standard library once; its "unknown" answer of 0 becomes 1.
 */
#include "Platform/Foundation/Processors.h"

#include <algorithm>
#include <thread>

namespace fnd {

unsigned processorCount()
{
    static const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    return count;
}

}  // namespace fnd
