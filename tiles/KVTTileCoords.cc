/*
 * Maps between tile numbers (zoom, column, row) and a square world of 2^30 units centred on the
 * origin, with columns counted eastward and rows southward from the north edge. The factories fix
 * the corner, scale shift and hash once, and conversions, comparisons and printing read those
 * members. Rectangle queries locate the tiles under the northwest and southeast corners and walk
 * what lies between. Columns wrap around the world while rows are clamped or rejected, except in
 * the unbounded variants, which keep both as they fall.
 */
#include "tiles/KVTTileCoords.h"

#include "model/geometry/wrapped_rectangle2d.h"
#include "platform/foundation/data.h"
#include "platform/foundation/string_format.h"

#include <cmath>
#include <functional>

using kvtcore::model::Point2D;
using kvtcore::model::Point3D;
using kvtcore::model::Rectangle2D;
using kvtcore::model::WrappedRectangle2D;
using platform::foundation::StringWithFormat;
using platform::foundation::Value;

namespace kvt_tile_coords {

// World coordinates run from -2^29 to 2^29 on both axes, so a tile at zoom 30 is one unit wide.
constexpr int64_t kHalfWorld = int64_t{1} << 29;
constexpr int64_t kWorld = int64_t{1} << 30;

// Keeps the low 32 bits. Going through unsigned types makes the overflow wrap: 2^31 becomes -2^31.
int32_t Wrap32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// `v` shifted right by `shift` (arithmetic), or left by its negation, in 64 bits.
int64_t ShiftRight(int64_t v, int64_t shift) {
  // Large counts are answered without shifting, since shifting a 64-bit value by 64 or more is
  // undefined. The results are what an endless arithmetic shift would give: -1 for negative
  // values, 0 otherwise.
  if (shift >= 63) return v < 0 ? -1 : 0;
  if (shift >= 0) return v >> shift;
  if (shift <= -63) return 0;
  return static_cast<int64_t>(static_cast<uint64_t>(v) << (-shift));
}

uint64_t HashCombine(uint64_t h, int32_t v) {
  return h * 31 + static_cast<uint64_t>(static_cast<int64_t>(v));
}

uint64_t HashFields(uint64_t params, int32_t zoom, int32_t x, int32_t y) {
  return HashCombine(HashCombine(HashCombine(params, zoom), x), y);
}

// Summing makes the hash independent of the order of the entries. Absent and empty parameters both
// hash to 0, although isEqualToCoords tells them apart.
uint64_t ParamsHash(const std::optional<KVTTileRequestParams>& params) {
  if (!params.has_value()) return 0;
  uint64_t sum = 0;
  for (const auto& [key, value] : *params) {
    sum += std::hash<std::string>()(key) + KVTValueHash(value);
  }
  return 47 * sum;
}

// The column of `px` at `zoom` (0-30) before wrapping, and the row of `py` with an arithmetic
// shift.
int64_t RawColumn(int32_t zoom, int32_t px) {
  // The west edge belongs to the tile: at zoom 1, px = 0 gives 2^29 >> 29 = 1, the eastern column.
  // Beyond the west edge of the world the result is negative.
  return (int64_t{px} + kHalfWorld) >> (30 - zoom);
}
int64_t RawRow(int32_t zoom, int32_t py) {
  // The subtraction flips the axis, so the north edge of the world is row 0. A tile owns its north
  // edge: at zoom 1, py = 0 gives row 1, the southern one.
  return (kHalfWorld - int64_t{py}) >> (30 - zoom);
}
// Corrects by a single world width, so the column may be at most one world out. At zoom 3, column
// -1 becomes 7 and column 8 becomes 0.
int64_t WrapColumnOnce(int64_t x, int32_t zoom) {
  const int64_t n = int64_t{1} << zoom;
  if (x < 0) return x + n;
  if (x >= n) return x - n;
  return x;
}

}  // namespace kvt_tile_coords


// constinit rules out initialization at run time, so other static initializers can use kClass
// whatever their order.
constinit const platform::foundation::ObjectClass KVTTileCoords::kClass{
    "KVTTileCoords", &platform::foundation::Object::kClass};

