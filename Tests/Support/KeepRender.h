#pragma once
// Pictures of views kept to be looked at.

#include <string>

namespace ui {
class View;
}

namespace testing_support {

// With OV_KEEP_RENDERS naming a folder, the view drawn at `scale` to the PNG `name` there.
void keepRender(const ui::View& view, const std::string& name, double scale = 2);

}  // namespace testing_support
