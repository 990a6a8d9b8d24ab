#include "Vector/overlays/colored_polyline_instance.h"

#include "Vector/overlays/gl_colored_polyline_instance.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "model/polyline/kvt_polyline2d.h"
#include "platform/dispatch/queue.h"
#include "platform/uikit/image.h"
#include "renderer/base_entity.h"
#include "renderer/behavior.h"
#include "renderer/entity_renderer.h"
#include "renderer/vector/camera.h"
#include "renderer/work_underway.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

namespace kvtcore::vector {
namespace colored_polyline_internal {

using math::Vector2f;

// Simplification keeps at most this many points, so that a mesh (four vertices a point at
// most, with joints) stays within 16-bit indices.
constexpr size_t kMaxSimplifiedPoints = 16384;
constexpr int kMaxToleranceDoublings = 30;
// A joint sharper than about 134 degrees gets no miter.
constexpr float kSharpTurnCosine = -0.7f;
// A colour change blends over 0.8 pixel on each side of its vertex.
constexpr float kFadePixels = 0.8f;
// 2^0.25: a simplification serves a quarter of a zoom level either way of the tolerance it was
// made for. A line that simplifies otherwise that close looks the same, and a camera swinging
// around a level does not simplify it again each time.
constexpr float kReuseFactor = 1.18920712f;

uint8_t Alpha(uint32_t c) {
  return static_cast<uint8_t>(c >> 24);
}
bool Solid(const ColorSpan& s) {
  return s.start_color == s.end_color;
}

Vector2f Sub(Vector2f a, Vector2f b) {
  return Vector2f(a.x - b.x, a.y - b.y);
}
Vector2f Add(Vector2f a, Vector2f b) {
  return Vector2f(a.x + b.x, a.y + b.y);
}
Vector2f Mul(Vector2f a, float s) {
  return Vector2f(a.x * s, a.y * s);
}
float Dot(Vector2f a, Vector2f b) {
  return a.x * b.x + a.y * b.y;
}
float Cross(Vector2f a, Vector2f b) {
  return a.x * b.y - a.y * b.x;
}
float Length(Vector2f a) {
  return std::sqrt(Dot(a, a));
}
Vector2f Normalized(Vector2f a) {
  const float l = Length(a);
  return l > 0 ? Mul(a, 1.0f / l) : Vector2f(0, 0);
}
Vector2f ToVector(const model::Point2D& p) {
  return Vector2f(static_cast<float>(p.x()), static_cast<float>(p.y()));
}
double PointDistance(const model::Point2D& a, const model::Point2D& b) {
  const double dx = static_cast<double>(b.x()) - a.x();
  const double dy = static_cast<double>(b.y()) - a.y();
  return std::sqrt(dx * dx + dy * dy);
}
model::Point2D Relative(const model::Point2D& p, const model::Point2D& origin) {
  return model::Point2D(
      static_cast<int32_t>(static_cast<uint32_t>(p.x()) - static_cast<uint32_t>(origin.x())),
      static_cast<int32_t>(static_cast<uint32_t>(p.y()) - static_cast<uint32_t>(origin.y())));
}

// Appends a span, merging it into the last one when both are solid of one colour.
void PushSpan(std::vector<ColorSpan>* out, const ColorSpan& span) {
  if (!out->empty() && Solid(out->back()) && Solid(span) &&
      out->back().start_color == span.start_color) {
    out->back().segment_count += span.segment_count;
    return;
  }
  out->push_back(span);
}

// Exact thinning looks at every point of a piece for each split, so a line that keeps splitting
// next to one end (a zigzag of equal teeth) costs the square of its points: a host's line of a
// million points held the frame for minutes. Past this much work per point, long pieces look at
// a sample of their points and split in the middle when the sample finds nothing to keep: more
// points may stay than exact thinning keeps, never one that the tolerance needs gone, and the
// work stays within n log n.
constexpr int64_t kExactWorkPerPoint = 64;
constexpr int32_t kSampledPoints = 32;

// The tolerances that answer every comparison of one simplification with its tolerance t as t
// did, so that each of them simplifies the line to the same piece.
class ToleranceBounds {
 public:
  // The comparison `value > t` (or `value >= t`) came out `above`.
  void Compared(double value, bool above) {
    if (above) {
      high_ = std::min(high_, value);
    } else {
      low_ = std::max(low_, value);
    }
  }
  // A millionth inside either end: the comparisons round, and tolerances that close to an end
  // are kept anyway (ColoredPolylineInstance::KeepsSimplificationFor).
  ColoredPolylineInstance::ToleranceRange Range() const {
    constexpr double kMargin = 1e-6;
    return {low_ * (1 + kMargin), high_ * (1 - kMargin)};
  }

