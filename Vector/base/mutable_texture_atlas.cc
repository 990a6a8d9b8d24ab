#include "Vector/base/mutable_texture_atlas.h"

#include "base/report_error.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color_space.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/texture_state.h"
#include "Vector/base/mutable_image_data.h"
#include "Vector/base/texture_atlas_layout.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvtcore::vector {

namespace cg = platform::coregraphics;

namespace {

// Gives a new atlas's texture its storage without sending the pixels: they are all clear at
// that point, and the atlas's first upload sends the whole image anyway. Sending a megabyte of
// zeros per new atlas cost as much as rasterising a few dozen glyphs.
class StorageOnlyStrategy final : public renderer::TextureState::InitTextureStrategy {
 public:
  unsigned InitTextureAndUploadImageData(const KVTx_base::reffed_ptr<renderer::ImageData>& image,
                                         unsigned unit) override {
    renderer::GLState* state = renderer::GLState::Current();
    if (state == nullptr) return 0;
    const auto* pixels = static_cast<const renderer::MutableImageData*>(image.get());
    unsigned texture = 0;
    state->GenTextures(1, &texture);
    state->ActiveTexture(unit);
    state->BindTexture(texture);
    state->TexImage2D(GL_TEXTURE_2D, 0, static_cast<int>(pixels->format()), pixels->GetWidth(),
                      pixels->GetHeight(), 0, pixels->format(), pixels->type(), nullptr);
    return texture;
  }
};

}  // namespace

MutableTextureAtlas::MutableTextureAtlas(const std::string& name, int width, int height,
                                         unsigned format, unsigned type, bool premultiplied,
                                         const TextureAtlasLayoutFactory& factory)
    // The whole image is the changed band until the first upload, which so sends it all: the
    // texture was made without its pixels.
    : TextureAtlas(width, height), name_(name), first_changed_row_(0), end_changed_rows_(height) {
  KVTx_base::reffed_ptr<renderer::MutableImageData> image(
      new renderer::MutableImageData(width, height, format, type, premultiplied, premultiplied),
      KVTx_base::kAdoptReference);
  static StorageOnlyStrategy* const storage_only = new StorageOnlyStrategy;
  // The sampling of every atlas (CreateTextureState's), with storage only.
  KVTx_base::reffed_ptr<renderer::TextureState> state(
      new renderer::TextureState(*storage_only, image, 0, false, GL_LINEAR, GL_LINEAR,
                                 GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE),
      KVTx_base::kAdoptReference);
  KVTx_corex::MutexLock lock(&mutex_);
  texture_state_ = std::move(state);
  layout_ = factory.Create(width, height);
  context_ = CreateCGContext(image.get());
  image_ = std::move(image);
}

MutableTextureAtlas::~MutableTextureAtlas() = default;

std::unique_ptr<cg::BitmapContext>
MutableTextureAtlas::CreateCGContext(renderer::MutableImageData* image) {
  const bool rgba = image->format() == GL_RGBA;
  const int width = image->GetWidth(), height = image->GetHeight();
  if (image->texel_size() != (rgba ? 4 : 1)) return nullptr;
  std::unique_ptr<cg::BitmapContext> context = cg::BitmapContext::create(
      image->pixels(), width, height, 8, static_cast<size_t>(image->texel_size()) * width,
      rgba ? cg::ColorSpace::deviceRGB() : nullptr,
      cg::BitmapInfoWithAlpha(rgba ? cg::ImageAlphaInfo::kPremultipliedLast
                                   : cg::ImageAlphaInfo::kOnly),
      cg::ContextOrigin::kBottomLeft);
  if (context == nullptr) return nullptr;
  context->translateCTM(0, height);
  context->scaleCTM(1, -1);
  return context;
}

bool MutableTextureAtlas::AllocateRegion(int width, int height, TextureAtlasRegion* region) {
  KVTx_corex::MutexLock lock(&mutex_);
  return layout_->AllocateRegion(width, height, region);
}

void MutableTextureAtlas::ReleaseRegion(const TextureAtlasRegion& region) {
  KVTx_corex::MutexLock lock(&mutex_);
  layout_->ReleaseRegion(region);
}

void MutableTextureAtlas::UseCGContext(const DrawingBlock& block) {
  KVTx_corex::MutexLock lock(&mutex_);
  if (context_ == nullptr) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Texture atlas %s has no drawing context", name_.c_str());
    return;
  }
  const cg::Rect touched = block(context_.get());
  MarkRegionAsChanged(touched);
  needs_upload_ = true;
}

void MutableTextureAtlas::MarkRegionAsChanged(const cg::Rect& rect) {
  const double top = rect.origin.y, bottom = rect.origin.y + rect.size.height;
  if (!std::isfinite(top) || !std::isfinite(bottom)) return;
  // Truncated like the integer rows they name, then kept inside the atlas: the band is what
  // the next upload reads from the buffer.
  const double rows = static_cast<double>(height());
  const auto first = static_cast<int32_t>(std::clamp(std::trunc(top), 0.0, rows));
  const auto end = static_cast<int32_t>(std::clamp(std::trunc(bottom), 0.0, rows));
  if (first < first_changed_row_) first_changed_row_ = first;
  if (end > end_changed_rows_) end_changed_rows_ = end;
}

void MutableTextureAtlas::UpdateTextureCoordinates(TextureAtlasRegion* region) {
  KVTx_corex::MutexLock lock(&mutex_);
  layout_->SetTextureCoordinates(region);
}

void MutableTextureAtlas::ExpandToHeight(int new_height) {
  KVTx_corex::MutexLock lock(&mutex_);
  const int old_height = height();
  if (new_height <= old_height) {
    // The old rows would not fit: keep the atlas as it is.
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Texture atlas %s cannot go from %d to %d rows; it only grows", name_.c_str(),
                            old_height, new_height);
    return;
  }
  KVTx_base::reffed_ptr<renderer::MutableImageData> grown(
      new renderer::MutableImageData(width(), new_height, image_->format(), image_->type(),
                                     image_->HasAlpha(), image_->IsPremultiplied()),
      KVTx_base::kAdoptReference);
  context_ = CreateCGContext(grown.get());
  // Rows are stored from the top: every sub-image keeps its row and the new rows (zero) are
  // added below.
  std::memcpy(grown->pixels(), image_->pixels(), static_cast<size_t>(image_->byte_length()));
  image_ = grown;
  if (texture_state_ != nullptr) {
    texture_state_->SetImageData(KVTx_base::reffed_ptr<renderer::ImageData>(grown));
  }
  SetSize(width(), new_height);
  layout_->ExpandToHeight(new_height);
  first_changed_row_ = 0;
  end_changed_rows_ = new_height;
  needs_upload_ = true;
}

void MutableTextureAtlas::UploadToGLIfNeeded() {
  KVTx_corex::MutexLock lock(&mutex_);
  if (!needs_upload_) return;
  const int32_t first = first_changed_row_, end = end_changed_rows_;
  if (texture_state_ != nullptr) {
    if (end <= first || (first == 0 && end == height())) {
      texture_state_->UploadImageData();
    } else {
      texture_state_->UploadSubImageData(first, end - first);
    }
  }
  first_changed_row_ = height();
  end_changed_rows_ = 0;
  needs_upload_ = false;
}

KVTx_base::reffed_ptr<renderer::MutableImageData> MutableTextureAtlas::image() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return image_;
}

KVTx_base::reffed_ptr<TextureAtlasLayout> MutableTextureAtlas::layout() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return layout_;
}

}  // namespace kvtcore::vector
