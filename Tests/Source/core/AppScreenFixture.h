#pragma once
// The screen fixture for the application's own screens: the stylesheet is read with the
// application's style classes known, as the program reads it.

#include "Source/core/OVStyleClasses.h"
#include "Tests/Support/ScreenFixture.h"

namespace testing_support {

class AppScreenFixture : public ScreenFixture {
protected:
    bool registerStyleClasses() override
    {
        ovRegisterStyleClasses();
        return true;
    }
};

}  // namespace testing_support