int64_t KVTTileEdgeLength64(int32_t zoom) {
  // Below one unit the edge becomes 0, which callers that divide by it must check. Zoom 15 gives
  // 2^30 >> 15 = 32768.
  if (zoom > 30) return 0;
  if (zoom >= 0) return kvt_tile_coords::kWorld >> zoom;
  // Coarser than the world: only reachable from outside input; kept finite.
  return kvt_tile_coords::kWorld << std::min<int64_t>(-int64_t{zoom}, 32);
}

uint64_t KVTValueHash(const Value& value) {
  switch (value.type()) {
    case Value::Type::kNull:
      return 0;
    case Value::Type::kBool:
      // 1 and 2 keep both booleans apart from null, which hashes to 0.
      return *value.getIf<bool>() ? 1 : 2;
    case Value::Type::kInt:
      return std::hash<int64_t>()(*value.getIf<int64_t>());
    case Value::Type::kUInt:
      return std::hash<uint64_t>()(*value.getIf<uint64_t>()) ^ 0x5bd1e995;
    case Value::Type::kDouble:
      return std::hash<double>()(*value.getIf<double>());
    case Value::Type::kString:
      return std::hash<std::string>()(*value.getIf<std::string>());
    case Value::Type::kData: {
      const auto& data = *value.getIf<std::shared_ptr<platform::foundation::Data>>();
      return data == nullptr ? 0 : std::hash<std::string_view>()(data->view()) ^ 0x9e3779b9;
    }
    case Value::Type::kArray: {
      // Position matters in an array, so [1, 2] and [2, 1] normally hash differently, and an empty
      // array gives 17.
      uint64_t h = 17;
      for (const Value& v : *value.getIf<platform::foundation::Array>()) h = h * 31 + KVTValueHash(v);
      return h;
    }
    case Value::Type::kDictionary: {
      // Entries are added up, so the order of iteration does not influence the result.
      uint64_t h = 0;
      for (const auto& [k, v] : *value.getIf<platform::foundation::Dictionary>()) {
        h += std::hash<std::string>()(k) + KVTValueHash(v);
      }
      return h;
    }
  }
  return 0;
}

std::shared_ptr<const KVTTileCoords> KVTTileCoords::initWithZoom(int32_t zoom, int32_t x,
                                                                 int32_t y) {
  return initWithZoom(zoom, x, y, std::nullopt);
}

std::shared_ptr<const KVTTileCoords>
KVTTileCoords::initWithZoom(int32_t zoom, int32_t x, int32_t y,
                            std::optional<KVTTileRequestParams> params) {
  const int64_t edge = KVTTileEdgeLength64(zoom);
  // Any values are accepted; corners of tiles far outside the world wrap (unsigned arithmetic).
  const auto ux = static_cast<uint64_t>(int64_t{x});
  const auto uy = static_cast<uint64_t>(int64_t{y});
  const auto ue = static_cast<uint64_t>(edge);
  const auto half = static_cast<uint64_t>(kvt_tile_coords::kHalfWorld);
  const int32_t sw_x = kvt_tile_coords::Wrap32(static_cast<int64_t>(ux * ue - half));
  // Rows count down from the north, so the south edge of row y lies y + 1 edges below the top. At
  // zoom 1, tile x = 1, y = 0 has an edge of 2^29 and its southwest corner at (0, 0).
  const int32_t sw_y = kvt_tile_coords::Wrap32(static_cast<int64_t>(half - (uy + 1) * ue));
  return std::make_shared<const KVTTileCoords>(Private{}, zoom, x, y, sw_x, sw_y,
                                               std::move(params));
}

