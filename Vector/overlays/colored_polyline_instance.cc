#include "Vector/overlays/colored_polyline_instance.h"

#include "Vector/base/overlay_shader_states.h"
#include "Vector/overlays/colored_polyline_run.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "model/geometry/clipper2d.h"
#include "model/geometry/polyline_span2d.h"
#include "platform/uikit/image.h"
#include "renderer/behavior.h"
#include "renderer/entity_renderer.h"
#include "renderer/entity_state.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/texture_state.h"
#include "renderer/ios/cg_image_image_data.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/utils/view_utils.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <cmath>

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
constexpr unsigned kClampToEdge = 33071;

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

// Where p[i..j] must split at tolerance t (the point farthest off the chord, or one beyond the
// chord's ends when the line doubles back), or -1 when the chord stands for the piece. Looks at
// the points i + stride, i + 2 stride, ... before j.
int32_t SplitPoint(const std::vector<model::Point2D>& p, int32_t i, int32_t j, int32_t stride,
                   double t) {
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
    if (best / chord > t) return best_k;
  }
  // Points beyond the chord's ends (a line doubling back) are not caught by the cross product.
  double h = 0;
  int32_t candidate = -1;
  for (int32_t k = i + stride; k < j; k += stride) {
    const double m = std::pow(static_cast<double>(p[k].x()) - p[i].x(), 2) +
                     std::pow(static_cast<double>(p[k].y()) - p[i].y(), 2);
    const double o = std::pow(static_cast<double>(p[k].x()) - p[j].x(), 2) +
                     std::pow(static_cast<double>(p[k].y()) - p[j].y(), 2);
    if (m > h && o > h && std::max(m, o) > chord2 + t2) {
      candidate = k;
      h = std::max(m, o);
    }
  }
  return h > t2 ? candidate : -1;
}

