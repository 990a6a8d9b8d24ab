/*
 * Turns polylines into triangles for Metal by pushing vertices out sideways from each point, and
 * fills the uniform block those vertices are drawn with. An Extruder lives for one ExtrudeLine
 * call and goes through start, joints and end in order; what carries over to the next call is the
 * content of the two buffers and the vertex buffer's span. Quads are indexed ahead of their far
 * vertices, so whatever is written next must begin with the pair the last quad names. Positions
 * and distances are scaled on the way into the buffer and must be scaled back when read for
 * further geometry.
 */
#include "Vector/lines/Metal/metal_line_vertices.h"

#include "Vector/base/point_with_offset.h"
#include "Vector/groups/Metal/quad_indices.h"
#include "Vector/groups/Metal/saturating_int16.h"
#include "corelib/scheduling/per_thread.h"
#include "model/polyline/kvt_polyline2d.h"
#include "platform/metal/buffer.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/camera3d.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

namespace kvtcore::vector {
namespace metal_line_vertices_internal {

// The nearest of `grid` steps a unit within 16 bits, saturating.
float OnGrid(float value, float grid) {
  // On a grid of 16384, for example, 1.7 becomes 27853 / 16384, while 2.5 would need 40960 steps
  // and stops at 32767 / 16384, just under 2.
  const float steps = std::clamp(std::nearbyint(value * grid), -32768.0f, 32767.0f);
  // A NaN (no extruder writes one) stays off every grid; a zero keeps the buffer clean.
  return steps == steps ? steps / grid : 0.0f;
}

struct Vec {
  float x = 0;
  float y = 0;
};
inline Vec operator+(Vec a, Vec b) {
  return {a.x + b.x, a.y + b.y};
}
inline Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y};
}
inline Vec operator-(Vec a) {
  return {-a.x, -a.y};
}
inline Vec operator*(Vec a, float k) {
  return {a.x * k, a.y * k};
}
inline bool operator==(Vec a, Vec b) {
  return a.x == b.x && a.y == b.y;
}
inline float Dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y;
}
inline float Cross(Vec a, Vec b) {
  return a.x * b.y - a.y * b.x;
}
inline float Length(Vec a) {
  return std::sqrt(a.x * a.x + a.y * a.y);
}
// The right-hand normal.
inline Vec Normal(Vec d) {
  // For d = (1, 0) this gives (0, -1). The extruder puts x = 1 of the tombstone coordinate on this
  // side of the line and x = 0 on the other.
  return {d.y, -d.x};
}
// Zero for a vector too short to have a direction, so that no NaN reaches a vertex.
inline Vec Unit(Vec a, float length) {
  // Written as a negation so that a NaN length fails it too.
  if (!(length > 0) || !std::isfinite(length)) return {};
  return a * (1.0f / length);
}
inline Vec Unit(Vec a) {
  return Unit(a, Length(a));
}

// The joint angles whose cosine lies below these fall back to a joint with a centre vertex:
// about 136° for mitres, 120° for bevels and round joints.
constexpr float kMiterFallbackCosine = -0.72256637f;
constexpr float kBevelFallbackCosine = -0.50265485f;
constexpr float kParallelEpsilon = 1.1920929e-07f;

using Styles = std::array<uint16_t, 4>;

// Keeps references to the buffers and the arguments, so those must outlive it. Its point list is
// the thread's scratch vector, so two extruders must not be nested on one thread: the inner one
// would overwrite the outer one's points.
class Extruder {
 public:
  Extruder(MetalLineVertexBuffer& vertices, const std::shared_ptr<LineIndexBuffer>& indices,
           const ExtrudeLineArgs& args)
      : vb_(vertices), ib_(indices), args_(args), points_(ScratchPoints()) {
    std::copy(std::begin(args.style_indices), std::end(args.style_indices), styles_.begin());
  }

  void Run(std::span<const model::Point2D> points);

 private:
  // s is the number of the next pair to be written, already named by the last quad; distance is
  // the line distance at the joint's point. An s equal to the one passed in tells the caller that
  // the joint wrote nothing.
  struct Joint {
    uint64_t s;
    float distance;
  };

