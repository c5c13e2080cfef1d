#pragma once
// Image operations the browse screens and the item model use: proportional and exact scaling, cropping,
// rounded clipping, mirrored and reflected images, decoding at the device's scale, the two checks on server
// thumbnails (mostly black, black bands) and the stack blur. They keep no state; each makes a new bitmap and
// may run on any thread. Sizes are in points unless pixels are said.

#include <memory>

#include "Platform/Foundation/Value.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/Image.h"

using OVImagePtr = std::shared_ptr<const gfx::Image>;

// The rectangle the image takes when scaled into the destination: covering it (fill) or fitting inside it,
// times the adjustment, each side rounded (halves away from zero), centred.
gfx::Rect ovScaledImageRectForDestinationSize(const gfx::Image& image, gfx::Size destination, double adjustmentScale,
                                              bool fill);

// The image drawn into a new opaque bitmap of that size and scale in the rectangle above (adjustment 1); what
// is not drawn on stays black. fast: nearest pixel, no interpolation. nullptr (logged "could not scale image")
// when no image results.
OVImagePtr ovImageByScalingProportionallyToSize(const OVImagePtr& image, gfx::Size size, double scale, bool fill,
                                                bool fast);
OVImagePtr ovImageByScalingProportionallyToSize(const OVImagePtr& image, gfx::Size size, bool fill, bool fast);
OVImagePtr ovImageByScalingProportionallyToSize(const OVImagePtr& image, gfx::Size size, bool fill);
OVImagePtr ovImageByScalingProportionallyToSize(const OVImagePtr& image, gfx::Size size);

// The whole image stretched into a new opaque bitmap of that size and scale. The short form is fast.
OVImagePtr ovImageByScalingToSize(const OVImagePtr& image, gfx::Size size, double scale, bool fast);
OVImagePtr ovImageByScalingToSize(const OVImagePtr& image, gfx::Size size, bool fast);
OVImagePtr ovImageByScalingToSize(const OVImagePtr& image, gfx::Size size);

// The image drawn once into an opaque bitmap of its own size and scale.
OVImagePtr ovDecompress(const OVImagePtr& image);

// The receiver itself for its whole rectangle; otherwise the pixels inside rect × scale, same scale and
// orientation.
OVImagePtr ovImageCroppedToRect(const OVImagePtr& image, const gfx::Rect& rect);

// The image inside a rounded rectangle of its whole size, in a bitmap with transparent corners.
OVImagePtr ovImageByClipingToRoundRectWithCornerRadius(const OVImagePtr& image, double radius);
// Corner radius 3, whatever the arguments.
OVImagePtr ovImageForThumbnailWithRadius(const OVImagePtr& image, double radius, bool highResolution);

// The same bitmap and scale, orientation up-mirrored / down-mirrored.
OVImagePtr ovImageByFlippingHorizontally(const OVImagePtr& image);
OVImagePtr ovImageByFlippingVertically(const OVImagePtr& image);

// Decoded at the main screen's scale; nullptr for bytes that are no image.
OVImagePtr ovImageWithDataWithDeviceScale(const fnd::Data& data);

// nullptr for height 0; else as wide as the image (its points taken as pixels) and `height` pixels high: the
// image upside down from the top edge, fading linearly to transparent at the bottom.
OVImagePtr ovReflectedImageWithHeight(const OVImagePtr& image, unsigned height);

// False when at least 80% of the pixels have all three colour channels below 20.
bool ovIsValidThumbnail(const gfx::Image& image);
// In pixels: the image without the black bands at top and bottom (sampled every 20th column), or the whole
// image.
gfx::Rect ovGetActualThumbnailViewport(const gfx::Image& image);
// The receiver when there are no bands; else cropped to the viewport.
OVImagePtr ovImageWithRemovedBands(const OVImagePtr& image);

// Stack blur of the colour bytes (alpha untouched) with that radius; the receiver for radius 0.
OVImagePtr ovImageWithStackBlur(const OVImagePtr& image, unsigned radius);
