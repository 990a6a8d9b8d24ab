/*
 * Keeps the draw settings of each pass and turns one pass at a time into an encoded draw call.
 * Per-pass setters go through Make, which creates the pass on first use; getters, clears and
 * drawing go through Find and leave an unknown pass unmade. A change of transform or screen-plane
 * option only flags the passes, and UpdateMatrices does the work later, when Draw or
 * UpdatedMVPMatrix needs the result. Draw then depends on its order: matrices, depth clear,
 * encoder, uniforms, render states, draw, depth clear.
 */
#include "renderer/metal/metal_entity.h"

#include "base/class_name.h"
#include "base/report_error.h"
#include "platform/metal/buffer.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/camera3d.h"
#include "renderer/frame_stats.h"
#include "renderer/metal/metal_render_state_controller.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/render_bin.h"

#include <cmath>
#include <utility>

namespace kvtcore::renderer {
namespace {

// Reports about a pass; `always` ones are made even under tests.
#define REPORT_PASS(always, format, pass)                                                          \
  KVTCReportErrorInternal(always, __func__, __FILE__, __LINE__, nullptr, format,                   \
                          static_cast<int>(pass))

}  // namespace

MetalEntity::MetalEntity() = default;
MetalEntity::~MetalEntity() = default;

// Looks at the inline first pass, then scans the others in order. A pass appears at most once,
// because Make searches here before it adds one.
const MetalEntity::PassInfo* MetalEntity::Find(KVTPassID pass) const {
  if (first_pass_.has_value() && first_pass_->id == pass) return &first_pass_->info;
  for (const std::unique_ptr<Pass>& other : other_passes_) {
    if (other->id == pass) return &other->info;
  }
  return nullptr;
}

MetalEntity::PassInfo* MetalEntity::Find(KVTPassID pass) {
  // The cast is sound because this overload runs on a non-const entity; the search itself stays in
  // one place.
  return const_cast<PassInfo*>(std::as_const(*this).Find(pass));
}

// The reference stays good when more passes are added: the first pass is never moved once set, and
// the others sit behind unique_ptr, so growth of the vector moves pointers and not the
// information. Draw relies on this while it holds a pass across a depth clear.
MetalEntity::PassInfo& MetalEntity::Make(KVTPassID pass) {
  if (PassInfo* info = Find(pass)) return *info;
  if (!first_pass_.has_value()) return first_pass_.emplace(Pass{pass, {}}).info;
  other_passes_.push_back(std::make_unique<Pass>(Pass{pass, {}}));
  return other_passes_.back()->info;
}

// The transform and screen-plane options are shared, so a change makes the cached matrices of
// every pass stale, not just those of the pass drawn next.
void MetalEntity::MarkAllPassesForUpdate() {
  if (first_pass_.has_value()) first_pass_->info.needs_update = true;
  for (const std::unique_ptr<Pass>& other : other_passes_) other->info.needs_update = true;
}

std::vector<KVTPassID> MetalEntity::GetPasses() const {
  std::vector<KVTPassID> passes;
  if (first_pass_.has_value()) passes.push_back(first_pass_->id);
  for (const std::unique_ptr<Pass>& other : other_passes_) passes.push_back(other->id);
  return passes;
}

// Visibility is tested here and not in Draw, which would encode a hidden pass if called for it
// directly.
bool MetalEntity::ShouldDraw(KVTPassID pass) const {
  const PassInfo* info = Find(pass);
  return info != nullptr && info->visible && info->draw_range.length != 0;
}

// Hiding a pass the entity was never given still creates it, with default settings, and GetPasses
// lists it from then on.
void MetalEntity::SetVisible(bool visible, KVTPassID pass) {
  Make(pass).visible = visible;
}

bool MetalEntity::IsVisible(KVTPassID pass) const {
  const PassInfo* info = Find(pass);
  return info != nullptr && info->visible;
}

// Marks the passes even when the matrix is unchanged; the two option setters below return early
// instead and keep the cached matrices.
void MetalEntity::SetTransform(const math::Matrix4f& transform) {
  transform_ = transform;
  MarkAllPassesForUpdate();
}

void MetalEntity::SetDrawsInScreenPlane(bool draws) {
  if (draws == draws_in_screen_plane_) return;
  draws_in_screen_plane_ = draws;
  MarkAllPassesForUpdate();
}

void MetalEntity::SetPixelAlignsInScreenPlane(bool aligns) {
  if (aligns == pixel_aligns_in_screen_plane_) return;
  pixel_aligns_in_screen_plane_ = aligns;
  MarkAllPassesForUpdate();
}

std::string MetalEntity::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) + ">";
}

