/*
 * Recognises JPEG or PNG data by its content and passes it to the matching decoder. The source
 * keeps the encoded bytes and stores no decoded image, so each request for index 0 decodes again.
 * count() and createImageAtIndex() apply the same format tests and must stay in step.
 */
#include "platform/coregraphics/image_source.h"

#include "platform/coregraphics/jpeg_codec.h"
#include "platform/coregraphics/png_codec.h"

#include <algorithm>
#include <cstring>

namespace platform::coregraphics {
namespace {

bool IsPNGSignature(const uint8_t* bytes, size_t length) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length test comes first so that memcmp never reads beyond shorter data.
  return length >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

}  // namespace

std::shared_ptr<ImageSource>
ImageSource::createWithDataProvider(std::shared_ptr<const foundation::Data> provider) {
  if (provider == nullptr) return nullptr;
  return std::make_shared<ImageSource>(Private{}, std::move(provider));
}

ImageSource::ImageSource(Private, std::shared_ptr<const foundation::Data> data)
    : data_(std::move(data)) {}

size_t ImageSource::count() const {
  const uint8_t* bytes = data_->bytes();
  const size_t length = data_->length();
  // Nothing is decoded here: a bare PNG signature already counts as 1, though creating the image
  // may still give null.
  return IsJPEGData(bytes, length) || IsPNGSignature(bytes, length) ? 1 : 0;
}

std::shared_ptr<const Image> ImageSource::createImageAtIndex(size_t index) const {
  return createImageAtIndex(index, kMaxImageSourceSide);
}

std::shared_ptr<const Image> ImageSource::createImageAtIndex(size_t index, int max_side) const {
  if (index != 0) return nullptr;
  // Zero or a negative limit becomes 1, and one above kMaxImageSourceSide is cut down to it.
  const int side = std::clamp(max_side, 1, kMaxImageSourceSide);
  const uint8_t* bytes = data_->bytes();
  const size_t length = data_->length();
  if (IsJPEGData(bytes, length)) return CreateImageWithJPEGData(bytes, length, nullptr, side);
  if (IsPNGSignature(bytes, length)) return CreateImageWithPNGData(bytes, length, nullptr, side);
  return nullptr;
}

}  // namespace platform::coregraphics
