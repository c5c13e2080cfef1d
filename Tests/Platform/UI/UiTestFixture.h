#pragma once
// A test on the manual clock with the main loop driven by hand.

#include "Tests/Support/ManualClockTest.h"

namespace ui_test {

class UiTest : public testing_support::ManualClockTest {};

}  // namespace ui_test