void MetalEntity::SetIndexBuffer(std::shared_ptr<MetalIndexBuffer> buffer, KVTPassID pass) {
  PassInfo& info = Make(pass);
  // Fills in a range only while it is still {0, 0}. A first buffer of 6 indices gives {0, 6};
  // replacing it with one of 12 keeps {0, 6} until SetDrawRange is called. The count is read
  // before the buffer is moved away below.
  if (buffer != nullptr && info.draw_range == Range{}) info.draw_range = {0, buffer->count()};
  info.index_buffer = std::move(buffer);
}

std::shared_ptr<MetalIndexBuffer> MetalEntity::IndexBuffer(KVTPassID pass) const {
  if (const PassInfo* info = Find(pass)) return info->index_buffer;
  REPORT_PASS(false, "Entity has no info about pass %d", pass);
  return nullptr;
}

// Setting {0, 0} stops the pass from drawing and also lets the next SetIndexBuffer choose the
// range again.
void MetalEntity::SetDrawRange(Range range, KVTPassID pass) {
  Make(pass).draw_range = range;
}

Range MetalEntity::DrawRange(KVTPassID pass) const {
  if (const PassInfo* info = Find(pass)) return info->draw_range;
  REPORT_PASS(false, "Entity has no info about pass %d", pass);
  return {};
}

void MetalEntity::SetPrimitiveType(platform::metal::PrimitiveType type, KVTPassID pass) {
  Make(pass).primitive_type = type;
}

platform::metal::PrimitiveType MetalEntity::PrimitiveType(KVTPassID pass) const {
  if (const PassInfo* info = Find(pass)) return info->primitive_type;
  REPORT_PASS(false, "Entity has no info about pass %d", pass);
  return platform::metal::PrimitiveType::kTriangle;
}

void MetalEntity::SetInstanceCount(uint64_t count, KVTPassID pass) {
  Make(pass).instance_count = count;
}

uint64_t MetalEntity::InstanceCount(KVTPassID pass) const {
  if (const PassInfo* info = Find(pass)) return info->instance_count;
  REPORT_PASS(false, "Entity has no info about pass %d", pass);
  return 1;
}

void MetalEntity::SetDepthClearMode(renderer::DepthClearMode mode, KVTPassID pass) {
  Make(pass).depth_clear_mode = mode;
}

DepthClearMode MetalEntity::DepthClearMode(KVTPassID pass) const {
  if (const PassInfo* info = Find(pass)) return info->depth_clear_mode;
  REPORT_PASS(false, "Attempt to get depth clear mode for unknown pass: %d", pass);
  return kDepthClearNever;
}

// Used only while the pass has no uniform state; a uniform state takes over the whole uniform step
// in Draw.
void MetalEntity::SetUniformVertexBufferIndex(uint64_t index, KVTPassID pass) {
  Make(pass).uniform_vertex_buffer_index = index;
}

uint64_t MetalEntity::UniformVertexBufferIndex(KVTPassID pass) const {
  if (const PassInfo* info = Find(pass)) return info->uniform_vertex_buffer_index;
  REPORT_PASS(false, "Attempt to get uniform buffer index for unknown pass: %d", pass);
  return 1;
}

// A null state returns the pass to the plain matrix upload at the uniform vertex buffer index.
void MetalEntity::SetUniformState(std::shared_ptr<MetalUniformState> state, KVTPassID pass) {
  Make(pass).uniform_state = std::move(state);
}

std::shared_ptr<MetalUniformState> MetalEntity::UniformState(KVTPassID pass) const {
  if (const PassInfo* info = Find(pass)) return info->uniform_state;
  REPORT_PASS(false, "Attempt to get uniform state for unknown pass: %d", pass);
  return nullptr;
}

