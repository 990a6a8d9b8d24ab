/*
 * Keeps each slice twice, as a CPU bitmap and as a layer of the GPU texture, and moves pixels in
 * one direction, from bitmap to texture. An add finds or makes room through the slice's layout,
 * registers the element under its key, draws into the bitmap and widens the slice's changed
 * rectangle; UpdateOnGPUIfNeeded later copies that rectangle and resets it. Rectangles are kept
 * with rows counted from the top and flipped just for Core Graphics calls. The public operations
 * that touch slices or elements take the lock once and leave the work to private helpers that
 * expect it to be held.
 */
#include "Vector/base/Metal/metal_mutable_texture_atlas.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/metal/device.h"
#include "platform/metal/texture.h"
#include "renderer/metal/metal_texture.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/nine_patch_info.h"
#include "Vector/base/texture_atlas_layout.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

namespace cg = platform::coregraphics;

namespace {

// Zero or negative extent on either axis counts as empty; a changed rectangle in this state means
// the slice has nothing to upload.
bool IsEmpty(const cg::Rect& rect) { return rect.size.width <= 0 || rect.size.height <= 0; }

// The smallest rectangle around both, including pixels in neither: 4 x 4 at (2, 2) and 2 x 6 at
// (10, 3) give 10 x 7 at (2, 2). Neither argument may be empty, since an empty one would still
// pull the corners towards its origin.
cg::Rect Union(const cg::Rect& a, const cg::Rect& b) {
  const double x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
  const double x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

// A maximum of 4 with an initial length of 1 gives 2, and with an initial length of 9 gives 4.
int Slices(int maximum_array_length, int initial_array_length) {
  if (maximum_array_length <= 1) return 1;
  return std::max(2, std::min(maximum_array_length, initial_array_length));
}

// The content rectangle of an element: its region less the padding, rows from the top.
cg::Rect ContentRect(const MetalTextureAtlasElement& element) {
  // A 20 x 12 region at (4, 8) with padding 2 on both axes has its content at (6, 10), 16 x 8.
  const TextureAtlasRegion& r = element.region();
  return {{static_cast<double>(r.x + element.horizontal_padding()),
           static_cast<double>(r.y + element.vertical_padding())},
          {static_cast<double>(r.width - 2 * element.horizontal_padding()),
           static_cast<double>(r.height - 2 * element.vertical_padding())}};
}

}  // namespace

platform::metal::PixelFormat MetalMutableTextureAtlas::PixelFormatForAtlasFormat(Format format) {
  return format == kRGBA ? platform::metal::PixelFormat::kRGBA8Unorm
                         : platform::metal::PixelFormat::kA8Unorm;
}

int MetalMutableTextureAtlas::BytesPerPixelForAtlasFormat(Format format) {
  return format == kRGBA ? 4 : 1;
}

// The initialisers of texture_width_ and texture_height_ read texture_, so it must stay declared
// before them in the class.
MetalMutableTextureAtlas::MetalMutableTextureAtlas(
    std::shared_ptr<platform::metal::Device> device, Format format, int width, int height,
    int padding, int maximum_array_length, int initial_array_length,
    const TextureAtlasLayoutFactory* factory, float scale, const std::string& label)
    : format_(format), width_(width), height_(height), padding_(padding),
      maximum_array_length_(maximum_array_length),
      bytes_per_pixel_(BytesPerPixelForAtlasFormat(format)), factory_(factory), scale_(scale),
      texture_(std::make_shared<renderer::MetalTexture>(
          std::move(device), PixelFormatForAtlasFormat(format), width, height,
          Slices(maximum_array_length, initial_array_length), false, label)),
      texture_width_(texture_->texture() != nullptr ? width : 0),
      texture_height_(texture_->texture() != nullptr ? height : 0) {
  const int slices = Slices(maximum_array_length, initial_array_length);
  KVTx_corex::MutexLock lock(&mutex_);
  // Sized once for every slice the atlas may ever have, so growth fills an existing entry and
  // references to slices stay valid. An entry without a layout is a slice not made yet.
  slices_.resize(static_cast<size_t>(std::max(maximum_array_length, slices)));
  // A texture the device refused gets no slices: no bitmaps are reserved, and every add is
  // refused (slices without a layout never grow without a texture).
  if (texture_->texture() == nullptr) return;
  for (int i = 0; i < slices; ++i) {
    Slice& slice = slices_[static_cast<size_t>(i)];
    slice.layout = factory_->Create(width, height);
    slice.context = CreateCGContext(width, height);
    // The whole slice starts as changed, so the first upload also gives the GPU the cleared pixels
    // around the elements.
    slice.changed = {{0, 0}, {static_cast<double>(width), static_cast<double>(height)}};
  }
}

// Defined here because the header only forward-declares BitmapContext, which the slices'
// unique_ptr needs complete to delete.
MetalMutableTextureAtlas::~MetalMutableTextureAtlas() = default;

std::unique_ptr<cg::BitmapContext> MetalMutableTextureAtlas::CreateCGContext(int width,
                                                                              int height) const {
  const bool rgba = format_ == kRGBA;
  // Rows are packed without gaps, and the max keeps a negative width from turning into a huge
  // unsigned row size. Alpha-only contexts take no colour space.
  auto context = cg::BitmapContext::create(
      nullptr, width, height, 8, static_cast<size_t>(bytes_per_pixel_) * std::max(width, 0),
      rgba ? cg::ColorSpace::deviceRGB() : nullptr,
      cg::BitmapInfoWithAlpha(rgba ? cg::ImageAlphaInfo::kPremultipliedLast
                                   : cg::ImageAlphaInfo::kOnly),
      cg::ContextOrigin::kBottomLeft);
  if (context == nullptr) return nullptr;
  context->setBlendMode(cg::BlendMode::kCopy);
  context->clearRect({{0, 0}, {static_cast<double>(width), static_cast<double>(height)}});
  return context;
}

int MetalMutableTextureAtlas::array_length() const {
  const platform::metal::Texture* texture = texture_->texture().get();
  return texture != nullptr ? static_cast<int>(texture->arrayLength()) : 0;
}

bool MetalMutableTextureAtlas::ExceedsMaxDimensions(int width, int height) const {
  // Compares with the accessors, which are 0 when the device refused the texture, so any positive
  // size is then too large.
  return width > this->width() || height > this->height();
}

std::shared_ptr<MetalTextureAtlasElement>
MetalMutableTextureAtlas::ElementForKey(const std::string& key) {
  KVTx_corex::MutexLock lock(&mutex_);
  const auto it = elements_.find(key);
  return it != elements_.end() ? it->second : nullptr;
}

std::shared_ptr<MetalTextureAtlasElement>
MetalMutableTextureAtlas::AddElementForKey(const std::string& key, const cg::Image& image,
                                           bool is_nine_patch, float scale) {
  KVTx_corex::MutexLock lock(&mutex_);
  // The lookup and the later insertion happen under one lock, so two threads adding the same key
  // cannot both place it; the second gets the first one's element.
  if (const auto it = elements_.find(key); it != elements_.end()) return it->second;
  int width = image.width(), height = image.height();
  std::unique_ptr<const NinePatchInfo> nine_patch;
  std::shared_ptr<const cg::Image> content;
  if (is_nine_patch) {
    // The stretch description is read from the full image, before the one-pixel marker border is
    // cut off. A 12 x 10 image leaves 10 x 8 pixels of content starting at (1, 1).
    nine_patch = std::make_unique<const NinePatchInfo>(image, scale);
    width -= 2, height -= 2;
    if (width < 1 || height < 1) return nullptr;
    content = cg::Image::createWithImageInRect(image, {{1, 1}, {double(width), double(height)}});
    if (content == nullptr) return nullptr;
  }
  const double w = std::round(width * static_cast<double>(scale));
  const double h = std::round(height * static_cast<double>(scale));
  // Written as a negated conjunction so that a NaN from the scale is refused too. It must come
  // before the casts to int, which need values in range.
  if (!(w >= 1 && h >= 1 && w <= this->width() && h <= this->height())) return nullptr;
  auto element = CreateEmptyElementForKey(key, static_cast<int>(w), static_cast<int>(h));
  if (element == nullptr) return nullptr;
  element->set_nine_patch_info(std::move(nine_patch));
  DrawImageForElement(*element, content != nullptr ? *content : image, scale);
  return element;
}

std::shared_ptr<MetalTextureAtlasElement>
MetalMutableTextureAtlas::AddElementForKey(const std::string& key, int width, int height,
                                           const DrawingBlock& block) {
  KVTx_corex::MutexLock lock(&mutex_);
  if (const auto it = elements_.find(key); it != elements_.end()) return it->second;
  auto element = CreateEmptyElementForKey(key, width, height);
  if (element == nullptr) return nullptr;
  // The block draws into a bitmap of its own with the origin at (0, 0), so it cannot paint over
  // neighbouring elements and needs to know nothing of its place in the atlas.
  const auto scratch = CreateCGContext(width, height);
  if (scratch == nullptr) return element;
  if (block) block(scratch.get());
  DrawImageForElement(*element, *scratch->createImage(), 1);
  return element;
}

std::shared_ptr<MetalTextureAtlasElement>
MetalMutableTextureAtlas::AddSolidColorElementForKey(const std::string& key, uint32_t rgba,
                                                     int width, int height, int inset) {
  KVTx_corex::MutexLock lock(&mutex_);
  if (const auto it = elements_.find(key); it != elements_.end()) return it->second;
  // Checked before any room is taken. A width of 8 with inset 3 leaves 2 texels; inset 4 leaves
  // none and is refused.
  if (inset < 0 || width - 2 * inset < 1 || height - 2 * inset < 1) return nullptr;
  // This first element spans the full block and serves to draw it. The one returned shares its
  // region but has the inset added to its padding: for 8 x 8, padding 1 and inset 3, the region is
  // 10 x 10, the padding 4 and the visible centre 2 x 2.
  auto block = CreateEmptyElementForKey(key, width, height);
  if (block == nullptr) return nullptr;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int i = 0; i < width * height; ++i) {
    // Lowest byte first: 0xFF0000FF becomes FF 00 00 FF, opaque red.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(rgba >> shift));
  }
  const auto pixels = cg::Image::create(
      width, height, 8, 32, static_cast<size_t>(width) * 4, cg::ColorSpace::deviceRGB(),
      cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
      platform::foundation::Data::create(std::move(bytes)));
  if (pixels != nullptr) DrawImageForElement(*block, *pixels, 1);
  auto element = std::make_shared<MetalTextureAtlasElement>(
      this, texture_, block->slice(), block->region(), block->horizontal_padding() + inset,
      block->vertical_padding() + inset, key, scale_);
  // Replaces the entry made for the full block, so lookups find the inset element. The region was
  // allocated once and is released once, through this element.
  elements_[key] = element;
  return element;
}