std::shared_ptr<const KVTTileCoords>
KVTTileCoords::initWithZoomSouthwest(int32_t zoom, int32_t southwestX, int32_t southwestY,
                                     std::optional<KVTTileRequestParams> params) {
  const int64_t edge = KVTTileEdgeLength64(zoom);
  int32_t x = 0;
  int32_t y = 0;
  // Beyond zoom 30 the edge is 0; skipping the division leaves column and row at 0.
  if (edge != 0) {
    x = kvt_tile_coords::Wrap32((int64_t{southwestX} + kvt_tile_coords::kHalfWorld) / edge);
    // Inverts the corner formula of initWithZoom: at zoom 1, southwestY = 0 gives -2^29 / -2^29 -
    // 1 = 0, the northern row.
    y = kvt_tile_coords::Wrap32((int64_t{southwestY} - kvt_tile_coords::kHalfWorld) / -edge - 1);
  }
  // The corner is stored as given, not recomputed from x and y.
  return std::make_shared<const KVTTileCoords>(Private{}, zoom, x, y, southwestX, southwestY,
                                               std::move(params));
}

// Members are initialized in declaration order, so hash_ has to stay declared before
// requestParams_, which moves params away. The scale shift makes a tile 4096 local units wide: at
// zoom 15 the edge of 32768 is shifted right by 3, at zoom 20 the edge of 1024 is shifted left by
// 2.
KVTTileCoords::KVTTileCoords(Private, int32_t zoom, int32_t x, int32_t y, int32_t southwestX,
                             int32_t southwestY, std::optional<KVTTileRequestParams> params)
    : zoom_(zoom),
      x_(x),
      y_(y),
      scaleShift_(kvt_tile_coords::Wrap32(18 - int64_t{zoom})),
      southwestX_(southwestX),
      southwestY_(southwestY),
      hash_(kvt_tile_coords::HashFields(kvt_tile_coords::ParamsHash(params), zoom, x, y)),
      requestParams_(std::move(params)) {}

// Replaces the whole parameter set rather than merging into it, and derives the corner again from
// zoom, x and y.
std::shared_ptr<const KVTTileCoords>
KVTTileCoords::coordsWithRequestParams(std::optional<KVTTileRequestParams> params) const {
  return initWithZoom(zoom_, x_, y_, std::move(params));
}

std::shared_ptr<const KVTTileCoords> KVTTileCoords::coordsForParentZoom(int32_t zoom) const {
  // There is no single tile to name at a deeper zoom, so this object itself is returned.
  // shared_from_this needs a shared owner, which the factories provide through make_shared.
  if (zoom >= zoom_) {
    return std::static_pointer_cast<const KVTTileCoords>(shared_from_this());
  }
  const int64_t difference = int64_t{zoom_} - zoom;
  // Each zoom level up halves column and row: tile x = 5, y = 3 at zoom 3 becomes x = 1, y = 0 at
  // zoom 1. The parameters carry over.
  return initWithZoom(zoom, kvt_tile_coords::Wrap32(kvt_tile_coords::ShiftRight(x_, difference)), kvt_tile_coords::Wrap32(kvt_tile_coords::ShiftRight(y_, difference)),
                      requestParams_);
}

// The pointer refers into this object's own parameters, so it must not be used after the coords
// are gone.
const Value* KVTTileCoords::requestParam(std::string_view key) const {
  if (!requestParams_.has_value()) return nullptr;
  auto it = requestParams_->find(key);
  return it == requestParams_->end() ? nullptr : &it->second;
}

bool KVTTileCoords::isEqualToCoords(const KVTTileCoords& other) const {
  if (&other == this) return true;
  // The stored hash turns away most unequal tiles before the costlier comparison of the
  // parameters.
  return hash_ == other.hash_ && zoom_ == other.zoom_ && x_ == other.x_ && y_ == other.y_ &&
         requestParams_ == other.requestParams_;
}

bool KVTTileCoords::isEqual(const platform::foundation::Object* other) const {
  if (other == this) return true;
  const auto* coords = dynamic_cast<const KVTTileCoords*>(other);
  return coords != nullptr && isEqualToCoords(*coords);
}

bool KVTTileCoords::isEqualWithoutParams(const KVTTileCoords* other) const {
  return other != nullptr && x_ == other->x_ && y_ == other->y_ && zoom_ == other->zoom_;
}