 private:
  double low_ = 0;
  double high_ = std::numeric_limits<double>::infinity();
};

// Where p[i..j] must split at tolerance t (the point farthest off the chord, or one beyond the
// chord's ends when the line doubles back), or -1 when the chord stands for the piece. Looks at
// the points i + stride, i + 2 stride, ... before j.
int32_t SplitPoint(const std::vector<model::Point2D>& p, int32_t i, int32_t j, int32_t stride,
                   double t, ToleranceBounds* bounds) {
  const double t2 = t * t;
  const double dx = static_cast<double>(p[j].x()) - p[i].x();
  const double dy = static_cast<double>(p[j].y()) - p[i].y();
  const double chord2 = dx * dx + dy * dy;
  const double chord = std::sqrt(chord2);
  if (chord > 0.5) {
    double best = -1;
    int32_t best_k = -1;
    for (int32_t k = i + stride; k < j; k += stride) {
      const double ax = static_cast<double>(p[k].x()) - p[i].x();
      const double ay = static_cast<double>(p[k].y()) - p[i].y();
      const double bx = static_cast<double>(p[j].x()) - p[k].x();
      const double by = static_cast<double>(p[j].y()) - p[k].y();
      const double v = std::abs(ax * by - ay * bx);
      if (v > best) {
        best = v;
        best_k = k;
      }
    }
    const bool split = best / chord > t;
    if (bounds != nullptr) bounds->Compared(best / chord, split);
    if (split) return best_k;
  }
  // Points beyond the chord's ends (a line doubling back) are not caught by the cross product.
  double h = 0;
  int32_t candidate = -1;
  for (int32_t k = i + stride; k < j; k += stride) {
    const double m = std::pow(static_cast<double>(p[k].x()) - p[i].x(), 2) +
                     std::pow(static_cast<double>(p[k].y()) - p[i].y(), 2);
    const double o = std::pow(static_cast<double>(p[k].x()) - p[j].x(), 2) +
                     std::pow(static_cast<double>(p[k].y()) - p[j].y(), 2);
    if (!(m > h && o > h)) continue;
    const bool beyond = std::max(m, o) > chord2 + t2;
    if (bounds != nullptr) {
      bounds->Compared(std::sqrt(std::max(std::max(m, o) - chord2, 0.0)), beyond);
    }
    if (beyond) {
      candidate = k;
      h = std::max(m, o);
    }
  }
  const bool split = h > t2;
  if (bounds != nullptr) bounds->Compared(std::sqrt(h), split);
  return split ? candidate : -1;
}

// Thins p[a..b] (inclusive ends) to the points that matter at tolerance t; emits every kept
// point but the last (b), in order. Explicit stack: very long lines must not recurse deeply.
void ReducePoints(const std::vector<model::Point2D>& p, const std::vector<float>& distances,
                  int32_t a, int32_t b, double t, ToleranceBounds* bounds,
                  std::vector<model::Point2D>* out_points, std::vector<float>* out_distances,
                  int32_t* emitted) {
  std::vector<std::pair<int32_t, int32_t>> stack{{a, b}};
  int64_t budget = kExactWorkPerPoint * (static_cast<int64_t>(b) - a + 1);
  while (!stack.empty()) {
    const auto [i, j] = stack.back();
    int32_t split = -1;
    const int32_t inside = j - i - 1;
    if (inside > 0) {
      if (inside <= kSampledPoints || budget >= inside) {
        budget -= inside;
        split = SplitPoint(p, i, j, 1, t, bounds);
      } else {
        split = SplitPoint(p, i, j, inside / kSampledPoints, t, bounds);
        if (split < 0) split = i + (j - i) / 2;
      }
    }
    if (split >= 0) {
      stack.back() = {split, j};
      stack.push_back({i, split});
    } else {
      out_points->push_back(p[i]);
      out_distances->push_back(distances[i]);
      ++*emitted;
      stack.pop_back();
    }
  }
}

// The span colours of the points: each point but the last gets (colour arriving, colour
// leaving); the running colour follows each span's gradient by distance.
void ColorPoints(const ColoredPolylineInstance::Piece& piece, uint32_t incoming, uint32_t outgoing,
                 std::vector<ColorPairPoint>* out) {
  uint32_t running = incoming;
  int32_t start = 0;
  const int32_t n = static_cast<int32_t>(piece.points.size());
  for (const ColorSpan& span : piece.spans) {
    const int32_t end = std::min(start + span.segment_count, n - 1);
    const double length = piece.distances[end] - piece.distances[start];
    for (int32_t i = start; i < end; ++i) {
      const uint32_t after = i == start ? span.start_color : running;
      out->push_back({running, after, ToVector(piece.points[i])});
      running = LerpBytes(span.start_color, span.end_color,
                          piece.distances[i + 1] - piece.distances[start], length);
    }
    start = end;
  }
  out->push_back({running, outgoing, ToVector(piece.points[n - 1])});
}

// How much of a vertex's offset stays (ColoredPolylineVertex::shrink): all of it, or what a
// segment of `length` model units leaves of the `needed` pixels between its two ends' offsets
// after `fade` pixels of colour blends, where a pixel is mpp model units: (length − fade × mpp)
// / (needed × mpp), at most 1 and at least 0.
constexpr Vector2f kKeepOffset(0, -1);
Vector2f ShrinkFor(float length, float fade, float needed) {
  if (needed > 0) return Vector2f(length / needed, fade / needed);
  // No room between the offsets: the inner side closes up exactly where the blends take more
  // than the segment, a step the clamp makes of a steep slope.
  if (fade > 0) {
    constexpr float kSteep = 1 << 20;
    return Vector2f(length * kSteep, fade * kSteep);
  }
  return kKeepOffset;
}

class MeshBuilder {
 public:
  // A pair of vertices across the line at `centre` moved by `fade`, `offset` from it on either
  // side, each side with its shrink.
  void Pair(Vector2f centre, Vector2f fade, Vector2f offset, Vector2f shrink_left,
            Vector2f shrink_right, uint32_t color) {
    vertices_.push_back({centre, Mul(offset, -1), fade, shrink_left, -1, color});
    vertices_.push_back({centre, offset, fade, shrink_right, 1, color});
  }
  void Quad(Vector2f centre, Vector2f fade, Vector2f offset, Vector2f shrink_left,
            Vector2f shrink_right, uint32_t color) {
    Pair(centre, fade, offset, shrink_left, shrink_right, color);
    const size_t n = vertices_.size();
    if (n >= 4 && n <= 65535) {
      for (size_t k : {n - 4, n - 3, n - 2, n - 3, n - 2, n - 1}) {
        indices_.push_back(static_cast<uint16_t>(k));
      }
    }
  }
  void Reserve(size_t points) {
    vertices_.reserve(points * 2);
    indices_.reserve(points * 6);
  }
  std::vector<ColoredPolylineVertex> vertices_;
  std::vector<uint16_t> indices_;
};

bool Same(Vector2f a, Vector2f b) {
  return a.x == b.x && a.y == b.y;
}

}  // namespace colored_polyline_internal

using namespace colored_polyline_internal;

uint32_t LerpBytes(uint32_t a, uint32_t b, double x, double total) {
  if (a == b || !(x > 0)) return a;
  if (x >= total) return b;
  const uint32_t f = static_cast<uint32_t>(std::trunc(x / total * 256 + 0.5));
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t ca = (a >> shift) & 0xFF;
    const uint32_t cb = (b >> shift) & 0xFF;
    result |= (((256 - f) * ca + f * cb + 0x80) >> 8 & 0xFF) << shift;
  }
  return result;
}

