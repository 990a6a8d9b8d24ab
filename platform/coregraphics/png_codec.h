#pragma once

// PNG images in and out, through libpng.
//
// Reading keeps what the file says where the kit can use it: palette images without
// transparency stay indexed over device RGB (one byte per index); palette images with
// transparency become RGB with alpha; grey and RGB images, with or without alpha, stay so, with
// smaller bit depths widened to 8 bits and transparency keys turned into alpha; 16-bit images
// stay 16-bit. Alpha is straight (not premultiplied) and last; rows are tight.
//
// The bytes come from outside (files, the service): a damaged or truncated file, a side over
// Image::kMaxSide or pixels over kMaxDecodedBytes give null, never a crash or a read past the
// input. No pixel is allocated before the data is known to hold the image: chunks that close,
// with the end chunk, before the data ends, and compressed rows that can inflate to the rows
// the header declares (deflate makes at most 1,032 bytes of a byte), and critical chunks whose
// CRCs match their bytes. A file that fails (96 bytes declaring 4,096 x 4,096 pixels allocated
// 64 MiB before failing; a damaged image data chunk was found only once all its rows were
// decoded) is refused from its chunks. Every refusal logs one line naming the image's size and
// why: what the chunks hold, or the decoder's own message.
//
// Writing takes 8-bit images of device grey or RGB with straight alpha last or none.
//
// Thread safety: every function may be called from any thread.

#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"

#include <cstddef>
#include <memory>
#include <string>

namespace platform::coregraphics {

// Decoded pixels of one image may take at most this many bytes.
inline constexpr size_t kMaxDecodedBytes = size_t{256} << 20;

// The image in PNG bytes, or null; a failure is described in `*error` when given. An image
// with a side over `max_side` (at most Image::kMaxSide) is refused before its pixels are
// decoded.
std::shared_ptr<const Image> CreateImageWithPNGData(const uint8_t* bytes, size_t length,
                                                    std::string* error = nullptr,
                                                    int max_side = Image::kMaxSide);

// Logs that encoded image bytes declaring `width` x `height` pixels were refused, from their
// header, for a side over `max_side`: one line naming the size and the bound.
void LogRefusedImageSize(uint64_t width, uint64_t height, uint64_t max_side);

// The image as PNG bytes, or null for a layout that cannot be written. 8-bit RGB images in
// 32-bit pixels with premultiplied, leading or skipped alpha, or in either 32-bit byte order,
// are written with straight alpha after the colour. Equal images give equal bytes: fixed
// compression settings, no time or text chunks.
std::shared_ptr<foundation::Data> CreatePNGDataWithImage(const Image& image);

}  // namespace platform::coregraphics