std::shared_ptr<MetalTextureAtlasElement>
MetalMutableTextureAtlas::CreateEmptyElementForKey(const std::string& key, int width, int height) {
  if (width < 1 || height < 1 || ExceedsMaxDimensions(width, height)) return nullptr;
  // Slices are tried in order, and growth happens only after all earlier ones had no room, so the
  // slice it adds is number i. If growth fails, the layout stays null and the call below returns
  // null.
  for (int i = 0; i < maximum_array_length_; ++i) {
    if (slices_[static_cast<size_t>(i)].layout == nullptr) ExpandTextureArrayLength();
    if (auto element = CreateEmptyElementForKey(key, width, height, i)) return element;
  }
  return nullptr;
}

std::shared_ptr<MetalTextureAtlasElement>
MetalMutableTextureAtlas::CreateEmptyElementForKey(const std::string& key, int width, int height,
                                                   int slice) {
  Slice& s = slices_[static_cast<size_t>(slice)];
  if (s.layout == nullptr) return nullptr;
  // Each axis decides alone. In a texture 256 wide with padding 2, a width of 252 keeps its
  // padding (252 + 4 = 256), while 253 goes in without any.
  const int horizontal = width + 2 * padding_ > width_ ? 0 : padding_;
  const int vertical = height + 2 * padding_ > height_ ? 0 : padding_;
  TextureAtlasRegion region;
  if (!s.layout->AllocateRegion(width + 2 * horizontal, height + 2 * vertical, &region)) {
    return nullptr;
  }
  auto element = std::make_shared<MetalTextureAtlasElement>(this, texture_, slice, region,
                                                            horizontal, vertical, key, scale_);
  elements_[key] = element;
  return element;
}

