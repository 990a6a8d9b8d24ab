/*
 * Lends up to three textures as drawables and turns the presented ones into the layer's picture.
 * nextDrawable marks a slot lent, Drawable::present passes the drawable to its texture's device,
 * and presentNow has takeFrame read the pixels or show them in the window surface, then runs the
 * handlers and gives the slot back. mutex_ guards the layer's settings, slots and frames, while
 * each drawable and each held frame has a mutex of its own. The code here takes these one at a
 * time, so there is no lock order to keep.
 */
#include "platform/metal/layer.h"

#include "platform/metal/device.h"
#include "platform/metal/drawable.h"
#include "platform/metal/pixel_format.h"
#include "platform/metal/system_default_device.h"
#include "platform/metal/texture.h"
#include "platform/oslog/system_log.h"
#include "platform/quartzcore/transaction.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <utility>

namespace platform::metal {

// Where a drawable's frame meets the transaction it was presented in; the drawable and the commit
// handler share ownership. A frame read before the commit is parked in `frame` and shown by the
// handler. Once `committed` is set, takeFrame shows the frame itself.
struct Layer::HeldFrame {
  foundation::Mutex mutex;
  std::condition_variable arrived;
  bool committed GUARDED_BY(mutex) = false;
  // The device is done with the drawable; `frame` is empty when its pixels could not be read.
  bool arrived_at_layer GUARDED_BY(mutex) = false;
  std::optional<LayerFrame> frame GUARDED_BY(mutex);
};

namespace {

// How long nextDrawable waits for a drawable to come back.
constexpr std::chrono::seconds kDrawableTimeout(1);

// Counts from the monotonic clock's own start, so the result is good for differences, not for a
// time of day: 12 s and 500000000 ns give 12.5.
double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

std::shared_ptr<Layer> Layer::create() {
  return std::make_shared<Layer>(Private{});
}

std::shared_ptr<Device> Layer::device() const {
  foundation::MutexLock lock(mutex_);
  return device_;
}

void Layer::setDevice(std::shared_ptr<Device> device) {
  foundation::MutexLock lock(mutex_);
  device_ = std::move(device);
}

std::shared_ptr<Device> Layer::preferredDevice() const {
  return CreateSystemDefaultDevice();
}

PixelFormat Layer::pixelFormat() const {
  foundation::MutexLock lock(mutex_);
  return format_;
}

// takeFrame reads four bytes a pixel and knows just these two channel orders. Drawables already
// lent keep their format; a slot's texture is remade when nextDrawable next picks it.
void Layer::setPixelFormat(PixelFormat format) {
  if (format != PixelFormat::kBGRA8Unorm && format != PixelFormat::kRGBA8Unorm) return;
  foundation::MutexLock lock(mutex_);
  format_ = format;
}

LayerRect Layer::bounds() const {
  foundation::MutexLock lock(mutex_);
  return bounds_;
}

void Layer::setBounds(const LayerRect& bounds) {
  foundation::MutexLock lock(mutex_);
  bounds_ = bounds;
}

double Layer::contentsScale() const {
  foundation::MutexLock lock(mutex_);
  return scale_;
}

void Layer::setContentsScale(double scale) {
  if (!gles::IsUsableContentsScale(scale)) return;
  foundation::MutexLock lock(mutex_);
  scale_ = scale;
}

std::shared_ptr<const coregraphics::Image> Layer::contentsForRendering() const {
  return gles::ImageFromFrame(lastPresentedFrame());
}

// The tree's bounds are read before mutex_ is taken, and they replace whatever setBounds stored
// here.
void Layer::geometryDidChange() {
  const auto b = quartzcore::Layer::bounds();
  foundation::MutexLock lock(mutex_);
  bounds_ = {b.origin.x, b.origin.y, b.size.width, b.size.height};
}

// A size set explicitly wins, and later changes of bounds or scale no longer affect it. Without
// one, 100 by 50 points at scale 2 come to 200 by 100 pixels.
PixelSize Layer::drawableSizeLocked() const {
  if (drawable_size_) return *drawable_size_;
  return gles::ScaledPixelSize(bounds_, scale_);
}

PixelSize Layer::drawableSize() const {
  foundation::MutexLock lock(mutex_);
  return drawableSizeLocked();
}

void Layer::setDrawableSize(PixelSize size) {
  if (size.width < 0 || size.height < 0) return;
  foundation::MutexLock lock(mutex_);
  drawable_size_ = size;
}

std::shared_ptr<Drawable> Layer::nextDrawable() {
  foundation::MutexLock lock(mutex_);
  const PixelSize size = drawableSizeLocked();
  if (device_ == nullptr || size.width <= 0 || size.height <= 0 ||
      static_cast<uint64_t>(size.width) > Device::kMaxTextureSide ||
      static_cast<uint64_t>(size.height) > Device::kMaxTextureSide) {
    return nullptr;
  }
  // Fixed once, before the loop: a caller that is woken but finds the slot taken by another goes
  // on waiting for the rest of the second, not for a new one. The size too was settled before the
  // wait, so one set meanwhile counts from the next call.
  const auto deadline = std::chrono::steady_clock::now() + kDrawableTimeout;
  int slot = -1;
  while (true) {
    for (int i = 0; i < kMaximumDrawableCount && slot < 0; ++i) {
      if (!lent_[i]) slot = i;
    }
    if (slot >= 0) break;
    if (!lock.waitUntil(slot_freed_, deadline)) {
      // A busy device holds every drawable now and then (a heavily loaded machine, a long
      // frame): the caller drops this frame and the next one draws, which is no fault.
      oslog::Log(oslog::Level::kDebug, "Metal layer: no drawable came back within a second");
      return nullptr;
    }
  }
  // A reference into textures_, so a new texture stays with the slot for later frames. Each slot
  // catches up by itself: after a change from 200x100 to 400x200, slot 0 is remade when it is next
  // lent, and slots 1 and 2 keep their old textures until their turn.
  std::shared_ptr<Texture>& texture = textures_[slot];
  if (texture == nullptr || texture->device() != device_ || texture->pixelFormat() != format_ ||
      texture->width() != static_cast<uint64_t>(size.width) ||
      texture->height() != static_cast<uint64_t>(size.height)) {
    TextureDescriptor descriptor = TextureDescriptor::texture2DDescriptor(
        format_, static_cast<uint64_t>(size.width), static_cast<uint64_t>(size.height), false);
    descriptor.usage = kTextureUsageRenderTarget | kTextureUsageShaderRead;
    texture = device_->newTextureWithDescriptor(descriptor);
    // The slot is not marked lent yet, so a failure here leaves it free and the next call tries
    // again.
    if (texture == nullptr) return nullptr;
    texture->setLabel("Layer Drawable");
  }
  lent_[slot] = true;
  return std::make_shared<Drawable>(std::static_pointer_cast<Layer>(shared_from_this()), texture,
                                    slot, next_drawable_id_++);
}

// Frees the slot but keeps its texture for reuse. Call it once per loan: a second call could free
// a slot that was lent to another drawable in between.
void Layer::giveBack(int slot) {
  foundation::MutexLock lock(mutex_);
  lent_[slot] = false;
  slot_freed_.notify_all();
}

bool Layer::presentsWithTransaction() const {
  foundation::MutexLock lock(mutex_);
  return presents_with_transaction_;
}

void Layer::setPresentsWithTransaction(bool presentsWithTransaction) {
  foundation::MutexLock lock(mutex_);
  presents_with_transaction_ = presentsWithTransaction;
}

std::shared_ptr<Layer::HeldFrame> Layer::holdUntilCommit() {
  auto held = std::make_shared<HeldFrame>();
  // Weak, so that an open transaction does not keep the layer alive; if the layer is gone by the
  // commit, the frame is dropped.
  std::weak_ptr<Layer> weak = std::static_pointer_cast<Layer>(shared_from_this());
  quartzcore::Transaction::addCommitHandler([weak, held] {
    std::optional<LayerFrame> frame;
    {
      foundation::MutexLock lock(held->mutex);
      held->committed = true;
      // The device may still be running the frame; a frame that comes later shows on arrival.
      const auto deadline = std::chrono::steady_clock::now() + kDrawableTimeout;
      while (!held->arrived_at_layer && lock.waitUntil(held->arrived, deadline)) {
      }
      // Moved out under the held frame's mutex, so that show can take the layer's mutex_ after
      // this one is released.
      frame = std::exchange(held->frame, std::nullopt);
    }
    auto layer = weak.lock();
    if (frame && layer != nullptr) layer->show(std::move(*frame));
  });
  return held;
}

std::shared_ptr<gles::WindowSurface> Layer::windowSurface() const {
  foundation::MutexLock lock(mutex_);
  return window_surface_;
}

void Layer::setWindowSurface(std::shared_ptr<gles::WindowSurface> surface) {
  foundation::MutexLock lock(mutex_);
  window_surface_ = std::move(surface);
}

// Runs without mutex_ during the slow work, so other threads can use the layer meanwhile.
// windowSurface() returns a reference of its own, which keeps the surface alive even if
// setWindowSurface replaces it during the call.
void Layer::takeFrame(const Texture& texture, HeldFrame* held) {
  if (std::shared_ptr<gles::WindowSurface> surface = windowSurface();
      surface != nullptr && texture.presentInWindowSurface(*surface)) {
    // Shown already: a commit waiting for this frame has nothing to show.
    if (held != nullptr) {
      foundation::MutexLock lock(held->mutex);
      held->arrived_at_layer = true;
      held->arrived.notify_all();
    }
    // This path bypasses show, so it counts the frame itself.
    foundation::MutexLock lock(mutex_);
    ++presented_;
    return;
  }
  LayerFrame frame;
  {
    // Into the storage of the frame shown before the current one: a fresh megabyte per frame
    // cost more in zeroing and page faults than reading the pixels.
    foundation::MutexLock lock(mutex_);
    // Leaves spare_pixels_ empty until show refills it. A second frame taken at the same time
    // finds it empty and allocates storage of its own.
    frame.rgba.swap(spare_pixels_);
  }
  frame.width = static_cast<int32_t>(texture.width());
  frame.height = static_cast<int32_t>(texture.height());
  // Four bytes a pixel, rows tightly packed: 200x100 needs 80000 bytes, 800 a row. When the
  // recycled storage already has this size, resize writes nothing.
  frame.rgba.resize(static_cast<size_t>(texture.width()) * texture.height() * 4);
  if (!texture.getBytes(frame.rgba.data(), frame.rgba.size(), texture.width() * 4, 0,
                        Region::Make2D(0, 0, texture.width(), texture.height()), 0, 0)) {
    // Nothing to show; a commit waiting for this frame need not wait any longer.
    if (held != nullptr) {
      foundation::MutexLock lock(held->mutex);
      held->arrived_at_layer = true;
      held->arrived.notify_all();
    }
    return;
  }
  // A LayerFrame holds RGBA, so the bytes 10, 20, 30, 255 of a BGRA pixel become 30, 20, 10, 255.
  if (texture.pixelFormat() == PixelFormat::kBGRA8Unorm) {
    SwapRedBlue(frame.rgba.data(), frame.rgba.size());
  }
  if (held != nullptr) {
    foundation::MutexLock lock(held->mutex);
    if (!held->committed) {
      held->frame = std::move(frame);
      held->arrived_at_layer = true;
      held->arrived.notify_all();
      return;
    }
  }
  show(std::move(frame));
}

void Layer::show(LayerFrame frame) {
  foundation::MutexLock lock(mutex_);
  // Rotates two buffers: with A shown, show(B) leaves A's storage in spare_pixels_, and the frame
  // after B is read into it.
  spare_pixels_ = std::exchange(frame_, std::move(frame)).rgba;
  ++presented_;
}

// Copies all the pixels under the lock, so later presents do not change what the caller got.
LayerFrame Layer::lastPresentedFrame() const {
  foundation::MutexLock lock(mutex_);
  return frame_;
}

int64_t Layer::presentedFrameCount() const {
  foundation::MutexLock lock(mutex_);
  return presented_;
}

Drawable::Drawable(std::shared_ptr<Layer> layer, std::shared_ptr<Texture> texture, int slot,
                   uint64_t drawable_id)
    : layer_(std::move(layer)), texture_(std::move(texture)), slot_(slot),
      drawable_id_(drawable_id) {}

// Returns the slot of a drawable dropped without being presented. For a presented one presentNow
// does that, and by now the slot may belong to another drawable.
Drawable::~Drawable() {
  bool presented;
  {
    foundation::MutexLock lock(mutex_);
    presented = presented_;
  }
  if (!presented) layer_->giveBack(slot_);
}

double Drawable::presentedTime() const {
  foundation::MutexLock lock(mutex_);
  return presented_time_;
}

// Add handlers before the drawable is presented: presentNow takes the list once and does not look
// at it again.
void Drawable::addPresentedHandler(PresentedHandler handler) {
  foundation::MutexLock lock(mutex_);
  handlers_.push_back(std::move(handler));
}

void Drawable::present() {
  if (layer_->presentsWithTransaction()) {
    // The hold is stored before the device gets the drawable, so that presentNow finds it in
    // held_.
    auto held = layer_->holdUntilCommit();
    foundation::MutexLock lock(mutex_);
    held_ = std::move(held);
  }
  texture_->device()->present(shared_from_this());
}

void Drawable::presentNow() {
  std::vector<PresentedHandler> handlers;
  std::shared_ptr<Layer::HeldFrame> held;
  {
    foundation::MutexLock lock(mutex_);
    // A drawable is shown once; a repeated call ends here and does not give the slot back twice.
    if (presented_) return;
    presented_ = true;
    presented_time_ = MonotonicSeconds();
    handlers.swap(handlers_);
    held = std::static_pointer_cast<Layer::HeldFrame>(std::move(held_));
  }
  layer_->takeFrame(*texture_, held.get());
  // Handlers run after the frame was taken and with no lock held, so they may call presentedTime.
  // The slot goes back last: the texture must not be lent again while takeFrame reads it, and a
  // handler calling nextDrawable cannot get this slot.
  for (const PresentedHandler& handler : handlers) handler(*this);
  layer_->giveBack(slot_);
}

}  // namespace platform::metal
