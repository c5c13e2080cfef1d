#pragma once
// Draws a view tree as it is on screen now: every layer at its presentation values (animations
// evaluated at the current time), with backgrounds, gradients, corner radii, borders, shadows,
// masks, contents pictures, drawing views (through their backing stores, redrawn when marked
// with setNeedsDisplay) and opacity; 3D transforms are flattened to their affine part.

#include "Platform/Graphics/Context.h"

#include <memory>
#include <string>

namespace ui {

class Layer;
class View;

class Renderer {
public:
    // A new picture of the root's bounds at `scale` pixels per point (transparent where nothing
    // is drawn); the root's own position and hidden flag are ignored.
    static std::unique_ptr<gfx::Context> render(const View& root, double scale = 1);
    // Draws the root layer's tree into `context` in the root's bounds coordinates.
    static void renderLayerTree(gfx::Context& context, Layer& root);
    // Renders and writes PNG; false when the file cannot be written.
    static bool writePng(const View& root, const std::string& path, double scale = 1);
};

}  // namespace ui