void MetalMutableTextureAtlas::DrawImageForElement(const MetalTextureAtlasElement& element,
                                                   const cg::Image& image, float scale) {
  Slice& slice = slices_[static_cast<size_t>(element.slice())];
  const cg::Rect target = ContentRect(element);
  if (slice.context != nullptr) {
    // Flips from rows counted from the top to y up: with a height of 256, content at row 10 and 20
    // rows high is drawn at y = 256 - 30 = 226.
    const cg::Rect drawn = {
        {target.origin.x, height_ - (target.origin.y + target.size.height)}, target.size};
    if (scale == 1) {
      slice.context->drawImageInRect(drawn, image);
    } else {
      // The interpolation quality is set inside a saved state, so it does not carry over to later
      // draws in this shared context.
      slice.context->saveGState();
      slice.context->setInterpolationQuality(cg::InterpolationQuality::kMedium);
      slice.context->drawImageInRect(drawn, image);
      slice.context->restoreGState();
    }
  }
  // Marks the unflipped rectangle, because the upload addresses the bitmap's memory, whose rows
  // run from the top.
  MarkRectAsChanged(target, element.slice());
}

void MetalMutableTextureAtlas::ClearElement(const MetalTextureAtlasElement& element) {
  Slice& slice = slices_[static_cast<size_t>(element.slice())];
  const cg::Rect target = ContentRect(element);
  if (slice.context != nullptr) {
    slice.context->clearRect(
        {{target.origin.x, height_ - (target.origin.y + target.size.height)}, target.size});
  }
  MarkRectAsChanged(target, element.slice());
}

