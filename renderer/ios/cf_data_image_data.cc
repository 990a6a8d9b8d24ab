/*
 * Uploads pixels held in shared data to the bound 2D texture, whole or as a range of rows. Both
 * uploads take the same path: they work out the length of a tight row, check that the data holds
 * enough rows, adjust GL's unpack alignment and upload through the current GLState. A failed check
 * is reported and returns false before GL is touched.
 */
#include "renderer/ios/cf_data_image_data.h"

#include "base/report_error.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"

namespace kvtcore {
namespace renderer {
namespace ios {
namespace {

// GL unpacks rows aligned to 4 bytes unless told otherwise; tight rows of other lengths are
// read byte-aligned for the upload and the default put back afterwards.
class ScopedUnpackAlignment {
 public:
  // A row of 3 RGB texels has 9 bytes. With the default alignment GL would step 12 bytes to the
  // next row, which skews the image and reads past the end of the data.
  explicit ScopedUnpackAlignment(size_t row_bytes) : changed_(row_bytes % 4 != 0) {
    if (changed_) gl::Api().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  ~ScopedUnpackAlignment() {
    if (changed_) gl::Api().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }

 private:
  const bool changed_;
};

}  // namespace

CFDataImageData::CFDataImageData(int32_t width, int32_t height,
                                 std::shared_ptr<const platform::foundation::Data> data,
                                 unsigned format, unsigned type, bool has_alpha, bool premultiplied)
    : data_(std::move(data)), width_(width), height_(height), format_(format), type_(type),
      has_alpha_(has_alpha), premultiplied_(premultiplied) {}

// BGRA bytes are sized here because TexelSizeWithFormatType does not know that format and would
// report it. A width of 0 or less and an unknown format both give 0, which HoldsRows refuses.
size_t CFDataImageData::RowBytes() const {
  const int texel = format_ == GL_BGRA_EXT && type_ == GL_UNSIGNED_BYTE
                        ? 4
                        : TexelSizeWithFormatType(format_, type_);
  return width_ > 0 ? static_cast<size_t>(width_) * static_cast<size_t>(texel) : 0;
}

bool CFDataImageData::HoldsRows(int rows, size_t row_bytes) const {
  const size_t length = data_ != nullptr ? data_->length() : 0;
  // Divides the length instead of multiplying rows by row bytes, so nothing can overflow; the test
  // for 0 must come first to protect the division. With 100 bytes and rows of 40, 100 / 40 = 2, so
  // 3 rows are refused. Missing data counts as 0 bytes.
  if (row_bytes == 0 || rows < 0 || static_cast<size_t>(rows) > length / row_bytes) {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "Image data of %zu bytes does not hold %d rows of %zu bytes", length,
                            rows, row_bytes);
    return false;
  }
  return true;
}

bool CFDataImageData::ProvideTextureImage() {
  const size_t row_bytes = RowBytes();
  if (!HoldsRows(height_, row_bytes)) return false;
  // BGRA describes the order of the source bytes; the texture itself is specified as RGBA.
  const int internal_format = static_cast<int>(format_ == GL_BGRA_EXT ? GL_RGBA : format_);
  // Must be a named object: it lives until the function returns, so the alignment is put back
  // after the upload and not before it.
  ScopedUnpackAlignment alignment(row_bytes);
  GLState::Current()->TexImage2D(GL_TEXTURE_2D, 0, internal_format, width_, height_, 0, format_,
                                 type_, data_->bytes());
  return true;
}

bool CFDataImageData::ProvideTextureSubImage(int first_row, int row_count) {
  // Subtracting keeps the test free of the overflow that first_row + row_count could have. In an
  // image of 10 rows, 3 rows from row 8 are refused because 8 > 7. A count above the height makes
  // the right side negative, which refuses any first row.
  if (first_row < 0 || row_count < 0 || first_row > height_ - row_count) {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "Rows %d to %d are outside an image of %d rows", first_row,
                            first_row + row_count, height_);
    return false;
  }
  const size_t row_bytes = RowBytes();
  if (!HoldsRows(row_count, row_bytes)) return false;
  ScopedUnpackAlignment alignment(row_bytes);
  GLState::Current()->TexSubImage2D(GL_TEXTURE_2D, 0, 0, first_row, width_, row_count, format_,
                                    type_, data_->bytes());
  return true;
}

ImageDataSignature CFDataImageData::GetSignature() const {
  return ImageDataSignature(width_, height_, format_, type_);
}

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
