#include "panorama/KVTPanoramaView.h"

#include "sdk/api/KVTMarker.h"

#include <algorithm>

KVTPanoramaView::~KVTPanoramaView() = default;

std::shared_ptr<KVTPanoramaView> KVTPanoramaView::init() {
  return std::make_shared<KVTPanoramaView>(Private{});
}

void KVTPanoramaView::updateMarker(const std::shared_ptr<KVTMarker>& marker) {
  if (marker == nullptr) return;
  const std::shared_ptr<KVTPanoramaView> named = marker->panoramaView();
  if (named != nullptr && named.get() != this) return;
  const auto it = std::find(markers_.begin(), markers_.end(), marker);
  const bool known = it != markers_.end();
  if (named == nullptr && !known) return;
  ++dropped_drawings_;
  if (named != nullptr) {
    if (!known) markers_.push_back(marker);
  } else {
    markers_.erase(it);
  }
  needs_redraw_ = true;
}
