#pragma once

#include <cstdint>

// One process-wide counter of tokens, from 1; shared by block observations and foreground deferrals.
class OVTokenGenerator {
public:
    static int64_t nextToken();
    static void resetForTesting();
};