ColoredTexture1DVertex PlaceColoredPolylineVertex(const ColoredPolylineVertex& v, float mpp) {
  // The run program's vertex stage computes the same, in the same order.
  const float shrink = std::clamp(v.shrink.x / mpp - v.shrink.y, 0.0f, 1.0f);
  return {Add(v.centre, Mul(Add(v.fade, Mul(v.offset, shrink)), mpp)), v.across, v.color};
}

bool BuildColoredPolylineMeshForZooms(const std::vector<ColorPairPoint>& list, float w,
                                      float max_mpp, std::vector<ColoredPolylineVertex>* vertices,
                                      std::vector<uint16_t>* indices) {
  vertices->clear();
  indices->clear();
  const size_t count = list.size();
  if (count < 5 || !(w > 0) || !std::isfinite(w) || !(max_mpp > 0)) return false;
  // Offsets and fades in pixels; the points in model units.
  const float hw = 0.5f * w;
  const float fade = kFadePixels;
  // Directions of the segments between consecutive entries.
  std::vector<Vector2f> d(count - 1);
  for (size_t k = 0; k + 1 < count; ++k) d[k] = Normalized(Sub(list[k + 1].point, list[k].point));
  auto normal = [](Vector2f v) { return Vector2f(v.y, -v.x); };
  const size_t first = 1;
  const size_t last = count - 3;  // the last real point

  // Per real point: incoming and outgoing offsets, colour fade, and inner-side shrinks.
  struct Joint {
    Vector2f in_offset, out_offset;
    bool fade = false;
    Vector2f in_left = kKeepOffset, in_right = kKeepOffset;
    Vector2f out_left = kKeepOffset, out_right = kKeepOffset;
  };
  std::vector<Joint> joints(count);
  for (size_t r = first; r <= last; ++r) {
    const Vector2f d_in = d[r - 1], d_out = d[r];
    const Vector2f n_in = normal(d_in), n_out = normal(d_out);
    const float c = Dot(d_in, d_out);
    Joint& j = joints[r];
    const bool sharp = c < kSharpTurnCosine;
    // A reversal has no miter at all.
    const Vector2f miter = 1 + c > 1e-6f ? Mul(Add(n_in, n_out), hw / (1 + c)) : Mul(n_in, hw);
    j.in_offset = sharp && r != first ? Mul(n_in, hw) : miter;
    j.out_offset = sharp ? Mul(n_out, hw) : miter;
    j.fade = list[r].before != list[r].after &&
             (Alpha(list[r].before) != 0 || Alpha(list[r].after) != 0) && c >= kSharpTurnCosine &&
             w > 4;
  }
  // A segment too short for its two offsets would cross over on the inside of the turn; how
  // short depends on the zoom, so each end's inner side carries how to shrink. One that has
  // room at the largest pixel the mesh serves has room at every zoom it serves.
  for (size_t r = first; r < last; ++r) {
    Joint& a = joints[r];
    Joint& b = joints[r + 1];
    const float length = Length(Sub(list[r + 1].point, list[r].point));
    const float fades = (a.fade ? fade : 0) + (b.fade ? fade : 0);
    const float needed = Length(Sub(b.in_offset, a.out_offset));
    if (length >= (fades + needed) * max_mpp) continue;
    const Vector2f shrink = ShrinkFor(length, fades, needed);
    if (Cross(a.out_offset, b.in_offset) > 0) {
      a.out_left = shrink;
      b.in_left = shrink;
    } else {
      a.out_right = shrink;
      b.in_right = shrink;
    }
  }

  MeshBuilder mesh;
  mesh.Reserve(count);
  const Vector2f none(0, 0);
  for (size_t r = first; r <= last; ++r) {
    const Joint& j = joints[r];
    const Vector2f p = list[r].point;
    const uint32_t before = list[r].before, after = list[r].after;
    const uint32_t previous_after = list[r - 1].after;
    const bool incoming_visible = Alpha(previous_after) != 0 || Alpha(before) != 0;
    if (j.fade) {
      const Vector2f end = Mul(d[r - 1], -fade);
      if (incoming_visible) {
        mesh.Quad(p, end, j.in_offset, j.in_left, j.in_right, before);
      } else {
        mesh.Pair(p, end, j.in_offset, j.in_left, j.in_right, before);
      }
      mesh.Quad(p, Mul(d[r], fade), j.out_offset, j.out_left, j.out_right, after);
      continue;
    }
    // Where the two sides may differ at some zoom, the outgoing pair stands apart; at a zoom
    // where they meet it lies on the incoming one, which draws the same triangles.
    const bool differs = before != after || !Same(j.in_offset, j.out_offset) ||
                         !Same(j.in_left, j.out_left) || !Same(j.in_right, j.out_right);
    if (incoming_visible) {
      mesh.Quad(p, none, j.in_offset, j.in_left, j.in_right, before);
      if (differs) mesh.Pair(p, none, j.out_offset, j.out_left, j.out_right, after);
    } else if (differs) {
      mesh.Pair(p, none, j.out_offset, j.out_left, j.out_right, after);
    } else {
      mesh.Pair(p, none, j.in_offset, j.in_left, j.in_right, before);
    }
  }
  const size_t n = mesh.vertices_.size();
  // Indices past 65,535 would wrap onto the wrong vertices.
  if (n < 4 || n >= 65536) return false;
  *vertices = std::move(mesh.vertices_);
  *indices = std::move(mesh.indices_);
  return true;
}

