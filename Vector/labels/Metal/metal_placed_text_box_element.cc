/*
 * Draws a label's text box as one entity, a quad whose fill and optional stroke are given at
 * creation and whose opacity follows a TextFade. Transform, ordering and fade are set beforehand
 * and applied by Update, which also rebuilds the entity when a scale changes. TextFade picks an
 * opacity curve in Start, moves it on in Advance, and leaves the current value for Update to write
 * into the uniforms. The transition has to be set before the animation state, since Start reads
 * it.
 */
#include "Vector/labels/Metal/metal_placed_text_box_element.h"

#include "Vector/base/entity_orderings.h"
#include "Vector/labels/Metal/metal_placed_text_box_quad.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles_provider/label_placement_geometry.h"
#include "renderer/entity_renderer.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"

#include <cmath>

namespace kvtcore::vector {
namespace {

// Scales closer than this count as unchanged.
constexpr double kScaleEpsilon = 0x1p-52;

// The one-sample curve of a removal whose transition has no text part: gone at once.
const dive_raved_client::AnimationCurve& HiddenCurve() {
  // Allocated once and not freed, so a fade may keep a pointer to the curve at any time, including
  // during exit.
  static const dive_raved_client::AnimationCurve* const curve = [] {
    auto* zero = new dive_raved_client::AnimationCurve;
    zero->add_values(0.0f);
    return zero;
  }();
  return *curve;
}

bool IsWhole(float scale) {
  return std::abs(static_cast<double>(scale) - std::trunc(static_cast<double>(scale))) <
         kScaleEpsilon;
}

}  // namespace

PlacedLabelElementTextBox::PlacedLabelElementTextBox(const vuvizar::labeler::PlacedElement& element,
                                                     const model::Rectangle2f& rect,
                                                     const dive_raved_client::Animation* animation)
    : PlacedLabelElement(rect), element_(&element) {
  if (animation != nullptr && animation->has_text_animation()) {
    fade_.own =
        std::make_shared<const dive_raved_client::TextAnimation>(animation->text_animation());
  }
}

PlacedLabelElementTextBox::~PlacedLabelElementTextBox() = default;

bool PlacedLabelElementTextBox::NeedsUpdate() const {
  return IsAnimating() || entity_ == nullptr;
}

LabelRendererUpdateStatus PlacedLabelElementTextBox::Update(
    float text_scale, float perspective_scale, const KVTEntityResources* resources,
    renderer::EntityRenderer* renderer, const renderer::Behavior* behavior,
    const renderer::Time* time, bool debug) {
  // Both comparisons need the previous scales, so they come before the members are overwritten.
  const bool dp_small =
      std::abs(static_cast<double>(perspective_scale) - perspective_scale_) < kScaleEpsilon;
  const bool dt_small = std::abs(static_cast<double>(text_scale) - text_scale_) < kScaleEpsilon;
  perspective_scale_ = perspective_scale;
  text_scale_ = text_scale;
  LabelRendererUpdateStatus status = kUnchanged;
  // Both scales go into the quad, so a change in either needs a new entity. It is also built when
  // missing, and if the Metal resources are absent the next Update tries again.
  if (entity_ == nullptr || !dp_small || !dt_small) {
    LabelRendererUpdateStatus removed = kUnchanged;
    if (entity_ != nullptr) {
      if (renderer != nullptr)
        renderer->RemoveEntity(const_cast<renderer::Behavior*>(behavior), entity_);
      entity_ = nullptr;
      removed = kRescaled;
    }
    const auto metal = resources != nullptr && resources->sharedResources() != nullptr
                           ? resources->sharedResources()->metalVectorResources()
                           : nullptr;
    if (metal != nullptr) {
      const auto& box = element_->text_box();
      const model::Rectangle2f& r = rect();
      const PlacedTextBoxQuad quad =
          MakePlacedTextBoxQuad(r, text_scale, perspective_scale, box.stroke_width());
      // An absent stroke colour is passed as nullopt, so that it stays distinct from a stroke
      // colour of 0.
      entity_ = CreatePlacedTextBoxEntity(
          *metal, quad, IsWhole(perspective_scale), box.fill_color(),
          box.has_stroke_color() ? std::optional<uint32_t>(box.stroke_color()) : std::nullopt,
          kPass);
      if (entity_ != nullptr && renderer != nullptr) {
        renderer->AddEntity(const_cast<renderer::Behavior*>(behavior), entity_);
      }
    }
    // With both scales unchanged the entity was missing, which gives kEntitiesChanged. Going from
    // perspective scale 1 to 2 with an entity in place gives kRescaled.
    status = dp_small && dt_small ? kEntitiesChanged : removed;
  }
  if (fade_.Advance(time)) status = std::max(status, kAnimating);
  status = debug_outline_.Update(status, debug, dp_small && dt_small, rect(),
                                 text_scale * perspective_scale, resources, renderer, behavior);
  if (entity_ != nullptr) {
    // Written on each Update, not just during a fade, so an entity rebuilt after a scale change
    // takes over the current opacity.
    if (auto uniforms =
            std::static_pointer_cast<LabelBoxUniformState>(entity_->UniformState(kPass))) {
      uniforms->block.opacity = fade_.alpha.Value(0);
    }
    entity_->SetDrawsInScreenPlane(draws_in_screen_plane_);
    entity_->SetTransform(transform_);
    // Adding the entity anew hands the renderer the pending ordering; the outline gets the same
    // flag before it is cleared.
    if (needs_readd_ && renderer != nullptr) {
      auto* writer = const_cast<renderer::Behavior*>(behavior);
      renderer->RemoveEntity(writer, entity_);
      renderer->AddEntity(writer, entity_);
    }
  }
  debug_outline_.Place(draws_in_screen_plane_, transform_, needs_readd_, renderer, behavior);
  needs_readd_ = false;
  return status;
}

void PlacedLabelElementTextBox::SetPointLabelAnchorTransform(const math::Matrix4f& m,
                                                             bool screen_plane) {
  transform_ = m;
  draws_in_screen_plane_ = screen_plane;
}

// Clearing entity_ makes NeedsUpdate true, so a later Update builds the box again.
void PlacedLabelElementTextBox::RemoveFromRenderer(renderer::EntityRenderer* renderer,
                                                   const renderer::Behavior* behavior) {
  if (entity_ != nullptr && renderer != nullptr) {
    renderer->RemoveEntity(const_cast<renderer::Behavior*>(behavior), entity_);
  }
  entity_ = nullptr;
  debug_outline_.Remove(renderer, behavior);
}

void PlacedLabelElementTextBox::TakeOrderingToRenderer(renderer::EntityRenderer* renderer,
                                                       const renderer::Behavior* behavior) {
  if (!needs_readd_ || renderer == nullptr) return;
  auto* writer = const_cast<renderer::Behavior*>(behavior);
  if (entity_ != nullptr) {
    renderer->RemoveEntity(writer, entity_);
    renderer->AddEntity(writer, entity_);
  }
  debug_outline_.Place(draws_in_screen_plane_, transform_, true, renderer, behavior);
  needs_readd_ = false;
}

void PlacedLabelElementTextBox::SetDrawOrdering(const DrawOrdering& ordering) {
  if (entity_ != nullptr) entity_->SetPendingOrdering(std::make_unique<DrawOrdering>(ordering));
  debug_outline_.SetPendingOrdering(ordering);
  needs_readd_ = true;
}

// A transition, once set, shuts out the box's own animation, even if it has no text part. In that
// case an added box gets no fade, while a removed one is given HiddenCurve. A transition with a
// text part but none for this direction starts nothing.
void TextFade::Start(PlacedLabelElement::AnimationState state, const renderer::Time* time) {
  alpha.Stop();
  const dive_raved_client::TextElementAnimation* chosen = nullptr;
  const bool has_text_transition = transition != nullptr && transition->has_text_animation();
  if (state == PlacedLabelElement::kAdding) {
    if (transition != nullptr) {
      if (has_text_transition && transition->text_animation().has_destination_text_transition()) {
        chosen = &transition->text_animation().destination_text_transition();
      }
    } else if (own != nullptr && own->has_animation_in()) {
      chosen = &own->animation_in();
    }
  } else if (state == PlacedLabelElement::kRemoving) {
    if (transition != nullptr) {
      if (has_text_transition && transition->text_animation().has_source_text_transition()) {
        chosen = &transition->text_animation().source_text_transition();
      } else if (!has_text_transition) {
        alpha.SetCurve(0, &HiddenCurve());
      }
    } else if (own != nullptr && own->has_animation_out()) {
      chosen = &own->animation_out();
    }
  }
  // The HiddenCurve case leaves here too, with its curve set but no timed run started.
  if (chosen == nullptr || !chosen->has_opacity()) return;
  alpha.SetCurve(0, &chosen->opacity());
  alpha.Start(static_cast<float>(chosen->duration_ms()), time);
}

// Also true on the frame that ends the fade, so the caller reports its last step. Dropping the
// finished transition lets the next Start use the box's own animation.
bool TextFade::Advance(const renderer::Time* time) {
  if (!Running()) return false;
  if (time != nullptr) alpha.Update(time);
  if (!Running()) transition = nullptr;
  return true;
}

// The moved-from alpha is refilled, so the other box has a valid, fully opaque value again. own is
// shared, so the curves alpha points into keep their address.
void TextFade::TakeFrom(TextFade& other) {
  alpha = std::move(other.alpha);
  other.alpha = AnimatedValues({1.0f});
  transition = other.transition;
  own = std::move(other.own);
}

void PlacedLabelElementTextBox::SetAnimationState(AnimationState state,
                                                  const renderer::Time* time) {
  fade_.Start(state, time);
}

// Kept as a plain pointer, so the message must live until the fade ends or another transition
// replaces it.
void PlacedLabelElementTextBox::SetTransitionAnimation(
    const dive_raved_client::TransitionAnimation* t) {
  fade_.transition = t;
}

// The other element must be a text box, as the cast is unchecked.
void PlacedLabelElementTextBox::MoveAnimationStateFrom(PlacedLabelElement& other) {
  fade_.TakeFrom(static_cast<PlacedLabelElementTextBox&>(other).fade_);
}

void PlacedLabelElementTextBox::SetLineLabelScreenCenterline(const KVTPolyline2f& line,
                                                             float fraction) {
  SetPointLabelAnchorTransform(ComputeLineLabelEntityTransform(line, fraction), true);
}

}  // namespace kvtcore::vector
