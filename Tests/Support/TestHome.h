#pragma once
// Every test runs in a fresh temporary sandbox home, with fresh platform singletons.

#include <string>

namespace testing_support {

// The current test's home folder.
const std::string& testHome();

// Makes a new empty home and points the platform at it (called before every test).
void resetEnvironment();

}  // namespace testing_support
