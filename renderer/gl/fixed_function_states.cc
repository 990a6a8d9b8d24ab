/*
 * Applies blending, stencil, polygon, line, depth and mask settings around a draw. PreDraw
 * receives the state that held the same slot before, and PostDraw the one that follows; null means
 * the slot is empty on that side. When another state follows, PostDraw mostly leaves GL as it is
 * and lets that state's PreDraw set what differs. When none follows, it switches the feature off
 * or restores the default, so entities without such a state draw normally. All changes go through
 * the current GLState.
 */
#include "renderer/gl/fixed_function_states.h"

#include "base/class_name.h"
#include "model/geometry/string_printf.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"

namespace kvtcore {
namespace renderer {
namespace {

using KVTx_base::detail::ShortClassName;
using utils::kvtutils::StringPrintf;

// A slot holds states of one class only, so a neighbour is of the caller's class.
template <typename State>
const State* Neighbour(const KVTx_base::reffed_ptr<EntityState>& state) {
  // Null stays null through the cast, and callers read it as having no neighbour. Nothing checks
  // the class at run time.
  return static_cast<const State*>(state.get());
}

}  // namespace

// One and zero make the source replace the destination, so the result looks the same as with
// blending off.
BlendState::BlendState() : BlendState(GL_ONE, GL_ZERO) {}

BlendState::BlendState(SourceFactor source, DestinationFactor destination)
    : EntityState(kBlendState), source_(source), destination_(destination) {}

void BlendState::PreDraw(EntityRenderer*, const KVTx_base::reffed_ptr<EntityState>&) const {
  GLState* state = GLState::Current();
  state->EnableBlend();
  state->BlendFunc(source_, destination_);
}

void BlendState::PostDraw(EntityRenderer*, const KVTx_base::reffed_ptr<EntityState>& next) const {
  if (next == nullptr) GLState::Current()->DisableBlend();
}

std::string BlendState::StringValue() const {
  // ShortClassName takes the class name from this method's own signature, so the call has to stay
  // in a method of the class itself. The temporary string lives until StringPrintf returns.
  return StringPrintf("<%s: state=%s blend_src=%d blend_dst=%d>",
                      ShortClassName(__PRETTY_FUNCTION__).c_str(), StateToString(state_id()),
                      static_cast<int>(source_), static_cast<int>(destination_));
}

StencilState::StencilState(StencilFunc function, int32_t reference, uint32_t compare_mask,
                           uint32_t write_mask, StencilOp fail, StencilOp depth_fail,
                           StencilOp pass)
    : EntityState(kStencilState), function_(function), reference_(reference),
      compare_mask_(compare_mask), write_mask_(write_mask), fail_(fail), depth_fail_(depth_fail),
      pass_(pass) {}

void StencilState::PreDraw(EntityRenderer*,
                           const KVTx_base::reffed_ptr<EntityState>& previous) const {
  GLState* state = GLState::Current();
  const StencilState* before = Neighbour<StencilState>(previous);
  // With no neighbour everything below is sent, since PostDraw turns off only the test and the
  // other settings may be left from an earlier state. With a neighbour, only the groups that
  // differ are sent.
  if (before == nullptr) state->EnableStencilTest();
  // GL takes these three values in a single call, so a change in one resends all of them.
  if (before == nullptr || before->function_ != function_ || before->reference_ != reference_ ||
      before->compare_mask_ != compare_mask_) {
    state->StencilFunc(function_, reference_, compare_mask_);
  }
  if (before == nullptr || before->write_mask_ != write_mask_) state->StencilMask(write_mask_);
  if (before == nullptr || before->fail_ != fail_ || before->depth_fail_ != depth_fail_ ||
      before->pass_ != pass_) {
    state->StencilOp(fail_, depth_fail_, pass_);
  }
}

void StencilState::PostDraw(EntityRenderer*, const KVTx_base::reffed_ptr<EntityState>& next) const {
  if (next == nullptr) GLState::Current()->DisableStencilTest();
}

std::string StencilState::StringValue() const {
  // The masks are printed as signed numbers, so a mask with all 32 bits set shows as -1.
  return StringPrintf("<%s: state=%s ref=%d cmask=%d mask=%d fail=%d zfail=%d zpass=%d>",
                      ShortClassName(__PRETTY_FUNCTION__).c_str(), StateToString(state_id()),
                      reference_, static_cast<int>(compare_mask_), static_cast<int>(write_mask_),
                      static_cast<int>(fail_), static_cast<int>(depth_fail_),
                      static_cast<int>(pass_));
}

PolygonState::PolygonState(CullingDirection direction)
    : EntityState(kPolygonState), factor_(0), units_(0), has_offset_(false), direction_(direction) {
}

// An offset given without a direction still turns culling on, with counter-clockwise faces as the
// front.
PolygonState::PolygonState(float factor, float units)
    : PolygonState(kCullFrontCounterClockwise, factor, units) {}

PolygonState::PolygonState(CullingDirection direction, float factor, float units)
    : EntityState(kPolygonState), factor_(factor), units_(units), has_offset_(true),
      direction_(direction) {}

void PolygonState::PreDraw(EntityRenderer*,
                           const KVTx_base::reffed_ptr<EntityState>& previous) const {
  GLState* state = GLState::Current();
  if (has_offset_) {
    const PolygonState* before = Neighbour<PolygonState>(previous);
    // Enabled only on entering a run of offset states; the values are sent each time. Two offset
    // states in a row give one enable, two PolygonOffset calls and one disable after the second.
    if (before == nullptr || !before->has_offset_) state->EnablePolygonOffsetFill();
    state->PolygonOffset(factor_, units_);
  }
  if (direction_ == kNoCulling) {
    state->DisableCullFace();
  } else {
    // The direction names the winding that counts as front. Which side is dropped depends on GL's
    // cull-face mode, which is not set here and is the back by default.
    state->FrontFace(direction_ == kCullFrontClockwise ? GL_CW : GL_CCW);
    state->EnableCullFace();
  }
}

void PolygonState::PostDraw(EntityRenderer*, const KVTx_base::reffed_ptr<EntityState>& next) const {
  GLState* state = GLState::Current();
  const PolygonState* after = Neighbour<PolygonState>(next);
  // A following state without an offset does not touch this setting in its PreDraw, so it must be
  // switched off here and not only when the slot empties.
  if (has_offset_ && (after == nullptr || !after->has_offset_)) {
    state->DisablePolygonOffsetFill();
  }
  // Culling needs no such care: a following PolygonState sets or disables it itself in PreDraw.
  if (after == nullptr) {
    state->FrontFace(GL_CCW);
    state->DisableCullFace();
  }
}

std::string PolygonState::StringValue() const {
  return StringPrintf("<%s: state=%s>", ShortClassName(__PRETTY_FUNCTION__).c_str(),
                      StateToString(state_id()));
}

LineState::LineState(float width) : EntityState(kLineState), width_(width) {}

void LineState::PreDraw(EntityRenderer*, const KVTx_base::reffed_ptr<EntityState>&) const {
  GLState::Current()->LineWidth(width_);
}

void LineState::PostDraw(EntityRenderer*, const KVTx_base::reffed_ptr<EntityState>& next) const {
  // 1 is GL's initial line width.
  if (next == nullptr) GLState::Current()->LineWidth(1.0f);
}

std::string LineState::StringValue() const {
  return StringPrintf("<%s: state=%s width=%f>", ShortClassName(__PRETTY_FUNCTION__).c_str(),
                      StateToString(state_id()), static_cast<double>(width_));
}

DepthBufferState::DepthBufferState(DepthFunc function)
    : EntityState(kDepthState), function_(function) {}

void DepthBufferState::PreDraw(EntityRenderer*,
                               const KVTx_base::reffed_ptr<EntityState>& previous) const {
  GLState* state = GLState::Current();
  const DepthBufferState* before = Neighbour<DepthBufferState>(previous);
  if (before == nullptr) {
    state->EnableDepthTest();
    // Sent without a comparison because PostDraw disables the test but leaves the function of an
    // earlier state in place.
    state->DepthFunc(function_);
  } else if (before->function_ != function_) {
    state->DepthFunc(function_);
  }
}

void DepthBufferState::PostDraw(EntityRenderer*,
                                const KVTx_base::reffed_ptr<EntityState>& next) const {
  if (next == nullptr) GLState::Current()->DisableDepthTest();
}

std::string DepthBufferState::StringValue() const {
  return StringPrintf("<%s: state=%s depthf=%d>", ShortClassName(__PRETTY_FUNCTION__).c_str(),
                      StateToString(state_id()), static_cast<int>(function_));
}

ColorMaskState::ColorMaskState(bool red, bool green, bool blue, bool alpha)
    : EntityState(kColorMaskState), red_(red), green_(green), blue_(blue), alpha_(alpha) {}

void ColorMaskState::PreDraw(EntityRenderer*, const KVTx_base::reffed_ptr<EntityState>&) const {
  GLState::Current()->ColorMask(red_, green_, blue_, alpha_);
}

void ColorMaskState::PostDraw(EntityRenderer*,
                              const KVTx_base::reffed_ptr<EntityState>& next) const {
  // glClear obeys the colour mask, so a channel left masked would also survive later clears.
  if (next == nullptr) GLState::Current()->ColorMask(true, true, true, true);
}

std::string ColorMaskState::StringValue() const {
  return StringPrintf("<%s: state=%s rgba=%d%d%d%d>", ShortClassName(__PRETTY_FUNCTION__).c_str(),
                      StateToString(state_id()), red_, green_, blue_, alpha_);
}

DepthMaskState::DepthMaskState(bool write_depth)
    : EntityState(kDepthMaskState), write_depth_(write_depth) {}

void DepthMaskState::PreDraw(EntityRenderer*, const KVTx_base::reffed_ptr<EntityState>&) const {
  GLState::Current()->DepthMask(write_depth_);
}

void DepthMaskState::PostDraw(EntityRenderer*,
                              const KVTx_base::reffed_ptr<EntityState>& next) const {
  // Depth clears obey this mask too; left at false, it would keep the next clear from resetting
  // the depth buffer.
  if (next == nullptr) GLState::Current()->DepthMask(true);
}

std::string DepthMaskState::StringValue() const {
  return StringPrintf("<%s: state=%s>", ShortClassName(__PRETTY_FUNCTION__).c_str(),
                      StateToString(state_id()));
}

}  // namespace renderer
}  // namespace kvtcore
