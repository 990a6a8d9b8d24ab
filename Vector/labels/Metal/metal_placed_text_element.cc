/*
 * Draws one text of a label and keeps its glyph layout, colours, place and debug outline current.
 * The setters mostly store state and raise flags, and Update does the work: it builds the text and
 * its group once, applies changed scales, recuts a line label's baseline, hands the entities to
 * the renderer, advances the fade and places everything. Point labels are placed by their anchor
 * transform, line labels by the origin of a baseline cut from their screen line. Glyphs may take
 * several frames to arrive, so NeedsUpdate stays true until the group is stable and its transforms
 * are applied.
 */
#include "Vector/labels/Metal/metal_placed_text_element.h"

#include "Vector/base/Metal/text_uniform_state.h"
#include "Vector/base/ct_line_builder.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/label_elements/label_transforms.h"
#include "Vector/labels/Metal/metal_placed_text_box_element.h"
#include "Vector/labels/Metal/metal_placed_text_box_quad.h"
#include "Vector/labels/label_debug_entities.h"
#include "Vector/text_entities/Metal/metal_text.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/render_text_group.h"
#include "Vector/tiles_provider/label_placement_geometry.h"
#include "model/polyline/kvt_polyline2f.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/metal_entity.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {
namespace {

// Compared in double. Different floats near 1 are at least 2^-24 apart, so any real change of an
// ordinary scale counts as one.
constexpr double kScaleEpsilon = 0x1p-52;

// The element interface passes a const behavior while the renderer calls here take a mutable one.
renderer::Behavior* Writer(const renderer::Behavior* behavior) {
  return const_cast<renderer::Behavior*>(behavior);
}

}  // namespace

uint32_t FadedColor(uint32_t argb, float alpha) {
  // Half alpha turns 0x80FF0000 into 0x40FF0000. The range is tested before the cast because
  // converting a negative or too large float to an integer is undefined; NaN fails both tests and
  // gives 0.
  const float scaled = alpha * static_cast<float>(argb >> 24);
  // NaN and out-of-range fades clamp into a byte.
  const uint32_t byte = scaled >= 255.0f ? 255u
                        : scaled > 0.0f  ? static_cast<uint32_t>(scaled)
                                         : 0u;
  return (argb & 0x00FFFFFFu) | (byte << 24);
}

PlacedLabelElementText::PlacedLabelElementText(const vuvizar::labeler::PlacedElement& element,
                                               const model::Rectangle2f& rect, bool dynamic_text,
                                               const CTLineBuilder& line_builder,
                                               const dive_raved_client::Animation* animation,
                                               std::shared_ptr<KVTEntityResources> resources)
    : PlacedLabelElement(rect), element_(&element), dynamic_text_(dynamic_text),
      resources_(std::move(resources)), line_builder_(&line_builder) {
  // The text animation is copied, so `animation` need not outlive the constructor.
  if (animation != nullptr && animation->has_text_animation()) {
    fade_.own =
        std::make_shared<const dive_raved_client::TextAnimation>(animation->text_animation());
  }
}

PlacedLabelElementText::~PlacedLabelElementText() = default;

std::string PlacedLabelElementText::DebugString() const {
  return element_->text().text_description().text();
}

// A new anchor transform or centerline shows up here through transforms_applied_, which both
// setters clear.
bool PlacedLabelElementText::NeedsUpdate() const {
  if (text_ == nullptr || text_group_ == nullptr || IsAnimating()) return true;
  return !text_group_->IsStable() || !transforms_applied_;
}

