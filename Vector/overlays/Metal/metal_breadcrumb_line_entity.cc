/*
 * Turns a polyline into a buffer of stamps and wraps it in an entity that can draw in two ways.
 * Drawn alone, the entity is one instanced strip of the shared unit quad, with the stamps, the
 * style and the uniforms bound as separate states. Drawn in a run, it copies the same stamps,
 * style and distances into streams shared with its neighbours. CreateBreadcrumbLineEntity sets up
 * the first way and hands the entity the same objects for the second. RunKeyForPass compares the
 * two, and returns an empty key as soon as the entity's state is no longer what the run writers
 * would reproduce.
 */
#include "Vector/overlays/Metal/metal_breadcrumb_line_entity.h"

#include "Vector/base/Metal/metal_breadcrumb_uniform_state.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/breadcrumb_geometry.h"
#include "Vector/lines/Metal/metal_entity_run.h"
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "model/polyline/kvt_polyline2d.h"
#include "platform/metal/buffer.h"
#include "platform/metal/types.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_run_streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace kvtcore::vector {

namespace metal_breadcrumb_line_entity {

// 2^-23: the smallest distance the fragment stage tells from "no distance".
constexpr float kLeastDistance = 1.1920929e-7f;
// Shorter segments have no direction worth stamping along.
constexpr double kShortestSegment = 0.001;

// Stores the corners as origin and size, because BreadcrumbStyle holds (u, v, width, height).
// Corners (0.25, 0.5) and (0.75, 0.625) give {0.25, 0.5, 0.5, 0.125}.
void SetTextureRect(const MetalTextureAtlasElement& element, float (&rect)[4]) {
  const math::Vector2f top_left = element.TopLeftTextureCoordinate();
  const math::Vector2f bottom_right = element.BottomRightTextureCoordinate();
  rect[0] = top_left.x;
  rect[1] = top_left.y;
  rect[2] = bottom_right.x - top_left.x;
  rect[3] = bottom_right.y - top_left.y;
}

using Quads = renderer::MetalTypedBufferObject<BreadcrumbQuad>;

// BreadcrumbRunStamp of the shader library: a stamp and its line's number.
struct RunStamp {
  BreadcrumbQuad quad;
  // The line's slot in the run, by which a stamp finds its RunRecord; every stamp of a line
  // carries the same one.
  uint32_t line;
};
// 20 bytes of quad and 4 of line number, without padding. This size is also the vertex stride
// given in Kind() and the step in WriteRunVertices.
static_assert(sizeof(RunStamp) == 24);

// A line's record in a run: its matrix, style and fragment bytes.
struct RunRecord {
  float matrix[16];
  BreadcrumbStyle style;
  MetalBreadcrumbUniformState::FragmentData fragment;
  uint32_t unused;
};
// The matrix takes bytes 0 to 63, the style 64 to 127 (52 bytes of fields, padded to 64 by its
// 16-byte alignment) and the fragment data starts at 128. The total of 144 is a multiple of 16, so
// records placed one after another keep the style aligned.
static_assert(sizeof(RunRecord) == 36 * 4);
static_assert(offsetof(RunRecord, style) == 16 * 4);
static_assert(offsetof(RunRecord, fragment) == 32 * 4);

// The unit quad's strip as two triangles, in the order the strip draws them. The run function
// draws stamp s as vertex ids 4 s to 4 s + 3, one a corner.
constexpr uint32_t kQuad[6] = {0, 1, 2, 2, 1, 3};
constexpr uint32_t kCorners = 4;

// The layout handed to DrawMetalEntityRun. It is static, so the returned reference stays valid
// after the call.
const MetalRunKind& Kind() {
  static constexpr MetalRunKind kKind{.vertex_stride = sizeof(RunStamp),
                                      .record_size = sizeof(RunRecord),
                                      .vertex_ids_per_vertex = kCorners};
  return kKind;
}

// A breadcrumb line that draws, with the breadcrumb lines next to it in its bin, in runs.
class BreadcrumbLineEntity final : public MetalRunEntity {
 public:
  BreadcrumbLineEntity(std::shared_ptr<Quads> quads, const BreadcrumbStyle& style,
                       std::shared_ptr<MetalBreadcrumbUniformState> uniforms,
                       std::shared_ptr<renderer::MetalRenderState> buffers,
                       std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline,
                       renderer::KVTPassID pass)
      : quads_(std::move(quads)), style_(style), uniforms_(std::move(uniforms)),
        buffers_(std::move(buffers)), run_pipeline_(std::move(run_pipeline)), pass_(pass) {}

