/*
 * Keeps one icon of a placed label on screen: layer images come from the icon cache, one renderer
 * entity is built from them, and its uniforms are rewritten while the icon animates. The setters
 * mostly store state that Update then applies to the entity, so a caller sets first and updates
 * after. Until FetchIconLayers has gained a full set of layers, Update returns early and
 * NeedsUpdate is false; HandlePendingResource tries again once the downloads are in.
 */
#include "Vector/labels/Metal/metal_placed_icon_element.h"

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/base/nine_patch_info.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/labels/Metal/metal_label_box_uniform_state.h"
#include "Vector/labels/Metal/metal_layered_sprite_builders.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles_provider/label_placement_geometry.h"
#include "model/style/KVTModelStyleIcon.h"
#include "renderer/animation3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/time.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {
namespace {

// Neighbouring floats just below 1 lie 2^-24 apart, so for scales of ordinary size this accepts
// just equal values.
constexpr double kScaleEpsilon = 0x1p-52;
constexpr char kNinepatchExtension[] = ".9.png";
// Rotation curves count turns, clockwise.
constexpr float kTurnToRadians = -6.2831855f;

// The order is offset x, offset y, scale x, scale y, rotation, opacity. The curve array in
// SetAnimationState and the indices in UpdateAnimatedValues rely on it.
AnimatedValues LayerDefaults() {
  return AnimatedValues({0, 0, 1, 1, 0, 1});
}

renderer::Behavior* Writer(const renderer::Behavior* behavior) {
  return const_cast<renderer::Behavior*>(behavior);
}

}  // namespace

// The first layer decides for the whole icon. The extension is looked for anywhere in the URL, not
// just at its end.
bool IsNinePatch(const vuvizar::labeler::PlacedElement& element) {
  if (!element.has_icon() || element.icon().layers_size() == 0) return false;
  const auto& first = element.icon().layers(0);
  if (first.has_stretched_nine_patch()) return true;
  return first.description().icon_layer_url().find(kNinepatchExtension) != std::string::npos;
}

PlacedLabelElementIcon::PlacedLabelElementIcon(
    const vuvizar::labeler::PlacedElement& element, const model::Rectangle2f& rect,
    float render_scale, float text_scale, MetalIconTextureCache* cache,
    std::shared_ptr<KVTServerResourceSource> resource_manager, PendingURLs* pending,
    const PendingResourceBlock& on_pending, const dive_raved_client::Animation* animation)
    : PlacedLabelElement(rect), element_(&element), render_scale_(render_scale), pending_(pending),
      cache_(cache), resource_manager_(std::move(resource_manager)) {
  const math::Vector2f low = rect.min_point();
  const math::Vector2f high = rect.max_point();
  // Centre of the rectangle in text-scaled units with y flipped: corners (2, 4) and (6, 10) at
  // text_scale 2 give (8, -14).
  anchor_offset_ = {(low.x + high.x) / 2 * text_scale, -(low.y + high.y) / 2 * text_scale};
  icon_ = KVTModelStyleIcon::unpackedIconWithPlacedIcon(element.icon());
  // Must run before FetchIconLayers, which accepts the fetched layers only if their number equals
  // the size of layer_values_; with that vector still empty, no set would be taken.
  ResetAnimations();
  FetchIconLayers(on_pending);
  if (animation != nullptr && animation->has_icon_animation()) {
    icon_animation_ =
        std::make_shared<const dive_raved_client::IconAnimation>(animation->icon_animation());
  }
}

PlacedLabelElementIcon::~PlacedLabelElementIcon() = default;

void PlacedLabelElementIcon::ResetAnimations() {
  const size_t n = static_cast<size_t>(element_->icon().layers_size());
  layer_values_.clear();
  for (size_t i = 0; i < n; ++i) layer_values_.push_back(LayerDefaults());
  layer_anchors_.assign(n, {0.5f, 0.5f});
  alpha_ = AnimatedValues({1.0f});
  animation_state_ = kNone;
  layer_start_times_.clear();
}

// Takes all layers or none: a result shorter than the icon's layer count is dropped and
// atlas_elements_ stays as it was, so a half-loaded icon is not drawn.
void PlacedLabelElementIcon::FetchIconLayers(const PendingResourceBlock& on_pending) {
  if (cache_ == nullptr || icon_ == nullptr) return;
  auto elements = cache_->FetchIconLayers(*icon_, IsNinePatch(*element_), -1.0f, render_scale_,
                                          resource_manager_.get(), pending_, on_pending);
  if (elements.size() == layer_values_.size() && !elements.empty()) {
    atlas_elements_ = std::move(elements);
  }
}

