#pragma once

// A layer that Metal draws into: bounds in points, a contents scale, a drawable size in pixels
// (bounds times scale until set), a pixel format (BGRA8 by default; RGBA8 also allowed) and the
// device whose textures back its drawables. There is no window: a presented drawable's pixels
// are copied into the layer, where the host (or a test) reads the last presented frame.
//
// Three drawables exist. nextDrawable lends a free one, waiting while all three are out (for at
// most a second, then null, logged at debug level only: the caller drops that frame); it also
// gives null without a device or with a drawable size that is
// empty or over the device's texture limit. A drawable comes back once presented or dropped.
// Textures are made anew when the size or format changed.
//
// It is a layer of the layer tree (platform/quartzcore), as the GL layer is (platform/gles/
// layer.h): placed in a tree, its drawing bounds and scale follow the tree's geometry, and
// rendering the tree into a bitmap draws its last presented frame.
//
// Thread safety: the members declared here may be called from any thread; setBounds here
// changes the drawing bounds alone. The layer-tree members belong to the main thread.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/gles/layer.h"
#include "platform/metal/types.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::gles {
class WindowSurface;
}  // namespace platform::gles

namespace platform::metal {

class Device;
class Drawable;
class Texture;

using gles::LayerFrame;
using gles::LayerRect;
using gles::PixelSize;

class Layer : public quartzcore::Layer {
  struct Private {};

 public:
  static constexpr int kMaximumDrawableCount = 3;

  static std::shared_ptr<Layer> create();
  explicit Layer(Private) {}
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  std::shared_ptr<Device> device() const;
  void setDevice(std::shared_ptr<Device> device);
  // The device the system would draw this layer with: the system default device.
  std::shared_ptr<Device> preferredDevice() const;
  PixelFormat pixelFormat() const;
  // Formats other than BGRA8 and RGBA8 are ignored.
  void setPixelFormat(PixelFormat format);
  LayerRect bounds() const;
  void setBounds(const LayerRect& bounds);
  double contentsScale() const;
  // Values that are not positive and finite are ignored.
  void setContentsScale(double scale) override;
  PixelSize drawableSize() const;
  // Negative sides are ignored.
  void setDrawableSize(PixelSize size);

  std::shared_ptr<Drawable> nextDrawable();

  // While YES, a drawable presented with Drawable::present on the main thread shows when the
  // layer transaction open at that call commits (platform/quartzcore/transaction.h), so the
  // picture changes together with that transaction's other layer changes; the commit waits up
  // to a second for the device to finish the drawable's frame. Drawables that a command buffer
  // presents show as soon as the device ran them. NO by default.
  bool presentsWithTransaction() const;
  void setPresentsWithTransaction(bool presentsWithTransaction);

  // Width x height RGBA pixels, top row first.
  LayerFrame lastPresentedFrame() const;
  int64_t presentedFrameCount() const;

  // While set, drawables of a device that can show them there (the executing device) present
  // into the window surface (platform/gles/window_surface.h), at once, also while presenting
  // with transactions: lastPresentedFrame stays as it was, presentedFrameCount counts them.
  std::shared_ptr<gles::WindowSurface> windowSurface() const;
  void setWindowSurface(std::shared_ptr<gles::WindowSurface> surface);

  // The last presented frame (null before the first).
  std::shared_ptr<const coregraphics::Image> contentsForRendering() const override;

 protected:
  void geometryDidChange() override;
  std::shared_ptr<quartzcore::Layer> makeLayerOfSameClass() const override { return create(); }

 private:
  friend class Drawable;
  // A frame presented with a transaction, held until that transaction commits.
  struct HeldFrame;
  // A hold released by the commit of the calling thread's current transaction.
  std::shared_ptr<HeldFrame> holdUntilCommit();
  // Takes the pixels of a presented drawable's texture: shown now, or kept in `held` until its
  // transaction commits.
  void takeFrame(const Texture& texture, HeldFrame* held);
  void show(LayerFrame frame);
  void giveBack(int slot);
  PixelSize drawableSizeLocked() const EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  mutable foundation::Mutex mutex_;
  std::condition_variable slot_freed_;
  std::shared_ptr<Device> device_ GUARDED_BY(mutex_);
  PixelFormat format_ GUARDED_BY(mutex_) = PixelFormat::kBGRA8Unorm;
  LayerRect bounds_ GUARDED_BY(mutex_);
  double scale_ GUARDED_BY(mutex_) = 1;
  std::optional<PixelSize> drawable_size_ GUARDED_BY(mutex_);
  bool presents_with_transaction_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<Texture> textures_[kMaximumDrawableCount] GUARDED_BY(mutex_);
  bool lent_[kMaximumDrawableCount] GUARDED_BY(mutex_) = {};
  uint64_t next_drawable_id_ GUARDED_BY(mutex_) = 0;
  LayerFrame frame_ GUARDED_BY(mutex_);
  // The storage of the frame shown before frame_: the next present reads into it.
  std::vector<uint8_t> spare_pixels_ GUARDED_BY(mutex_);
  int64_t presented_ GUARDED_BY(mutex_) = 0;
  std::shared_ptr<gles::WindowSurface> window_surface_ GUARDED_BY(mutex_);
};

}  // namespace platform::metal
