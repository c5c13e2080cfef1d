#pragma once
// Pictures of the application bundle by name: "<name>@2x.png" on screens of two or more pixels per
// point when the bundle has one, else "<name>.png". A name the bundle lacks gives nullptr, and
// whoever shows the picture goes without it. Pictures read once are kept. Main thread only.

#include <memory>
#include <string>

namespace gfx {
class Image;
}

std::shared_ptr<const gfx::Image> ovNamedImage(const std::string& name);