void MetalEntity::SetRenderState(std::shared_ptr<MetalRenderState> state, KVTPassID pass) {
  // kInvalidState is also the size of the slot array, so valid types run from 0 to kInvalidState -
  // 1. The test comes before Make, so a refused state does not create the pass.
  if (state == nullptr || state->type() < 0 || state->type() >= MetalRenderState::kInvalidState) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Attempt to set an empty or invalid render state for pass %d",
                            static_cast<int>(pass));
    return;
  }
  const MetalRenderState::StateType type = state->type();
  Make(pass).render_states[type] = std::move(state);
}

std::shared_ptr<MetalRenderState> MetalEntity::RenderState(MetalRenderState::StateType type,
                                                           KVTPassID pass) const {
  const PassInfo* info = Find(pass);
  if (info == nullptr) {
    REPORT_PASS(false, "Attempt to get render state for unknown pass: %d", pass);
    return nullptr;
  }
  // A type out of range answers null without a report, the same answer as an empty slot.
  if (type < 0 || type >= MetalRenderState::kInvalidState) return nullptr;
  return info->render_states[type];
}

// An emptied slot does not leave the state out of the next draw: Draw applies the controller's
// default for that type.
void MetalEntity::ClearRenderState(MetalRenderState::StateType type, KVTPassID pass) {
  PassInfo* info = Find(pass);
  if (info == nullptr) {
    REPORT_PASS(true, "Attempt to clear render state for unknown pass: %d", pass);
    return;
  }
  if (type >= 0 && type < MetalRenderState::kInvalidState) info->render_states[type] = nullptr;
}

void MetalEntity::ClearAllRenderStates(KVTPassID pass) {
  PassInfo* info = Find(pass);
  if (info == nullptr) {
    REPORT_PASS(true, "Attempt to clear render states for unknown pass: %d", pass);
    return;
  }
  for (std::shared_ptr<MetalRenderState>& state : info->render_states) state = nullptr;
}

// Returns the cached matrix without refreshing it, so after SetTransform it is the old one until
// Draw or UpdatedMVPMatrix runs for this pass. Before the first of those it is identity.
math::Matrix4f MetalEntity::MVPMatrix(KVTPassID pass) const {
  if (const PassInfo* info = Find(pass)) return info->mvp;
  REPORT_PASS(true, "Attempt to get MVP matrix for unknown pass: %d", pass);
  return math::Matrix4f::Identity();
}

math::Matrix4f MetalEntity::MVMatrix(KVTPassID pass) const {
  if (const PassInfo* info = Find(pass)) return info->mv;
  REPORT_PASS(true, "Attempt to get MV matrix for unknown pass: %d", pass);
  return math::Matrix4f::Identity();
}

// 0 is also the value of a known pass whose matrices were never computed.
int32_t MetalEntity::CameraVPVersion(KVTPassID pass) const {
  if (const PassInfo* info = Find(pass)) return info->camera_vp_version;
  REPORT_PASS(true, "Attempt to get camera VP version for unknown pass: %d", pass);
  return 0;
}

void MetalEntity::UpdateMatrices(PassInfo& info, const Camera3D& camera) const {
  // Compares for any difference, not for a newer number, so a lower generation also causes a
  // recompute.
  if (info.needs_update || camera.matrix_generation() != info.camera_vp_version) {
    if (draws_in_screen_plane_) {
      // Pixels to device coordinates, y mirrored: model y grows up, pixel rows down.
      math::Matrix4f screen = camera.inverse_viewport();
      for (float& entry : screen.columns[1]) entry = -entry;
      // Alignment changes this copy only; transform_ keeps its fractions, so rounding never builds
      // up from frame to frame.
      math::Matrix4f model = transform_;
      if (pixel_aligns_in_screen_plane_) {
        // The offsets are taken before the loop, which overwrites the column they come from. With
        // no rotation or scale, a translation of (10.3, -4.6) gives dx = -0.3 and dy = -0.4 and
        // lands on (10, -5).
        const float tx = model.columns[3][0], ty = model.columns[3][1];
        const float dx = std::round(tx) - tx, dy = std::round(ty) - ty;
        for (int row = 0; row < 4; ++row) {
          model.columns[3][row] += model.columns[0][row] * dx + model.columns[1][row] * dy;
        }
      }
      info.mvp = screen * model;
      // The screen plane has no separate view step, so both matrices are the same here.
      info.mv = info.mvp;
    } else {
      info.mvp = camera.ComputeMVP(transform_);
      info.mv = camera.ComputeMV(transform_);
    }
    // Recorded together with clearing the flag, so the next call with the same generation and no
    // entity change reuses both matrices.
    info.camera_vp_version = camera.matrix_generation();
    info.needs_update = false;
  }
}