bool BuildColoredPolylineMesh(const std::vector<ColorPairPoint>& list, float w, float mpp,
                              std::vector<ColoredTexture1DVertex>* vertices,
                              std::vector<uint16_t>* indices) {
  vertices->clear();
  indices->clear();
  if (!(mpp > 0) || !std::isfinite(w * mpp)) return false;
  std::vector<ColoredPolylineVertex> mesh;
  if (!BuildColoredPolylineMeshForZooms(list, w, mpp, &mesh, indices)) return false;
  vertices->reserve(mesh.size());
  for (const ColoredPolylineVertex& vertex : mesh) {
    vertices->push_back(PlaceColoredPolylineVertex(vertex, mpp));
  }
  return true;
}

struct ColoredPolylineInstance::BackgroundBuild {
  // What the build reads: the line, or what it is made of while it is not yet.
  std::shared_ptr<const Line> line;
  std::shared_ptr<const KVTPolyline2D> source;
  std::vector<ColorSpan> spans;
  model::Point2D origin;
  // The instance's, moved on by the build.
  Kept kept;
  float tolerance = 0;
  // The entities fit the camera but for the simplification: kept when it comes out as it was.
  bool fits = false;
  float built_max_mpp = 0;
  float aa_width = 0;
  bool doubled = false;
  // What it made: nothing new (the entities serve on), or the mesh (null: nothing to draw).
  bool unchanged = false;
  std::shared_ptr<const ColoredPolylineMesh> mesh;
  std::atomic<bool> done{false};
};