  // Takes position and distance unscaled; AddElement applies the scales.
  LineVertex Make(Vec position, Vec extrusion, float x, float y, Vec direction,
                  const Styles& styles, float distance) const {
    LineVertex v;
    v.position[0] = position.x;
    v.position[1] = position.y;
    v.extrusion[0] = extrusion.x;
    v.extrusion[1] = extrusion.y;
    v.tombstone_coord[0] = x;
    v.tombstone_coord[1] = y;
    v.direction[0] = direction.x;
    v.direction[1] = direction.y;
    std::memcpy(v.style_indices, styles.data(), sizeof v.style_indices);
    v.zoom_range[0] = args_.zoom_range[0];
    v.zoom_range[1] = args_.zoom_range[1];
    v.distance = distance;
    return v;
  }
  // Inlined: a joint writes up to nine vertices, and a call each costs as much as the write.
  [[gnu::always_inline]] void Add(Vec position, Vec extrusion, float x, Vec direction,
                                  const Styles& styles, float distance) {
    vb_.AddElement(Make(position, extrusion, x, 1, direction, styles, distance));
  }
  // A pair: (+e, x 1) then (-e, x 0).
  [[gnu::always_inline]] void Pair(Vec position, Vec e, Vec direction, const Styles& styles,
                                   float distance) {
    Add(position, e, 1, direction, styles, distance);
    Add(position, -e, 0, direction, styles, distance);
  }
  // Indices have 16 bits, so vertex numbers must stay below 65536 to survive the casts. They may
  // lie past the buffer's current count, for vertices that follow later.
  void Quad(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    AddQuadIndices(static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c),
                   static_cast<uint16_t>(d), ib_);
  }
  void Triangle(uint64_t a, uint64_t b, uint64_t c) {
    const uint16_t triangle[3] = {static_cast<uint16_t>(a), static_cast<uint16_t>(b),
                                  static_cast<uint16_t>(c)};
    ib_->AddElements(triangle, 3);
  }
  // Undoes the scaling done by Stored, so that the result can be compared with, and subtracted
  // from, the points of the current run.
  Vec StoredPosition(uint64_t i) const {
    const LineVertex* v = vb_.ElementAtIndex(i);
    return Vec{v->position[0], v->position[1]} * vb_.position_scale();
  }
  float StoredDistance(uint64_t i) const {
    return vb_.ElementAtIndex(i)->distance * vb_.distance_scale();
  }

  // Index of the first point after `i` that differs from `from`, or the point count.
  size_t NextDistinct(size_t i, Vec from) const {
    // Repeated points have no direction between them and are skipped: for A, A, B, starting at 0
    // with from = A, this returns 2.
    for (size_t j = i + 1; j < points_.size(); ++j) {
      if (!(points_[j] == from)) return j;
    }
    return points_.size();
  }

  Joint ExtrudeJoint(Vec prev, Vec cur, Vec next, float distance, const Styles& a_styles,
                     const Styles& b_styles, uint64_t s);
  Joint FallbackJoint(bool left, Vec cur, Vec n_in, Vec n_out, Vec h, Vec o, Vec v,
                      const Styles& a_styles, const Styles& b_styles, float d, uint64_t s);
  void CloseLoop(uint64_t first);

  MetalLineVertexBuffer& vb_;
  const std::shared_ptr<LineIndexBuffer>& ib_;
  const ExtrudeLineArgs& args_;
  // One buffer of offset points per thread, reused: tiles extrude thousands of polylines.
  static std::vector<Vec>& ScratchPoints() {
    static constinit PerThreadValue<std::vector<Vec>> points;
    return points.get();
  }

  Styles styles_{};
  std::vector<Vec>& points_;
  // The outgoing segment of the last joint worked out (its vector, length and direction).
  struct Segment {
    Vec segment;
    float length;
    Vec direction;
  };
  // A vector no subtraction of finite points gives: nothing to take over at first.
  Segment outgoing_{{std::numeric_limits<float>::quiet_NaN(), 0}, 0, {}};
};