// The steps depend on their order: scales before the baseline that uses them, the fade before the
// colours, the debug outline before the transforms that place it. Results merge through std::max,
// so the order of the status values decides which one is reported.
LabelRendererUpdateStatus PlacedLabelElementText::Update(float text_scale, float perspective_scale,
                                                         const KVTEntityResources* resources,
                                                         renderer::EntityRenderer* renderer,
                                                         const renderer::Behavior* behavior,
                                                         const renderer::Time* time, bool debug) {
  const auto& placed = element_->text();
  const auto& description = placed.text_description();
  const float height = rect().max_point().y - rect().min_point().y;
  LabelRendererUpdateStatus s = kUnchanged;
  // Needs text_ to exist. With height 20, vertical offset 14 and scale 2 the baseline offset is
  // (10 - 14) * 2 = -8. Marking the baseline dirty lets a line label replace that offset later in
  // the same Update.
  auto apply_scale = [&](float t) {
    const auto [line, font] = line_builder_->ct_line_font_pair(description, t, dynamic_text_);
    text_->set_ct_line(line);
    text_->set_font(font);
    // A line label's offset is set with its baseline.
    text_->set_baseline_offset((height / 2 - placed.vertical_offset()) * t);
    baseline_dirty_ = true;
    text_->set_outline_width(PlacedTextOutlineWidth(description.outline_width_eighths(), t));
    text_scale_ = t;
  };
  if (text_ == nullptr) {
    const auto& shared = resources_ != nullptr ? resources_->sharedResources() : nullptr;
    const auto metal = shared != nullptr ? shared->metalVectorResources() : nullptr;
    // text_ stays null, so NeedsUpdate remains true and a later Update tries again.
    if (metal == nullptr) return kUnchanged;
    text_ = KVTx_base::reffed_ptr<text::MetalText>(new text::MetalText(metal),
                                                   KVTx_base::kAdoptReference);
    // A straight baseline along x from the origin; ApplyTransforms moves it to the rectangle's
    // left edge and centre line.
    text_->set_baseline_points({{0, 0}, {1, 0}});
    text_->set_text(description.text());
    text_->set_fill_color(placed.color());
    text_->set_outline_color(placed.outline_color());
    text_->set_scale(perspective_scale);
    perspective_scale_ = perspective_scale;
    // Both scales are recorded while building, so the comparisons below see no change for a new
    // text.
    apply_scale(text_scale);
    s = kEntitiesChanged;
  }
  if (text_group_ == nullptr) {
    text_group_ = KVTx_base::reffed_ptr<text::RenderTextGroup>(
        new text::RenderTextGroup(resources_), KVTx_base::kAdoptReference);
    text_group_->set_draws_in_screen_plane(draws_in_screen_plane_);
    text_group_->set_pixel_aligns_in_screen_plane(true);
    text_group_->set_uses_styled_text(true);
    text_group_->set_base_texts({text_});
    transforms_applied_ = false;
    s = kEntitiesChanged;
  }
  // Taken before the stored scales are overwritten below, because the debug outline needs to know
  // whether either changed.
  const bool rescaled =
      std::abs(static_cast<double>(text_scale) - text_scale_) >= kScaleEpsilon ||
      std::abs(static_cast<double>(perspective_scale) - perspective_scale_) >= kScaleEpsilon;
  if (std::abs(static_cast<double>(text_scale) - text_scale_) >= kScaleEpsilon) {
    apply_scale(text_scale);
    s = std::max(s, kRescaled);
  }
  if (std::abs(static_cast<double>(perspective_scale) - perspective_scale_) >= kScaleEpsilon) {
    text_->set_scale(perspective_scale);
    perspective_scale_ = perspective_scale;
    baseline_dirty_ = true;
    s = std::max(s, kRescaled);
  }
  // Runs after both scales are stored, since the cut length depends on their product.
  if (centerline_ != nullptr && baseline_dirty_) {
    UpdateLineLabelTextBaseline();
    s = std::max(s, kRescaled);
  }
  // The entities come out first so that PrepareToDraw can put them back under the pending
  // ordering.
  if (needs_readd_ && renderer != nullptr) {
    text_group_->RemoveEntitiesFromRenderer(renderer, Writer(behavior));
  }
  needs_readd_ = false;
  if (renderer != nullptr &&
      text_group_->PrepareToDraw(renderer, Writer(behavior), true, kPass, kPass)) {
    s = kEntitiesChanged;
  }
  if (fade_.Advance(time)) s = std::max(s, kAnimating);
  // Slot 0 is the outline and slot 1 the fill. Each fade starts from the placed colour, not the
  // last faded one, so steps do not compound.
  if (const auto& uniform = text_group_->style_uniform()) {
    uniform->SetStyleColor(FadedColor(placed.outline_color(), fade_.alpha.Value(0)), 0);
    uniform->SetStyleColor(FadedColor(placed.color(), fade_.alpha.Value(0)), 1);
  }
  s = std::max(
      s, UpdateDebugEntity(renderer, behavior, debug, text_scale * perspective_scale, rescaled));
  // Placed on every stable Update, not only after a change, so a debug outline created just above
  // gets its transform too.
  if (text_group_->IsStable()) {
    transforms_applied_ = true;
    ApplyTransforms();
  } else {
    s = kEntitiesChanged;  // prepared every frame until the glyphs are there
  }
  return s;
}

