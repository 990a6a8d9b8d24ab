#pragma once

// kvtcore::model::ColorMatrix: a 4 x 5 colour transform for raster images, or nothing (the
// empty matrix, which transforms nothing). The 20 coefficients are four rows (red, green, blue,
// alpha) of (factor of red, of green, of blue, of alpha, offset); each output channel is
// m0 r + m1 g + m2 b + m3 a + m4 255 in single precision, clamped to 0-255 and truncated.
// Premultiplication is neither applied nor undone.
//
// A plain value: copies copy the coefficients. Thread safety: as for any value; the shared
// empty matrix is made once and never freed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

template <typename Element>
class ZRCScalarArray;

namespace kvtcore::model {

class ColorMatrix {
 public:
  // Byte layouts of pixel buffers.
  enum ColorFormat : int {
    kColorFormatRGB = 0,   // 3 bytes R, G, B
    kColorFormatRGBA = 1,  // 4 bytes R, G, B, A
    kColorFormatARGB = 2,  // 4 bytes A, R, G, B
  };

  explicit ColorMatrix(const float (&coefficients)[20]);
  // Takes the coefficients only when `first` is not null and there are exactly 20 of them;
  // otherwise the matrix is empty.
  ColorMatrix(const float* first, const float* last);
  // Takes exactly 20 values; any other count gives the empty matrix.
  explicit ColorMatrix(const std::vector<float>& values);
  ColorMatrix(const ColorMatrix& other);
  ColorMatrix(ColorMatrix&& other) noexcept = default;
  ColorMatrix& operator=(const ColorMatrix& other);
  ColorMatrix& operator=(ColorMatrix&& other) noexcept = default;

  // The process's shared empty matrix.
  static const ColorMatrix& EmptyMatrix();

  bool IsEmpty() const { return coefficients_ == nullptr; }

  // A transformed ARGB word; the word itself for the empty matrix.
  uint32_t Transform(const uint32_t& argb) const;
  // Pixels of `length` bytes from `source` to `destination` (which may be the same), with the
  // channels at the given indices in each pixel; a negative alpha index means 3-byte pixels
  // without alpha. A trailing partial pixel is left alone.
  void Transform(unsigned char* destination, const unsigned char* source, size_t length,
                 int8_t red_index, int8_t green_index, int8_t blue_index, int8_t alpha_index) const;
  void Transform(unsigned char* pixels, size_t length, ColorFormat format) const;
  void Transform(unsigned char* destination, const unsigned char* source, size_t length,
                 ColorFormat format) const;

  // The four rows, one per line.
  std::string StringValue() const;

 private:
  ColorMatrix() = default;

  std::unique_ptr<float[]> coefficients_;
};

// The matrix of a message's float array field: its values in order (so any count but 20 gives
// the empty matrix, and so does a missing array).
ColorMatrix MakeColorMatrixWithPBArray(const ZRCScalarArray<float>* array);

}  // namespace kvtcore::model
