#pragma once

// Image sources: the images that encoded bytes hold, decoded on request. PNG and JPEG bytes
// are read (one image each, at index 0).
//
// The bytes come from outside (the service, placed icons): an image with a side over
// kMaxImageSourceSide is refused from its header, before any pixel is decoded; damaged data
// gives null, never a crash.
//
// Thread safety: immutable; every member may be called from any thread.

#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"

#include <cstddef>
#include <memory>

namespace platform::coregraphics {

// Images larger than this many pixels a side are not decoded: no icon or tile needs them, and
// their pixels would take hundreds of megabytes.
inline constexpr int kMaxImageSourceSide = 16384;

class ImageSource {
  struct Private {};

 public:
  // A source over the bytes of a data provider; null for no data.
  static std::shared_ptr<ImageSource>
  createWithDataProvider(std::shared_ptr<const foundation::Data> provider);

  explicit ImageSource(Private, std::shared_ptr<const foundation::Data> data);

  // 1 when the bytes start like a PNG or JPEG file, else 0.
  size_t count() const;
  // The decoded image at `index`, or null (another index, unreadable or oversized bytes).
  std::shared_ptr<const Image> createImageAtIndex(size_t index) const;
  // The same, refusing from the header an image over `max_side` pixels a side (clamped to
  // 1...kMaxImageSourceSide): each caller passes the largest image it can use.
  std::shared_ptr<const Image> createImageAtIndex(size_t index, int max_side) const;

 private:
  const std::shared_ptr<const foundation::Data> data_;
};

}  // namespace platform::coregraphics
