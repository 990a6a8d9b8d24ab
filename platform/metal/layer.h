#pragma once

// A layer that Metal draws into: bounds in points, a contents scale, a drawable size in pixels
// (bounds times scale until set), a pixel format (BGRA8 by default; RGBA8 also allowed) and the
// device whose textures back its drawables. There is no window: a presented drawable's pixels
// are copied into the layer, where the host (or a test) reads the last presented frame.
//
// Three drawables exist. nextDrawable lends a free one, waiting while all three are out (for at
// most a second, then null); it also gives null without a device or with a drawable size that is
// empty or over the device's texture limit. A drawable comes back once presented or dropped.
// Textures are made anew when the size or format changed.
//
// Thread safety: every member may be called from any thread.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/gles/layer.h"
#include "platform/metal/types.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform::metal {

class Device;
class Drawable;
class Texture;

using gles::LayerFrame;
using gles::LayerRect;
using gles::PixelSize;

class Layer : public std::enable_shared_from_this<Layer> {
  struct Private {};

 public:
  static constexpr int kMaximumDrawableCount = 3;

  static std::shared_ptr<Layer> create();
  explicit Layer(Private) {}
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  std::shared_ptr<Device> device() const;
  void setDevice(std::shared_ptr<Device> device);
  PixelFormat pixelFormat() const;
  // Formats other than BGRA8 and RGBA8 are ignored.
  void setPixelFormat(PixelFormat format);
  LayerRect bounds() const;
  void setBounds(const LayerRect& bounds);
  double contentsScale() const;
  // Values that are not positive and finite are ignored.
  void setContentsScale(double scale);
  PixelSize drawableSize() const;
  // Negative sides are ignored.
  void setDrawableSize(PixelSize size);

  std::shared_ptr<Drawable> nextDrawable();

  // Width x height RGBA pixels, top row first.
  LayerFrame lastPresentedFrame() const;
  int64_t presentedFrameCount() const;

 private:
  friend class Drawable;
  // Takes the pixels of a presented drawable's texture.
  void takeFrame(const Texture& texture);
  void giveBack(int slot);
  PixelSize drawableSizeLocked() const EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  mutable foundation::Mutex mutex_;
  std::condition_variable slot_freed_;
  std::shared_ptr<Device> device_ GUARDED_BY(mutex_);
  PixelFormat format_ GUARDED_BY(mutex_) = PixelFormat::kBGRA8Unorm;
  LayerRect bounds_ GUARDED_BY(mutex_);
  double scale_ GUARDED_BY(mutex_) = 1;
  std::optional<PixelSize> drawable_size_ GUARDED_BY(mutex_);
  std::shared_ptr<Texture> textures_[kMaximumDrawableCount] GUARDED_BY(mutex_);
  bool lent_[kMaximumDrawableCount] GUARDED_BY(mutex_) = {};
  uint64_t next_drawable_id_ GUARDED_BY(mutex_) = 0;
  LayerFrame frame_ GUARDED_BY(mutex_);
  int64_t presented_ GUARDED_BY(mutex_) = 0;
};

}  // namespace platform::metal