// Writes the vertices where the segment prev-cur turns into cur-next, then indexes the quad along
// the outgoing segment. s is the number the first new vertex gets; the incoming quad already names
// s and s + 1, so each shape must put its + side and its - side there first. distance is the one
// at prev.
Extruder::Joint Extruder::ExtrudeJoint(Vec prev, Vec cur, Vec next, float distance,
                                       const Styles& a_styles, const Styles& b_styles, uint64_t s) {
  const Vec a = cur - prev;
  const Vec b = next - cur;
  // Along a polyline the incoming segment is the one the previous joint went out on: its
  // length and direction are taken over when its bits are the same.
  float a_length;
  Vec h;
  if (std::memcmp(&a, &outgoing_.segment, sizeof a) == 0) {
    a_length = outgoing_.length;
    h = outgoing_.direction;
  } else {
    a_length = Length(a);
    h = Unit(a, a_length);
  }
  const float b_length = Length(b);
  const Vec o = Unit(b, b_length);
  // When a joint writes nothing, the caller keeps the old prev, so the next incoming segment
  // differs from the one stored here and the comparison above makes it work out its own length and
  // direction.
  outgoing_ = {b, b_length, o};
  // Without a direction there is no normal to extrude along. Returning s and distance unchanged
  // makes the caller keep prev.
  if ((h.x == 0 && h.y == 0) || (o.x == 0 && o.y == 0)) return {s, distance};
  const Vec n_in = Normal(h);
  const Vec n_out = Normal(o);
  const float d = distance + a_length;
  const Vec sum = h + o;
  if (sum.x == 0 && sum.y == 0) {
    // An exact reversal: the incoming pair ends here and the outgoing one starts back along
    // the same edges; no triangle joins them.
    Pair(cur, n_in, h, a_styles, d);
    // The way back runs along -h, whose right-hand normal is -n_in, so x = 1 now goes with -n_in.
    Add(cur, -n_in, 1, -h, b_styles, d);
    Add(cur, n_in, 0, -h, b_styles, d);
    Quad(s + 2, s + 3, s + 4, s + 5);
    return {s + 4, d};
  }
  const Vec v = Unit(sum);
  Vec m = Normal(v);
  // k is the cosine of half the turn. From (1, 0) to (0, 1), n_in is (0, -1), m is (0.707, -0.707)
  // and k is 0.707; dividing m by k further down gives (1, -1), the corner where both offset edges
  // meet.
  const float k = Dot(n_in, m);
  if (k < kParallelEpsilon && a_styles == b_styles) return {s, distance};
  // On a left turn the outer side of the corner is the + normal side, on a right turn the - side.
  const bool left = Cross(a, b) > 0;
  const float threshold =
      args_.joint_shape == kJointMiter ? kMiterFallbackCosine : kBevelFallbackCosine;
  // The mitre vector has length 1 / k, which grows without bound towards a reversal. At the
  // thresholds it is about 2.7 units for mitres and 2 for the other shapes; sharper turns take the
  // fallback. The test on k also keeps the division below away from zero and NaN.
  if (Dot(h, o) < threshold || !(k > 0)) {
    return FallbackJoint(left, cur, n_in, n_out, h, o, v, a_styles, b_styles, d, s);
  }
  m = m * (1.0f / k);
  // A vertex carries one direction and one set of styles, so where these must differ across the
  // corner the mitre pair is written twice at the same place.
  const bool split = args_.textured || a_styles != b_styles;
  if (args_.joint_shape == kJointMiter) {
    Pair(cur, m, h, a_styles, d);
    uint64_t t = s;
    if (split) {
      Pair(cur, m, o, b_styles, d);
      t = s + 2;
    }
    // Names t + 2 and t + 3 before they exist; the next joint or the end of the line writes them.
    Quad(t, t + 1, t + 2, t + 3);
    return {t + 2, d};
  }
  // Shapes other than the mitre share this geometry: a triangle from n_in to n_out cuts the outer
  // side, and both segments meet at the mitre point on the inner side.
  if (left) {
    Add(cur, n_in, 1, h, a_styles, d);
    Add(cur, -m, 0, h, a_styles, d);
    // With textures the corner triangle gets its own vertices, whose direction v lies halfway
    // between the segments, and the outgoing pair is repeated with direction o: seven vertices
    // instead of three.
    if (args_.textured) {
      Add(cur, n_in, 1, v, b_styles, d);
      Add(cur, -m, 0, v, b_styles, d);
      Add(cur, n_out, 1, v, b_styles, d);
      Triangle(s + 2, s + 3, s + 4);
      Add(cur, -m, 0, o, b_styles, d);
      Add(cur, n_out, 1, o, b_styles, d);
      Quad(s + 6, s + 5, s + 7, s + 8);
      return {s + 7, d};
    }
    Add(cur, n_out, 1, o, b_styles, d);
    Triangle(s, s + 1, s + 2);
    // The inner vertex s + 1 serves both segments, so the outgoing quad starts from s + 2 on the +
    // side and s + 1 on the - side; swapped, it would cross itself.
    Quad(s + 2, s + 1, s + 3, s + 4);
    return {s + 3, d};
  }
  // A right turn is the mirror image: the mitre point is on the + side and the cut corners are on
  // the - side.
  Add(cur, m, 1, h, a_styles, d);
  Add(cur, -n_in, 0, h, a_styles, d);
  if (args_.textured) {
    Add(cur, m, 1, v, b_styles, d);
    Add(cur, -n_in, 0, v, b_styles, d);
    Add(cur, -n_out, 0, v, b_styles, d);
    Triangle(s + 2, s + 3, s + 4);
    Add(cur, m, 1, o, b_styles, d);
    Add(cur, -n_out, 0, o, b_styles, d);
    Quad(s + 5, s + 6, s + 7, s + 8);
    return {s + 7, d};
  }
  Add(cur, -n_out, 0, o, b_styles, d);
  Triangle(s, s + 1, s + 2);
  // The shared inner vertex is s here, so the outgoing quad starts from s and s + 2.
  Quad(s, s + 2, s + 3, s + 4);
  return {s + 3, d};
}