void MetalMutableTextureAtlas::ExpandTextureArrayLength() {
  // The current count is also the index of the slice about to be added.
  const int count = array_length();
  const platform::metal::Texture* old = texture_->texture().get();
  if (old == nullptr || count >= static_cast<int>(slices_.size())) return;
  const renderer::MetalTexture grown(texture_->device(), PixelFormatForAtlasFormat(format_), width_,
                                     height_, count + 1, false, old->label());
  // Nothing has been changed up to here, so a refused texture leaves the atlas working with the
  // slices it has.
  if (grown.texture() == nullptr) return;
  // Elements share texture_ itself, so swapping the Metal texture inside it reaches those already
  // handed out. `old` belongs to the replaced texture and must not be used after this.
  texture_->ReplaceMetalTexture(grown);
  Slice& slice = slices_[static_cast<size_t>(count)];
  slice.layout = factory_->Create(width_, height_);
  slice.context = CreateCGContext(width_, height_);
  // The new GPU texture starts without content: every slice goes up again.
  for (int i = 0; i <= count; ++i) {
    slices_[static_cast<size_t>(i)].changed = {
        {0, 0}, {static_cast<double>(width_), static_cast<double>(height_)}};
  }
}

void MetalMutableTextureAtlas::MarkRectAsChanged(const cg::Rect& rect, int slice) {
  if (slice < 0 || static_cast<size_t>(slice) >= slices_.size() || IsEmpty(rect)) return;
  cg::Rect& changed = slices_[static_cast<size_t>(slice)].changed;
  // The first mark is taken as it is: joined with an empty rectangle at the origin, a 10 x 10 mark
  // at (100, 100) would grow to 110 x 110.
  changed = IsEmpty(changed) ? rect : Union(changed, rect);
}