void PlacedLabelElementIcon::HandlePendingResource(const std::string& url) {
  if (pending_ == nullptr || pending_->empty()) return;
  pending_->erase(url);
  // The arrived layer is in the cache now; a re-fetch asks the manager only for layers that
  // are still missing, and no longer announces them.
  if (pending_->empty() && atlas_elements_.empty()) FetchIconLayers(nullptr);
}

bool PlacedLabelElementIcon::NeedsUpdate() const {
  if (atlas_elements_.empty()) return false;
  return entity_ == nullptr || IsAnimating();
}

LabelRendererUpdateStatus PlacedLabelElementIcon::Update(float text_scale, float perspective_scale,
                                                         const KVTEntityResources* resources,
                                                         renderer::EntityRenderer* renderer,
                                                         const renderer::Behavior* behavior,
                                                         const renderer::Time* time, bool debug) {
  // Compared before perspective_scale_ is overwritten below; swapped, the test would hold each
  // time and the entity would keep its old size.
  const bool same_scale =
      std::abs(static_cast<double>(perspective_scale) - perspective_scale_) < kScaleEpsilon;
  perspective_scale_ = perspective_scale;
  if (atlas_elements_.empty()) return kUnchanged;
  LabelRendererUpdateStatus status = kUnchanged;
  // The perspective scale goes into the entity at creation, so a new one means a new entity. A
  // change in text_scale alone does not start a rebuild.
  if (entity_ == nullptr || !same_scale) {
    if (entity_ != nullptr && renderer != nullptr)
      renderer->RemoveEntity(Writer(behavior), entity_);
    entity_ = nullptr;
    const auto metal = resources != nullptr && resources->sharedResources() != nullptr
                           ? resources->sharedResources()->metalVectorResources()
                           : nullptr;
    if (metal != nullptr) {
      const bool nine = IsNinePatch(*element_);
      LayerElements elements(atlas_elements_.begin(), atlas_elements_.end());
      std::vector<NinePatchInfo> nine_patches;
      LayerColors colors;
      for (size_t i = 0; i < atlas_elements_.size(); ++i) {
        const auto& layer = element_->icon().layers(static_cast<int>(i));
        const MetalTextureAtlasElement& atlas = *atlas_elements_[i];
        // For a nine-patch icon each layer gets one entry, in layer order; one without patch data
        // is entered by its content size. A stretched size of 40 by 20 at render_scale_ 2 becomes
        // 80 by 40.
        if (nine) {
          if (const NinePatchInfo* info = atlas.nine_patch_info()) {
            const auto& size = layer.stretched_nine_patch().stretched_size();
            nine_patches.emplace_back(*info,
                                      Float2{size.x() * render_scale_, size.y() * render_scale_});
          } else {
            const math::Vector2f content = ContentSize(atlas);
            nine_patches.emplace_back(content.x, content.y);
          }
        }
        colors.push_back(layer.has_color_filter_argb()
                             ? PremultipliedRGBA(layer.color_filter_argb())
                             : PremultipliedRGBA(std::nullopt));
      }
      const float p = perspective_scale;
      // anchor_offset_ already holds the text scale and lacks just p. The layers were fetched for
      // render_scale_, so the sprite scale divides it out: text_scale 3, render_scale_ 2 and p 1
      // give 1.5.
      entity_ = CreateLayeredSpriteEntity(*metal, elements, nine_patches, colors,
                                          {anchor_offset_.x * p, anchor_offset_.y * p},
                                          text_scale / render_scale_ * p, kPass);
      if (entity_ != nullptr) {
        entity_->SetDrawsInScreenPlane(true);
        entity_->SetPixelAlignsInScreenPlane(std::abs(static_cast<double>(p) - std::trunc(p)) <
                                             kScaleEpsilon);
      }
    }
    if (entity_ != nullptr) {
      if (renderer != nullptr) renderer->AddEntity(Writer(behavior), entity_);
      status = kRescaled;
    } else {
      status = kEntitiesChanged;
    }
  }
  if (IsAnimating()) {
    bool running = false;
    if (time != nullptr) {
      alpha_.Update(time);
      for (AnimatedValues& values : layer_values_) values.Update(time);
    }
    // Read after the values advance, so the frame on which the last animation ends still gets its
    // values written. UpdateAnimatedValues must also come before the state drops to kNone, because
    // it needs kAdding or kRemoving to decide which delayed layers are hidden.
    running = alpha_.animation() != nullptr ||
              std::any_of(layer_values_.begin(), layer_values_.end(),
                          [](const AnimatedValues& v) { return v.animation() != nullptr; });
    UpdateAnimatedValues(time);
    status = std::max(status, kAnimating);
    if (!running) {
      animation_state_ = kNone;
      icon_transition_ = nullptr;
    }
  }
  status = debug_outline_.Update(status, debug, same_scale, rect(), text_scale * perspective_scale,
                                 resources, renderer, behavior);
  if (entity_ != nullptr) {
    entity_->SetDrawsInScreenPlane(draws_in_screen_plane_);
    entity_->SetTransform(transform_);
    // Removing and adding again is how an ordering from SetDrawOrdering reaches the renderer. The
    // flag is cleared after the debug outline has been given it too.
    if (needs_readd_ && renderer != nullptr) {
      renderer->RemoveEntity(Writer(behavior), entity_);
      renderer->AddEntity(Writer(behavior), entity_);
    }
  }
  debug_outline_.Place(draws_in_screen_plane_, transform_, needs_readd_, renderer, behavior);
  needs_readd_ = false;
  return status;
}