// Serves turns too sharp for a shared inner corner. Each segment gets its own square pair at the
// point, and a triangle from a centre vertex without extrusion fills the gap on the outer side,
// while the inner sides overlap.
Extruder::Joint Extruder::FallbackJoint(bool left, Vec cur, Vec n_in, Vec n_out, Vec h, Vec o,
                                        Vec v, const Styles& a_styles, const Styles& b_styles,
                                        float d, uint64_t s) {
  Add(cur, n_in, 1, h, a_styles, d);
  Add(cur, -n_in, 0, h, a_styles, d);
  Add(cur, Vec{}, 0.5f, v, a_styles, d);
  uint64_t f;
  const Styles* outgoing;
  // Between two textured styles the triangle is closed by an extra vertex in the incoming styles,
  // so that it does not blend two sets. That moves the outgoing pair from s + 3 to s + 4.
  if (args_.textured && a_styles != b_styles) {
    if (left) {
      Add(cur, n_out, 1, v, a_styles, d);
      Triangle(s, s + 2, s + 3);
    } else {
      Add(cur, -n_out, 0, v, a_styles, d);
      Triangle(s + 2, s + 1, s + 3);
    }
    outgoing = &b_styles;
    f = s + 4;
  } else {
    // The third corner belongs to the outgoing pair added below: s + 3 is its + side and s + 4 its
    // - side.
    if (left) {
      Triangle(s, s + 2, s + 3);
    } else {
      Triangle(s + 2, s + 1, s + 4);
    }
    outgoing = &a_styles;
    f = s + 3;
  }
  Pair(cur, n_out, o, *outgoing, d);
  Quad(f, f + 1, f + 2, f + 3);
  return {f + 2, d};
}

// Replaces the end pair with a joint between the last and first segments, then reshapes the loop's
// first pair to match. first + 2 has to lie on the loop's next point. After a start cap it lies on
// the same point as first, so the joint gets an empty segment, writes nothing, and the end pair is
// put back.
void Extruder::CloseLoop(uint64_t first) {
  const uint64_t count = vb_.count();
  if (count < first + 4) return;
  const LineVertex p = *vb_.ElementAtIndex(first);
  const Vec joint = StoredPosition(first);
  const Vec next = StoredPosition(first + 2);
  // The end pair normally sits on the loop's first point; the last segment then starts at the
  // pair before it.
  uint64_t prev_index = count - 1;
  if (StoredPosition(prev_index) == joint) prev_index = count - 3;
  const Vec prev = StoredPosition(prev_index);
  const float distance = StoredDistance(prev_index);
  const LineVertex last_pair[2] = {*vb_.ElementAtIndex(count - 2), *vb_.ElementAtIndex(count - 1)};
  // The quad leading to the removed pair stays in the index buffer and now runs to the joint's
  // first two vertices, which get the same numbers.
  vb_.RemoveLastElements(2);
  const uint64_t s = vb_.count();
  const Joint joint_result = ExtrudeJoint(prev, joint, next, distance, styles_, styles_, s);
  if (joint_result.s == s) {
    // The joint emitted nothing: put the end pair back as it was.
    for (const LineVertex& v : last_pair) {
      // Stored values are already scaled and AddElement scales again, so they are scaled back
      // first.
      LineVertex unscaled = v;
      unscaled.position[0] *= vb_.position_scale();
      unscaled.position[1] *= vb_.position_scale();
      unscaled.distance *= vb_.distance_scale();
      vb_.AddElement(unscaled);
    }
    return;
  }
  const uint64_t index_count = ib_->count();
  if (index_count < 6) return;
  const auto* index_data = static_cast<const uint16_t*>(ib_->buffer()->contents());
  // The joint's last quad reaches for a pair that never comes: a plain mitre at s = 8 leaves 8, 9,
  // 10, 11. Its first two corners, here 8 and 9, are the outgoing pair and are noted before the
  // quad is cut off. This relies on AddQuadIndices storing its first two arguments first.
  const uint16_t named[2] = {index_data[index_count - 6], index_data[index_count - 5]};
  ib_->TruncateToCount(index_count - 6);
  // The loop's first pair takes the shape of the joint's outgoing pair, so the strip closes.
  for (int i = 0; i < 2; ++i) {
    if (named[i] >= vb_.count()) continue;
    LineVertex copy = *vb_.ElementAtIndex(named[i]);
    const LineVertex& original = *vb_.ElementAtIndex(first + i);
    // The joint supplies the extrusion, but distance, direction and styles stay those of the
    // loop's start, so the first segment still measures from its own beginning and not from the
    // loop's full length.
    copy.distance = p.distance;
    std::memcpy(copy.direction, p.direction, sizeof copy.direction);
    std::memcpy(copy.style_indices, original.style_indices, sizeof copy.style_indices);
    copy.position[0] *= vb_.position_scale();
    copy.position[1] *= vb_.position_scale();
    copy.distance *= vb_.distance_scale();
    vb_.ReplaceElementAtIndex(first + i, copy);
  }
}