ColoredPolylineInstance::ColoredPolylineInstance(const std::vector<model::Point2D>& points,
                                                 const std::vector<ColorSpan>& spans,
                                                 ImagePtr texture_image, float width,
                                                 uint64_t item_id,
                                                 std::shared_ptr<KVTMarkupTapItem> tap_item,
                                                 uint32_t priority)
    : ColoredPolylineInstance(
          points.size() > kPointsSimplifiedAtOnce ? KVTPolyline2D::initWithVector(points) : nullptr,
          points, spans, std::move(texture_image), width, item_id, std::move(tap_item), priority) {}

ColoredPolylineInstance::ColoredPolylineInstance(std::shared_ptr<const KVTPolyline2D> polyline,
                                                 const std::vector<ColorSpan>& spans,
                                                 ImagePtr texture_image, float width,
                                                 uint64_t item_id,
                                                 std::shared_ptr<KVTMarkupTapItem> tap_item,
                                                 uint32_t priority)
    : ColoredPolylineInstance(
          polyline != nullptr && polyline->numberOfVertices() > kPointsSimplifiedAtOnce ? polyline
                                                                                        : nullptr,
          polyline != nullptr ? polyline->vertices() : std::vector<model::Point2D>(), spans,
          std::move(texture_image), width, item_id, std::move(tap_item), priority) {}

ColoredPolylineInstance::ColoredPolylineInstance(
    std::shared_ptr<const KVTPolyline2D> polyline, const std::vector<model::Point2D>& points,
    const std::vector<ColorSpan>& spans, ImagePtr texture_image, float width, uint64_t item_id,
    std::shared_ptr<KVTMarkupTapItem> tap_item, uint32_t priority)
    : KVTMarkupInstance(item_id, std::move(tap_item), priority),
      texture_image_(std::move(texture_image)), width_(width) {
  if (points.empty()) return;
  origin_ = points[0];
  point_count_ = points.size();
  if (polyline != nullptr) {
    // Taken apart in the background; its bounds the polyline keeps once measured.
    bounds_ = polyline->bound2D();
    source_ = std::move(polyline);
    source_spans_ = spans;
    return;
  }
  bounds_ = model::Rectangle2D(points);
  line_ = MakeLine(points, origin_, spans);
}

ColoredPolylineInstance::~ColoredPolylineInstance() = default;

std::shared_ptr<const ColoredPolylineInstance::Line>
ColoredPolylineInstance::MakeLine(const std::vector<model::Point2D>& points,
                                  const model::Point2D& origin,
                                  const std::vector<ColorSpan>& spans) {
  auto line = std::make_shared<Line>();
  line->points.reserve(points.size());
  line->distances.reserve(points.size());
  double sum = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    line->points.push_back(Relative(points[i], origin));
    if (i > 0) sum += PointDistance(points[i - 1], points[i]);
    line->distances.push_back(static_cast<float>(sum));
  }
  // Spans colour whole segments of this line: non-positive counts add nothing, and counts past
  // the last segment stop there.
  int64_t remaining = static_cast<int64_t>(points.size()) - 1;
  for (const ColorSpan& span : spans) {
    if (span.segment_count <= 0 || remaining <= 0) continue;
    ColorSpan kept = span;
    kept.segment_count = static_cast<int32_t>(std::min<int64_t>(span.segment_count, remaining));
    remaining -= kept.segment_count;
    line->spans.push_back(kept);
  }
  return line;
}

