#pragma once

// The base of tappable place items (points of interest and other map features shown as
// labels). This base hits nothing and has no title or coordinate; the feature items supply
// them. Two place items stand for the same place when their titles are equal and their
// coordinates lie within 0.0001 degrees, so the same place drawn twice is never selected
// alternately.
//
// Main thread only.

#include "Vector/base/KVTEntityUIHandler.h"
#include "model/geometry/kvt_coordinate.h"

#include <optional>
#include <string>

class KVTPlaceEntityUIItem : public KVTEntityTappableUIItem {
 public:
  ~KVTPlaceEntityUIItem() override = default;

  // None: no title.
  virtual std::optional<std::string> placeTitle() const { return std::nullopt; }
  virtual KVTCoordinate placeCoordinate() const { return kKVTCoordinateInvalid; }

  KVTEntityTapOrdering tapOrdering() const override { return tapOrdering_; }
  void setTapOrdering(const KVTEntityTapOrdering& ordering) { tapOrdering_ = ordering; }
  bool shouldMoveToEndOnTap() const override { return true; }
  bool isHitByTap(const kvtcore::model::WrappedFrustum2D&, const platform::coregraphics::Rect&,
                  platform::coregraphics::Point, const kvtcore::vector::Camera&) override {
    return false;
  }
  void wasTapped() override {}
  bool matchesTappableUIItem(const KVTEntityTappableUIItem& other) const override;
  // "<Class[address]: @(lat,lng)title>", the coordinate part only when it is valid and line
  // feeds of the title escaped.
  std::string description() const;

 protected:
  // The class name the description prints.
  virtual const char* className() const { return "KVTPlaceEntityUIItem"; }

 private:
  KVTEntityTapOrdering tapOrdering_;
};
