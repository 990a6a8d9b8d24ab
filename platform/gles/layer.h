#pragma once

// A layer that a GL context renders into: bounds in points, a contents scale, and the size of
// its drawable in pixels. There is no window: a context gives a renderbuffer the drawable's
// storage (Context::renderbufferStorageFromDrawable) and presenting that renderbuffer reads
// its pixels back into the layer, where the host (or a test) finds the last presented frame.
//
// Thread safety: every member may be called from any thread; the frame is copied out.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace platform::gles {

struct LayerRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool isEmpty() const { return !(width > 0) || !(height > 0); }
};

struct PixelSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The drawable size of bounds at a scale: the bounds' size times the scale, rounded to whole
// pixels; 0 x 0 for empty bounds and for sizes beyond 32-bit pixel counts. Layers of both back
// ends size their drawables by it.
PixelSize ScaledPixelSize(const LayerRect& bounds, double scale);

// Whether a contents scale can be taken: positive and finite.
inline bool IsUsableContentsScale(double scale) {
  return scale > 0 && scale <= std::numeric_limits<double>::max();
}

// A presented frame: width x height RGBA pixels, 4 bytes each, the top row first.
struct LayerFrame {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;
};

class Layer {
  struct Private {};

 public:
  static std::shared_ptr<Layer> create();
  explicit Layer(Private) {}
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  LayerRect bounds() const;
  void setBounds(const LayerRect& bounds);
  // Pixels per point; 1 by default. Values that are not positive and finite are ignored.
  double contentsScale() const;
  void setContentsScale(double scale);

  // ScaledPixelSize of the bounds and scale.
  PixelSize drawableSize() const;

  LayerFrame lastPresentedFrame() const;
  // How many frames were presented so far.
  int64_t presentedFrameCount() const;

 private:
  friend class Context;
  void setPresentedFrame(LayerFrame frame);

  mutable foundation::Mutex mutex_;
  LayerRect bounds_ GUARDED_BY(mutex_);
  double scale_ GUARDED_BY(mutex_) = 1;
  LayerFrame frame_ GUARDED_BY(mutex_);
  int64_t presented_ GUARDED_BY(mutex_) = 0;
};

}  // namespace platform::gles
