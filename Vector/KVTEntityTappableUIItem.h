#pragma once

// What a tap on the map can hit, as the map view's tappable-item queue sees it, and the map
// view as the registry those items are handed to.
//
// The queue keeps items in order of their tap ordering, skips disabled ones, and asks each
// `isHitByTap` with the ground quadrilateral under the 20-point screen square centred on the
// tap, that square in pixels, the tap point (points) and the camera; it calls `wasTapped` on the
// item it chooses.
//
// Thread safety: main thread only.

#include "platform/coregraphics/geometry.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace kvtcore::model {
class Rectangle2f;
class WrappedFrustum2D;
}  // namespace kvtcore::model
namespace kvtcore::vector {
class Camera;
}  // namespace kvtcore::vector

// Passed packed in 32 bits, the class in the low half.
struct KVTEntityTapPriority {
  uint16_t tapClass = 0;
  uint16_t relativePriority = 0;

  uint32_t packed() const { return uint32_t{tapClass} | uint32_t{relativePriority} << 16; }
  static KVTEntityTapPriority FromPacked(uint32_t packed) {
    return {static_cast<uint16_t>(packed & 0xFFFF), static_cast<uint16_t>(packed >> 16)};
  }
  bool operator==(const KVTEntityTapPriority&) const = default;
};

struct KVTEntityTapOrdering {
  KVTEntityTapPriority tapPriority;
  std::pair<int32_t, uint32_t> zOrder{0, 0};
  int16_t rank = 0;
  bool operator==(const KVTEntityTapOrdering&) const = default;
};

class KVTEntityTappableUIItem {
 public:
  virtual ~KVTEntityTappableUIItem() = default;

  virtual KVTEntityTapOrdering tapOrdering() const = 0;
  virtual bool isHitByTap(const kvtcore::model::WrappedFrustum2D& area,
                          const kvtcore::model::Rectangle2f& rectangle,
                          platform::coregraphics::Point coords,
                          const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>& camera) = 0;
  virtual void wasTapped() = 0;
  virtual bool shouldMoveToEndOnTap() const { return false; }
  virtual bool matchesTappableUIItem(const KVTEntityTappableUIItem* item) const {
    return item == this;
  }
  virtual bool isEnabled() const { return true; }
  virtual void setEnabled(bool enabled) {}
};

class KVTEntityUIHandler {
 public:
  virtual ~KVTEntityUIHandler() = default;

  virtual void addTappableUIItem(std::shared_ptr<KVTEntityTappableUIItem> item) = 0;
  virtual void removeTappableUIItem(std::shared_ptr<KVTEntityTappableUIItem> item) = 0;
  // One step, so that the queue never holds neither or both.
  virtual void replaceTappableUIItem(std::shared_ptr<KVTEntityTappableUIItem> old_item,
                                     std::shared_ptr<KVTEntityTappableUIItem> new_item) = 0;
};
