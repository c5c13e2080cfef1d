#pragma once
// The GL renderer of the video output: the shader program that turns the two planes of a 4:2:0 frame into
// colour on the graphics processor (the colour matrix and the picture adjustments applied per pixel), and the
// size of the GL layer that gives about one backing pixel per video pixel.
//
// Built so far: the shader texts and uniform names, the layer size. The view itself (its "OpenGL Queue",
// coalescing of frames, suspension while inactive, tear-down) comes with the rest of the renderer.

#include <string>

#include "Platform/Graphics/Geometry.h"

class OVGLVideoOutputViewBase {
public:
    // GLSL ES 1.00. Attributes "position" (location 0) and "texCoord" (1); uniforms "rotation", and in the
    // fragment shader "SamplerY", "SamplerUV", "colorConversionMatrix", "brightness", "contrast", "exposure".
    static const char* vertexShaderSource();
    // With the RG texture formats the chroma pair is read from red and green; without them (LUMINANCE_ALPHA)
    // from red and alpha.
    static std::string fragmentShaderSource(bool textureRG);

    // The size assumed when the natural size is unknown.
    static gfx::Size defaultNaturalSize() { return {2048, 1152}; }
    // The largest side the GL layer's backing gets, whatever the renderbuffer limit.
    static constexpr double kMaxLayerPixels = 4096;

    // The GL layer's bounds in points for a natural size in pixels on a screen of `screenScale`: each side
    // natural / scale, rounded and made even (an odd value gains one). A natural size that is not finite
    // or not positive counts as unknown; a larger one than min(maxRenderbufferSize, 4096) pixels a side is
    // scaled down to fit, its aspect kept.
    static gfx::Size layerSizeForNaturalSize(gfx::Size naturalPixels, double screenScale, int maxRenderbufferSize);
};