// Equals the full hash of the same tile without parameters, because those contribute 0. Pairs with
// isEqualWithoutParams.
uint64_t KVTTileCoords::hashWithoutParams() const {
  return kvt_tile_coords::HashFields(0, zoom_, x_, y_);
}

// Orders by zoom, then column, then row, and ignores the parameters. A result of 0 therefore does
// not imply isEqualToCoords.
int KVTTileCoords::compare(const KVTTileCoords& other) const {
  // Comparing instead of subtracting avoids overflow for values far apart.
  const auto cmp = [](int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); };
  if (int c = cmp(zoom_, other.zoom_)) return c;
  if (int c = cmp(x_, other.x_)) return c;
  return cmp(y_, other.y_);
}

std::string KVTTileCoords::stringValue() const {
  if (requestParams_.has_value() && !requestParams_->empty()) {
    return StringWithFormat("[%d,%d,%d (%lu params)]", zoom_, x_, y_,
                            static_cast<unsigned long>(requestParams_->size()));
  }
  return StringWithFormat("[%d,%d,%d]", zoom_, x_, y_);
}

// Adds the object's address and, if there are parameters, their keys joined by "|"; the values are
// left out.
std::string KVTTileCoords::description() const {
  if (!requestParams_.has_value() || requestParams_->empty()) {
    return StringWithFormat("%@ %p: %@", std::string(className()), static_cast<const void*>(this),
                            stringValue());
  }
  std::string keys;
  for (const auto& [key, value] : *requestParams_) {
    if (!keys.empty()) keys += "|";
    keys += key;
  }
  return StringWithFormat("%@ %p: [%d,%d,%d params:%@]", std::string(className()),
                          static_cast<const void*>(this), zoom_, x_, y_, keys);
}

Point2D KVTTileCoords::northeastCorner() const {
  const int64_t edge = KVTTileEdgeLength64(zoom_);
  return Point2D(kvt_tile_coords::Wrap32(southwestX_ + edge), kvt_tile_coords::Wrap32(southwestY_ + edge));
}

Point2D KVTTileCoords::center2D() const {
  // At zoom 30 the edge is 1 and its half is 0, so the centre coincides with the southwest corner.
  const int64_t half = KVTTileEdgeLength64(zoom_) / 2;
  return Point2D(kvt_tile_coords::Wrap32(southwestX_ + half), kvt_tile_coords::Wrap32(southwestY_ + half));
}

Rectangle2D KVTTileCoords::bound2D() const {
  return Rectangle2D(southwestCorner(), northeastCorner());
}

// Bits below the local resolution are lost: at zoom 15, a point 100 units east of the corner
// becomes 100 >> 3 = 12, which converts back to 96. Points outside the tile are not clamped, so
// they come out negative or beyond 4096.
Point2D KVTTileCoords::convertWorldPoint2DToLocal(const Point2D& p) const {
  return Point2D(kvt_tile_coords::Wrap32(kvt_tile_coords::ShiftRight(int64_t{p.x()} - southwestX_, scaleShift_)),
                 kvt_tile_coords::Wrap32(kvt_tile_coords::ShiftRight(int64_t{p.y()} - southwestY_, scaleShift_)));
}

Point2D KVTTileCoords::convertLocalPoint2DToWorld(const Point2D& p) const {
  return Point2D(kvt_tile_coords::Wrap32(southwestX_ + kvt_tile_coords::ShiftRight(p.x(), -int64_t{scaleShift_})),
                 kvt_tile_coords::Wrap32(southwestY_ + kvt_tile_coords::ShiftRight(p.y(), -int64_t{scaleShift_})));
}

Point3D KVTTileCoords::convertWorldPointToLocal(const Point3D& p) const {
  const Point2D xy = convertWorldPoint2DToLocal(p.point2d());
  // Height uses the same scale, but no origin is subtracted because the corner has only x and y.
  return Point3D(xy, kvt_tile_coords::Wrap32(kvt_tile_coords::ShiftRight(p.z(), scaleShift_)));
}

