#pragma once

// A layer that a GL context renders into: bounds in points, a contents scale, and the size of
// its drawable in pixels. There is no window: a context gives a renderbuffer the drawable's
// storage (Context::renderbufferStorageFromDrawable) and presenting that renderbuffer reads
// its pixels back into the layer, where the host (or a test) finds the last presented frame.
//
// It is a layer of the layer tree (platform/quartzcore), so it can be a sublayer of a view's
// layer: placed in a tree through the tree's setters (setFrame, the base setBounds), its drawing
// bounds and scale follow, and rendering the tree into a bitmap draws its last presented frame.
//
// Thread safety: the members declared here may be called from any thread; the frame is copied
// out. Its drawing bounds are its own copy: setBounds here changes them alone, for a layer used
// outside a tree. The layer-tree members belong to the main thread.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/quartzcore/layer.h"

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

// The frame as an image of the layer tree (premultiplied RGBA, top row first); null for an
// empty frame.
std::shared_ptr<const coregraphics::Image> ImageFromFrame(const LayerFrame& frame);

class WindowSurface;

class Layer : public quartzcore::Layer {
  struct Private {};

 public:
  static std::shared_ptr<Layer> create();
  explicit Layer(Private) {}
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  LayerRect bounds() const;
  void setBounds(const LayerRect& bounds);
  // Pixels per point; 1 by default. Values that are not positive and finite are ignored. The
  // drawing scale only: the tree's copy keeps its own.
  double contentsScale() const;
  void setContentsScale(double scale) override;

  // ScaledPixelSize of the bounds and scale.
  PixelSize drawableSize() const;

  LayerFrame lastPresentedFrame() const;
  // How many frames were presented so far.
  int64_t presentedFrameCount() const;

  // While set, presented frames go to the window surface (window_surface.h) instead of into
  // this layer: lastPresentedFrame stays as it was, presentedFrameCount still counts them.
  std::shared_ptr<WindowSurface> windowSurface() const;
  void setWindowSurface(std::shared_ptr<WindowSurface> surface);

  // The last presented frame (null before the first).
  std::shared_ptr<const coregraphics::Image> contentsForRendering() const override;

 protected:
  void geometryDidChange() override;
  std::shared_ptr<quartzcore::Layer> makeLayerOfSameClass() const override { return create(); }

 private:
  friend class Context;
  // Shows `frame` and hands back the frame shown until now.
  LayerFrame exchangePresentedFrame(LayerFrame frame);
  void countPresentedFrame();

  mutable foundation::Mutex mutex_;
  LayerRect bounds_ GUARDED_BY(mutex_);
  double scale_ GUARDED_BY(mutex_) = 1;
  LayerFrame frame_ GUARDED_BY(mutex_);
  int64_t presented_ GUARDED_BY(mutex_) = 0;
  std::shared_ptr<WindowSurface> window_surface_ GUARDED_BY(mutex_);
};

}  // namespace platform::gles