const ColoredPolylineInstance::Line& ColoredPolylineInstance::TakenApart() const {
  static const Line kNoLine;
  if (line_ == nullptr) {
    if (source_ == nullptr) return kNoLine;
    line_ = MakeLine(source_->vertices(), origin_, source_spans_);
  }
  return *line_;
}

bool ColoredPolylineInstance::Kept::Serves(float t) const {
  if (!(made_for > 0)) return false;
  return (t <= made_for * kReuseFactor && t * kReuseFactor >= made_for) || range.Contains(t);
}

const ColoredPolylineInstance::Piece& ColoredPolylineInstance::Kept::For(const Line& line,
                                                                         float t) {
  if (Serves(t)) return piece;
  piece = Simplify(line, t, &range);
  made_for = t;
  return piece;
}

float ColoredPolylineInstance::Kept::MaxModelPerPixelServed() const {
  // A camera's pixel is less than twice the tolerance it simplifies at (its level's), and the
  // piece serves the level a whole zoom coarser than its own too (ToleranceFor).
  return static_cast<float>(
      std::min<double>(2 * std::max<double>(range.high, 2 * made_for * kReuseFactor),
                       std::numeric_limits<float>::max()));
}

const ColoredPolylineInstance::Piece& ColoredPolylineInstance::SimplifyWithin(const Line& line,
                                                                              float t, Kept& kept) {
  const Piece* piece = &kept.For(line, t);
  for (int round = 0;
       piece->points.size() >= kMaxSimplifiedPoints && round < kMaxToleranceDoublings; ++round) {
    t *= 2;
    kept.tolerance = t;
    piece = &kept.For(line, t);
  }
  return *piece;
}

const ColoredPolylineInstance::Piece& ColoredPolylineInstance::SimplifiedFor(float tolerance) {
  return kept_.For(TakenApart(), tolerance);
}

bool ColoredPolylineInstance::KeepsSimplificationFor(float tolerance) const {
  return kept_.Serves(tolerance);
}

ColoredPolylineInstance::Piece ColoredPolylineInstance::Simplify(float tolerance,
                                                                 ToleranceRange* range) const {
  return Simplify(TakenApart(), tolerance, range);
}

ColoredPolylineInstance::Piece ColoredPolylineInstance::Simplify(const Line& line, float tolerance,
                                                                 ToleranceRange* range) {
  const std::vector<model::Point2D>& points = line.points;
  const std::vector<float>& distances = line.distances;
  Piece out;
  const double t = tolerance;
  ToleranceBounds bounds;
  ToleranceBounds* const recorded = range != nullptr ? &bounds : nullptr;
  // Whether `length` reaches twice the tolerance, as the range records it.
  auto reaches = [&](double length) {
    const bool reached = length >= 2 * t;
    if (recorded != nullptr) recorded->Compared(length / 2, reached);
    return reached;
  };
  // 1. Spans shorter than twice the tolerance merge into solid spans of their weighted colour.
  std::vector<ColorSpan> merged;
  int32_t carried = 0;
  double carried_length = 0;
  uint32_t carried_color = 0;
  int32_t start = 0;
  for (const ColorSpan& span : line.spans) {
    const int32_t end = start + span.segment_count;
    const double length = static_cast<double>(distances[end]) - distances[start];
    start = end;
    if (reaches(length)) {
      ColorSpan kept = span;
      kept.segment_count += carried;
      PushSpan(&merged, kept);
      carried = 0;
      carried_length = 0;
    } else if (carried == 0 && !merged.empty() && Solid(merged.back()) && Solid(span) &&
               merged.back().start_color == span.start_color) {
      PushSpan(&merged, span);
    } else {
      carried += span.segment_count;
      const uint32_t mid = LerpBytes(span.start_color, span.end_color, 0.5, 1);
      carried_length += length;
      carried_color = LerpBytes(carried_color, mid, length, carried_length);
      if (reaches(carried_length)) {
        PushSpan(&merged, ColorSpan{carried_color, carried_color, carried});
        carried = 0;
        carried_length = 0;
      }
    }
  }
  if (carried != 0 && !merged.empty()) merged.back().segment_count += carried;
  if (!merged.empty()) {
    // 2. Each span's points thinned on their own, so span boundaries stay vertices.
    int32_t a = 0;
    for (ColorSpan span : merged) {
      const int32_t b = a + span.segment_count;
      int32_t emitted = 0;
      ReducePoints(points, distances, a, b, t, recorded, &out.points, &out.distances, &emitted);
      span.segment_count = emitted;
      out.spans.push_back(span);
      a = b;
    }
    out.points.push_back(points[a]);
    out.distances.push_back(distances[a]);
  }
  if (range != nullptr) *range = bounds.Range();
  return out;
}