Point3D KVTTileCoords::convertLocalPointToWorld(const Point3D& p) const {
  const Point2D xy = convertLocalPoint2DToWorld(p.point2d());
  return Point3D(xy, kvt_tile_coords::Wrap32(kvt_tile_coords::ShiftRight(p.z(), -int64_t{scaleShift_})));
}

// Converts in place, so the three pointers must be non-null and distinct: a point passed twice
// would be converted twice.
void KVTTileCoords::convertLocalToWorldPoint2D(Point2D* a, Point2D* b, Point2D* c) const {
  *a = convertLocalPoint2DToWorld(*a);
  *b = convertLocalPoint2DToWorld(*b);
  *c = convertLocalPoint2DToWorld(*c);
}

std::shared_ptr<const KVTTileCoords> KVTTileCoords::coordsContainingZoom(int32_t zoom,
                                                                         const Point2D& p) {
  if (zoom < 0 || zoom > 30) return nullptr;
  // The south edge is excluded because it would yield row 2^zoom, one past the last. The check
  // also keeps the difference below from being negative, so the unsigned shift is exact.
  if (p.y() <= -kvt_tile_coords::kHalfWorld || p.y() > kvt_tile_coords::kHalfWorld) return nullptr;
  const int64_t x = kvt_tile_coords::WrapColumnOnce(kvt_tile_coords::RawColumn(zoom, p.x()), zoom);
  const int64_t y = static_cast<int64_t>(static_cast<uint64_t>(kvt_tile_coords::kHalfWorld - p.y()) >> (30 - zoom));
  return initWithZoom(zoom, kvt_tile_coords::Wrap32(x), kvt_tile_coords::Wrap32(y));
}

std::shared_ptr<const KVTTileCoords>
KVTTileCoords::coordsClosestToZoom(int32_t zoom, const Point2D& p,
                                   std::optional<KVTTileRequestParams> params) {
  if (zoom < 1) return initWithZoom(0, 0, 0, std::move(params));
  zoom = std::min(zoom, 30);
  const int64_t x = kvt_tile_coords::WrapColumnOnce(kvt_tile_coords::RawColumn(zoom, p.x()), zoom);
  // Rows do not wrap, so a point beyond the north or south edge gets the nearest row of the world.
  const int64_t y = std::clamp<int64_t>(kvt_tile_coords::RawRow(zoom, p.y()), 0, (int64_t{1} << zoom) - 1);
  return initWithZoom(zoom, kvt_tile_coords::Wrap32(x), kvt_tile_coords::Wrap32(y), std::move(params));
}

// Keeps columns and rows outside the world: at zoom 1, a point one unit north of the edge gives -1
// >> 29 = row -1.
std::shared_ptr<const KVTTileCoords> KVTTileCoords::unboundedCoordsClosestToZoom(int32_t zoom,
                                                                                 const Point2D& p) {
  if (zoom < 1) return initWithZoom(0, 0, 0);
  zoom = std::min(zoom, 30);
  return initWithZoom(zoom, kvt_tile_coords::Wrap32(kvt_tile_coords::RawColumn(zoom, p.x())), kvt_tile_coords::Wrap32(kvt_tile_coords::RawRow(zoom, p.y())));
}

std::shared_ptr<const KVTTileCoords> KVTTileCoords::coordsContainingBounds(
    const Rectangle2D& bounds) {
  const int64_t width = int64_t{bounds.max_point().x()} - bounds.min_point().x();
  const int64_t height = int64_t{bounds.max_point().y()} - bounds.min_point().y();
  int32_t zoom = 0;
  // Empty or inverted rectangles stay at zoom 0, the single world tile.
  if (width >= 0 && width > 0 && height > 0) {
    const double larger = static_cast<double>(std::max(width, height));
    // Picks the zoom whose edge spans the larger side: 1000 units need 10 bits, giving zoom 20
    // with an edge of 1024. Narrowing to float before ceil drops a tiny excess, so a side of 2^29
    // + 1 still counts as 29 bits.
    const int32_t bits = static_cast<int32_t>(std::ceil(static_cast<float>(std::log2(larger))));
    zoom = std::clamp(30 - bits, 1, 22);
  }
  // The tile is the one under the southwest corner of the bounds, and null if that corner lies on
  // or below the south edge of the world.
  return coordsContainingZoom(zoom, bounds.min_point());
}

