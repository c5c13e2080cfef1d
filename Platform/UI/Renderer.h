#pragma once
// Draws a view tree as it is on screen now: every layer at its presentation values (animations
// evaluated at the current time), with backgrounds, gradients, corner radii, borders, shadows,
// masks, contents pictures, drawing views (through their backing stores, redrawn when marked
// with setNeedsDisplay), opacity and a replicator's copies (each further by its instance
// transform, its animations later by its instance delay); 3D transforms are flattened to their
// affine part. Blurred shadows and the pictures of rasterized layers are kept with their layers
// and reused until what they show changes. A frame may repaint only the window's damage
// (renderDamage).

#include "Platform/Graphics/Context.h"

#include <cstddef>
#include <memory>
#include <string>

namespace ui {

class Layer;
class View;

class DamageRegion;

class Renderer {
public:
    // What a paint did: the device pixels it painted (cleared and drew afresh), in how many
    // rectangles, the layers it drew and skipped (outside the damage), and the pictures it had
    // to make anew (blurred shadows, rasterized layers) rather than reuse.
    struct PaintReport {
        double paintedPixels = 0;
        size_t rects = 0;
        size_t layersDrawn = 0;
        size_t layersSkipped = 0;
        size_t shadowBlurs = 0;
        size_t rasterizations = 0;
    };

    // A new picture of the root's bounds at `scale` pixels per point (transparent where nothing
    // is drawn); the root's own position and hidden flag are ignored.
    static std::unique_ptr<gfx::Context> render(const View& root, double scale = 1);
    // Draws the root layer's tree into `context` in the root's bounds coordinates.
    static void renderLayerTree(gfx::Context& context, Layer& root);
    // Repaints only the damaged rectangles (window coordinates: the root's own) of `context`, a
    // picture of the root's bounds that holds the previous frame: each is cleared to
    // transparent and drawn afresh; layers wholly outside it are skipped.
    static PaintReport renderDamage(gfx::Context& context, Layer& root, const DamageRegion& damage);
    // What the last render or renderDamage did.
    static const PaintReport& lastReport();
    // Renders and writes PNG; false when the file cannot be written.
    static bool writePng(const View& root, const std::string& path, double scale = 1);
};

}  // namespace ui
