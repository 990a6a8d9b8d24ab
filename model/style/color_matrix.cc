/*
 * Applies a 20-coefficient colour transform to single ARGB words and to pixel buffers. The
 * constructors either copy exactly 20 floats or leave the pointer null, and that null is the empty
 * state the other methods test before reading coefficients. The buffer overloads taking a format
 * reduce it to channel indices and end in one loop, which computes each output byte with the same
 * helper as the word version.
 */
#include "model/style/color_matrix.h"

#include "model/geometry/string_printf.h"
#include "platform_messages/scalar_array.h"

#include <algorithm>

namespace kvtcore::model {
namespace {

constexpr int kCount = 20;

std::unique_ptr<float[]> Copy(const float* values) {
  auto copy = std::make_unique<float[]>(kCount);
  std::copy(values, values + kCount, copy.get());
  return copy;
}

// One output channel from the row starting at `m`, on 0-255 inputs.
uint8_t Channel(const float* m, float r, float g, float b, float a) {
  const float v = m[0] * r + m[1] * g + m[2] * b + m[3] * a + m[4] * 255.0f;
  // Written as a negated comparison so that NaN, which compares false with everything, also gives
  // 0; converting NaN to an integer would be undefined behaviour.
  if (!(v > 0.0f)) return 0;
  if (v > 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

}  // namespace

ColorMatrix::ColorMatrix(const float (&coefficients)[20]) : coefficients_(Copy(coefficients)) {}

ColorMatrix::ColorMatrix(const float* first, const float* last) {
  // The null test comes first, so a null `first` never reaches the pointer subtraction.
  if (first != nullptr && last - first == kCount) coefficients_ = Copy(first);
}

ColorMatrix::ColorMatrix(const std::vector<float>& values) {
  if (values.size() == kCount) coefficients_ = Copy(values.data());
}

ColorMatrix::ColorMatrix(const ColorMatrix& other) {
  if (other.coefficients_ != nullptr) coefficients_ = Copy(other.coefficients_.get());
}

ColorMatrix& ColorMatrix::operator=(const ColorMatrix& other) {
  if (this != &other) {
    // The new array is complete before the old one is released, so a failed allocation leaves this
    // matrix as it was.
    coefficients_ = other.coefficients_ != nullptr ? Copy(other.coefficients_.get()) : nullptr;
  }
  return *this;
}

const ColorMatrix& ColorMatrix::EmptyMatrix() {
  // Initialisation of a local static happens once even with concurrent first calls, and as the
  // object is never destroyed, the reference stays valid during static destruction at exit.
  static const ColorMatrix* const empty = new ColorMatrix;
  return *empty;
}

uint32_t ColorMatrix::Transform(const uint32_t& argb) const {
  if (IsEmpty()) return argb;
  const float* m = coefficients_.get();
  const float a = static_cast<float>(argb >> 24), r = static_cast<float>((argb >> 16) & 0xFF),
              g = static_cast<float>((argb >> 8) & 0xFF), b = static_cast<float>(argb & 0xFF);
  // Rows are stored red, green, blue, alpha while the word has alpha on top, so the top byte comes
  // from the last row, at m + 15.
  return (uint32_t{Channel(m + 15, r, g, b, a)} << 24) |
         (uint32_t{Channel(m + 0, r, g, b, a)} << 16) |
         (uint32_t{Channel(m + 5, r, g, b, a)} << 8) | uint32_t{Channel(m + 10, r, g, b, a)};
}

void ColorMatrix::Transform(unsigned char* destination, const unsigned char* source, size_t length,
                            int8_t red_index, int8_t green_index, int8_t blue_index,
                            int8_t alpha_index) const {
  // Nothing is written for the empty matrix: a separate destination keeps its old bytes and does
  // not receive a copy of the source.
  if (IsEmpty()) return;
  const float* m = coefficients_.get();
  const size_t pixel = alpha_index < 0 ? 3 : 4;
  // With 3-byte pixels and a length of 7, pixels start at 0 and 3; one at 6 would need 9 bytes, so
  // the last byte is not touched.
  for (size_t at = 0; at + pixel <= length; at += pixel) {
    const unsigned char* s = source + at;
    unsigned char* d = destination + at;
    // Every input is read before any output is written: the buffers may be one.
    const float r = s[red_index], g = s[green_index], b = s[blue_index];
    // Without an alpha channel the alpha factors of the colour rows add nothing, and the alpha row
    // is not evaluated.
    const float a = alpha_index < 0 ? 0.0f : s[alpha_index];
    if (alpha_index >= 0) d[alpha_index] = Channel(m + 15, r, g, b, a);
    d[red_index] = Channel(m + 0, r, g, b, a);
    d[green_index] = Channel(m + 5, r, g, b, a);
    d[blue_index] = Channel(m + 10, r, g, b, a);
  }
}

void ColorMatrix::Transform(unsigned char* pixels, size_t length, ColorFormat format) const {
  Transform(pixels, pixels, length, format);
}

void ColorMatrix::Transform(unsigned char* destination, const unsigned char* source, size_t length,
                            ColorFormat format) const {
  // A format value outside the enumeration matches no case and leaves the destination unwritten.
  switch (format) {
  case kColorFormatRGB:
    Transform(destination, source, length, 0, 1, 2, -1);
    break;
  case kColorFormatRGBA:
    Transform(destination, source, length, 0, 1, 2, 3);
    break;
  case kColorFormatARGB:
    Transform(destination, source, length, 1, 2, 3, 0);
    break;
  }
}

std::string ColorMatrix::StringValue() const {
  // The empty matrix prints as twenty zeros, the same text as a real matrix whose coefficients are
  // all 0.
  float m[kCount] = {};
  if (!IsEmpty()) std::copy(coefficients_.get(), coefficients_.get() + kCount, m);
  auto d = [&](int i) { return static_cast<double>(m[i]); };
  return utils::kvtutils::StringPrintf(
      "R-Vector = [%f,\t%f,\t%f,\t%f,\t%f]\nG-Vector = [%f,\t%f,\t%f,\t%f,\t%f]\n"
      "B-Vector = [%f,\t%f,\t%f,\t%f,\t%f]\nA-Vector = [%f,\t%f,\t%f,\t%f,\t%f]\n",
      d(0), d(1), d(2), d(3), d(4), d(5), d(6), d(7), d(8), d(9), d(10), d(11), d(12), d(13), d(14),
      d(15), d(16), d(17), d(18), d(19));
}

ColorMatrix MakeColorMatrixWithPBArray(const ZRCScalarArray<float>* array) {
  std::vector<float> values;
  if (array != nullptr) {
    values.reserve(array->count());
    for (uint64_t i = 0; i < array->count(); ++i) values.push_back(array->valueAtIndex(i));
  }
  // The count is judged by the vector constructor; a null array arrives there as zero values.
  return ColorMatrix(values);
}

}  // namespace kvtcore::model