std::vector<ColorPairPoint> ColoredPolylineInstance::PolylineColorPairs(const Piece& piece) {
  std::vector<ColorPairPoint> list;
  const size_t n = piece.points.size();
  if (n < 2 || piece.spans.empty()) return list;
  list.reserve(n + 3);
  const bool closed = piece.points.front() == piece.points.back();
  if (closed && n < 4) return list;
  const Vector2f first = ToVector(piece.points[0]);
  const Vector2f second = ToVector(piece.points[1]);
  const Vector2f last = ToVector(piece.points[n - 1]);
  const Vector2f before_last = ToVector(piece.points[n - 2]);
  if (closed) {
    list.push_back({0, 0, before_last});
    ColorPoints(piece, piece.spans.back().end_color, piece.spans.front().start_color, &list);
    list.push_back({0, 0, second});
    list.push_back({0, 0, ToVector(piece.points[2])});
  } else {
    // The open ends fade out: their outer colours are the end colours without alpha.
    list.push_back({0, 0, Sub(Mul(first, 2), second)});
    ColorPoints(piece, piece.spans.front().start_color & 0x00FFFFFF,
                piece.spans.back().end_color & 0x00FFFFFF, &list);
    list.push_back({0, 0, Sub(Mul(last, 2), before_last)});
    list.push_back({0, 0, Sub(Mul(last, 3), Mul(before_last, 2))});
  }
  return list;
}

float ColoredPolylineInstance::ToleranceFor(const Camera& camera) const {
  const internal::SimplificationLevel level = internal::GetSimplificationLevel(
      camera.GetCameraPosition().zoom, ColoredPolylineModelPerPixel(camera));
  float tolerance = level.model_per_pixel;
  // A line kept a whole zoom finer than its zoom asks serves that zoom as it is: a pinch out
  // across a whole zoom, or to and fro across one, rebuilds no line. Two zooms finer, it is
  // made again for its zoom.
  if (kept_.made_for > 0 && kept_.made_for < tolerance &&
      2 * kept_.made_for * kReuseFactor >= tolerance) {
    tolerance = kept_.made_for;
  }
  return std::max(tolerance, kept_.tolerance);
}

float ColoredPolylineInstance::MaxModelPerPixelServed() const {
  return kept_.MaxModelPerPixelServed();
}

bool ColoredPolylineInstance::NeedsUpdate(bool zoomChanged, bool force,
                                          const CameraPtr& camera) const {
  if (entities_.empty() || background_ != nullptr) return true;
  if (camera == nullptr) return false;
  return AntialiasedWidth(*camera) != built_width_ || ShouldDouble(camera, bounds_) != doubled_ ||
         !KeepsSimplificationFor(ToleranceFor(*camera)) ||
         ColoredPolylineModelPerPixel(*camera) > built_max_mpp_;
}

