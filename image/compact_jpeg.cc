/*
 * Turns a compact container back into a full baseline JFIF stream. The tables and the 623-byte
 * header are worked out at compile time by the constexpr builders. At run time
 * CreateCompactJPEGDataProvider checks the container's fields, copies that header, overwrites the
 * frame size and both quantisation tables at fixed offsets and appends the scan. The offsets
 * follow from the order and length of the segments MakeStandardHeader writes, so the two must
 * change together.
 */
#include "image/compact_jpeg.h"

#include "platform/foundation/string_format.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace {

using platform::foundation::Data;
using platform::foundation::Error;

// Tables K.1 (luminance) and K.2 (chrominance) of the JPEG standard, row by row.
constexpr uint8_t kLuminanceNatural[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChrominanceNatural[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The position in a block of the n-th value of the zigzag walk.
constexpr uint8_t kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The typical Huffman tables of the standard (Annex K.3): code counts by length 1 to 16, then
// the symbols.
constexpr uint8_t kDcLuminanceCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDcChrominanceCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
// Both DC tables use these twelve symbols and differ only in their counts by length.
constexpr uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The counts of each table must add up to its number of symbols, here 162, or a decoder would take
// the segment's end at the wrong place.
constexpr uint8_t kAcLuminanceCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kAcLuminanceSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kAcChrominanceCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kAcChrominanceSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// A quantisation segment carries its values in zigzag order, so the row-by-row tables are permuted
// here. Entry 2, for example, takes natural position 8, the start of the second row, which is 12
// for luminance.
constexpr std::array<uint8_t, 128> MakeBaseTables() {
  std::array<uint8_t, 128> tables{};
  for (int i = 0; i < 64; ++i) {
    tables[i] = kLuminanceNatural[kZigzagToNatural[i]];
    tables[64 + i] = kChrominanceNatural[kZigzagToNatural[i]];
  }
  return tables;
}

// Entry q is floor(v x 2^24) + 1 with v = 2s, s = 0.5 / f below half quality and 2 - 2f
// above, f = q / 100, all in single precision as the image-I/O encoder computes it; entry 0
// (never a valid quality) is all ones.
constexpr std::array<uint32_t, 101> MakeImageIoScaleFactors() {
  std::array<uint32_t, 101> factors{};
  factors[0] = 0xFFFFFFFFu;
  for (int q = 1; q <= 100; ++q) {
    // Float precision decides the result: for v from 2 to 4, v x 2^24 can only be a multiple of 4,
    // so computing in double would give other factors for some qualities.
    const float f = static_cast<float>(q) / 100.0f;
    const float s = f < 0.5f ? 0.5f / f : 2.0f - 2.0f * f;
    const float v = 2.0f * s;
    // At quality 75, v is 1 and the entry 2^24 + 1; at 100, v is 0 and the entry 1. The largest v,
    // about 100 at quality 1, still fits in 32 bits.
    factors[q] = static_cast<uint32_t>(v * 16777216.0f) + 1;
  }
  return factors;
}

// Scales by a whole percentage and rounds to nearest. Base 16 at quality 24 gives s = 5000 / 24 =
// 208, v = 3328 and a result of 33. The quality must be at least 1 because it is a divisor.
constexpr int LibjpegScale(int base, int quality) {
  const int s = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  const int v = base * s;
  // Anything below 50 would round to 0, which is no valid quantiser step. At quality 100 s is 0,
  // so every base value ends up here.
  if (v < 50) return 1;
  return (v + 50) / 100 < 255 ? (v + 50) / 100 : 255;
}

// Appends header bytes during constant evaluation. Writing past the 623 bytes would then not
// compile.
struct HeaderWriter {
  std::array<uint8_t, 623> bytes{};
  size_t size = 0;

  constexpr void Byte(int b) { bytes[size++] = static_cast<uint8_t>(b); }
  // JPEG marker and length fields are big-endian, so the high byte goes first.
  constexpr void Word(int w) { Byte(w >> 8), Byte(w & 0xFF); }
  // Writes one Huffman segment. The high nibble of table_class_and_id is the class (0 DC, 1 AC),
  // the low nibble the table number. The length field counts itself but not the marker: 2 + 1 + 16
  // + 162 = 181 for an AC table.
  constexpr void Huffman(int table_class_and_id, const uint8_t (&counts)[16],
                         const uint8_t* symbols, int symbol_count) {
    Word(0xFFC4);
    Word(2 + 1 + 16 + symbol_count);
    Byte(table_class_and_id);
    for (uint8_t c : counts) Byte(c);
    for (int i = 0; i < symbol_count; ++i) Byte(symbols[i]);
  }
};

constexpr std::array<uint8_t, 623> MakeStandardHeader() {
  HeaderWriter w;
  w.Word(0xFFD8);
  // JFIF 1.1, no density units, 1 x 1, no thumbnail.
  w.Word(0xFFE0);
  // The length covers its own 2 bytes, 5 of identifier, 2 of version, 1 of units, 4 of density and
  // 2 of thumbnail size.
  w.Word(16);
  for (char c : {'J', 'F', 'I', 'F', '\0'}) w.Byte(c);
  w.Byte(1), w.Byte(1), w.Byte(0), w.Word(1), w.Word(1), w.Byte(0), w.Byte(0);
  const std::array<uint8_t, 128> base = MakeBaseTables();
  for (int table = 0; table < 2; ++table) {
    w.Word(0xFFDB);
    w.Word(2 + 1 + 64);
    w.Byte(table);  // 8-bit values
    for (int i = 0; i < 64; ++i) w.Byte(LibjpegScale(base[table * 64 + i], 75));
  }
  w.Word(0xFFC0);
  w.Word(2 + 6 + 3 * 3);
  w.Byte(8);
  w.Word(64), w.Word(64);
  w.Byte(3);
  // Each component has an id, its horizontal and vertical sampling in one nibble each, and its
  // quantisation table. 0x22 beside 0x11 stores chroma at half the luma resolution both ways.
  w.Byte(1), w.Byte(0x22), w.Byte(0);
  w.Byte(2), w.Byte(0x11), w.Byte(1);
  w.Byte(3), w.Byte(0x11), w.Byte(1);
  w.Huffman(0x00, kDcLuminanceCounts, kDcSymbols, 12);
  w.Huffman(0x10, kAcLuminanceCounts, kAcLuminanceSymbols, 162);
  w.Huffman(0x01, kDcChrominanceCounts, kDcSymbols, 12);
  w.Huffman(0x11, kAcChrominanceCounts, kAcChrominanceSymbols, 162);
  w.Word(0xFFDA);
  w.Word(2 + 1 + 3 * 2 + 3);
  w.Byte(3);
  // After the component id, the high nibble picks the DC table and the low nibble the AC table.
  w.Byte(1), w.Byte(0x00);
  w.Byte(2), w.Byte(0x11);
  w.Byte(3), w.Byte(0x11);
  // Coefficients 0 to 63 in a single scan without successive approximation, as baseline JPEG
  // demands.
  w.Byte(0), w.Byte(63), w.Byte(0);
  // A header that came out another length would shift every patched offset.
  if (w.size != 623) throw "the standard header must be 623 bytes";
  return w.bytes;
}

// Start of image (2), the JFIF segment (18) and the first table's marker, length and id (5) come
// before this offset. The second table follows 64 values and another 5 bytes later, at 94.
constexpr size_t kLuminanceOffset = 25;
constexpr size_t kChrominanceOffset = 94;
// The chrominance table ends at 158; the frame marker, length and sample precision take 5 more
// bytes.
constexpr size_t kFrameSizeOffset = 163;
constexpr size_t kContainerHeaderSize = 11;

Error CompactJPEGError(const char* domain, int code, std::string message) {
  platform::foundation::Dictionary user_info;
  user_info.emplace(platform::foundation::kLocalizedDescriptionKey,
                    platform::foundation::Value(std::move(message)));
  return Error(domain, code, std::move(user_info));
}

std::shared_ptr<const Data> FailCompactJPEG(std::optional<Error>* error, std::string message) {
  platform::foundation::SetError(error, CompactJPEGError(platform::foundation::kCocoaErrorDomain,
                                                         kCompactJPEGReadCorruptError,
                                                         std::move(message)));
  return nullptr;
}

}  // namespace

// constinit forces evaluation at compile time, so the throw in MakeStandardHeader stops the build
// instead of the program, and other static initialisers can already read these arrays.
constinit const std::array<uint8_t, 128> kJPEGQuantizationTables = MakeBaseTables();
constinit const std::array<uint32_t, 101> kImageIoScaleFactor = MakeImageIoScaleFactors();
constinit const std::array<uint8_t, 623> kJpegStandardHeader = MakeStandardHeader();

bool IsCompactJPEG(const void* bytes, size_t length) {
  return bytes != nullptr && length > 4 && std::memcmp(bytes, "CJPG", 4) == 0;
}

uint8_t ScaleCompactJPEGQuantizer(int base, int quality, CompactJPEGQualityAlgorithm algorithm) {
  if (algorithm == CompactJPEGQualityAlgorithm::kLibjpeg) {
    return static_cast<uint8_t>(LibjpegScale(base, quality));
  }
  // The image-I/O encoder's own tables differ from the fixed-point rule at this one pair.
  if (base == 99 && quality == 36) return 138;
  // The product needs 64 bits: 121 at quality 24 comes to about 504 x 2^24. c is twice the scaled
  // value, rounded down, and the quality must lie within the table's 0 to 100.
  const uint64_t c = (uint64_t{static_cast<uint32_t>(base)} * kImageIoScaleFactor[quality]) >> 24;
  if (c == 0) return 1;
  // Halving with one added rounds to nearest: base 99 at quality 35 gives c = 282 and a result of
  // 141.
  return static_cast<uint8_t>((c + 1) / 2 < 255 ? (c + 1) / 2 : 255);
}

std::shared_ptr<const Data> CreateCompactJPEGDataProvider(const std::shared_ptr<const Data>& data,
                                                          std::optional<Error>* error) {
  if (data == nullptr) return nullptr;
  const uint8_t* bytes = data->bytes();
  const size_t length = data->length();
  if (length < 3) return FailCompactJPEG(error, "Not valid compact jpeg file");
  if (bytes[0] == 0xFF) {
    if (bytes[1] == 0xD8) return data;
    return FailCompactJPEG(error, "Not valid compact jpeg file");
  }
  // IsCompactJPEG alone accepts five bytes; the length test makes the reads up to bytes[10] valid.
  // Exactly 11 bytes pass and mean an empty scan.
  if (length < kContainerHeaderSize || !IsCompactJPEG(bytes, length)) {
    return FailCompactJPEG(error, "Not valid compact jpeg file");
  }
  using platform::foundation::StringWithFormat;
  if (bytes[4] != 0) {
    return FailCompactJPEG(error, StringWithFormat("Invalid JPEG Variant %d", int{bytes[4]}));
  }
  // Read as signed, so a byte of 0x80 becomes -128, fails the lower bound and shows up as -128 in
  // the message.
  const int quality = static_cast<int8_t>(bytes[9]);
  if (quality < 24 || quality > 100) {
    return FailCompactJPEG(error, StringWithFormat("Invalid JPEG quality %d", quality));
  }
  if (bytes[10] > 1) {
    return FailCompactJPEG(error,
                           StringWithFormat("Invalid JPEG Quality Algorithm %d", int{bytes[10]}));
  }
  const auto algorithm = static_cast<CompactJPEGQualityAlgorithm>(bytes[10]);

  // The subtraction cannot wrap, since shorter input was refused above.
  const size_t size = kJpegStandardHeader.size() + (length - kContainerHeaderSize);
  std::string stream;
  try {
    stream.resize(size);
  } catch (const std::bad_alloc&) {
    platform::foundation::SetError(
        error,
        CompactJPEGError(platform::foundation::kPOSIXErrorDomain, ENOMEM,
                         StringWithFormat("Unable to allocate %ld", static_cast<long>(size))));
    return nullptr;
  }
  uint8_t* out = reinterpret_cast<uint8_t*>(stream.data());
  std::memcpy(out, kJpegStandardHeader.data(), kJpegStandardHeader.size());
  // Height and width have the same order and byte order in the container as in the frame header,
  // so the four bytes are copied without decoding.
  std::memcpy(out + kFrameSizeOffset, bytes + 5, 4);
  // Quality 75 is what the header holds already, whichever rule made it.
  if (quality != 75) {
    // Base tables and header tables are both in zigzag order, so index i means the same
    // coefficient in each.
    for (size_t i = 0; i < 64; ++i) {
      out[kLuminanceOffset + i] =
          ScaleCompactJPEGQuantizer(kJPEGQuantizationTables[i], quality, algorithm);
      out[kChrominanceOffset + i] =
          ScaleCompactJPEGQuantizer(kJPEGQuantizationTables[64 + i], quality, algorithm);
    }
  }
  std::memcpy(out + kJpegStandardHeader.size(), bytes + kContainerHeaderSize,
              length - kContainerHeaderSize);
  return Data::create(std::move(stream));
}