void MetalMutableTextureAtlas::UpdateOnGPUIfNeeded() {
  KVTx_corex::MutexLock lock(&mutex_);
  const int count = std::min(array_length(), static_cast<int>(slices_.size()));
  for (int i = 0; i < count; ++i) {
    cg::Rect& changed = slices_[static_cast<size_t>(i)].changed;
    if (IsEmpty(changed)) continue;
    // Whole pixels inside the slice: the copy reads the context's memory directly.
    const double x0 = std::clamp(std::trunc(changed.origin.x), 0.0, double(width_));
    const double y0 = std::clamp(std::trunc(changed.origin.y), 0.0, double(height_));
    const double x1 = std::clamp(x0 + std::trunc(changed.size.width), 0.0, double(width_));
    const double y1 = std::clamp(y0 + std::trunc(changed.size.height), 0.0, double(height_));
    // A rectangle that clamping reduced to nothing is not copied, but its mark is still reset
    // below. The lock is held throughout, so no draw can slip in between the copy and the reset.
    if (x1 > x0 && y1 > y0) UpdateOnGPU({{x0, y0}, {x1 - x0, y1 - y0}}, i);
    changed = {};
  }
}

void MetalMutableTextureAtlas::UpdateOnGPU(const cg::Rect& rect, int slice) {
  const Slice& s = slices_[static_cast<size_t>(slice)];
  platform::metal::Texture* texture = texture_->texture().get();
  if (s.context == nullptr || texture == nullptr) return;
  const auto x = static_cast<uint64_t>(rect.origin.x), y = static_cast<uint64_t>(rect.origin.y);
  const auto w = static_cast<uint64_t>(rect.size.width), h = static_cast<uint64_t>(rect.size.height);
  const uint64_t bytes_per_row = s.context->bytesPerRow();
  // The context's rows run from the bottom of the texture; its memory runs from the top, as
  // the texture's rows do.
  const uint8_t* start = s.context->data() + bytes_per_row * y + bytes_per_pixel_ * x;
  // The length runs from `start` to the end of the last row. For RGBA rows of 1024 bytes and a 32
  // x 4 rectangle at (16, 8), it starts at 8 * 1024 + 64 = 8256 and spans 4096 - 64 = 4032 bytes,
  // ending exactly where row 12 begins.
  texture->replaceRegion(platform::metal::Region::Make2D(x, y, w, h), 0,
                         static_cast<uint64_t>(slice), start, bytes_per_row * h - bytes_per_pixel_ * x,
                         bytes_per_row, 0);
}

bool MetalMutableTextureAtlas::RemoveElementForKey(const std::string& key) {
  KVTx_corex::MutexLock lock(&mutex_);
  const auto it = elements_.find(key);
  if (it == elements_.end()) return false;
  const auto element = it->second;
  // Callers may still hold this element; once its region is released, the layout may give the same
  // texels to another key.
  ClearElement(*element);
  if (auto& layout = slices_[static_cast<size_t>(element->slice())].layout) {
    layout->ReleaseRegion(element->region());
  }
  elements_.erase(it);
  return true;
}

void MetalMutableTextureAtlas::Clear() {
  KVTx_corex::MutexLock lock(&mutex_);
  // Visits unmade slices as well; they have neither layout nor context, so both tests skip them.
  for (Slice& slice : slices_) {
    if (slice.layout != nullptr) slice.layout->Clear();
    if (slice.context != nullptr) {
      slice.context->clearRect({{0, 0}, {double(width_), double(height_)}});
    }
  }
  // Drops just the atlas's own references; elements held by callers live on, although the layouts
  // no longer reserve their regions.
  elements_.clear();
}

}  // namespace kvtcore::vector