// Copies the current values into the uniforms of the live entity. The loop is bounded by both the
// icon's layers and the layers the uniforms hold, as MoveAnimationStateFrom can bring in vectors
// of another length.
void PlacedLabelElementIcon::UpdateAnimatedValues(const renderer::Time* time) {
  if (entity_ == nullptr) return;
  auto uniforms = std::static_pointer_cast<LayeredSpriteUniformState>(entity_->UniformState(kPass));
  if (uniforms == nullptr) return;
  const double now = time != nullptr ? time->CurrentUpTime() : 0.0;
  const size_t n = std::min(layer_values_.size(), static_cast<size_t>(uniforms->layer_count()));
  for (size_t i = 0; i < n; ++i) {
    // A cut-over time switches a layer hard. With a start time of 10.2, a layer being removed
    // shows until then and is hidden afterwards; one being added is hidden until then.
    if (i < layer_start_times_.size() &&
        ((animation_state_ == kRemoving && now >= layer_start_times_[i]) ||
         (animation_state_ == kAdding && now < layer_start_times_[i]))) {
      uniforms->layer_uniforms[i].alpha = 0;
      continue;
    }
    const AnimatedValues& v = layer_values_[i];
    uniforms->layer_uniforms[i].alpha = v.Value(5);
    uniforms->anchors[i] = layer_anchors_[i];
    // A curve value of 0.25 turns becomes about -1.57 radians.
    uniforms->rotations[i] = v.Value(4) * kTurnToRadians;
    uniforms->offsets[i] = {0, 0};
    uniforms->scales[i] = {v.Value(2), v.Value(3)};
    uniforms->dirty = true;
  }
  uniforms->fragment_block.opacity = alpha_.Value(0);
}

// Picks the curves for one direction and starts them. A transition with layers for that direction
// wins; otherwise the icon's own animation supplies layer curves, a whole-icon opacity, or both.
// Early returns leave animation_state_ untouched until an Update finds nothing running.
void PlacedLabelElementIcon::SetAnimationState(AnimationState state, const renderer::Time* time) {
  for (AnimatedValues& values : layer_values_) values.Stop();
  if (state == kNone || (icon_animation_ == nullptr && icon_transition_ == nullptr)) return;
  using Layers = KVTx_proto2::RepeatedPtrField<dive_raved_client::IconLayerAnimation>;
  const Layers* layers = nullptr;
  const KVTx_proto2::RepeatedField<int32_t>* delays = nullptr;
  const dive_raved_client::IconCompositeAnimation* composite = nullptr;
  const bool removing = state == kRemoving;
  const Layers* transition_layers = nullptr;
  if (icon_transition_ != nullptr) {
    transition_layers = removing ? &icon_transition_->source_layer_transition()
                                 : &icon_transition_->destination_layer_transition();
  }
  if (transition_layers != nullptr && !transition_layers->empty()) {
    layers = transition_layers;
    if (icon_transition_->cut_over_time_ms_size() > 0)
      delays = &icon_transition_->cut_over_time_ms();
  } else if (icon_animation_ != nullptr) {
    const Layers& own =
        removing ? icon_animation_->animations_out() : icon_animation_->animations_in();
    if (!own.empty()) layers = &own;
    const bool has = removing ? icon_animation_->has_composite_animation_out()
                              : icon_animation_->has_composite_animation_in();
    const auto& c = removing ? icon_animation_->composite_animation_out()
                             : icon_animation_->composite_animation_in();
    if (has && c.has_opacity()) composite = &c;
  }
  if (layers == nullptr && composite == nullptr) return;
  animation_state_ = state;
  layer_start_times_.clear();
  const double now = time != nullptr ? time->CurrentUpTime() : 0.0;
  const size_t n = layer_values_.size();
  // Delays are milliseconds, turned into seconds: 250 becomes 0.25 before the platform function is
  // applied. Layers beyond the list are padded with now, which shows an added layer and hides a
  // removed one at once.
  if (delays != nullptr) {
    for (int32_t delay : *delays) {
      layer_start_times_.push_back(now +
                                   renderer::PlatformCalculateAnimationDuration(delay / 1000.0));
    }
    while (layer_start_times_.size() < n) layer_start_times_.push_back(now);
  }
  if (layers != nullptr) {
    const size_t count = std::min(static_cast<size_t>(layers->size()), n);
    for (size_t i = 0; i < count; ++i) {
      const auto& a = layers->Get(static_cast<int>(i));
      const dive_raved_client::AnimationCurve* curves[6] = {
          a.has_offset_x() ? &a.offset_x() : nullptr, a.has_offset_y() ? &a.offset_y() : nullptr,
          a.has_scale_x() ? &a.scale_x() : nullptr,   a.has_scale_y() ? &a.scale_y() : nullptr,
          a.has_rotation() ? &a.rotation() : nullptr, a.has_opacity() ? &a.opacity() : nullptr};
      const bool any_curve = std::any_of(std::begin(curves), std::end(curves),
                                         [](const auto* curve) { return curve != nullptr; });
      if (!a.has_anchor_x() && !a.has_anchor_y() && !any_curve) continue;
      // The y anchor is flipped, 0.25 becoming 0.75; an absent one means the middle.
      layer_anchors_[i] = {a.has_anchor_x() ? a.anchor_x() : 0.5f,
                           a.has_anchor_y() ? 1 - a.anchor_y() : 0.5f};
      // The values hold pointers to these curves, so the message they belong to, icon_animation_
      // or the caller's transition, has to live as long as the animation runs.
      for (size_t k = 0; k < 6; ++k) layer_values_[i].SetCurve(k, curves[k]);
      layer_values_[i].Start(static_cast<float>(a.duration_ms()), time);
    }
  }
  if (composite != nullptr) {
    alpha_.SetCurve(0, &composite->opacity());
    alpha_.Start(static_cast<float>(composite->duration_ms()), time);
  }
}