namespace kvt_tile_coords {

// The column range and rows of the wrapped-rectangle query; false when it gives none.
struct Span {
  // Both ranges are inclusive. x0 > x1 means that the columns run past the east edge and continue
  // at 0.
  int64_t x0, x1, y0, y1, columns, count;
};

bool OverlapSpan(const WrappedRectangle2D& rect, int32_t zoom, Span* span) {
  if (zoom < 1) return false;
  const int32_t z = std::min(zoom, 30);
  const Point2D nw(rect.min_point().x(), rect.max_point().y());
  // The east and south sides are exclusive, so the corner moves one unit inward. Without this, a
  // rectangle that ends exactly on a tile boundary would also take in the next column or row.
  const Point2D se(Wrap32(int64_t{rect.max_point().x()} - 1),
                   Wrap32(int64_t{rect.min_point().y()} + 1));
  int64_t x0 = WrapColumnOnce(RawColumn(z, nw.x()), z);
  int64_t x1 = WrapColumnOnce(RawColumn(z, se.x()), z);
  const int64_t last = (int64_t{1} << z) - 1;
  const int64_t y0 = std::clamp<int64_t>(RawRow(z, nw.y()), 0, last);
  const int64_t y1 = std::clamp<int64_t>(RawRow(z, se.y()), 0, last);
  // Both ends in one column can mean a short stretch or nearly a full turn around the world. The
  // unwrapped width decides: above half a world, all columns are taken.
  if (rect.is_wrapped() && x0 == x1) {
    const int64_t width =
        int64_t{rect.unwrapped().max_point().x()} - rect.unwrapped().min_point().x();
    if (width > kHalfWorld) {
      x0 = 0;
      x1 = last;
    }
  }
  // At zoom 3 with x0 = 6 and x1 = 1 this is 1 - 6 + 8 + 1 = 4, for columns 6, 7, 0 and 1.
  const int64_t columns = x0 > x1 ? x1 - x0 + (int64_t{1} << z) + 1 : x1 - x0 + 1;
  const int64_t count = columns * (y1 - y0 + 1);
  if (count < 0) return false;
  *span = Span{x0, x1, y0, y1, columns, count};
  return true;
}

}  // namespace kvt_tile_coords

// Costs the same for any size, as no tiles are created. A query that gives no span, such as one
// below zoom 1, counts as 0.
int64_t KVTTileCoords::countOfCoordsOverlappingWrappedRectangle2D(const WrappedRectangle2D& rect,
                                                                  int32_t zoom) {
  kvt_tile_coords::Span span;
  return kvt_tile_coords::OverlapSpan(rect, zoom, &span) ? span.count : 0;
}

std::optional<std::vector<std::shared_ptr<const KVTTileCoords>>>
KVTTileCoords::coordsOverlappingWrappedRectangle2D(const WrappedRectangle2D& rect, int32_t zoom,
                                                   std::optional<KVTTileRequestParams> params) {
  kvt_tile_coords::Span span;
  if (!kvt_tile_coords::OverlapSpan(rect, zoom, &span)) return std::nullopt;
  const int32_t z = std::min(zoom, 30);
  std::vector<std::shared_ptr<const KVTTileCoords>> result;
  result.reserve(static_cast<size_t>(span.count));
  // Tiles come out column by column from the west, each from north to south, and each gets its own
  // copy of params.
  const auto column = [&](int64_t x) {
    for (int64_t y = span.y0; y <= span.y1; ++y) {
      result.push_back(initWithZoom(z, kvt_tile_coords::Wrap32(x), kvt_tile_coords::Wrap32(y), params));
    }
  };
  if (span.x0 > span.x1) {
    for (int64_t x = span.x0; x < (int64_t{1} << z); ++x) column(x);
    for (int64_t x = 0; x <= span.x1; ++x) column(x);
  } else {
    for (int64_t x = span.x0; x <= span.x1; ++x) column(x);
  }
  return result;
}