const math::Matrix4f& MetalEntity::UpdatedMVPMatrix(KVTPassID pass, const Camera3D& camera) {
  // Static because the function returns a reference, which must outlive the call. For a known pass
  // the reference points into the entity, and the next recompute changes what it shows.
  static const math::Matrix4f kIdentity = math::Matrix4f::Identity();
  PassInfo* info = Find(pass);
  if (info == nullptr) return kIdentity;
  UpdateMatrices(*info, camera);
  return info->mvp;
}

void MetalEntity::Draw(EntityRenderer* renderer, RenderBin* bin, KVTPassID pass) {
  PassInfo* const found = Find(pass);
  if (found == nullptr) {
    REPORT_PASS(true, "Entity has no info about pass %d", pass);
    return;
  }
  PassInfo& info = *found;
  if (info.draw_range.length == 0) {
    REPORT_PASS(true, "Entity has nothing to draw for pass %d", pass);
    return;
  }
  // Held for the whole draw: a depth clear may run arbitrary code of the target.
  const KVTx_base::reffed_ptr<Camera3D> camera = bin->camera();
  if (camera == nullptr) return;

  // Must precede the uniform step, which is handed this entity and would otherwise find the
  // previous frame's matrices.
  UpdateMatrices(info, *camera);

  // A camera without a target gives null here too and ends in the same report.
  auto* target = dynamic_cast<MetalRenderTarget*>(camera->render_target().get());
  if (target == nullptr) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Metal entity drawn with a camera whose target is not a Metal one");
    return;
  }
  if (info.depth_clear_mode == kDepthClearBeforeDraw ||
      info.depth_clear_mode == kDepthClearBeforeAndAfterDraw) {
    target->ClearDepth();
  }
  // Fetched after the clear, which replaces both.
  platform::metal::RenderCommandEncoder* encoder = target->render_command_encoder().get();
  MetalRenderStateController* controller = target->render_state_controller();
  // Stops before anything is encoded for the draw; a clear requested before it has already
  // happened, and one requested after it is skipped.
  if (encoder == nullptr || controller == nullptr) return;

  if (info.uniform_state != nullptr) {
    info.uniform_state->ApplyToRenderEncoder(encoder, *this, camera, pass);
  } else {
    MetalUniformState::ApplyMVPMatrixToVertexShader(encoder, *this, pass,
                                                    info.uniform_vertex_buffer_index);
  }
  // Goes through every type, not just those the pass sets. Without the default branch, an empty
  // slot would leave in force what an earlier entity applied through the same controller.
  for (int type = 0; type < MetalRenderState::kInvalidState; ++type) {
    if (const std::shared_ptr<MetalRenderState>& state = info.render_states[type]) {
      state->Apply(*controller);
    } else {
      controller->ApplyDefaultStateForType(static_cast<MetalRenderState::StateType>(type));
    }
  }
  frame_stats::CountDraw();
  // The range counts elements, but the indexed call takes a byte offset: with 16-bit indices,
  // location 6 becomes byte 12. The call without indices takes the first vertex as it is.
  if (info.index_buffer != nullptr) {
    // An index buffer the device refused draws nothing (the encoder reports it).
    encoder->drawIndexedPrimitives(info.primitive_type, info.draw_range.length,
                                   platform::metal::IndexType::kUInt16, info.index_buffer->buffer(),
                                   info.draw_range.location * 2, info.instance_count);
  } else {
    encoder->drawPrimitives(info.primitive_type, info.draw_range.location, info.draw_range.length,
                            info.instance_count);
  }
  // Comes last because a clear replaces the encoder and controller, so neither pointer fetched
  // above may be used after it.
  if (info.depth_clear_mode == kDepthClearAfterDraw ||
      info.depth_clear_mode == kDepthClearBeforeAndAfterDraw) {
    target->ClearDepth();
  }
}

}  // namespace kvtcore::renderer