// Adds nothing unless there are two different points or, when continuing a previous line, one
// point that differs from its end. The early returns also skip closing the loop.
void Extruder::Run(std::span<const model::Point2D> input) {
  const size_t n = input.size();
  if (n == 0 || (n == 1 && !args_.connect_to_previous)) return;
  points_.resize(n);
  if (args_.orthogonal_offset == 0) {
    // What PointWithOffset gives without an offset, without a call per point.
    const double origin_x = args_.origin.x(), origin_y = args_.origin.y();
    for (size_t i = 0; i < n; ++i) {
      // Subtracting in double before narrowing keeps small offsets at large coordinates: 16777217
      // - 16777216 is 1, while 16777217 as a float has already become 16777216.
      points_[i] = Vec{static_cast<float>(static_cast<double>(input[i].x()) - origin_x),
                       static_cast<float>(static_cast<double>(input[i].y()) - origin_y)};
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      const math::Vector2f p =
          PointWithOffset(input.data(), input.size(), i, args_.orthogonal_offset, args_.origin);
      points_[i] = Vec{p.x, p.y};
    }
  }
  const uint64_t entry_count = vb_.count();

  // Read before set_span replaces them, because the joint to a previous line also writes vertices
  // that belong to that line's span.
  const float span_start_before = vb_.span_start();
  const float span_end_before = vb_.span_end();
  // A continued line without a starting distance of its own carries on from the end of the
  // previous span.
  const float start = (args_.starting_distance == 0 && args_.connect_to_previous)
                          ? vb_.span_end()
                          : args_.starting_distance;
  float distance = start + args_.clip_offset;
  vb_.set_span(start, args_.unclipped_total_distance);

  Vec prev, cur;
  size_t next_index;
  Styles incoming = styles_;
  uint64_t s;
  // Continuing reads the vertex at count - 3, hence the minimum of three. If this fails, the line
  // starts afresh, with its own cap.
  const bool connected = args_.connect_to_previous && start != 0 && vb_.count() >= 3;
  if (connected) {
    const uint64_t count = vb_.count();
    const LineVertex& last = *vb_.ElementAtIndex(count - 1);
    cur = StoredPosition(count - 1);
    prev = StoredPosition(count - 3);
    distance = StoredDistance(count - 3);
    std::memcpy(incoming.data(), last.style_indices, sizeof last.style_indices);
    // A first point that repeats the previous end is skipped; any other is itself the next target.
    // With nothing new to reach, the return comes before the old end pair is removed.
    next_index = points_[0] == cur ? NextDistinct(0, cur) : 0;
    if (next_index >= n) return;
    // The previous line's last quad still names these two numbers, and the joint fills them again.
    // Position, distance and styles had to be read before this.
    vb_.RemoveLastElements(2);
    s = vb_.count();
  } else {
    const Vec p0 = points_[0];
    const size_t i1 = NextDistinct(0, p0);
    if (i1 >= n) return;
    const Vec p1 = points_[i1];
    const Vec dir = Unit(p1 - p0);
    if (dir.x == 0 && dir.y == 0) return;
    const Vec nrm = Normal(dir);
    const uint64_t b = vb_.count();
    uint32_t cap = args_.start_cap;
    // Arrows are drawn at a line's end only; here they, and values above kCapArrowAlt, count as no
    // cap.
    if (cap == kCapArrow || cap == kCapArrowAlt || cap > kCapArrowAlt) cap = kCapNone;
    Styles cap_styles{};
    if (cap != kCapNone) {
      // The cap's outer edge lies one unit behind the first point and has y = 0; the edge towards
      // the body, added below, has y = 1.
      LineVertex left = Make(p0, nrm - dir, 1, 0, dir, styles_, distance);
      LineVertex right = Make(p0, -nrm - dir, 0, 0, dir, styles_, distance);
      if (cap == kCapRoundedOutSkipStroke0) left.style_indices[0] = right.style_indices[0] = 0;
      if (cap == kCapCustom) {
        std::memcpy(left.cap_style_indices, styles_.data(), sizeof left.cap_style_indices);
        std::memcpy(right.cap_style_indices, styles_.data(), sizeof right.cap_style_indices);
      }
      vb_.AddElement(left);
      vb_.AddElement(right);
      Quad(b, b + 1, b + 2, b + 3);
    }
    // A custom cap reaches from one unit behind the point to one unit past it, and the body starts
    // there. That edge is written twice: the first pair closes the cap and carries its styles, the
    // second begins the body.
    const Vec f = cap == kCapCustom ? dir : Vec{};
    if (cap == kCapCustom) cap_styles = styles_;
    for (int pair = 0; pair < (cap == kCapCustom ? 2 : 1); ++pair) {
      LineVertex left = Make(p0, nrm + f, 1, 1, dir, styles_, distance);
      LineVertex right = Make(p0, -nrm + f, 0, 1, dir, styles_, distance);
      if (pair == 0) {
        std::memcpy(left.cap_style_indices, cap_styles.data(), sizeof left.cap_style_indices);
        std::memcpy(right.cap_style_indices, cap_styles.data(), sizeof right.cap_style_indices);
      }
      vb_.AddElement(left);
      vb_.AddElement(right);
    }
    s = vb_.count() - 2;
    Quad(s, s + 1, s + 2, s + 3);
    s += 2;
    prev = p0;
    cur = p1;
    next_index = NextDistinct(i1, p1);
  }

  // Joints.
  while (next_index < n) {
    const Vec next = points_[next_index];
    const uint64_t before = vb_.count();
    const Joint joint = ExtrudeJoint(prev, cur, next, distance, incoming, styles_, s);
    // After a joint that wrote nothing, prev and distance stay, so the next segment is measured
    // from the last point that has vertices.
    if (joint.s > s) {
      prev = cur;
      distance = joint.distance;
      // AddElement has put the new span on all of the joint's vertices; those in the previous
      // line's styles get that line's span back. incoming changes right after, so this happens for
      // one joint at most.
      if (connected && incoming != styles_ && vb_.markup()) {
        for (uint64_t i = before; i < vb_.count(); ++i) {
          if (std::equal(incoming.begin(), incoming.end(), vb_.ElementAtIndex(i)->style_indices)) {
            vb_.UpdateSpanDistancesForElement(i, span_start_before, span_end_before);
          }
        }
      }
      incoming = styles_;
    }
    s = joint.s;
    cur = next;
    next_index = NextDistinct(next_index, next);
  }

  // End.
  const Vec seg = cur - prev;
  const float seg_length = Length(seg);
  Vec dir;
  float end_distance = distance;
  // Without a length to divide by, the direction comes from the last vertex written, or is the x
  // axis if that is zero as well.
  if (!(seg_length > 0)) {
    const uint64_t count = vb_.count();
    if (count > 0) {
      const LineVertex* last = vb_.ElementAtIndex(count - 1);
      dir = Vec{last->direction[0], last->direction[1]};
    }
    if (dir.x == 0 && dir.y == 0) dir = Vec{1, 0};
  } else {
    dir = seg * (1.0f / seg_length);
    end_distance = distance + seg_length;
  }
  const Vec nrm = Normal(dir);
  const uint32_t end_cap = args_.end_cap;
  // A custom end cap covers one unit on either side of the last point, so the body stops one unit
  // short of it.
  const Vec g = end_cap == kCapCustom ? -dir : Vec{};
  // Every section leaves the buffer's count where its last quad expects the next pair.
  s = vb_.count();
  Pair(cur, nrm + g, dir, styles_, end_distance);
  switch (end_cap) {
  case kCapArrow:
  case kCapArrowAlt: {
    // For dir = (1, 0) the wings lie at (-0.8, -2) and (-0.8, 2) and the tip at (1.7, 0). The tip
    // is written twice because x is 1 in one half of the arrow and 0 in the other.
    const Vec back = dir * -0.8f;
    Add(cur, back, 0.5f, dir, styles_, end_distance);
    Add(cur, back + nrm * 2, 1, dir, styles_, end_distance);
    Add(cur, back - nrm * 2, 0, dir, styles_, end_distance);
    Add(cur, dir * 1.7f, 1, dir, styles_, end_distance);
    Add(cur, dir * 1.7f, 0, dir, styles_, end_distance);
    Triangle(s + 2, s + 3, s + 5);
    Triangle(s + 2, s + 4, s + 6);
    break;
  }
  case kCapCustom: {
    Styles negated{};
    // Negation modulo 65536 tells an end cap from a start cap, which stores the plain indices: 5
    // becomes 65531, and 0 stays 0.
    for (int i = 0; i < 4; ++i) negated[i] = static_cast<uint16_t>(65536 - styles_[i]);
    LineVertex body[2] = {Make(cur, nrm + g, 1, 1, dir, styles_, end_distance),
                          Make(cur, -nrm + g, 0, 1, dir, styles_, end_distance)};
    LineVertex outer[2] = {Make(cur, nrm + dir, 1, 0, dir, styles_, end_distance),
                           Make(cur, dir - nrm, 0, 0, dir, styles_, end_distance)};
    for (LineVertex* pair : {body, outer}) {
      for (int i = 0; i < 2; ++i) {
        std::memcpy(pair[i].cap_style_indices, negated.data(), sizeof negated);
        vb_.AddElement(pair[i]);
      }
    }
    Quad(s + 2, s + 3, s + 4, s + 5);
    break;
  }
  // These caps share one quad reaching a unit past the end; whether it rounds in or out makes no
  // difference to the vertices.
  case kCapRoundedOut:
  case kCapRoundedIn:
  case kCapRoundedOutSkipStroke0: {
    LineVertex outer[2] = {Make(cur, dir + nrm, 1, 0, dir, styles_, end_distance),
                           Make(cur, dir - nrm, 0, 0, dir, styles_, end_distance)};
    for (LineVertex& v : outer) {
      if (end_cap == kCapRoundedOutSkipStroke0) v.style_indices[0] = 0;
      vb_.AddElement(v);
    }
    Quad(s, s + 1, s + 2, s + 3);
    break;
  }
  default:
    break;
  }

  if (args_.closes_on_itself || args_.closes_with_first) {
    // A line that closes on itself begins at the count noted on entry; otherwise the loop begins
    // with the buffer's first vertex.
    CloseLoop(args_.closes_on_itself ? entry_count : 0);
  }
}

}  // namespace metal_line_vertices_internal
using namespace metal_line_vertices_internal;

