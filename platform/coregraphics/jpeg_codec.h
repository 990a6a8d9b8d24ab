#pragma once

// JPEG images in, through libjpeg-turbo: baseline and progressive files become 8-bit device
// RGB (or device grey for one-component files) without alpha, rows tight.
//
// The bytes come from outside (the service, placed icons): damaged or truncated data, a side
// over Image::kMaxSide or pixels over kMaxDecodedBytes give null, never a crash or a read past
// the input.
//
// Thread safety: every function may be called from any thread.

#include "platform/coregraphics/image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::coregraphics {

// True when the bytes start like a JPEG file (the start-of-image marker).
bool IsJPEGData(const uint8_t* bytes, size_t length);

// The image in JPEG bytes, or null; a failure is described in `*error` when given. An image
// with a side over `max_side` (at most Image::kMaxSide) is refused before its pixels are
// decoded.
std::shared_ptr<const Image> CreateImageWithJPEGData(const uint8_t* bytes, size_t length,
                                                     std::string* error = nullptr,
                                                     int max_side = Image::kMaxSide);

}  // namespace platform::coregraphics
