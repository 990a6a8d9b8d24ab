/*
 * Holds a target's size and centre offset and passes a change of either to the registered
 * listeners through one notifier, which runs before the setter returns. Setting an equal value
 * tells nobody.
 */
#include "renderer/render_target.h"

#include "base/class_name.h"
#include "base/report_error.h"

#include <vector>

namespace kvtcore::renderer {

RenderTarget::RenderTarget(int32_t width, int32_t height, float scale, float secondary_scale,
                           const math::Vector2f& center_offset)
    : width_(width), height_(height), scale_(scale), secondary_scale_(secondary_scale),
      center_offset_(center_offset) {}

void RenderTarget::SetSize(int32_t width, int32_t height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  // The new size is stored first, so a listener that reads width() or sets the same size again
  // sees no further change and the calls end.
  NotifySizeListeners();
}

void RenderTarget::set_center_offset(const math::Vector2f& offset) {
  if (offset == center_offset_) return;
  center_offset_ = offset;
  // Listeners get the size callback with width and height unchanged, so they must read
  // center_offset() themselves.
  NotifySizeListeners();
}

void RenderTarget::NotifySizeListeners() {
  // A listener may unregister itself while it is told.
  const std::vector<SizeChangedListener*> listeners(size_listeners_.begin(), size_listeners_.end());
  // Going over the copy, a listener added meanwhile waits for the next change, and one removed
  // meanwhile is still called.
  for (SizeChangedListener* listener : listeners) {
    listener->OnRenderTargetSizeChanged(this, width_, height_);
  }
}

void RenderTarget::AddSizeChangeListener(SizeChangedListener* listener) {
  size_listeners_.insert(listener);
}

void RenderTarget::RemoveSizeChangeListener(SizeChangedListener* listener) {
  // One removal is enough even after two additions, since the set holds a pointer once.
  if (size_listeners_.erase(listener) == 0) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Listener isn't registered.");
  }
}

std::string RenderTarget::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) + ">";
}

// Listeners are not carried over: resizing the copy tells none of the original's.
KVTx_base::reffed_ptr<RenderTarget> RenderTarget::DummyPlaceholderClone() const {
  return KVTx_base::reffed_ptr<RenderTarget>(
      new RenderTarget(width_, height_, scale_, secondary_scale_, center_offset_),
      KVTx_base::kAdoptReference);
}

}  // namespace kvtcore::renderer