void ColoredPolylineInstance::UpdateEntities(float zoom, const CameraPtr& camera,
                                             renderer::EntityRenderer* renderer,
                                             const std::shared_ptr<KVTEntityResources>& resources,
                                             Bin* bin, renderer::Behavior* behavior,
                                             renderer::KVTPassID pass, bool force) {
  if (resources == nullptr || camera == nullptr) return;
  const auto& shared = resources->sharedResources();
  if (shared == nullptr) return;
  if (shared->isMetalActive()) return;
  const float mpp = ColoredPolylineModelPerPixel(*camera);
  const float aa_width = AntialiasedWidth(*camera);
  if (!(mpp > 0) || !std::isfinite(mpp) || !(aa_width > 0)) return;
  const bool doubled = ShouldDouble(camera, bounds_);

  // Entities that still fit the camera but for the zoom's simplification are drawn on while
  // the line waits its turn, and kept when the line simplifies as it did.
  const bool fits = !entities_.empty() && aa_width == built_width_ && doubled == doubled_;
  if (point_count_ > kPointsSimplifiedAtOnce) {
    BuildInBackground(mpp, aa_width, doubled, fits, camera, renderer, resources, bin, behavior,
                      pass);
    return;
  }
  std::optional<Piece> previous;
  if (fits) {
    if (KeepsSimplificationFor(ToleranceFor(*camera)) && mpp <= built_max_mpp_) return;
    if (!ZoomRebuildLeft(behavior)) return;
    previous = kept_.piece;
  }
  const Piece& kept = SimplifyWithin(TakenApart(), ToleranceFor(*camera), kept_);
  if (previous.has_value() && kept == *previous && MaxModelPerPixelServed() <= built_max_mpp_) {
    return;
  }
  const float max_mpp = MaxModelPerPixelServed();
  const std::shared_ptr<const ColoredPolylineMesh> mesh =
      kept.points.size() < 2 ? nullptr : PolylineVertexData(kept, aa_width, max_mpp);
  if (previous.has_value() && mesh != nullptr) {
    SpendZoomRebuild(behavior, GLColoredPolylineEntities::RunBytes(*mesh));
  }
  MakeEntities(mesh, aa_width, doubled, renderer, resources, bin, behavior, pass);
}

void ColoredPolylineInstance::BuildInBackground(
    float mpp, float aa_width, bool doubled, bool fits, const CameraPtr& camera,
    renderer::EntityRenderer* renderer, const std::shared_ptr<KVTEntityResources>& resources,
    Bin* bin, renderer::Behavior* behavior, renderer::KVTPassID pass) {
  if (background_ == nullptr) {
    if (fits && KeepsSimplificationFor(ToleranceFor(*camera)) && mpp <= built_max_mpp_) return;
    auto work = std::make_shared<BackgroundBuild>();
    work->line = line_;
    work->source = source_;
    work->spans = source_spans_;
    work->origin = origin_;
    work->kept = kept_;
    work->tolerance = ToleranceFor(*camera);
    work->fits = fits;
    work->built_max_mpp = built_max_mpp_;
    work->aa_width = aa_width;
    work->doubled = doubled;
    background_ = work;
    renderer::WorkUnderway::Begin();
    platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUserInitiated)
        ->async([work] {
          if (work->line == nullptr) {
            work->line = MakeLine(work->source->vertices(), work->origin, work->spans);
          }
          const Piece previous = work->fits ? work->kept.piece : Piece();
          const Piece& kept = SimplifyWithin(*work->line, work->tolerance, work->kept);
          const float max_mpp = work->kept.MaxModelPerPixelServed();
          if (work->fits && kept == previous && max_mpp <= work->built_max_mpp) {
            work->unchanged = true;
          } else if (kept.points.size() >= 2) {
            work->mesh = PolylineVertexData(kept, work->aa_width, max_mpp);
          }
          work->done.store(true, std::memory_order_release);
          renderer::WorkUnderway::End();
        });
    return;
  }
  if (!background_->done.load(std::memory_order_acquire)) return;
  const std::shared_ptr<BackgroundBuild> ended = std::move(background_);
  line_ = ended->line;
  source_ = nullptr;
  source_spans_ = {};
  kept_ = std::move(ended->kept);
  if (ended->unchanged) return;
  MakeEntities(ended->mesh, ended->aa_width, ended->doubled, renderer, resources, bin, behavior,
               pass);
}

void ColoredPolylineInstance::MakeEntities(const std::shared_ptr<const ColoredPolylineMesh>& mesh,
                                           float aa_width, bool doubled,
                                           renderer::EntityRenderer* renderer,
                                           const std::shared_ptr<KVTEntityResources>& resources,
                                           Bin* bin, renderer::Behavior* behavior,
                                           renderer::KVTPassID pass) {
  BehaviorRemoveEntities(behavior, renderer);
  doubled_ = doubled;
  built_width_ = aa_width;
  built_max_mpp_ = MaxModelPerPixelServed();
  if (mesh == nullptr) return;
  if (gl_entities_ == nullptr) gl_entities_ = std::make_unique<GLColoredPolylineEntities>();
  const std::vector<EntityPtr> made = gl_entities_->Make(
      mesh, texture_image_.get(), aa_width, *resources->sharedResources(), doubled_ ? 2 : 1, pass);
  for (const EntityPtr& entity : made) AddEntity(entity, bin, behavior, renderer);
}

void ColoredPolylineInstance::UpdateTransform(const CameraPtr& camera) {
  UpdateTransformByBounds(camera, origin_, bounds_);
}

}  // namespace kvtcore::vector