std::optional<std::vector<std::shared_ptr<const KVTTileCoords>>>
KVTTileCoords::outOfBoundsCoordsOverlappingWrappedRectangle2D(const WrappedRectangle2D& rect,
                                                              int32_t zoom) {
  const Point2D nw(rect.min_point().x(), rect.max_point().y());
  const Point2D se(kvt_tile_coords::Wrap32(int64_t{rect.max_point().x()} - 1),
                   kvt_tile_coords::Wrap32(int64_t{rect.min_point().y()} + 1));
  const auto a = unboundedCoordsClosestToZoom(zoom, nw);
  const auto b = unboundedCoordsClosestToZoom(zoom, se);
  // Testing the southwest corner is enough: row -1 has its corner on the north edge, which the
  // strict upper bound rejects.
  const auto inside = [](const KVTTileCoords& c) {
    const Point2D sw = c.southwestCorner();
    return int64_t{sw.x()} >= -kvt_tile_coords::kHalfWorld && int64_t{sw.x()} < kvt_tile_coords::kHalfWorld &&
           int64_t{sw.y()} >= -kvt_tile_coords::kHalfWorld && int64_t{sw.y()} < kvt_tile_coords::kHalfWorld;
  };
  if (inside(*a) && inside(*b)) return std::nullopt;
  // Taken from the tile, since the lookup may have limited the requested zoom to 0-30.
  const int32_t z = a->zoom();
  const int64_t n = int64_t{1} << z;
  const int64_t x0 = a->x(), x1 = b->x(), y0 = a->y(), y1 = b->y();
  // Rows beyond the world's edges are few for any real view; a pathological rectangle must not
  // make this list run away.
  constexpr int64_t kMaxOutOfBounds = int64_t{1} << 20;
  const int64_t columns = x0 > x1 ? (n - x0) + (x1 + 1) : (x1 - x0 + 1);
  // Counts the rows above the world and those below it, leaving out the ones inside. At zoom 2
  // with y0 = -2 and y1 = 5, rows -2, -1, 4 and 5 make 4.
  const int64_t rows = std::max<int64_t>(0, std::min<int64_t>(y1, -1) - y0 + 1) +
                       std::max<int64_t>(0, y1 - std::max(n, y0) + 1);
  // Too many tiles give no list at all rather than a shortened one.
  if (columns < 0 || rows < 0 || columns * rows > kMaxOutOfBounds) return std::nullopt;
  std::vector<std::shared_ptr<const KVTTileCoords>> result;
  const auto column = [&](int64_t x) {
    for (int64_t y = y0; y <= std::min<int64_t>(y1, -1); ++y) {
      result.push_back(initWithZoom(z, kvt_tile_coords::Wrap32(x), kvt_tile_coords::Wrap32(y)));
    }
    for (int64_t y = std::max(n, y0); y <= y1; ++y) {
      result.push_back(initWithZoom(z, kvt_tile_coords::Wrap32(x), kvt_tile_coords::Wrap32(y)));
    }
  };
  if (x0 > x1) {
    for (int64_t x = x0; x < n; ++x) column(x);
    for (int64_t x = 0; x <= x1; ++x) column(x);
  } else {
    for (int64_t x = x0; x <= x1; ++x) column(x);
  }
  return result;
}

KVTFeatureID KVTTileCoords::kvt_indoorID() const {
  const Value* value = requestParam(kKVTMapTileServiceCoordsIndoorLevelID);
  const std::string* text = value == nullptr ? nullptr : value->getIf<std::string>();
  // A missing key, a value that is not a string and an empty string all give the invalid ID.
  if (text == nullptr || text->empty()) return kKVTFeatureIDInvalid;
  return KVTFeatureIDMakeFromString(*text);
}
