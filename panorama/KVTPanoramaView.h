#pragma once

// KVTPanoramaView, as far as markers reach it: the panorama view keeps the set of markers that
// name it and redraws them on its next frame. The panorama engine is not part of the kit yet;
// until it is, this view only keeps that set and counts what the engine would be asked to do
// (markers whose drawing was dropped, redraws scheduled), which is what markers rely on.
//
// Threads: main thread only.

#include "sdk/api/overlays/KVTMarker.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class KVTPanoramaView : public std::enable_shared_from_this<KVTPanoramaView> {
  struct Private {};

 public:
  explicit KVTPanoramaView(Private) {}
  // Markers, in a library below this folder, call this view without linking it: every virtual
  // member is defined here, so each unit that uses the class carries its type information.
  virtual ~KVTPanoramaView() = default;

  static std::shared_ptr<KVTPanoramaView> init();

  // A marker naming this view (or one in the set that names no view any more) has its drawing
  // dropped, to be rebuilt on the next frame; then a marker naming this view joins the set
  // (once) and one naming none leaves it, and a redraw is scheduled. Markers naming another
  // view are ignored.
  virtual void updateMarker(const std::shared_ptr<KVTMarker>& marker) {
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

  // In the order they joined.
  const std::vector<std::shared_ptr<KVTMarker>>& markers() const { return markers_; }
  // How many times a marker's drawing was dropped, and whether a redraw is pending.
  uint64_t droppedMarkerDrawings() const { return dropped_drawings_; }
  bool needsRedraw() const { return needs_redraw_; }
  // The frame that rebuilds the dropped drawings.
  void didDrawFrame() { needs_redraw_ = false; }

 private:
  std::vector<std::shared_ptr<KVTMarker>> markers_;
  uint64_t dropped_drawings_ = 0;
  bool needs_redraw_ = false;
};