// A markup element is 8 bytes longer, for its two span floats. A scale of zero gets an inverse of
// zero, so no infinity or NaN arises from it.
MetalLineVertexBuffer::MetalLineVertexBuffer(const std::shared_ptr<platform::metal::Device>& device,
                                             uint64_t capacity, bool markup, float position_scale,
                                             float distance_scale, const std::string& label)
    : renderer::MetalBufferObject(device, capacity, markup ? 64 : 56, label), markup_(markup),
      position_scale_(position_scale), distance_scale_(distance_scale),
      inverse_position_scale_(position_scale != 0 ? 1.0f / position_scale : 0.0f),
      inverse_distance_scale_(distance_scale != 0 ? 1.0f / distance_scale : 0.0f) {}

uint8_t* MetalLineVertexBuffer::element_bytes(uint64_t i) const {
  return static_cast<uint8_t*>(buffer()->contents()) + i * element_size();
}

// Expects unscaled input; an element read from the buffer and passed in directly would be scaled
// twice.
LineVertex MetalLineVertexBuffer::Stored(const LineVertex& vertex) const {
  LineVertex scaled = vertex;
  scaled.position[0] *= inverse_position_scale_;
  scaled.position[1] *= inverse_position_scale_;
  scaled.distance *= inverse_distance_scale_;
  if (markup_) {
    for (int k = 0; k < 2; ++k) {
      scaled.extrusion[k] = OnGrid(scaled.extrusion[k], kMarkupExtrusionGrid);
      scaled.direction[k] = OnGrid(scaled.direction[k], kMarkupDirectionGrid);
    }
  }
  return scaled;
}

