#pragma once

// The compact JPEG container "CJPG": server icons and imagery sent without their JPEG header.
// The sender keeps the image size, a quality and the entropy-coded scan; both sides agree on
// every table, so the receiver rebuilds a complete baseline JFIF stream from a fixed header.
//
// Container (big-endian fields): bytes 0-3 "CJPG"; 4 variant (must be 0); 5-6 height; 7-8
// width; 9 quality (signed, 24 to 100); 10 quality algorithm (0 image-I/O scaling, 1 libjpeg
// scaling); 11 onwards the scan data that follows the start-of-scan header.
//
// The bytes come from outside: anything malformed gives null and an error, never a read past
// the input. The rebuilt stream is only assembled here; decoding it (and refusing sides over
// the image sources' limit before any pixel is decoded) is the image sources' work.
//
// Thread safety: pure functions over immutable tables.

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// The baseline JFIF header every compact JPEG is rebuilt with: start of image, JFIF 1.1, the
// quantisation tables of quality 75 (luminance values at bytes 25-88, chrominance at 94-157),
// a frame header with 64 x 64 placeholders (height at bytes 163-164, width at 165-166) and
// three components (luma sampled 2 x 2 with table 0, chroma 1 x 1 with table 1), the four
// typical Huffman tables and a start-of-scan header for the three components.
extern const std::array<uint8_t, 623> kJpegStandardHeader;
// The standard's luminance and chrominance base tables, each in zigzag order.
extern const std::array<uint8_t, 128> kJPEGQuantizationTables;
// Fixed-point (24 fractional bits) scale factors of image-I/O scaling by quality 0 to 100.
extern const std::array<uint32_t, 101> kImageIoScaleFactor;

// Error code of kCocoaErrorDomain for a container that cannot be read.
inline constexpr int kCompactJPEGReadCorruptError = 259;

// How a quality turns a base table value into the value sent in the header.
enum class CompactJPEGQualityAlgorithm : uint8_t { kImageIo = 0, kLibjpeg = 1 };

// True when there are more than 4 bytes and the first four are "CJPG".
bool IsCompactJPEG(const void* bytes, size_t length);

// A base quantisation value (10 to 121) scaled to a quality of 24 to 100; the result lies in 1
// to 255.
uint8_t ScaleCompactJPEGQuantizer(int base, int quality, CompactJPEGQualityAlgorithm algorithm);

// A complete JPEG stream: a compact JPEG rebuilt, or a stream that already starts with the
// start-of-image marker as it is. Null data gives null without an error; anything else that
// cannot be read gives null and, when `error` is given, an error of kCocoaErrorDomain and code
// 259 ("Not valid compact jpeg file", "Invalid JPEG Variant %d", "Invalid JPEG quality %d",
// "Invalid JPEG Quality Algorithm %d"), or of kPOSIXErrorDomain and code 12 ("Unable to
// allocate %ld") when memory runs out.
std::shared_ptr<const platform::foundation::Data>
CreateCompactJPEGDataProvider(const std::shared_ptr<const platform::foundation::Data>& data,
                              std::optional<platform::foundation::Error>* error);