// For a point label with k = 2 and a rectangle starting at x 10 with y from 4 to 20, the text
// moves by (20, -24) within the anchor transform. A line label ignores that transform, as its
// baseline is already in screen pixels.
void PlacedLabelElementText::ApplyTransforms() {
  if (text_group_ == nullptr || text_ == nullptr) return;
  const float k = text_scale_ * perspective_scale_;
  const float centre_y = (rect().min_point().y + rect().max_point().y) / 2;
  // A line label's baseline is in screen pixels from its origin.
  const math::Matrix4f m =
      centerline_ != nullptr ? Translation2D(baseline_origin_.x, baseline_origin_.y)
                             : transform_ * Translation2D(k * rect().min_point().x, -k * centre_y);
  for (const auto* list : {&text_group_->outline_entities(), &text_group_->fill_entities()}) {
    for (const auto& entity : *list) {
      entity->SetDrawsInScreenPlane(draws_in_screen_plane_);
      // Replaces the group's setting: a line label's origin may lie between pixels and must not
      // snap as the line moves.
      entity->SetPixelAlignsInScreenPlane(centerline_ == nullptr);
      entity->SetTransform(m);
    }
  }
  if (debug_entity_ != nullptr) {
    // The outline starts at the rectangle's top, half its height above the centre line.
    const float height = rect().max_point().y - rect().min_point().y;
    debug_entity_->SetDrawsInScreenPlane(draws_in_screen_plane_);
    // With k = 2 and y from 4 to 20, the centre line at -24 rises by 16 to -8, which is the top
    // edge, -k * 4.
    debug_entity_->SetTransform(m * Translation2D(0, k * height / 2));
  }
}

// The outline is built at one scale, so a rescale drops it and makes another. Its creation also
// waits for stable glyphs.
LabelRendererUpdateStatus
PlacedLabelElementText::UpdateDebugEntity(renderer::EntityRenderer* renderer,
                                          const renderer::Behavior* behavior, bool debug,
                                          float scale, bool rescaled) {
  // A line label's text bends along its line: only its label draws the line.
  const bool wanted = debug && centerline_ == nullptr;
  // Lets a replaced outline report kRescaled, while a first one reports kEntitiesChanged.
  bool removed = false;
  if (debug_entity_ != nullptr && (rescaled || !wanted)) {
    if (renderer != nullptr) renderer->RemoveEntity(Writer(behavior), debug_entity_);
    debug_entity_ = nullptr;
    if (!wanted) return kEntitiesChanged;
    removed = true;
  }
  const KVTMetalSharedResources* metal = ActiveMetalResources(resources_.get());
  if (wanted && debug_entity_ == nullptr && text_group_->IsStable() && metal != nullptr) {
    const float w = rect().max_point().x - rect().min_point().x;
    const float h = rect().max_point().y - rect().min_point().y;
    const float f = element_->text().vertical_offset();
    // The rectangle, then the baseline across it.
    const auto outline =
        KVTPolyline2f::initWithVertices({{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}, {0, f}, {w, f}});
    debug_entity_ = outline != nullptr
                        ? CreateDebugLineEntity(*outline, scale, *metal, {255, 0, 0, 255})
                        : nullptr;
    if (debug_entity_ != nullptr) {
      if (renderer != nullptr) renderer->AddEntity(Writer(behavior), debug_entity_);
      return removed ? kRescaled : kEntitiesChanged;
    }
  }
  return removed ? kRescaled : kUnchanged;
}

// Only stores the placement; the entities move at the next Update that finds the group stable.
void PlacedLabelElementText::SetPointLabelAnchorTransform(const math::Matrix4f& m,
                                                          bool screen_plane) {
  transform_ = m;
  draws_in_screen_plane_ = screen_plane;
  if (text_group_ != nullptr) text_group_->set_draws_in_screen_plane(screen_plane);
  transforms_applied_ = false;
}

// The text and its group are kept, so a later Update can add them again without a new layout. The
// debug outline is dropped and rebuilt.
void PlacedLabelElementText::RemoveFromRenderer(renderer::EntityRenderer* renderer,
                                                const renderer::Behavior* behavior) {
  if (text_group_ != nullptr && renderer != nullptr) {
    text_group_->RemoveEntitiesFromRenderer(renderer, Writer(behavior));
  }
  if (debug_entity_ != nullptr && renderer != nullptr) {
    renderer->RemoveEntity(Writer(behavior), debug_entity_);
  }
  debug_entity_ = nullptr;
}