void MetalLineVertexBuffer::AddElement(const LineVertex& vertex) {
  // The extruder's innermost write: scaled on the way, written once, in place.
  uint8_t* const out = ClaimElements(1, nullptr);
  if (out == nullptr) return;
  const LineVertex scaled = Stored(vertex);
  std::memcpy(out, &scaled, sizeof scaled);
  if (markup_) {
    // The span is the one set at the time of writing; a later set_span does not reach this vertex.
    const float span[2] = {span_start_ * inverse_distance_scale_,
                           span_end_ * inverse_distance_scale_};
    std::memcpy(out + offsetof(MarkupLineVertex, span_start), span, sizeof span);
  }
}

void MetalLineVertexBuffer::ReplaceElementAtIndex(uint64_t i, const LineVertex& vertex) {
  if (i >= count()) return;
  const LineVertex scaled = Stored(vertex);
  // Copies only the part both vertex kinds have, so a markup element keeps its span.
  std::memcpy(element_bytes(i), &scaled, sizeof scaled);
}

const LineVertex* MetalLineVertexBuffer::ElementAtIndex(uint64_t i) const {
  // An index out of range yields element 0, not null. The pointer leads into the buffer itself and
  // shows scaled values.
  return reinterpret_cast<const LineVertex*>(element_bytes(i < count() ? i : 0));
}

const MarkupLineVertex* MetalLineVertexBuffer::MarkupVertexAtIndex(uint64_t i) const {
  return reinterpret_cast<const MarkupLineVertex*>(static_cast<uint8_t*>(buffer()->contents()) +
                                                   (i < count() ? i : 0) * 64);
}

void MetalLineVertexBuffer::UpdateSpanDistancesForElement(uint64_t i, float start, float end) {
  if (!markup_ || i >= count()) return;
  auto* element = reinterpret_cast<MarkupLineVertex*>(element_bytes(i));
  element->span_start = start * inverse_distance_scale_;
  element->span_end = end * inverse_distance_scale_;
}

void MetalLineVertexBuffer::RemoveLastElements(uint64_t n) {
  // Asking for more than there is empties the buffer; a bare unsigned 3 - 5 would wrap to a huge
  // count.
  TruncateToCount(n < count() ? count() - n : 0);
}

void ExtrudeLine(MetalLineVertexBuffer& vertices, const std::shared_ptr<LineIndexBuffer>& indices,
                 std::span<const model::Point2D> points, const ExtrudeLineArgs& args) {
  if (indices == nullptr || vertices.buffer() == nullptr) return;
  Extruder(vertices, indices, args).Run(points);
}

void ExtrudeLine(MetalLineVertexBuffer& vertices, const std::shared_ptr<LineIndexBuffer>& indices,
                 const KVTPolyline2D& polyline, const ExtrudeLineArgs& args) {
  ExtrudeLine(vertices, indices, std::span<const model::Point2D>(polyline.vertices()), args);
}

MetalLineUniformState::MetalLineUniformState(bool markup) : markup_(markup) {}

MetalLineUniformState::~MetalLineUniformState() = default;

namespace metal_line_vertices_internal {

// Half-way cases away from zero, as the zoom fields are defined.
float RoundAway(float value) {
  // 2.5 goes to 3 and -2.5 to -3, where nearbyint in its default mode gives 2 and -2.
  return std::round(value);
}

}  // namespace metal_line_vertices_internal

void MetalLineUniformState::UpdateZoomFields(float camera_zoom) {
  SetZoomFields(vertex_block, camera_zoom);
}

// The zoom is held between base_zoom and max_zoom, but the scales use the unclamped camera zoom.
// At base 12 and camera 12.3 the half steps come to 0.5, so the texture scale is 2^0.5 = 1.41, and
// an unsnapped stamp scale is 2^0.3 = 1.23. At camera 11 the zoom stays 12 while both scales fall
// to 0.5.
void MetalLineUniformState::SetZoomFields(MetalLineUniforms& block, float camera_zoom) const {
  const float zoom = std::min(max_zoom, std::max(camera_zoom, base_zoom));
  block.zoom = zoom;
  block.zoom_floor = SaturatingInt16(std::floor(zoom));
  block.zoom_ceil = SaturatingInt16(std::ceil(zoom));
  block.zoom_round = SaturatingInt16(RoundAway(zoom));
  const float delta = camera_zoom - base_zoom;
  const float half_steps = RoundAway(2 * delta) * 0.5f;
  // Dashes repeat in points, as on GL: the render scale stays out of their scale.
  block.texture_zoom_scale = std::exp2(half_steps);
  block.stamp_zoom_scale = std::exp2(snap_stamp_scale ? half_steps : delta);
}

void MetalLineUniformState::SetCameraFields(MetalLineUniforms& block, const math::Matrix4f& mvp,
                                            const renderer::Camera3D* camera) const {
  // Null for a null camera as well as for one of another type. Pixel size, viewing angle and axis
  // then keep what the block held before.
  const auto* map_camera = dynamic_cast<const vector::Camera*>(camera);
  const float render_scale = camera != nullptr ? camera->render_scale() : 1.0f;
  // A camera that is not a map camera (an offscreen view of one tile) draws at the base zoom.
  SetZoomFields(block, map_camera != nullptr ? map_camera->GetCameraPosition().zoom : base_zoom);
  static_assert(sizeof mvp.columns == sizeof block.mvp_matrix);
  std::memcpy(block.mvp_matrix, &mvp.columns[0][0], sizeof block.mvp_matrix);
  const bool low_resolution = renderer::HasLowResRenderTarget(camera);
  block.widen_intensity = low_resolution ? 1.0f : 0.6f;
  block.widen_constant_width = low_resolution ? 0.75f : 0.0f;
  if (map_camera != nullptr) {
    const CameraPosition& position = map_camera->GetCameraPosition();
    block.pixel_size = inverse_position_scale *
                       map_camera->GetModelSize(1, map_camera->target_distance()) * render_scale *
                       1.0666667f;
    block.camera_viewing_angle = static_cast<float>(position.viewing_angle);
    const math::Vector3f axis = vector::Camera::CalculateCameraAxis(position);
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y);
    // An axis without x and y parts has no direction in the plane and is stored as (0, 0), which
    // avoids dividing by zero.
    block.camera_axis[0] = length > 0 ? axis.x / length : 0;
    block.camera_axis[1] = length > 0 ? axis.y / length : 0;
  }
}

MetalLineUniformState::MetalLineUniforms
MetalLineUniformState::VertexBlockFor(const math::Matrix4f& mvp,
                                      const renderer::Camera3D* camera) const {
  // Works on a copy, so vertex_block stays untouched, whereas ApplyToRenderEncoder updates it in
  // place.
  MetalLineUniforms block = vertex_block;
  SetCameraFields(block, mvp, camera);
  return block;
}

void MetalLineUniformState::ApplyToRenderEncoder(
    platform::metal::RenderCommandEncoder* encoder, const renderer::MetalEntity& entity,
    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera, renderer::KVTPassID pass) {
  // The matrix depends on the pass, so the block is refreshed before its bytes go to the encoder.
  SetCameraFields(vertex_block, entity.MVPMatrix(pass), camera.get());
  encoder->setVertexBytes(&vertex_block, sizeof vertex_block,
                          static_cast<uint64_t>(kVertexUniformIndex));
  encoder->setFragmentBytes(&fragment_block, sizeof fragment_block,
                            static_cast<uint64_t>(kFragmentUniformIndex));
  if (markup_) {
    encoder->setFragmentBytes(&markup_block, sizeof markup_block,
                              static_cast<uint64_t>(kMarkupUniformIndex));
  }
}

}  // namespace kvtcore::vector
