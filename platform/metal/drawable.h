#pragma once

// A drawable: one of a layer's textures, lent out by Layer::nextDrawable until it is presented
// (or dropped unpresented). Presenting it copies its pixels into the layer's last presented
// frame, stamps the time, runs its presented handlers and gives the texture back to the layer.
//
// Presentation happens once: after the command buffer that presents it is done
// (CommandBuffer::presentDrawable), or after the work committed before present() was called.
// A layer that presents with transactions shows a present()ed drawable's pixels only once the
// caller's layer transaction commits (Layer::setPresentsWithTransaction).
//
// Thread safety: handlers are added before presentation; presentation runs on the device's
// thread (a recording device: the committing thread), where the handlers run.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/metal/object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::metal {

class Layer;
class Texture;

class Drawable : public Object, public std::enable_shared_from_this<Drawable> {
 public:
  using PresentedHandler = std::function<void(const Drawable& drawable)>;

  Drawable(std::shared_ptr<Layer> layer, std::shared_ptr<Texture> texture, int slot,
           uint64_t drawable_id);
  // An unpresented drawable gives its texture back.
  ~Drawable() override;

  const std::shared_ptr<Texture>& texture() const { return texture_; }
  const std::shared_ptr<Layer>& layer() const { return layer_; }
  uint64_t drawableID() const { return drawable_id_; }
  // Seconds on the monotonic clock when it was presented; 0 before.
  double presentedTime() const;

  void addPresentedHandler(PresentedHandler handler);
  void present();

  // For devices: copies the pixels to the layer, runs the handlers, gives the texture back.
  // Nothing the second time.
  void presentNow();

 private:
  const std::shared_ptr<Layer> layer_;
  const std::shared_ptr<Texture> texture_;
  const int slot_;
  const uint64_t drawable_id_;

  mutable foundation::Mutex mutex_;
  bool presented_ GUARDED_BY(mutex_) = false;
  double presented_time_ GUARDED_BY(mutex_) = 0;
  std::vector<PresentedHandler> handlers_ GUARDED_BY(mutex_);
  // Set by present() on a layer that presents with transactions.
  std::shared_ptr<void> held_ GUARDED_BY(mutex_);
};

}  // namespace platform::metal
