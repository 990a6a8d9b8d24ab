#pragma once

// What a tappable thing on the map (a marker, a point-of-interest label, the my-location dot,
// a client shape, a callout) tells the vector map view so that a tap can pick it: its tap
// ordering, whether a tap region hits it, and whether another item stands for the same thing.
// The tap-class status set says which tap classes take part in taps at the moment.
//
// Main thread only.

#include "model/geometry/wrapped_frustum2d.h"
#include "platform/coregraphics/geometry.h"

#include <compare>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

namespace kvtcore::vector {
class Camera;
}  // namespace kvtcore::vector

struct KVTEntityTapPriority {
  uint16_t tapClass = 0;
  uint16_t relativePriority = 0;
};

// Compared field by field in declaration order: the tap class decides first, the rank last.
struct KVTEntityTapOrdering {
  KVTEntityTapPriority tapPriority;
  std::pair<int32_t, uint32_t> zOrder{0, 0};
  int16_t rank = 0;

  friend auto operator<=>(const KVTEntityTapOrdering& a, const KVTEntityTapOrdering& b) {
    if (auto c = a.tapPriority.tapClass <=> b.tapPriority.tapClass; c != 0) return c;
    if (auto c = a.tapPriority.relativePriority <=> b.tapPriority.relativePriority; c != 0) {
      return c;
    }
    if (auto c = a.zOrder <=> b.zOrder; c != 0) return c;
    return a.rank <=> b.rank;
  }
  friend bool operator==(const KVTEntityTapOrdering& a, const KVTEntityTapOrdering& b) {
    return (a <=> b) == 0;
  }
};

// An allow-list activates exactly its classes; a deny-list all the others. The empty
// deny-list activates every class.
struct KVTEntityTapClassStatusSet {
  bool is_allowlist_ = false;
  std::set<uint16_t> classes_;

  bool isActive(uint16_t tapClass) const {
    return classes_.contains(tapClass) == is_allowlist_;
  }
};

class KVTEntityTappableUIItem {
 public:
  virtual ~KVTEntityTappableUIItem() = default;
  // Must not change while the item is registered: the queue finds it by it.
  virtual KVTEntityTapOrdering tapOrdering() const = 0;
  virtual bool shouldMoveToEndOnTap() const = 0;
  // `region`: the tap's square on the ground; `rectanglePx`: the same square on screen in
  // pixels; `coords`: the tap point in points.
  virtual bool isHitByTap(const kvtcore::model::WrappedFrustum2D& region,
                          const platform::coregraphics::Rect& rectanglePx,
                          platform::coregraphics::Point coords,
                          const kvtcore::vector::Camera& camera) = 0;
  virtual void wasTapped() = 0;
  // Whether `other` stands for the same thing (true for the item itself).
  virtual bool matchesTappableUIItem(const KVTEntityTappableUIItem& other) const = 0;
  // Optional: items that do not say count as enabled.
  virtual bool implementsIsEnabled() const { return false; }
  virtual bool isEnabled() const { return true; }
};

// Enabled when the item does not answer isEnabled or answers true.
inline bool KVTTappableUIItemIsEnabled(const KVTEntityTappableUIItem& item) {
  return !item.implementsIsEnabled() || item.isEnabled();
}
