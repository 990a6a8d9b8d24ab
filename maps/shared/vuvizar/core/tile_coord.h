#pragma once

// vuvizar::TileCoord: the address of a map tile. A tile of zoom z is 2^(30 - z) world units
// wide, so zoom 0 is one tile for the world and zoom 30 one world unit; x counts columns from
// the western edge (0 ... 2^z - 1 inside the world) and y rows from the northern edge down.
// Zoom -1 marks an invalid coordinate. The flag is never set by the map core and only enters
// the hash.
//
// Shifts by more than a 32-bit value holds give 0 (left) or the sign (right), so every field
// value has a defined answer. A plain value; safe to share between threads.

#include <cstdint>

namespace vuvizar {

class TileCoord {
 public:
  enum Type : int32_t {
    kMercator = 0,  // the Mercator tile grid, the only grid the map core makes
  };

  TileCoord() = default;
  TileCoord(int32_t zoom, int32_t x, int32_t y) : zoom_(zoom), x_(x), y_(y) {}
  TileCoord(Type type, int32_t zoom, int32_t x, int32_t y, bool flag)
      : type_(type), zoom_(zoom), x_(x), y_(y), flag_(flag) {}

  Type type() const { return type_; }
  int32_t zoom() const { return zoom_; }
  int32_t x() const { return x_; }
  int32_t y() const { return y_; }
  bool flag() const { return flag_; }

  float CameraZoom() const { return static_cast<float>(zoom_); }
  // The camera zoom of a tile zoom: the same value for every grid.
  static float TileZoomToCameraZoom(float zoom, Type type) { return zoom; }

  // The ancestor at `zoom` (flag cleared); unchanged unless `zoom` is shallower.
  TileCoord CoordsForParentZoom(int32_t zoom) const;
  // The descendant at `zoom` in this tile's north-west corner (flag cleared); unchanged unless
  // `zoom` is deeper.
  TileCoord CornerCoordForDescendantZoom(int32_t zoom) const;
  // Same grid, and one tile contains the other.
  bool Overlaps(const TileCoord& other) const;
  // ((((zoom * 31 + x) * 31 + y) * 31 + type) * 31 + flag), wrapping in 32 bits.
  int32_t Hash() const;
  // x brought into [0, 2^zoom) (flag cleared): the same tile seen from inside the world.
  TileCoord normalized() const;

  friend bool operator==(const TileCoord& a, const TileCoord& b) {
    return a.type_ == b.type_ && a.zoom_ == b.zoom_ && a.x_ == b.x_ && a.y_ == b.y_ &&
           a.flag_ == b.flag_;
  }

 private:
  Type type_ = kMercator;
  int32_t zoom_ = 0;
  int32_t x_ = 0;
  int32_t y_ = 0;
  bool flag_ = false;
};

}  // namespace vuvizar