// Thins p[a..b] (inclusive ends) to the points that matter at tolerance t; emits every kept
// point but the last (b), in order. Explicit stack: very long lines must not recurse deeply.
void ReducePoints(const std::vector<model::Point2D>& p, const std::vector<float>& distances,
                  int32_t a, int32_t b, double t, std::vector<model::Point2D>* out_points,
                  std::vector<float>* out_distances, int32_t* emitted) {
  std::vector<std::pair<int32_t, int32_t>> stack{{a, b}};
  int64_t budget = kExactWorkPerPoint * (static_cast<int64_t>(b) - a + 1);
  while (!stack.empty()) {
    const auto [i, j] = stack.back();
    int32_t split = -1;
    const int32_t inside = j - i - 1;
    if (inside > 0) {
      if (inside <= kSampledPoints || budget >= inside) {
        budget -= inside;
        split = SplitPoint(p, i, j, 1, t);
      } else {
        split = SplitPoint(p, i, j, inside / kSampledPoints, t);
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

class MeshBuilder {
 public:
  void Pair(Vector2f centre, Vector2f offset, float scale_left, float scale_right, uint32_t color) {
    vertices_.push_back({Sub(centre, Mul(offset, scale_left)), -1, color});
    vertices_.push_back({Add(centre, Mul(offset, scale_right)), 1, color});
  }
  void Quad(Vector2f centre, Vector2f offset, float scale_left, float scale_right, uint32_t color) {
    Pair(centre, offset, scale_left, scale_right, color);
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
  std::vector<ColoredTexture1DVertex> vertices_;
  std::vector<uint16_t> indices_;
};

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

bool BuildColoredPolylineMesh(const std::vector<ColorPairPoint>& list, float w, float mpp,
                              std::vector<ColoredTexture1DVertex>* vertices,
                              std::vector<uint16_t>* indices) {
  vertices->clear();
  indices->clear();
  const size_t count = list.size();
  if (count < 5 || !(w > 0) || !(mpp > 0) || !std::isfinite(w * mpp)) return false;
  const float hw = 0.5f * w * mpp;
  const float fade = kFadePixels * mpp;
  // Directions of the segments between consecutive entries.
  std::vector<Vector2f> d(count - 1);
  for (size_t k = 0; k + 1 < count; ++k) d[k] = Normalized(Sub(list[k + 1].point, list[k].point));
  auto normal = [](Vector2f v) { return Vector2f(v.y, -v.x); };
  const size_t first = 1;
  const size_t last = count - 3;  // the last real point

  // Per real point: incoming and outgoing offsets, colour fade, and inner-side scales.
  struct Joint {
    Vector2f in_offset, out_offset;
    bool fade = false;
    float in_left = 1, in_right = 1, out_left = 1, out_right = 1;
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
  // A segment too short for its two offsets would cross over on the inside of the turn.
  for (size_t r = first; r < last; ++r) {
    Joint& a = joints[r];
    Joint& b = joints[r + 1];
    float available = Length(Sub(list[r + 1].point, list[r].point));
    if (a.fade) available -= fade;
    if (b.fade) available -= fade;
    const float needed = Length(Sub(b.in_offset, a.out_offset));
    if (available < needed) {
      const float f = available > 0 ? available / needed : 0;
      if (Cross(a.out_offset, b.in_offset) > 0) {
        a.out_left *= f;
        b.in_left *= f;
      } else {
        a.out_right *= f;
        b.in_right *= f;
      }
    }
  }

  MeshBuilder mesh;
  mesh.Reserve(count);
  for (size_t r = first; r <= last; ++r) {
    const Joint& j = joints[r];
    const Vector2f p = list[r].point;
    const uint32_t before = list[r].before, after = list[r].after;
    const uint32_t previous_after = list[r - 1].after;
    const bool incoming_visible = Alpha(previous_after) != 0 || Alpha(before) != 0;
    if (j.fade) {
      const Vector2f end = Sub(p, Mul(d[r - 1], fade));
      if (incoming_visible) {
        mesh.Quad(end, j.in_offset, j.in_left, j.in_right, before);
      } else {
        mesh.Pair(end, j.in_offset, j.in_left, j.in_right, before);
      }
      mesh.Quad(Add(p, Mul(d[r], fade)), j.out_offset, j.out_left, j.out_right, after);
      continue;
    }
    const bool differs = before != after || j.in_offset.x != j.out_offset.x ||
                         j.in_offset.y != j.out_offset.y || j.in_left != j.out_left ||
                         j.in_right != j.out_right;
    if (incoming_visible) {
      mesh.Quad(p, j.in_offset, j.in_left, j.in_right, before);
      if (differs) mesh.Pair(p, j.out_offset, j.out_left, j.out_right, after);
    } else if (differs) {
      mesh.Pair(p, j.out_offset, j.out_left, j.out_right, after);
    } else {
      mesh.Pair(p, j.in_offset, j.in_left, j.in_right, before);
    }
  }
  const size_t n = mesh.vertices_.size();
  // Indices past 65,535 would wrap onto the wrong vertices.
  if (n < 4 || n >= 65536) return false;
  *vertices = std::move(mesh.vertices_);
  *indices = std::move(mesh.indices_);
  return true;
}

KVTx_base::reffed_ptr<renderer::VertexData>
ColoredPolylineData(const std::vector<ColorPairPoint>& list, float w, float mpp) {
  ColoredPolylineMesh mesh;
  if (!BuildColoredPolylineMesh(list, w, mpp, &mesh.vertices, &mesh.indices)) return nullptr;
  return ColoredPolylineData(mesh);
}

ColoredPolylineInstance::ColoredPolylineInstance(const std::vector<model::Point2D>& points,
                                                 const std::vector<ColorSpan>& spans,
                                                 ImagePtr texture_image, float width,
                                                 uint64_t item_id,
                                                 std::shared_ptr<KVTMarkupTapItem> tap_item,
                                                 uint32_t priority)
    : KVTMarkupInstance(item_id, std::move(tap_item), priority),
      texture_image_(std::move(texture_image)), width_(width) {
  if (points.empty()) return;
  origin_ = points[0];
  points_.reserve(points.size());
  distances_.reserve(points.size());
  double sum = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    points_.push_back(Relative(points[i], origin_));
    if (i > 0) sum += PointDistance(points[i - 1], points[i]);
    distances_.push_back(static_cast<float>(sum));
  }
  bounds_ = model::Rectangle2D(points);
  // Spans colour whole segments of this line: non-positive counts add nothing, and counts past
  // the last segment stop there.
  int64_t remaining = static_cast<int64_t>(points.size()) - 1;
  for (const ColorSpan& span : spans) {
    if (span.segment_count <= 0 || remaining <= 0) continue;
    ColorSpan kept = span;
    kept.segment_count = static_cast<int32_t>(std::min<int64_t>(span.segment_count, remaining));
    remaining -= kept.segment_count;
    spans_.push_back(kept);
  }
}

ColoredPolylineInstance::~ColoredPolylineInstance() = default;

bool ColoredPolylineInstance::NeedsUpdate(bool zoomChanged, bool force, const CameraPtr&) const {
  return clipped_ || zoomChanged || entities_.empty();
}

const ColoredPolylineInstance::Piece& ColoredPolylineInstance::SimplifiedFor(float tolerance) {
  // 2^0.25: a quarter of a zoom level either way.
  constexpr float kReuseFactor = 1.18920712f;
  if (simplified_tolerance_ > 0 && tolerance <= simplified_tolerance_ * kReuseFactor &&
      tolerance * kReuseFactor >= simplified_tolerance_) {
    return simplified_;
  }
  simplified_ = Simplify(tolerance);
  simplified_tolerance_ = tolerance;
  return simplified_;
}

ColoredPolylineInstance::Piece ColoredPolylineInstance::Simplify(float tolerance) const {
  Piece out;
  const double t = tolerance;
  // 1. Spans shorter than twice the tolerance merge into solid spans of their weighted colour.
  std::vector<ColorSpan> merged;
  int32_t carried = 0;
  double carried_length = 0;
  uint32_t carried_color = 0;
  int32_t start = 0;
  for (const ColorSpan& span : spans_) {
    const int32_t end = start + span.segment_count;
    const double length = static_cast<double>(distances_[end]) - distances_[start];
    start = end;
    if (length >= 2 * t) {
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
      if (carried_length >= 2 * t) {
        PushSpan(&merged, ColorSpan{carried_color, carried_color, carried});
        carried = 0;
        carried_length = 0;
      }
    }
  }
  if (carried != 0 && !merged.empty()) merged.back().segment_count += carried;
  if (merged.empty()) return out;

  // 2. Each span's points thinned on their own, so span boundaries stay vertices.
  int32_t a = 0;
  for (ColorSpan span : merged) {
    const int32_t b = a + span.segment_count;
    int32_t emitted = 0;
    ReducePoints(points_, distances_, a, b, t, &out.points, &out.distances, &emitted);
    span.segment_count = emitted;
    out.spans.push_back(span);
    a = b;
  }
  out.points.push_back(points_[a]);
  out.distances.push_back(distances_[a]);
  return out;
}

void ColoredPolylineInstance::ClipPolyline(const Piece& line, const model::Rectangle2D& rect,
                                           std::vector<Piece>* out) {
  if (line.points.size() < 2 || line.spans.empty()) return;
  // The span of each source segment, and where each span starts.
  std::vector<int32_t> span_of_segment;
  std::vector<int32_t> span_start;
  for (size_t s = 0; s < line.spans.size(); ++s) {
    span_start.push_back(static_cast<int32_t>(span_of_segment.size()));
    span_of_segment.insert(span_of_segment.end(), line.spans[s].segment_count,
                           static_cast<int32_t>(s));
  }
  const model::PolylineSpan2D source(line.points.data(), line.points.data(),
                                     line.points.data() + line.points.size());
  const model::Clipper2D::ClipResult clipped = model::Clipper2D::ClipPolyline(rect, source);
  for (size_t k = 0; k < clipped.polylines.size(); ++k) {
    const auto& piece_points = clipped.polylines[k].points();
    const auto& indices = clipped.indices[k];
    if (piece_points.size() < 2) continue;
    Piece piece;
    piece.points.assign(piece_points.begin(), piece_points.end());
    double sum = 0;
    for (size_t m = 0; m < piece.points.size(); ++m) {
      if (m > 0) sum += PointDistance(piece.points[m - 1], piece.points[m]);
      piece.distances.push_back(static_cast<float>(sum));
    }
    // The colour of the source line at piece point m, and the span it lies in.
    auto color_at = [&](size_t m, int32_t* span_index) {
      const int32_t segment =
          std::clamp<int32_t>(indices[m], 0, static_cast<int32_t>(span_of_segment.size()) - 1);
      *span_index = span_of_segment[segment];
      const ColorSpan& span = line.spans[*span_index];
      const int32_t first = span_start[*span_index];
      const int32_t end = first + span.segment_count;
      const double along = line.distances[segment] +
                           PointDistance(line.points[segment], piece.points[m]) -
                           line.distances[first];
      return LerpBytes(span.start_color, span.end_color, along,
                       static_cast<double>(line.distances[end]) - line.distances[first]);
    };
    int32_t current = -1;
    size_t current_start = 0;
    const size_t last = piece.points.size() - 1;
    for (size_t m = 0; m < last; ++m) {
      int32_t span_index = 0;
      const uint32_t color = color_at(m, &span_index);
      if (m == 0 || span_index != current) {
        if (m > 0) piece.spans.back().segment_count = static_cast<int32_t>(m - current_start);
        piece.spans.push_back({color, line.spans[span_index].end_color, 0});
        current = span_index;
        current_start = m;
      }
    }
    piece.spans.back().segment_count = static_cast<int32_t>(last - current_start);
    int32_t ignored = 0;
    piece.spans.back().end_color = color_at(last, &ignored);
    out->push_back(std::move(piece));
  }
}

std::shared_ptr<const ColoredPolylineMesh>
ColoredPolylineInstance::PolylineVertexData(const Piece& piece, float aa_width, float mpp) {
  const std::vector<ColorPairPoint> list = PolylineColorPairs(piece);
  if (list.empty()) return nullptr;
  auto mesh = std::make_shared<ColoredPolylineMesh>();
  if (!BuildColoredPolylineMesh(list, aa_width, mpp, &mesh->vertices, &mesh->indices)) {
    return nullptr;
  }
  return mesh;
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

void ColoredPolylineInstance::UpdateEntities(float zoom, const CameraPtr& camera,
                                             renderer::EntityRenderer* renderer,
                                             const std::shared_ptr<KVTEntityResources>& resources,
                                             Bin* bin, renderer::Behavior* behavior,
                                             renderer::KVTPassID pass, bool force) {
  if (resources == nullptr || camera == nullptr) return;
  const auto& shared = resources->sharedResources();
  if (shared == nullptr) return;
  if (shared->metalResources() != nullptr && shared->metalResources()->isMetalActive()) return;
  BehaviorRemoveEntities(behavior, renderer);
  const float mpp = camera->GetModelSize(1, camera->target_distance());
  const float aa_width = GLAntialiasShaderState::AntialiasWidth(camera->render_scale() * width_);
  if (!(mpp > 0) || !std::isfinite(mpp) || !(aa_width > 0)) return;
  doubled_ = ShouldDouble(camera, bounds_);

  float t = std::max(mpp, tolerance_);
  const Piece* kept = &SimplifiedFor(t);
  for (int round = 0; kept->points.size() >= kMaxSimplifiedPoints && round < kMaxToleranceDoublings;
       ++round) {
    t *= 2;
    tolerance_ = t;
    kept = &SimplifiedFor(t);
  }
  const Piece& simplified = *kept;
  if (simplified.points.size() < 2) return;

  const model::Rectangle2D view =
      utils::kvtutils::GetViewRectangleWithMargin(*camera, aa_width * 0.5f);
  auto [clip_a, clip_b] = GetClipRectangle(view, bounds_);
  if (!doubled_) clip_b = model::Rectangle2D(0, 0, 0, 0);
  std::vector<std::shared_ptr<const ColoredPolylineMesh>> meshes;
  if (zoom != last_zoom_ && ShouldClip(bounds_, clip_a, clip_b)) {
    auto relative = [&](const model::Rectangle2D& r) {
      return model::Rectangle2D(Relative(r.min_point(), origin_), Relative(r.max_point(), origin_));
    };
    std::vector<Piece> pieces;
    ClipPolyline(simplified, relative(clip_a), &pieces);
    if (doubled_) ClipPolyline(simplified, relative(clip_b), &pieces);
    for (const Piece& piece : pieces) meshes.push_back(PolylineVertexData(piece, aa_width, mpp));
    clipped_ = true;
  } else {
    meshes.push_back(PolylineVertexData(simplified, aa_width, mpp));
    clipped_ = false;
  }

  if (texture_state_ == nullptr) {
    if (texture_image_ != nullptr && texture_image_->CGImage() != nullptr) {
      auto data = renderer::ios::CGImageImageData::CreateFromCGImage(
          texture_image_->CGImage(), renderer::ios::kFormatConversionRGB565, false);
      if (data != nullptr) {
        texture_state_ = KVTx_base::reffed_ptr<renderer::TextureState>(
            new renderer::TextureState(KVTx_base::reffed_ptr<renderer::ImageData>(data),
                                       kClampToEdge, kClampToEdge),
            KVTx_base::kAdoptReference);
      }
    }
    if (texture_state_ == nullptr) texture_state_ = shared->whiteTextureState();
  }
  const KVTx_base::reffed_ptr<renderer::EntityState> shader(new GLGradientShaderState(aa_width),
                                                            KVTx_base::kAdoptReference);
  const int copies = doubled_ ? 2 : 1;
  for (const auto& mesh : meshes) {
    if (mesh == nullptr) continue;
    const KVTx_base::reffed_ptr<renderer::VertexData> data = ColoredPolylineData(*mesh);
    for (int copy = 0; copy < copies; ++copy) {
      KVTx_base::reffed_ptr<renderer::GLEntity> entity(new ColoredPolylineEntity(mesh, pass),
                                                       KVTx_base::kAdoptReference);
      entity->SetVertexData(data, pass);
      if (texture_state_ != nullptr) entity->SetState(texture_state_, pass);
      entity->SetState(shader, pass);
      if (shared->basicBlend() != nullptr) entity->SetState(shared->basicBlend(), pass);
      AddEntity(EntityPtr(entity), bin, behavior, renderer);
    }
  }
  last_zoom_ = zoom;
}

void ColoredPolylineInstance::UpdateTransform(const CameraPtr& camera) {
  UpdateTransformByBounds(camera, origin_, bounds_);
}

}  // namespace kvtcore::vector