  // Lines that draw their stamps with their own uniforms, the breadcrumb pipeline and one
  // fragment texture, and no other state, share a key per pipeline and texture.
  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override {
    // A run draws from what this object holds, not from the entity's states, so each state set on
    // the entity must still be the one the constructor received. A replaced buffer or uniform
    // state, another instance count or a draw range other than {0, 4} gives an empty key. The null
    // checks also guard later steps: DrawRun dereferences run_pipeline_, and WriteRunVertices
    // reads through quads_->buffer().
    if (pass != pass_ || run_pipeline_ == nullptr || quads_->buffer() == nullptr ||
        InstanceCount(pass) != RunVertexCount() || RunVertexCount() == 0 ||
        RunVertexCount() > kMetalRunPageVertices || IndexBuffer(pass) != nullptr ||
        !(DrawRange(pass) == renderer::Range{0, 4}) ||
        PrimitiveType(pass) != platform::metal::PrimitiveType::kTriangleStrip ||
        DepthClearMode(pass) != renderer::kDepthClearNever || UniformState(pass) != uniforms_ ||
        RenderState(renderer::MetalRenderState::kBuffers, pass) != buffers_) {
      return {};
    }
    // A run carries no depth-stencil or culling state of its own lines, so a line that has either
    // gets no key.
    for (const auto type : {renderer::MetalRenderState::kDepthStencil,
                            renderer::MetalRenderState::kCullingAndWindingOrder}) {
      if (RenderState(type, pass) != nullptr) return {};
    }
    const void* texture =
        renderer::MetalRunStreams::SoleFragmentTexture(*this, pass, kBreadcrumbTextureIndex);
    if (texture == nullptr) return {};
    const std::shared_ptr<renderer::MetalRenderState> pipeline =
        RenderState(renderer::MetalRenderState::kPipeline, pass);
    if (pipeline == nullptr) return {};
    // Only the address matters: it is the same for all lines of this class and differs from that
    // of any other object, so keys of another kind of entity cannot match by chance.
    static const char kKind = 0;
    return {&kKind, pipeline.get(), texture};
  }

  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override {
    DrawMetalEntityRun(Kind(), *run_pipeline_, renderer, bin, pass, run, count, streams);
  }

  // The stamps it draws (its instances).
  uint32_t RunVertexCount() const override {
    // The same limit as the instance count set at creation, so the comparison in RunKeyForPass
    // holds until the instance count is changed.
    return static_cast<uint32_t>(std::min(quads_->count(), kMaximumBreadcrumbQuads));
  }

  void WriteRunVertices(uint32_t slot, uint8_t* out) const override {
    const auto* quads = static_cast<const BreadcrumbQuad*>(quads_->buffer()->contents());
    for (uint32_t k = 0; k < RunVertexCount(); ++k) {
      // The stamp is copied unchanged apart from the slot; its centre stays relative to the line's
      // own origin, and the matrix in the line's record accounts for that origin.
      const RunStamp stamp{quads[k], slot};
      std::memcpy(out + k * sizeof(RunStamp), &stamp, sizeof stamp);
    }
  }

  uint32_t RunIndexCount() const override {
    return RunVertexCount() * static_cast<uint32_t>(std::size(kQuad));
  }
  void WriteRunIndices(uint32_t first, uint32_t* out) const override {
    for (uint32_t k = 0; k < RunVertexCount(); ++k) {
      // Here first is the number of the line's first stamp in the run. With first = 10, the stamp
      // k = 1 is stamp 11 and gets the indices 44, 45, 46, 46, 45, 47.
      for (const uint32_t corner : kQuad) *out++ = (first + k) * kCorners + corner;
    }
  }