// Keeps a pointer into the caller's message without copying it. Call it before SetAnimationState,
// which reads it; null or a message without an icon part clears it.
void PlacedLabelElementIcon::SetTransitionAnimation(
    const dive_raved_client::TransitionAnimation* t) {
  icon_transition_ = t != nullptr && t->has_icon_animation() ? &t->icon_animation() : nullptr;
}

// The other element must be an icon, as the cast is unchecked. It is reset last: resetting earlier
// would wipe the state being handed over, and no reset would leave it without per-layer values.
void PlacedLabelElementIcon::MoveAnimationStateFrom(PlacedLabelElement& other) {
  auto& old = static_cast<PlacedLabelElementIcon&>(other);
  icon_animation_ = std::move(old.icon_animation_);
  icon_transition_ = old.icon_transition_;
  animation_state_ = old.animation_state_;
  layer_start_times_ = std::move(old.layer_start_times_);
  layer_values_ = std::move(old.layer_values_);
  layer_anchors_ = std::move(old.layer_anchors_);
  alpha_ = std::move(old.alpha_);
  old.icon_transition_ = nullptr;
  old.ResetAnimations();
}

void PlacedLabelElementIcon::SetPointLabelAnchorTransform(const math::Matrix4f& m,
                                                          bool screen_plane) {
  transform_ = m;
  draws_in_screen_plane_ = screen_plane;
}

// Passes a new ordering on without waiting for an Update. With no renderer the flag stays set, so
// the change is still owed.
void PlacedLabelElementIcon::TakeOrderingToRenderer(renderer::EntityRenderer* renderer,
                                                    const renderer::Behavior* behavior) {
  if (!needs_readd_ || renderer == nullptr) return;
  if (entity_ != nullptr) {
    renderer->RemoveEntity(Writer(behavior), entity_);
    renderer->AddEntity(Writer(behavior), entity_);
  }
  debug_outline_.Place(draws_in_screen_plane_, transform_, true, renderer, behavior);
  needs_readd_ = false;
}

void PlacedLabelElementIcon::SetDrawOrdering(const DrawOrdering& ordering) {
  if (entity_ != nullptr) entity_->SetPendingOrdering(std::make_unique<DrawOrdering>(ordering));
  debug_outline_.SetPendingOrdering(ordering);
  needs_readd_ = true;
}

// Drops the entity even without a renderer. The atlas layers are kept, so a later Update can build
// a new entity with no new fetch.
void PlacedLabelElementIcon::RemoveFromRenderer(renderer::EntityRenderer* renderer,
                                                const renderer::Behavior* behavior) {
  if (entity_ != nullptr && renderer != nullptr) renderer->RemoveEntity(Writer(behavior), entity_);
  entity_ = nullptr;
  debug_outline_.Remove(renderer, behavior);
}

void PlacedLabelElementIcon::SetLineLabelScreenCenterline(const KVTPolyline2f& line,
                                                          float fraction) {
  SetPointLabelAnchorTransform(ComputeLineLabelEntityTransform(line, fraction), true);
}

}  // namespace kvtcore::vector
