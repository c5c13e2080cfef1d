#pragma once
// The buttons of the phone menu's rows: their "Back" button and the detail row's information
// button. Main thread only.

#include <memory>

namespace ui {
class Button;
}

// A system button titled "Back" with the navigation arrow, its content on the left, stylesheet
// class "back", taking touches exclusively.
std::shared_ptr<ui::Button> ovMakePhoneMenuBackButton();
// The light information button: a white ring with an "i", 22 x 22 points.
std::shared_ptr<ui::Button> ovMakePhoneMenuInfoButton();