  void WriteRunRecord(renderer::KVTPassID pass, const renderer::Camera3D& camera,
                      uint32_t table_word, uint8_t* out, uint8_t* placement,
                      uint8_t* shared) override {
    // Zeroed first, so the unused word has a defined value when the record is copied out.
    RunRecord record{};
    const math::Matrix4f& mvp = UpdatedMVPMatrix(pass, camera);
    std::memcpy(record.matrix, &mvp.columns[0][0], sizeof record.matrix);
    record.style = style_;
    // Read when the record is written, so a changed revealed or consumed distance appears in the
    // next record without touching the stamps.
    record.fragment = uniforms_->fragment;
    std::memcpy(out, &record, sizeof record);
  }

 protected:
  // Not public, so an entity on the stack or a plain delete from outside does not compile; the
  // reference count ends its life.
  ~BreadcrumbLineEntity() override = default;

 private:
  const std::shared_ptr<Quads> quads_;
  const BreadcrumbStyle style_;
  const std::shared_ptr<MetalBreadcrumbUniformState> uniforms_;
  const std::shared_ptr<renderer::MetalRenderState> buffers_;
  const std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline_;
  const renderer::KVTPassID pass_;
};

}  // namespace metal_breadcrumb_line_entity

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateBreadcrumbLineEntity(KVTMetalSharedVectorResources* resources, KVTPolyline2D* polyline,
                           const model::Point2D& origin, float halfWidth, float startDistance,
                           const std::string& textureKey, const std::string& consumedTextureKey,
                           renderer::KVTPassID pass) {
  using namespace metal_breadcrumb_line_entity;
  // Written as !(halfWidth > 0) so that NaN is refused along with zero and negative widths. The
  // width is a divisor below, and the infinite one is refused separately.
  if (resources == nullptr || resources->resources() == nullptr || polyline == nullptr ||
      polyline->numberOfVertices() < 2 || resources->strokeTextureCache() == nullptr ||
      !(halfWidth > 0) || !std::isfinite(halfWidth)) {
    return {};
  }
  MetalStrokeTextureCache* cache = resources->strokeTextureCache();
  const auto texture = cache->ElementForKey(textureKey, MetalStrokeTextureCache::kColor);
  if (texture == nullptr) return {};
  // A missing consumed image is not an error, unlike a missing line image: the line's element
  // stands in for it.
  auto consumed = cache->ElementForKey(consumedTextureKey, MetalStrokeTextureCache::kColor);
  if (consumed == nullptr) consumed = texture;

  const size_t count = polyline->numberOfVertices();
  std::vector<double> distances(count);
  for (size_t k = 0; k < count; ++k) {
    distances[k] = polyline->distanceAlongPolylineToVertexIndex(static_cast<ptrdiff_t>(k));
  }
  // Stamps lie at least a width apart, so this is room for all of them; a draw takes no more
  // than kMaximumBreadcrumbQuads, so neither does the buffer.
  const double estimate = static_cast<double>(count) + std::trunc(distances.back() / halfWidth) + 1;
  // A line of 3 vertices and length 700 at a half width of 20 gets 3 + 35 + 1 = 39 places. The
  // clamp is done on the double, before the cast, so a huge estimate cannot overflow the integer.
  const auto capacity = static_cast<uint64_t>(
      std::clamp(estimate, 1.0, static_cast<double>(kMaximumBreadcrumbQuads)));
  auto quads =
      std::make_shared<Quads>(resources->resources()->device(), capacity, "Breadcrumb Quads");

  std::vector<math::Vector2f> points(count);
  for (size_t k = 0; k < count; ++k) {
    points[k] = Vector2fWithOffsetAndOrigin(polyline->vertices().data(), k, origin);
  }
  // A twentieth of the step to the next vertex: a step of (400, 0) gives (20, 0). The last vertex
  // has no next one and gets a zero tangent.
  const auto tangent = [&](size_t k) {
    return k + 1 < count ? math::Vector2f{(points[k + 1].x - points[k].x) * 0.05f,
                                          (points[k + 1].y - points[k].y) * 0.05f}
                         : math::Vector2f{0, 0};
  };
  // No stamp has been placed yet, so the previous one is put far from any vertex. The value is
  // then carried from segment to segment, which lets the spacing hold across a corner.
  math::Vector2f last_stamp{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  std::vector<math::Vector2f> stamps;
  for (size_t k = 0; k + 1 < count && quads->count() < quads->capacity(); ++k) {
    const double length = distances[k + 1] - distances[k];
    // Also skips repeated vertices, whose length of 0 would be a divisor below, and a NaN length,
    // for which the comparison is false.
    if (!(length >= kShortestSegment)) continue;
    const math::Vector2f& p0 = points[k];
    const math::Vector2f& p1 = points[k + 1];
    stamps.clear();
    StampCardinalSplineSegment(p0, p1, tangent(k), tangent(k + 1), static_cast<float>(length),
                               halfWidth, &last_stamp, k + 2 == count, &stamps);
    const float dx = static_cast<float>((p1.x - p0.x) / length);
    const float dy = static_cast<float>((p1.y - p0.y) / length);
    const float segment_start = startDistance + static_cast<float>(distances[k]);
    for (const math::Vector2f& stamp : stamps) {
      // Measured straight from the segment's start and added to the polyline's distance there, so
      // rounding does not build up from stamp to stamp. With a start distance of 0, a stamp 100
      // past a vertex at 400 gets 500.
      const float along = std::hypot(stamp.x - p0.x, stamp.y - p0.y);
      quads->AddElement(
          {stamp.x, stamp.y, dx, -dy, std::max(segment_start + along, kLeastDistance)});
    }
  }
  if (quads->count() == 0) return {};

  BreadcrumbStyle style{};
  style.half_width = halfWidth;
  SetTextureRect(*texture, style.texture_rect);
  SetTextureRect(*consumed, style.consumed_texture_rect);
  style.texture_slice = static_cast<uint16_t>(texture->slice());
  style.consumed_texture_slice = static_cast<uint16_t>(consumed->slice());
  // The single draw reads the style from this buffer, a run from the entity's own copy; both come
  // from the same value, and a change to one has to be made to the other.
  auto style_buffer = std::make_shared<renderer::MetalTypedBufferObject<BreadcrumbStyle>>(
      resources->resources()->device(), &style, 1, "Breadcrumb Style");

  const auto unit_quad = resources->breadcrumbVertexBuffer();
  using Binding = renderer::MetalBufferRenderState::BufferObjectBinding;
  auto buffers = std::make_shared<renderer::MetalBufferRenderState>(
      std::vector<Binding>{{unit_quad, 0, 0},
                           {quads, 0, kBreadcrumbQuadBufferIndex},
                           {style_buffer, 0, kBreadcrumbStyleBufferIndex}},
      std::vector<Binding>{});
  auto uniforms = std::make_shared<MetalBreadcrumbUniformState>(kBreadcrumbVertexUniformIndex,
                                                                kBreadcrumbFragmentUniformIndex);
  // The quads, uniforms and buffers are passed as shared copies here and moved into the entity's
  // states only afterwards, so both places hold the same objects, as RunKeyForPass requires.
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity(
      new BreadcrumbLineEntity(quads, style, uniforms, buffers,
                               resources->breadcrumbRunPipelineRenderState(), pass),
      KVTx_base::kAdoptReference);
  if (auto pipeline = resources->breadcrumbPipelineRenderState()) {
    entity->SetRenderState(std::move(pipeline), pass);
  }
  entity->SetRenderState(std::move(buffers), pass);
  entity->SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, pass);
  // Without a unit quad the range is empty, which also keeps the line out of runs.
  entity->SetDrawRange({0, unit_quad != nullptr ? unit_quad->count() : 0}, pass);
  entity->SetInstanceCount(std::min(quads->count(), kMaximumBreadcrumbQuads), pass);
  // Only the line image's texture is bound; the style's rectangles and slices pick the images
  // within it. It is also the texture that becomes part of the run key.
  if (texture->texture() != nullptr) {
    entity->SetRenderState(std::make_shared<renderer::MetalTextureRenderState>(
                               texture->texture(), kBreadcrumbTextureIndex),
                           pass);
  }
  entity->SetUniformState(std::move(uniforms), pass);
  return entity;
}

}  // namespace kvtcore::vector
