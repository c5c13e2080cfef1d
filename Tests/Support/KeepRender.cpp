/*
 * Saves a picture of a view when OV_KEEP_RENDERS is set, and otherwise draws nothing at all.
 */
#include "Tests/Support/KeepRender.h"

#include "Platform/UI/Renderer.h"

#include <cstdlib>

namespace testing_support {

void keepRender(const ui::View& view, const std::string& name, double scale)
{
    if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(view, std::string(dir) + "/" + name, scale);
}

}  // namespace testing_support
