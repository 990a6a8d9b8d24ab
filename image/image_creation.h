#pragma once

// The kit's small image-creation functions: images from encoded bytes (PNG, JPEG or the compact
// JPEG container of compact_jpeg.h) and images with a transparent rounded-rectangle hole in
// both appearances.
//
// Bytes come from outside (server icons, host data): they decode through the image sources,
// which refuse images over 16384 pixels a side before decoding; anything unreadable gives null.
//
// Thread safety: every function may be called from any thread.

#include "platform/coregraphics/geometry.h"
#include "platform/foundation/error.h"

#include <memory>
#include <optional>

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics
namespace platform::foundation {
class Data;
}  // namespace platform::foundation
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

// The image in the bytes, or null. A compact JPEG that cannot be rebuilt is reported once
// ("Failed to decode icon data, error: %@") and its error stored in `*error`; otherwise
// `*error` is cleared. Bytes that decode to no image give null without an error.
std::shared_ptr<const platform::coregraphics::Image>
KVTCreateCGImageWithData(const std::shared_ptr<const platform::foundation::Data>& data,
                         std::optional<platform::foundation::Error>* error);
// The same, refusing from the header, before any pixel is decoded, an image over `max_side`
// pixels a side: a few hundred bytes may declare gigabytes of pixels.
std::shared_ptr<const platform::coregraphics::Image>
KVTCreateCGImageWithData(const std::shared_ptr<const platform::foundation::Data>& data,
                         std::optional<platform::foundation::Error>* error, int max_side);

// The same image at `scale` pixels per point, up orientation; null when there is none.
std::shared_ptr<platform::uikit::Image>
KVTCreateUIImageWithData(const std::shared_ptr<const platform::foundation::Data>& data,
                         double scale);

// An image whose light and dark appearances are the image's light and dark variants, each
// redrawn at the main screen's scale with the pixels inside the rounded rectangle (points,
// corner radius in points) cleared to transparent. Null for no image.
std::shared_ptr<platform::uikit::Image>
KVTImageWithClearedRoundedRect(const std::shared_ptr<platform::uikit::Image>& image,
                               platform::coregraphics::Rect rect, double corner_radius);
