#include "Source/playback/OVGLVideoOutputViewBase.h"

#include <algorithm>
#include <cmath>

const char* OVGLVideoOutputViewBase::vertexShaderSource()
{
    return R"(attribute vec4 position;
attribute vec2 texCoord;
uniform float rotation;
varying vec2 texCoordVarying;
void main()
{
    mat4 rotationMatrix = mat4(cos(rotation), -sin(rotation), 0.0, 0.0,
                               sin(rotation),  cos(rotation), 0.0, 0.0,
                               0.0,            0.0,           1.0, 0.0,
                               0.0,            0.0,           0.0, 1.0);
    gl_Position = position * rotationMatrix;
    texCoordVarying = texCoord;
}
)";
}

std::string OVGLVideoOutputViewBase::fragmentShaderSource(bool textureRG)
{
    std::string source = textureRG ? "#define CHROMA rg\n" : "#define CHROMA ra\n";
    source += R"(precision mediump float;
varying highp vec2 texCoordVarying;
uniform sampler2D SamplerY;
uniform sampler2D SamplerUV;
uniform mat3 colorConversionMatrix;
uniform float brightness;
uniform float contrast;
uniform float exposure;
void main()
{
    mediump vec3 yuv;
    yuv.x = texture2D(SamplerY, texCoordVarying).r - (16.0 / 255.0);
    yuv.yz = texture2D(SamplerUV, texCoordVarying).CHROMA - vec2(0.5, 0.5);
    lowp vec3 rgb = colorConversionMatrix * yuv;
    rgb = rgb + vec3(brightness);
    rgb = (rgb - vec3(0.5)) * contrast + vec3(0.5);
    rgb = rgb * exposure;
    gl_FragColor = vec4(rgb, 1.0);
}
)";
    return source;
}

gfx::Size OVGLVideoOutputViewBase::layerSizeForNaturalSize(gfx::Size natural, double screenScale,
                                                           int maxRenderbufferSize)
{
    if (!(natural.width > 0) || !(natural.height > 0) || !std::isfinite(natural.width) ||
        !std::isfinite(natural.height))
        natural = defaultNaturalSize();
    // A server's media info can name any size: the backing and its read-back stay within what GL and memory
    // allow.
    const double limit =
        std::min(kMaxLayerPixels, maxRenderbufferSize > 0 ? double(maxRenderbufferSize) : kMaxLayerPixels);
    const double shrink = std::min({1.0, limit / natural.width, limit / natural.height});
    natural = {natural.width * shrink, natural.height * shrink};
    const double scale = screenScale > 0 && std::isfinite(screenScale) ? screenScale : 1;
    auto side = [&](double pixels) {
        double points = std::max(1.0, std::round(pixels / scale));
        // Odd sides gain one, unless that would pass the limit.
        if (std::fmod(points, 2) != 0) points += (points + 1) * scale > limit ? -1 : 1;
        return points;
    };
    return {side(natural.width), side(natural.height)};
}
