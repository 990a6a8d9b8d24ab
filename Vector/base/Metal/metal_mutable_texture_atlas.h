#pragma once

// kvtcore::vector::MetalMutableTextureAtlas: a Metal atlas: a 2D texture array on the GPU whose
// slices each have a bitmap context on the CPU and a region layout. Callers add sub-images under
// string keys, from an image or by drawing into a scratch context; the atlas places them in the
// first slice with room (adding slices up to its maximum), draws them into that slice's context,
// remembers the changed rectangle of each slice, and copies the changed rectangles to the GPU
// when its owner asks before frames are drawn. Placed sub-images are handed out as elements
// under shared ownership.
//
// Slice contexts keep Core Graphics' orientation (y up): a rectangle at rows y to y + h - 1 from
// the top is drawn at y = texture height - (y + h). They copy what is drawn (no blending), so a
// new element replaces whatever its region held.
//
// Sizes: a request wider or taller than the texture gives an empty element; padding is dropped
// on an axis where the padded size would not fit. When every slice up to the maximum is full the
// add operations give an empty element (pools report it).
//
// Thread safety: adding, removing, looking up, clearing and uploading take the atlas's lock.
// MarkRectAsChanged takes none: it is for callers that already hold it or otherwise serialise
// with the atlas. Growth replaces the Metal texture inside the shared MetalTexture under the
// lock; elements read the texture's size without it.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "platform/coregraphics/geometry.h"
#include "platform/metal/types.h"
#include "renderer/reffed_ptr.h"
#include "Vector/base/Metal/metal_texture_atlas.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::coregraphics {
class BitmapContext;
class Image;
}  // namespace platform::coregraphics

namespace platform::metal {
class Device;
}  // namespace platform::metal

namespace kvtcore::renderer {
class MetalTexture;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class TextureAtlasLayout;
class TextureAtlasLayoutFactory;

class MetalMutableTextureAtlas : public MetalTextureAtlas {
 public:
  // 0 RGBA (4 bytes a pixel, premultiplied), anything else alpha only (1 byte).
  enum Format : int { kRGBA = 0, kAlpha = 1 };
  using DrawingBlock = std::function<void(platform::coregraphics::BitmapContext* context)>;

  static platform::metal::PixelFormat PixelFormatForAtlasFormat(Format format);
  static int BytesPerPixelForAtlasFormat(Format format);

  // Starts with 1 slice when `maximum_array_length` is 1 or less, else with
  // max(2, min(maximum_array_length, initial_array_length)). `factory` (not owned) must outlive
  // the atlas.
  MetalMutableTextureAtlas(std::shared_ptr<platform::metal::Device> device, Format format,
                           int width, int height, int padding, int maximum_array_length,
                           int initial_array_length, const TextureAtlasLayoutFactory* factory,
                           float scale, const std::string& label);
  ~MetalMutableTextureAtlas() override;
  MetalMutableTextureAtlas(const MetalMutableTextureAtlas&) = delete;
  MetalMutableTextureAtlas& operator=(const MetalMutableTextureAtlas&) = delete;

  std::shared_ptr<MetalTextureAtlasElement> ElementForKey(const std::string& key) override;
  // The key's element if it has one (the image is then ignored), else a new element holding the
  // image drawn at `scale`; a nine-patch image drops its marker border and keeps its stretch
  // description. Empty when no slice has room.
  std::shared_ptr<MetalTextureAtlasElement> AddElementForKey(
      const std::string& key, const platform::coregraphics::Image& image, bool is_nine_patch,
      float scale);
  // As above, the content drawn by `block` into a scratch context of width x height.
  std::shared_ptr<MetalTextureAtlasElement> AddElementForKey(const std::string& key, int width,
                                                             int height, const DrawingBlock& block);
  // A width x height block filled with one premultiplied colour (bytes R, G, B, A from the
  // lowest byte of `rgba` up) whose element shows only the block's centre: `inset` more texels
  // of padding on every side, so that sampling at the element's edges still reads the colour.
  // The key's element if it has one; empty for an inset that leaves nothing or no room.
  std::shared_ptr<MetalTextureAtlasElement> AddSolidColorElementForKey(const std::string& key,
                                                                       uint32_t rgba, int width,
                                                                       int height, int inset);
  // Clears the element's pixels, frees its region and forgets the key; false for an unknown key.
  bool RemoveElementForKey(const std::string& key);
  // Forgets every element and clears every slice; the slice count stays.
  void Clear();
  // Copies each slice's changed rectangle to the GPU.
  void UpdateOnGPUIfNeeded();
  // Adds `rect` (pixels, rows from the top) to the slice's changed rectangle.
  void MarkRectAsChanged(const platform::coregraphics::Rect& rect, int slice)
      NO_THREAD_SAFETY_ANALYSIS;
  bool ExceedsMaxDimensions(int width, int height) const;

  // The texture's size; 0 when the device refused the texture.
  int width() const override { return texture_width_; }
  int height() const override { return texture_height_; }
  int padding() const override { return padding_; }
  Format format() const { return format_; }
  int maximum_array_length() const { return maximum_array_length_; }
  float scale() const { return scale_; }
  // The current slice count.
  int array_length() const;
  const std::shared_ptr<renderer::MetalTexture>& texture() const { return texture_; }

 protected:
  // Copies one slice's rectangle (whole pixels, inside the slice) to the GPU.
  virtual void UpdateOnGPU(const platform::coregraphics::Rect& rect, int slice)
      NO_THREAD_SAFETY_ANALYSIS;

 private:
  struct Slice {
    std::unique_ptr<platform::coregraphics::BitmapContext> context;
    KVTx_base::reffed_ptr<TextureAtlasLayout> layout;
    platform::coregraphics::Rect changed;  // empty when its size is zero
  };

  std::shared_ptr<MetalTextureAtlasElement> CreateEmptyElementForKey(const std::string& key,
                                                                     int width, int height)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  std::shared_ptr<MetalTextureAtlasElement> CreateEmptyElementForKey(const std::string& key,
                                                                     int width, int height,
                                                                     int slice)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void DrawImageForElement(const MetalTextureAtlasElement& element,
                           const platform::coregraphics::Image& image, float scale)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void ClearElement(const MetalTextureAtlasElement& element) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void ExpandTextureArrayLength() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // A cleared context of the slice's layout that copies what is drawn; null for sizes no
  // context can have.
  std::unique_ptr<platform::coregraphics::BitmapContext> CreateCGContext(int width,
                                                                         int height) const;

  const Format format_;
  // The texture's size, which growth keeps.
  const int width_;
  const int height_;
  const int padding_;
  const int maximum_array_length_;
  const int bytes_per_pixel_;
  const TextureAtlasLayoutFactory* const factory_;
  const float scale_;
  const std::shared_ptr<renderer::MetalTexture> texture_;
  // Growth replaces the texture by one of the same size, so its size is known once.
  const int texture_width_;
  const int texture_height_;
  mutable KVTx_corex::Mutex mutex_;
  // One entry per possible slice; entries past the current count are empty.
  std::vector<Slice> slices_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, std::shared_ptr<MetalTextureAtlasElement>> elements_
      GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector
