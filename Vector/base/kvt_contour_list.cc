#include "Vector/base/kvt_contour_list.h"

#include "base/report_error.h"
#include "corelib/container/flat_hash_map.h"
#include "model/geometry/indexed_triangle_list2d.h"
#include "model/geometry/loop_geometry.h"
#include "model/geometry/ring_tessellator.h"
#include "model/geometry/segments2f.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/reffed_ptr.h"

#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>

namespace kvtcore::vector {

using math::Vector2f;

namespace kvt_contour_list {

// GLU declares its callbacks as taking no arguments and calls each with its own signature.
template <typename F>
_GLUfuncptr GluCallback(F* f) {
  return reinterpret_cast<_GLUfuncptr>(f);
}

// Equal positions, and only they, share an entry: keys are the coordinates' bit patterns, with
// -0 made +0 first so that the two zeros, which compare equal, share one too.
struct PositionKey {
  uint64_t bits;
  bool operator==(const PositionKey&) const = default;
};
inline PositionKey KeyOf(const Vector2f& p) {
  return {uint64_t{std::bit_cast<uint32_t>(p.x + 0.0f)} << 32 |
          std::bit_cast<uint32_t>(p.y + 0.0f)};
}
struct PositionKeyHash {
  size_t operator()(const PositionKey& key) const {
    // A multiply-xorshift mix: grid coordinates differ only in their low mantissa bits.
    uint64_t h = key.bits * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// Vertex data travels through the tessellator as complemented indices, so no index is null.
void* PackIndex(uint32_t index) {
  return reinterpret_cast<void*>(~static_cast<uintptr_t>(index));
}
uint32_t UnpackIndex(void* data) {
  return static_cast<uint32_t>(~reinterpret_cast<uintptr_t>(data));
}

// Cuts triangles (three indices each into `count` source vertices, `vertex_at` giving each) into
// pieces of at most KVTFillPiece::kMaxVertices vertices, in the triangles' order: a piece takes
// the vertices its triangles name, in the order they first name them, and closes when the next
// triangle does not fit. A vertex that triangles of several pieces name is in each of them, so
// the pieces hold at most three vertices a triangle; in the sweep's order (each x-monotone part
// of the area along its chains) they hold few more than the source: 12.8% more for a castle of
// 70,005 points, whose base is triangulated after its teeth. Triangles naming no source vertex
// are dropped.
template <typename VertexAt>
std::vector<KVTFillPiece> CutIntoPieces(std::span<const uint32_t> triangles, size_t count,
                                        const VertexAt& vertex_at) {
  std::vector<KVTFillPiece> pieces;
  // Each source vertex's index in the piece being made, while its stamp is that piece's number.
  std::vector<uint32_t> stamp(count, UINT32_MAX);
  std::vector<uint16_t> local(count);
  uint32_t piece = 0;
  KVTFillPiece made;
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const uint32_t corners[3] = {triangles[t], triangles[t + 1], triangles[t + 2]};
    if (corners[0] >= count || corners[1] >= count || corners[2] >= count) continue;
    size_t fresh = 0;
    for (int k = 0; k < 3; ++k) {
      const bool repeat =
          (k > 0 && corners[k] == corners[0]) || (k > 1 && corners[k] == corners[1]);
      if (!repeat && stamp[corners[k]] != piece) ++fresh;
    }
    if (made.vertices.size() + fresh > KVTFillPiece::kMaxVertices) {
      pieces.push_back(std::move(made));
      made = {};
      ++piece;
    }
    for (const uint32_t at : corners) {
      if (stamp[at] != piece) {
        stamp[at] = piece;
        local[at] = static_cast<uint16_t>(made.vertices.size());
        made.vertices.push_back(vertex_at(at));
      }
      made.indices.push_back(local[at]);
    }
  }
  if (!made.indices.empty()) pieces.push_back(std::move(made));
  return pieces;
}

// A fill of several pieces asked for as one mesh; reported.
void ReportPieces(size_t vertices, size_t pieces, const char* call) {
  KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                          "%s made no mesh for a polygon of %zu vertices: 16-bit indices reach "
                          "it in %zu pieces, which its fill draws one by one",
                          call, vertices, pieces);
}

// A list's contours as integer rings for the ring tessellator and GLU's budgets: each vertex
// rounded to the nearest integer (contours hold integer points but for the crossings GLU made),
// without the vertices that repeat the one before, and for each point the list vertex it is.
// Not `finite` when a vertex is not: then only the counts mean anything.
struct IntegerRings {
  std::vector<model::Point2D> points;
  std::vector<uint32_t> source;
  std::vector<std::span<const model::Point2D>> rings;
  bool finite = true;
};

IntegerRings RingsOf(const KVTContourList& list) {
  IntegerRings out;
  out.points.reserve(list.vertices().size());
  out.source.reserve(list.vertices().size());
  std::vector<std::pair<size_t, size_t>> ranges;
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  out.finite = std::all_of(list.vertices().begin(), list.vertices().end(), [](const Vector2f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
  });
  for (int32_t c = 0; c < list.contour_count(); ++c) {
    const auto [begin, end] = list.ContourRange(c);
    const size_t first = out.points.size();
    for (int32_t i = begin; i < end; ++i) {
      const Vector2f& v = list.vertices()[static_cast<size_t>(i)];
      // Rings with a point not finite are refused whole and only counted: each of their points
      // stands as the origin (a NaN has no integer to be taken to), and none is dropped.
      const model::Point2D p =
          !out.finite ? model::Point2D(0, 0)
                      : model::Point2D(static_cast<int32_t>(std::clamp(
                                           std::nearbyint(static_cast<double>(v.x)), kLow, kHigh)),
                                       static_cast<int32_t>(std::clamp(
                                           std::nearbyint(static_cast<double>(v.y)), kLow, kHigh)));
      if (out.finite && out.points.size() > first && out.points.back() == p) continue;
      out.points.push_back(p);
      out.source.push_back(static_cast<uint32_t>(i));
    }
    while (out.finite && out.points.size() > first + 1 && out.points.back() == out.points[first]) {
      out.points.pop_back();
      out.source.pop_back();
    }
    if (out.points.size() > first) ranges.emplace_back(first, out.points.size() - first);
  }
  for (const auto& [first, size] : ranges) out.rings.emplace_back(out.points.data() + first, size);
  return out;
}

model::WindingRule RuleOf(unsigned winding_rule) {
  switch (winding_rule) {
  case kWindingNonZero:
    return model::WindingRule::kNonZero;
  case kWindingPositive:
    return model::WindingRule::kPositive;
  case kWindingNegative:
    return model::WindingRule::kNegative;
  case kWindingAbsGeqTwo:
    return model::WindingRule::kAbsGeqTwo;
  default:  // the odd rule, GLU's own default
    return model::WindingRule::kOdd;
  }
}

// Whether GLU may take contours whose edges cross (model/geometry/loop_geometry.h); reported
// once when not, naming the bound they passed.
bool GluMayTake(const IntegerRings& rings) {
  model::PassedGluBound passed;
  if (rings.finite &&
      model::JudgeRings(rings.rings, &passed) == model::TessellationBudget::kWithinBudget) {
    return true;
  }
  KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                          "Refused a polygon of %zu points in %zu contours (no area): %s",
                          rings.points.size(), rings.rings.size(),
                          rings.finite ? passed.Describe().c_str() : "a point is not finite");
  return false;
}

// Rings the ring tessellator gave up on past its work budget (no shape known comes near it):
// they go nowhere else.
void ReportPastWorkBudget(const IntegerRings& rings) {
  const size_t n = rings.points.size();
  KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                          "Refused a polygon of %zu points in %zu contours (no area): the ring "
                          "tessellator's work passed its budget of %zu steps (%zu n (1 + log2 n) "
                          "+ %zu for its n points)",
                          n, rings.rings.size(), model::RingWorkBudget(n), model::kRingWorkPerPoint,
                          model::kRingWorkSlack);
}

}  // namespace kvt_contour_list

// Feeds contours to the tessellator; the outline generator collects boundary contours, the mesh
// generator triangle indices.
class KVTContourGeneratorBase {
 public:
  ~KVTContourGeneratorBase() {
    if (tess_ != nullptr) gluDeleteTess(tess_);
  }
  KVTContourGeneratorBase(const KVTContourGeneratorBase&) = delete;
  KVTContourGeneratorBase& operator=(const KVTContourGeneratorBase&) = delete;

 protected:
  enum class Mode { kOutline, kMesh };

  KVTContourGeneratorBase(Mode mode, unsigned winding_rule)
      : tess_(gluNewTess()), mode_(mode), winding_rule_(winding_rule) {
    using kvt_contour_list::GluCallback;
    if (tess_ == nullptr) return;
    gluTessCallback(tess_, GLU_TESS_BEGIN_DATA, GluCallback(&OnBegin));
    gluTessCallback(tess_, GLU_TESS_VERTEX_DATA, GluCallback(&OnVertex));
    gluTessCallback(tess_, GLU_TESS_END_DATA, GluCallback(&OnEnd));
    gluTessCallback(tess_, GLU_TESS_ERROR_DATA, GluCallback(&OnError));
    // Having an edge-flag callback at all makes the tessellator emit plain triangles only.
    gluTessCallback(tess_, GLU_TESS_EDGE_FLAG_DATA, GluCallback(&OnEdgeFlag));
    gluTessCallback(tess_, GLU_TESS_COMBINE_DATA, GluCallback(&OnCombine));
  }

 public:
  void AddContourList(const KVTContourList& list) {
    if (tess_ == nullptr) return;
    // The tessellator may keep pointers to the coordinates until the polygon ends, so they
    // live in one array sized up front.
    coordinates_.reserve(coordinates_.size() + list.vertices().size());
    vertices_.reserve(vertices_.size() + list.vertices().size());
    index_of_.reserve(index_of_.size() + list.vertices().size());
    for (int32_t c = 0; c < list.contour_count(); ++c) {
      const auto [begin, end] = list.ContourRange(c);
      if (begin == end) continue;
      BeginPolygon();
      gluTessBeginContour(tess_);
      for (int32_t i = begin; i < end; ++i) {
        const Vector2f& p = list.vertices()[static_cast<size_t>(i)];
        coordinates_.push_back({p.x, p.y, 0.0});
        gluTessVertex(tess_, coordinates_.back().data(),
                      kvt_contour_list::PackIndex(GetOrCreateVertexIndex(p)));
      }
      gluTessEndContour(tess_);
    }
  }

  void ClosePolygon() {
    if (tess_ == nullptr) return;
    BeginPolygon();
    gluTessEndPolygon(tess_);
    state_ = State::kEnded;
  }

  const std::vector<Vector2f>& vertices() const { return vertices_; }

 protected:
  const std::vector<uint32_t>& triangles() const { return triangles_; }
  void set_output(KVTContourList* out) { out_ = out; }

 private:
  enum class State { kNotBegun, kBegun, kEnded };

  void BeginPolygon() {
    if (state_ != State::kNotBegun) return;
    gluTessNormal(tess_, 0, 0, 1);
    gluTessProperty(tess_, GLU_TESS_BOUNDARY_ONLY, mode_ == Mode::kOutline ? GL_TRUE : GL_FALSE);
    gluTessProperty(tess_, GLU_TESS_WINDING_RULE, winding_rule_);
    gluTessBeginPolygon(tess_, this);
    state_ = State::kBegun;
  }

  uint32_t GetOrCreateVertexIndex(const Vector2f& p) {
    const auto [it, inserted] =
        index_of_.try_emplace(kvt_contour_list::KeyOf(p), static_cast<uint32_t>(vertices_.size()));
    if (inserted) vertices_.push_back(p);
    return it->second;
  }

  static void OnBegin(GLenum, void* polygon) {
    static_cast<KVTContourGeneratorBase*>(polygon)->primitive_vertices_ = 0;
  }

  static void OnVertex(void* vertex, void* polygon) {
    auto* self = static_cast<KVTContourGeneratorBase*>(polygon);
    const uint32_t index = kvt_contour_list::UnpackIndex(vertex);
    if (index >= self->vertices_.size()) return;
    if (self->mode_ == Mode::kMesh) {
      self->triangles_.push_back(index);
    } else if (self->out_ != nullptr) {
      self->out_->vertices_.push_back(self->vertices_[index]);
      ++self->primitive_vertices_;
    }
  }

  static void OnEnd(void* polygon) {
    auto* self = static_cast<KVTContourGeneratorBase*>(polygon);
    if (self->mode_ != Mode::kOutline || self->out_ == nullptr || self->primitive_vertices_ == 0) {
      return;
    }
    self->out_->indices_.push_back(static_cast<int32_t>(self->out_->vertices_.size()) -
                                   self->primitive_vertices_);
  }

  static void OnCombine(GLdouble coordinates[3], void* [4], GLfloat[4], void** out_data,
                        void* polygon) {
    auto* self = static_cast<KVTContourGeneratorBase*>(polygon);
    const Vector2f p{static_cast<float>(coordinates[0]), static_cast<float>(coordinates[1])};
    *out_data = kvt_contour_list::PackIndex(self->GetOrCreateVertexIndex(p));
  }

  static void OnError(GLenum, void*) {}
  static void OnEdgeFlag(GLboolean, void*) {}

  GLUtesselator* tess_;
  State state_ = State::kNotBegun;
  const Mode mode_;
  const unsigned winding_rule_;
  std::vector<Vector2f> vertices_;
  KVTx_corex::flat_hash_map<kvt_contour_list::PositionKey, uint32_t,
                            kvt_contour_list::PositionKeyHash>
      index_of_;
  int32_t primitive_vertices_ = 0;
  KVTContourList* out_ = nullptr;
  std::vector<uint32_t> triangles_;
  std::vector<std::array<GLdouble, 3>> coordinates_;
};

// Boundary contours by a winding rule, appended to an output list.
class KVTContourOutlineGenerator : public KVTContourGeneratorBase {
 public:
  explicit KVTContourOutlineGenerator(unsigned winding_rule)
      : KVTContourGeneratorBase(Mode::kOutline, winding_rule) {}
  // The list the boundary contours go to when the polygon is closed.
  using KVTContourGeneratorBase::set_output;
};

// Triangles (indices into the shared vertices) by the non-zero rule.
class KVTContourMeshGenerator : public KVTContourGeneratorBase {
 public:
  KVTContourMeshGenerator() : KVTContourGeneratorBase(Mode::kMesh, kWindingNonZero) {}
  // The results, once the polygon is closed.
  using KVTContourGeneratorBase::triangles;
};

std::pair<const Vector2f*, const Vector2f*> KVTContour::Vertices() const {
  const auto [begin, end] = list_->ContourRange(index_);
  const Vector2f* base = list_->vertices().data();
  return {base + begin, base + end};
}

int KVTContour::CountRayCrosses(const Vector2f& a, const Vector2f& b) const {
  const auto [first, last] = Vertices();
  if (first == last) return 0;
  int crosses = 0;
  const Vector2f* previous = last - 1;
  for (const Vector2f* p = first; p != last; previous = p++) {
    if (math::SegmentsIntersect(*previous, *p, a, b, true, true)) ++crosses;
  }
  return crosses;
}

bool KVTContour::ContainsPoint(const Vector2f& p) const {
  const auto [first, last] = Vertices();
  if (first == last) return false;
  float right = first->x;
  for (const Vector2f* v = first; v != last; ++v) right = std::max(right, v->x);
  right += 42;
  return CountRayCrosses({std::min(p.x, right), p.y}, {std::max(p.x, right), p.y}) % 2 == 1;
}

std::string KVTContour::StringValue() const {
  const auto [first, last] = Vertices();
  std::string text = "<KVTContour (" + std::to_string(last - first) + "): ";
  char vertex[64];
  for (const Vector2f* v = first; v != last; ++v) {
    std::snprintf(vertex, sizeof vertex, "[%0.3f, %0.3f] ", static_cast<double>(v->x),
                  static_cast<double>(v->y));
    text += vertex;
  }
  return text + ">";
}

KVTContourList::KVTContourList(const KVTContourList& other, const model::Point2D& offset)
    : indices_(other.indices_) {
  const Vector2f shift{static_cast<float>(offset.x()), static_cast<float>(offset.y())};
  vertices_.reserve(other.vertices_.size());
  for (const Vector2f& v : other.vertices_) vertices_.push_back({v.x - shift.x, v.y - shift.y});
}

std::pair<int32_t, int32_t> KVTContourList::ContourRange(int32_t index) const {
  if (index < 0 || index >= contour_count()) return {0, 0};
  const int32_t size = static_cast<int32_t>(vertices_.size());
  const int32_t begin = indices_[static_cast<size_t>(index)];
  const int32_t end = index + 1 < contour_count() ? indices_[static_cast<size_t>(index) + 1] : size;
  if (begin < 0 || begin > end || end > size) return {0, 0};
  return {begin, end};
}

KVTContour KVTContourList::Append(const model::Point2D* first, const model::Point2D* last,
                                  const int32_t* starts_first, const int32_t* starts_last,
                                  uint32_t flags) {
  const int32_t added_from = contour_count();
  if (flags & (kContourAppendNormalize | kContourAppendNormalizeReversed)) {
    KVTContourList raw;
    raw.Append(first, last, starts_first, starts_last, 0);
    raw.PerformOperation(kWindingNonZero, this, false);
    if (flags & kContourAppendNormalizeReversed) ReverseContoursFrom(added_from);
    return KVTContour(this, added_from);
  }
  const int32_t base = static_cast<int32_t>(vertices_.size());
  for (const model::Point2D* p = first; p != last; ++p) {
    vertices_.push_back({static_cast<float>(p->x()), static_cast<float>(p->y())});
  }
  if (static_cast<int32_t>(vertices_.size()) > base) {
    for (const int32_t* s = starts_first; s != starts_last; ++s) indices_.push_back(*s + base);
  }
  return KVTContour(this, added_from);
}

void KVTContourList::PerformOperation(unsigned winding_rule, KVTContourList* out,
                                      bool clear_out) const {
  const kvt_contour_list::IntegerRings rings = kvt_contour_list::RingsOf(*this);
  model::RingTessellation swept;
  if (rings.finite) {
    swept = model::TessellateRings(rings.rings, kvt_contour_list::RuleOf(winding_rule),
                                   model::kRingContours);
  }
  if (swept.sweep == model::RingSweep::kSwept) {
    // Made apart first: `out` may be this very list.
    KVTContourList made;
    for (const std::vector<uint32_t>& contour : swept.area.contours) {
      made.indices_.push_back(static_cast<int32_t>(made.vertices_.size()));
      for (uint32_t at : contour) made.vertices_.push_back(vertices_[rings.source[at]]);
    }
    if (clear_out) {
      out->indices_.clear();
      out->vertices_.clear();
    }
    const auto base = static_cast<int32_t>(out->vertices_.size());
    for (int32_t start : made.indices_) out->indices_.push_back(base + start);
    out->vertices_.insert(out->vertices_.end(), made.vertices_.begin(), made.vertices_.end());
    return;
  }
  if (swept.sweep == model::RingSweep::kPastWorkBudget)
    kvt_contour_list::ReportPastWorkBudget(rings);
  if (swept.sweep == model::RingSweep::kPastWorkBudget || !kvt_contour_list::GluMayTake(rings)) {
    if (clear_out) {
      out->indices_.clear();
      out->vertices_.clear();
    }
    return;
  }
  KVTContourOutlineGenerator generator(winding_rule);
  generator.AddContourList(*this);
  // The input is already in the tessellator, so `out` may be this very list.
  if (clear_out) {
    out->indices_.clear();
    out->vertices_.clear();
  }
  generator.set_output(out);
  generator.ClosePolygon();
}

void KVTContourList::ReverseContoursFrom(int32_t first_contour) {
  for (int32_t c = std::max(first_contour, 0); c < contour_count(); ++c) {
    const auto [begin, end] = ContourRange(c);
    std::reverse(vertices_.begin() + begin, vertices_.begin() + end);
  }
}

namespace {
std::atomic<uint64_t> triangulations{0};
}  // namespace

uint64_t KVTContourList::TriangulationCount() {
  return triangulations.load(std::memory_order_relaxed);
}

void KVTContourList::CountTriangulation() {
  triangulations.fetch_add(1, std::memory_order_relaxed);
}

bool KVTContourList::Triangulate(std::vector<KVTFillPiece>* pieces) const {
  CountTriangulation();
  pieces->clear();
  const kvt_contour_list::IntegerRings rings = kvt_contour_list::RingsOf(*this);
  model::RingTessellation swept;
  if (rings.finite) {
    swept =
        model::TessellateRings(rings.rings, model::WindingRule::kNonZero, model::kRingTriangles);
  }
  if (swept.sweep == model::RingSweep::kSwept) {
    *pieces =
        kvt_contour_list::CutIntoPieces(swept.area.triangles, rings.points.size(),
                                        [&](uint32_t at) { return vertices_[rings.source[at]]; });
    return true;
  }
  if (swept.sweep == model::RingSweep::kPastWorkBudget) {
    kvt_contour_list::ReportPastWorkBudget(rings);
    return false;
  }
  if (!kvt_contour_list::GluMayTake(rings)) return false;
  KVTContourMeshGenerator generator;
  generator.AddContourList(*this);
  generator.ClosePolygon();
  const std::vector<Vector2f>& vertices = generator.vertices();
  *pieces = kvt_contour_list::CutIntoPieces(generator.triangles(), vertices.size(),
                                            [&](uint32_t at) { return vertices[at]; });
  return true;
}

void KVTContourList::TakeTriangles(const std::vector<uint32_t>& triangles,
                                   std::vector<KVTFillPiece>* pieces) const {
  pieces->clear();
  if (triangles.empty()) return;
  if (vertices_.size() > KVTFillPiece::kMaxVertices) {
    *pieces = kvt_contour_list::CutIntoPieces(triangles, vertices_.size(),
                                              [&](uint32_t at) { return vertices_[at]; });
    return;
  }
  KVTFillPiece& piece = pieces->emplace_back();
  piece.vertices = vertices_;
  piece.indices.reserve(triangles.size());
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    if (triangles[t] >= vertices_.size() || triangles[t + 1] >= vertices_.size() ||
        triangles[t + 2] >= vertices_.size()) {
      continue;
    }
    for (size_t k = t; k < t + 3; ++k) piece.indices.push_back(static_cast<uint16_t>(triangles[k]));
  }
}

bool KVTContourList::TriangulateAsOnePiece(KVTFillPiece* piece, const char* call) const {
  std::vector<KVTFillPiece> pieces;
  if (!Triangulate(&pieces) || pieces.empty()) return false;
  if (pieces.size() > 1) {
    kvt_contour_list::ReportPieces(vertices_.size(), pieces.size(), call);
    return false;
  }
  *piece = std::move(pieces.front());
  return true;
}

KVTx_base::reffed_ptr<renderer::VertexData> KVTContourList::GetTriangleMesh() const {
  KVTFillPiece piece;
  if (!TriangulateAsOnePiece(&piece, "GetTriangleMesh")) return {};
  return MakeTriangleMesh(piece);
}

KVTx_base::reffed_ptr<renderer::VertexData>
KVTContourList::MakeTriangleMesh(const KVTFillPiece& piece) {
  if (piece.indices.empty()) return {};
  return KVTx_base::reffed_ptr<renderer::VertexData>(
      new renderer::InterleavedVertexData(
          piece.vertices.data(), static_cast<int>(piece.vertices.size() * sizeof(Vector2f)),
          piece.indices.data(), static_cast<int>(piece.indices.size() * sizeof(uint16_t)),
          renderer::InterleavedVertexData::kPosition2D, GL_TRIANGLES,
          "TriangluatedPolygonVertexData"),
      KVTx_base::kAdoptReference);
}

bool KVTContourList::ContainsPoint(const Vector2f& p) const {
  if (vertices_.empty()) return false;
  float right = vertices_.front().x;
  for (const Vector2f& v : vertices_) right = std::max(right, v.x);
  right += 42;
  const Vector2f a{std::min(p.x, right), p.y};
  const Vector2f b{std::max(p.x, right), p.y};
  int crosses = 0;
  for (int32_t c = 0; c < contour_count(); ++c) crosses += contour(c).CountRayCrosses(a, b);
  return crosses % 2 == 1;
}

}  // namespace kvtcore::vector

namespace kvtcore::model {

vector::KVTContourList IndexedTriangleList2DToContourList(const IndexedTriangleList2D& triangles,
                                                          const std::vector<uint16_t>& indices) {
  const std::vector<Point2D>& vertices = triangles.vertices();
  std::vector<math::Vector2f> points;
  points.reserve(indices.size());
  for (uint16_t i : indices) {
    if (i < vertices.size()) {
      points.push_back({static_cast<float>(vertices[i].x()), static_cast<float>(vertices[i].y())});
    }
  }
  return vector::KVTContourList({0}, std::move(points));
}

}  // namespace kvtcore::model
