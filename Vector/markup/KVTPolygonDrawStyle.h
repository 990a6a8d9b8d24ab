#pragma once

// KVTPolygonDrawStyle: how a host polygon (or circle) is drawn: a fill colour under an outline
// stroke. Either may be absent: no fill colour draws the outline only, no stroke style the fill
// only.
//
// Thread safety: immutable; made on the main thread, read on the rendering thread.

#include "model/polyline/KVTPolylineDrawStyle.h"
#include "platform/foundation/object.h"

#include <memory>

namespace platform::uikit {
class Color;
}  // namespace platform::uikit

class KVTPolygonDrawStyle final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using ColorPtr = std::shared_ptr<const platform::uikit::Color>;

  // The stroke style is copied (draw styles are immutable, so the copy is the style itself).
  static std::shared_ptr<KVTPolygonDrawStyle>
  initWithFillColor(ColorPtr fillColor, KVTPolylineDrawStyle::StylePtr strokeStyle);
  static std::shared_ptr<KVTPolygonDrawStyle>
  styleWithFillColor(ColorPtr fillColor, KVTPolylineDrawStyle::StylePtr strokeStyle) {
    return initWithFillColor(std::move(fillColor), std::move(strokeStyle));
  }

  KVTPolygonDrawStyle(Private, ColorPtr fillColor, KVTPolylineDrawStyle::StylePtr strokeStyle)
      : fill_color_(std::move(fillColor)), stroke_style_(std::move(strokeStyle)) {}

  // The receiver: styles are immutable.
  std::shared_ptr<const KVTPolygonDrawStyle> copy() const {
    return std::static_pointer_cast<const KVTPolygonDrawStyle>(shared_from_this());
  }

  const ColorPtr& fillColor() const { return fill_color_; }
  const KVTPolylineDrawStyle::StylePtr& strokeStyle() const { return stroke_style_; }

 private:
  const ColorPtr fill_color_;
  const KVTPolylineDrawStyle::StylePtr stroke_style_;
};
