#pragma once
// Reading the still picture the server sends for a paused item. The bytes come from the network, so they are
// decoded only when they are a JPEG by their first bytes, no larger than kOVSnapshotMaxBytes, and no wider or
// taller than twice the width that was asked for; the sides are read from the JPEG's frame header before any
// pixel memory is taken. Anything else (another format, an oversized or truncated picture) is no image.

#include "Platform/Foundation/Value.h"
#include "Platform/Graphics/Image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

constexpr size_t kOVSnapshotMaxBytes = 8u * 1024 * 1024;

// The pixel size in the first frame header (SOF0 to SOF15 but DHT, JPG and DAC) of a JPEG; nothing when
// the data does not start as a JPEG or ends, or reaches the scan, before a frame header.
std::optional<gfx::Size> OVJpegPixelSize(const uint8_t* bytes, size_t size);

// The decoded picture at scale 1, or nullptr when the data is not an acceptable snapshot for that width.
std::shared_ptr<const gfx::Image> OVVideoViewSnapshotImage(const fnd::Data& data, int32_t maxWidth);