void PlacedLabelElementText::TakeOrderingToRenderer(renderer::EntityRenderer* renderer,
                                                    const renderer::Behavior* behavior) {
  // Entities not yet added need no swap: the flag stays set and the next Update adds them.
  if (!needs_readd_ || renderer == nullptr || text_group_ == nullptr ||
      !text_group_->entities_added()) {
    return;
  }
  text_group_->RemoveEntitiesFromRenderer(renderer, Writer(behavior));
  text_group_->PrepareToDraw(renderer, Writer(behavior), true, kPass, kPass);
  needs_readd_ = false;
}

void PlacedLabelElementText::SetDrawOrdering(const DrawOrdering& ordering) {
  if (text_group_ != nullptr) {
    // The outlines of a run group's texts draw before all their fills.
    DrawOrdering outline = ordering;
    outline.l = DrawOrdering::Layer{1};
    outline.r = ordering.r + 1;
    DrawOrdering fill = ordering;
    fill.l = DrawOrdering::Layer{2};
    fill.r = ordering.r + 2;
    text_group_->SetEntityPendingDrawOrdering(outline, fill);
  }
  // The new ordering reaches the renderer through TakeOrderingToRenderer or the next Update,
  // whichever comes first.
  needs_readd_ = true;
}

void PlacedLabelElementText::SetAnimationState(AnimationState state, const renderer::Time* time) {
  fade_.Start(state, time);
}

void PlacedLabelElementText::SetTransitionAnimation(
    const dive_raved_client::TransitionAnimation* t) {
  fade_.transition = t;
}

void PlacedLabelElementText::MoveAnimationStateFrom(PlacedLabelElement& other) {
  // The cast is unchecked, so `other` must be a PlacedLabelElementText, the class whose Kind() is
  // 3.
  fade_.TakeFrom(static_cast<PlacedLabelElementText&>(other).fade_);
}

void PlacedLabelElementText::SetLineLabelScreenCenterline(const KVTPolyline2f& line,
                                                          float fraction) {
  // Keeps its own line built from the vertices, so the caller's need not live on.
  centerline_ = KVTPolyline2f::initWithVertices(line.vertices());
  line_fraction_ = fraction;
  baseline_dirty_ = true;
  // The call also clears transforms_applied_, which makes NeedsUpdate ask for the Update that cuts
  // the new baseline.
  SetPointLabelAnchorTransform(ComputeLineLabelEntityTransform(line, fraction), true);
}

void PlacedLabelElementText::UpdateLineLabelTextBaseline() {
  if (text_ == nullptr || centerline_ == nullptr) return;
  const float k = text_scale_ * perspective_scale_;
  // The label origin's distance along the line. On a 200 pixel line at fraction 0.5 it is 100, so
  // a rectangle from -30 to 30 at k = 1 cuts out 70 to 130.
  const float s0 = centerline_->length() * line_fraction_;
  const auto part =
      centerline_->sublineFrom(s0 + k * rect().min_point().x, s0 + k * rect().max_point().x);
  // A line that cannot be cut keeps the baseline it had.
  if (part == nullptr || part->vertices().size() < 2) return;
  std::vector<math::Vector2f> points = part->vertices();
  // Laid out from its start, each point kept to a 256th of a pixel from there: a pan moves the
  // line on screen, and so the origin (the texts' translation, which is not aligned to the
  // pixels, as the points were not), and leaves the layout and its glyph vertices as they were.
  baseline_origin_ = {points[0].x, -points[0].y};
  for (math::Vector2f& p : points) {
    p.x = std::round((p.x - baseline_origin_.x) * 256) / 256;
    p.y = std::round((-p.y - baseline_origin_.y) * 256) / 256;
  }
  text_->set_baseline_points(points);
  // The baseline runs through the rectangle's centre, so the offset also carries the centre's
  // place in the label.
  const float height = rect().max_point().y - rect().min_point().y;
  const float centre_y = (rect().min_point().y + rect().max_point().y) / 2;
  // With a centre of 0, height 20, vertical offset 14 and text scale 2 this gives -8, the same as
  // a point label's offset. Perspective is left out because set_scale carries it.
  text_->set_baseline_offset(-text_scale_ *
                             (centre_y + element_->text().vertical_offset() - height / 2));
  baseline_dirty_ = false;
  // The origin may have moved, so the entities need their translation set again.
  transforms_applied_ = false;
}

}  // namespace kvtcore::vector
