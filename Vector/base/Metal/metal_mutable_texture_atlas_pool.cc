/*
 * Tries the atlases in the order they were made, under the pool's lock, and turns to a new one
 * once each has given an empty element. The constructor makes the first atlas, which later serves
 * as the pattern for the others: CreateAtlas reads its device, format, padding, scale and label.
 * The two adds take the same steps and differ in how the pixel size is known, one deriving it from
 * the image, the other taking it from the caller. An empty element from an add can mean a size out
 * of range, the maximum count reached, or a refusal by the new atlas itself; the pool reports just
 * the second.
 */
#include "Vector/base/Metal/metal_mutable_texture_atlas_pool.h"

#include "base/report_error.h"
#include "platform/coregraphics/image.h"
#include "platform/metal/device.h"
#include "platform/metal/texture.h"
#include "renderer/metal/metal_texture.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/texture_atlas_layout.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

namespace {

// A new atlas no device can make is refused before its pixels are reserved: an atlas of
// 20000 x 20000 would hold gigabytes of bitmaps for a texture the device refuses anyway.
constexpr double kMaxSide = static_cast<double>(platform::metal::Device::kMaxTextureSide);

}  // namespace

MetalMutableTextureAtlasPool::MetalMutableTextureAtlasPool(
    std::shared_ptr<platform::metal::Device> device, MetalMutableTextureAtlas::Format format,
    int width, int height, int padding, int maximum_array_length, int initial_array_length,
    int maximum_atlas_count, std::unique_ptr<TextureAtlasLayoutFactory> factory, float scale,
    const std::string& label)
    : initial_array_length_(initial_array_length), maximum_atlas_count_(maximum_atlas_count),
      factory_(std::move(factory)) {
  KVTx_corex::MutexLock lock(&mutex_);
  // The maximum count is not consulted here, so a maximum of 0 or 1 leaves the pool with this one
  // atlas. `factory_` is already set, since members are initialised before the body runs; the
  // atlas gets a bare pointer to it.
  atlases_.push_back(std::make_unique<MetalMutableTextureAtlas>(
      std::move(device), format, width, height, padding, maximum_array_length,
      initial_array_length, factory_.get(), scale, label));
}

MetalMutableTextureAtlasPool::~MetalMutableTextureAtlasPool() = default;

std::shared_ptr<MetalTextureAtlasElement>
MetalMutableTextureAtlasPool::ElementForKey(const std::string& key) {
  KVTx_corex::MutexLock lock(&mutex_);
  for (const auto& atlas : atlases_) {
    if (auto element = atlas->ElementForKey(key)) return element;
  }
  return nullptr;
}

std::shared_ptr<MetalTextureAtlasElement>
MetalMutableTextureAtlasPool::AddElementForKey(const std::string& key,
                                               const platform::coregraphics::Image& image,
                                               bool is_nine_patch, float scale) {
  KVTx_corex::MutexLock lock(&mutex_);
  for (const auto& atlas : atlases_) {
    if (auto element = atlas->AddElementForKey(key, image, is_nine_patch, scale)) return element;
  }
  // The count is tested before the size, so in a full pool an oversize element is reported as
  // well.
  if (static_cast<int>(atlases_.size()) < maximum_atlas_count_) {
    // A nine-patch carries a border of one pixel on each side that is not stored: 34 x 18 at scale
    // 2 needs (34 - 2) * 2 = 64 by (18 - 2) * 2 = 32.
    const int border = is_nine_patch ? 2 : 0;
    const double w = std::round((image.width() - border) * static_cast<double>(scale));
    const double h = std::round((image.height() - border) * static_cast<double>(scale));
    // The range is tested on the doubles, because converting a double that does not fit to int is
    // undefined. A NaN from the scale fails these comparisons too.
    if (w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide) {
      // The atlas joins the pool before the element is placed, so it stays and counts towards the
      // maximum even if the add below gives an empty element.
      atlases_.push_back(CreateAtlas(static_cast<int>(w), static_cast<int>(h)));
      return atlases_.back()->AddElementForKey(key, image, is_nine_patch, scale);
    }
    return nullptr;
  }
  ReportFull();
  return nullptr;
}

std::shared_ptr<MetalTextureAtlasElement> MetalMutableTextureAtlasPool::AddElementForKey(
    const std::string& key, int width, int height,
    const MetalMutableTextureAtlas::DrawingBlock& block) {
  KVTx_corex::MutexLock lock(&mutex_);
  for (const auto& atlas : atlases_) {
    if (auto element = atlas->AddElementForKey(key, width, height, block)) return element;
  }
  if (static_cast<int>(atlases_.size()) < maximum_atlas_count_) {
    if (width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide) {
      atlases_.push_back(CreateAtlas(width, height));
      return atlases_.back()->AddElementForKey(key, width, height, block);
    }
    return nullptr;
  }
  ReportFull();
  return nullptr;
}

void MetalMutableTextureAtlasPool::ReportFull() const {
  KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                          "Reached the max number of texture atlases, can not allocate more.");
}

std::unique_ptr<MetalMutableTextureAtlas> MetalMutableTextureAtlasPool::CreateAtlas(int width,
                                                                                    int height) {
  // Each side is the larger of the two: 2000 x 10 beside a first atlas of 1024 x 1024 gives 2000 x
  // 1024. The initial array length comes from the pool, as the first atlas's array may have grown
  // since.
  const MetalMutableTextureAtlas& first = *atlases_.front();
  const platform::metal::Texture* texture = first.texture()->texture().get();
  return std::make_unique<MetalMutableTextureAtlas>(
      first.texture()->device(), first.format(), std::max(width, first.width()),
      std::max(height, first.height()), first.padding(), first.maximum_array_length(),
      initial_array_length_, factory_.get(), first.scale(),
      texture != nullptr ? texture->label() : std::string());
}

bool MetalMutableTextureAtlasPool::RemoveElementForKey(const std::string& key) {
  KVTx_corex::MutexLock lock(&mutex_);
  for (const auto& atlas : atlases_) {
    if (atlas->RemoveElementForKey(key)) return true;
  }
  return false;
}

void MetalMutableTextureAtlasPool::Clear() {
  KVTx_corex::MutexLock lock(&mutex_);
  // Relies on the constructor's atlas: on an empty vector this would append a null pointer.
  // Pointers to the other atlases obtained earlier from atlases() dangle afterwards.
  atlases_.resize(1);
  atlases_.front()->Clear();
}

void MetalMutableTextureAtlasPool::UpdateOnGPUIfNeeded() {
  KVTx_corex::MutexLock lock(&mutex_);
  // The lock is held until the last atlas has been updated, so adds and lookups on other threads
  // wait.
  for (const auto& atlas : atlases_) atlas->UpdateOnGPUIfNeeded();
}

size_t MetalMutableTextureAtlasPool::AtlasCount() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return atlases_.size();
}

std::vector<MetalMutableTextureAtlas*> MetalMutableTextureAtlasPool::atlases() const {
  KVTx_corex::MutexLock lock(&mutex_);
  std::vector<MetalMutableTextureAtlas*> out;
  for (const auto& atlas : atlases_) out.push_back(atlas.get());
  return out;
}

}  // namespace kvtcore::vector
