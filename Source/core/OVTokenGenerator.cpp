/*
 * Hands out consecutive numbers under a class-wide mutex, so concurrent callers never receive the
 * same one unless the counter is reset.
 */
#include "Source/core/OVTokenGenerator.h"

#include "Platform/Foundation/Object.h"

#include <mutex>

namespace {
int64_t gCounter = 1;
}

int64_t OVTokenGenerator::nextToken()
{
    std::lock_guard<std::recursive_mutex> lock(fnd::Object::classMutex("OVTokenGenerator"));
    return gCounter++;
}

void OVTokenGenerator::resetForTesting()
{
    std::lock_guard<std::recursive_mutex> lock(fnd::Object::classMutex("OVTokenGenerator"));
    gCounter = 1;
}
