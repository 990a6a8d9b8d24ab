#include "mapview/KVTPlaceEntityUIItem.h"

#include <cstdio>

namespace {
// Places closer than this in both degrees are one place.
constexpr double kSamePlaceTolerance = 0.0001;
}  // namespace

bool KVTPlaceEntityUIItem::matchesTappableUIItem(const KVTEntityTappableUIItem& other) const {
  if (&other == this) return true;
  const auto* place = dynamic_cast<const KVTPlaceEntityUIItem*>(&other);
  if (place == nullptr) return false;
  const std::optional<std::string> title = placeTitle();
  const std::optional<std::string> otherTitle = place->placeTitle();
  if (!title || !otherTitle || *title != *otherTitle) return false;
  return KVTCoordinatesAreClose(placeCoordinate(), place->placeCoordinate(), kSamePlaceTolerance);
}

std::string KVTPlaceEntityUIItem::description() const {
  const KVTCoordinate c = placeCoordinate();
  std::string coordinate;
  if (c.latitude != kKVTCoordinateInvalid.latitude &&
      c.longitude != kKVTCoordinateInvalid.longitude) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " @(%.10g,%.10g)", c.latitude, c.longitude);
    coordinate = buffer;
  }
  std::string title;
  if (const std::optional<std::string> t = placeTitle()) {
    for (char ch : *t) {
      if (ch == '\n') {
        title += "\\n";
      } else {
        title += ch;
      }
    }
  }
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return std::string("<") + className() + "[" + address + "]:" + coordinate + title + ">";
}
