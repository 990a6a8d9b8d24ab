#pragma once

// JPEG images in, through libjpeg-turbo: baseline and progressive files become 8-bit device
// RGB (or device grey for one-component files) without alpha, rows tight.
//
// The bytes come from outside (the service, placed icons): damaged or truncated data, a side
// over Image::kMaxSide or pixels over kMaxDecodedBytes give null, never a crash or a read past
// the input.
//
// Decoding costs what the input's size says. Nothing of the picture is allocated before its
// data is known to be there: scans that close, with the end-of-image marker, before the data
// ends, and that hold at least a bit for each of the image's blocks of 8 x 8 samples (the least
// a block's Huffman codes take). So a cut file, or one whose header declares more than its
// bytes can fill (251 bytes declaring 4,096 x 4,096 pixels took 100 MB), is refused from its
// markers; a progressive image's coefficients, all held at once at 128 bytes a block, take at
// most 1,024 bytes for each byte of its scans. Scans that close before every coefficient of
// every component is sent to its last bit (a file cut between scans, or cut and closed with an
// end-of-image marker of its own, whichever its entropy coding) are refused from their markers
// too. Data that still ends early (the Huffman decoder's premature end of the file or of a
// scan; a marker other than the restart due, for arithmetic coding, which takes any marker as a
// scan's lawful end) is refused where it is met. So an arithmetic-coded scan cut and closed is
// refused when a later scan or restart shows it, and drawn from what it holds when it is the
// image's last and has no restarts: its bytes cannot tell such a cut from a scan whose last
// blocks take no bytes.
// Each scan of a progressive image walks all of the image's blocks however few bytes it takes
// (a scan repeated in 12 bytes made 396 KB at 4,096 pixels a side cost 19 s). So an image of
// more than kMaxJPEGScans scans is refused, as is a scan out of progression order (one the
// decoder warns would repeat or skip a refinement): decoding then takes at most kMaxJPEGScans
// walks of the image, whose side the caller bounds. Each refusal logs one line naming the
// image's size and the bound it passed.
//
// Thread safety: every function may be called from any thread.

#include "platform/coregraphics/image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::coregraphics {

// The encoders' standard progressive scripts take 10 scans (6 for grey), richer ones a few
// dozen; only a file made to cost more sends a scan per coefficient and bit.
inline constexpr int kMaxJPEGScans = 100;

// True when the bytes start like a JPEG file (the start-of-image marker).
bool IsJPEGData(const uint8_t* bytes, size_t length);

// The image in JPEG bytes, or null; a failure is described in `*error` when given. An image
// with a side over `max_side` (at most Image::kMaxSide) is refused before its pixels are
// decoded.
std::shared_ptr<const Image> CreateImageWithJPEGData(const uint8_t* bytes, size_t length,
                                                     std::string* error = nullptr,
                                                     int max_side = Image::kMaxSide);

}  // namespace platform::coregraphics
