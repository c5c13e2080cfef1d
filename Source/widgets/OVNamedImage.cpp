#include "Source/widgets/OVNamedImage.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Screen.h"

#include <map>

std::shared_ptr<const gfx::Image> ovNamedImage(const std::string& name)
{
    if (name.empty()) return nullptr;
    // The bundle's file for the screen's scale: "@2x" where the screen has two pixels a point or more.
    const fnd::Bundle& bundle = fnd::Bundle::main();
    double scale = 1;
    std::string path;
    if (ui::Screen::main().scale() >= 2) {
        path = bundle.pathForResource(name + "@2x", "png");
        scale = 2;
    }
    if (path.empty()) {
        path = bundle.pathForResource(name, "png");
        scale = 1;
    }
    if (path.empty()) return nullptr;
    // A bundle's pictures are few, and read once, by file.
    static std::map<std::string, std::shared_ptr<const gfx::Image>> kept;
    if (auto it = kept.find(path); it != kept.end()) return it->second;
    auto data = fnd::File::read(path);
    auto image = data ? gfx::Image::decode(*data, scale) : nullptr;
    if (image) kept.emplace(path, image);
    return image;
}
