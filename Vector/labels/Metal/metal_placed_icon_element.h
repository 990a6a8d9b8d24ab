#pragma once

// kvtcore::vector::PlacedLabelElementIcon: one placed icon of a label, up to 32 stacked atlas
// layers drawn by one layered sprite entity in pass 25. Its layers come from the Metal icon
// cache; until every layer is there it draws nothing. The entity is rebuilt when the
// perspective scale changes. Addition and removal animate each layer (offset, scale, rotation
// in turns, opacity; optionally staggered by per-layer delays) and the whole icon's opacity.
// Layer offsets are written as (0, 0), as the placed icon draws them.
//
// Thread safety: rendering thread only.

#include "Vector/label_elements/animated_values.h"
#include "Vector/labels/label_debug_entities.h"
#include "Vector/labels/placed_label.h"
#include "renderer/metal/metal_entity.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class KVTServerResourceSource;
class KVTModelStyleIcon;
class KVTServerResource;

namespace kvtcore::vector {

class MetalIconTextureCache;
class MetalTextureAtlasElement;

// Whether the placed icon's first layer is a nine-patch: its key holds ".9.png" or it carries a
// stretched nine-patch.
bool IsNinePatch(const vuvizar::labeler::PlacedElement& element);

class PlacedLabelElementIcon : public PlacedLabelElement {
 public:
  static constexpr int32_t kPass = 25;
  using PendingURLs = std::unordered_set<std::string>;
  // Hears, on the queue the cache calls back on, of each layer image that arrives late.
  using PendingResourceBlock = std::function<void(std::shared_ptr<KVTServerResource>)>;

  // `element` (an icon) must outlive the element, and so must `pending` (the label's set of
  // URLs still downloading) and `cache`. Layers the cache lacks are downloaded through
  // `resource_manager` (none: only cached layers are drawn) and announced to `on_pending`.
  PlacedLabelElementIcon(const vuvizar::labeler::PlacedElement& element,
                         const model::Rectangle2f& rect, float render_scale, float text_scale,
                         MetalIconTextureCache* cache,
                         std::shared_ptr<KVTServerResourceSource> resource_manager,
                         PendingURLs* pending, const PendingResourceBlock& on_pending,
                         const dive_raved_client::Animation* animation);
  ~PlacedLabelElementIcon() override;

  bool NeedsUpdate() const override;
  LabelRendererUpdateStatus Update(float text_scale, float perspective_scale,
                                   const KVTEntityResources* resources,
                                   renderer::EntityRenderer* renderer,
                                   const renderer::Behavior* behavior, const renderer::Time* time,
                                   bool debug) override;
  void SetPointLabelAnchorTransform(const math::Matrix4f& m, bool screen_plane) override;
  void SetLineLabelScreenCenterline(const KVTPolyline2f& line, float fraction) override;
  void RemoveFromRenderer(renderer::EntityRenderer* renderer,
                          const renderer::Behavior* behavior) override;
  void SetDrawOrdering(const DrawOrdering& ordering) override;
  void TakeOrderingToRenderer(renderer::EntityRenderer* renderer,
                              const renderer::Behavior* behavior) override;
  void SetAnimationState(AnimationState state, const renderer::Time* time) override;
  void SetTransitionAnimation(const dive_raved_client::TransitionAnimation* t) override;
  bool IsAnimating() const override { return animation_state_ != kNone; }
  void MoveAnimationStateFrom(PlacedLabelElement& other) override;
  std::string DebugString() const override { return "(icon)"; }
  int Kind() const override { return 4; }
  void HandlePendingResource(const std::string& url) override;

  size_t layer_count() const { return layer_values_.size(); }
  const KVTx_base::reffed_ptr<renderer::MetalEntity>& entity() const { return entity_; }
  // The outline drawn over the icon while debug drawing is on.
  const KVTx_base::reffed_ptr<renderer::MetalEntity>& debug_entity() const {
    return debug_outline_.entity();
  }

 private:
  void FetchIconLayers(const PendingResourceBlock& on_pending);
  void ResetAnimations();
  void UpdateAnimatedValues(const renderer::Time* time);

  const vuvizar::labeler::PlacedElement* const element_;
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity_;
  DebugOutline debug_outline_{{0, 0, 255, 255}};
  math::Vector2f anchor_offset_;
  std::shared_ptr<KVTModelStyleIcon> icon_;
  float perspective_scale_ = 1.0f;
  const float render_scale_;
  math::Matrix4f transform_ = math::Matrix4f::Identity();
  bool draws_in_screen_plane_ = true;
  bool needs_readd_ = false;
  std::vector<std::shared_ptr<MetalTextureAtlasElement>> atlas_elements_;
  PendingURLs* const pending_;
  MetalIconTextureCache* const cache_;
  const std::shared_ptr<KVTServerResourceSource> resource_manager_;
  // Shared, so that curves the animated values point into stay put when moved.
  std::shared_ptr<const dive_raved_client::IconAnimation> icon_animation_;
  const dive_raved_client::IconTransitionAnimation* icon_transition_ = nullptr;
  std::vector<AnimatedValues> layer_values_;
  AnimatedValues alpha_{{1.0f}};
  std::vector<math::Vector2f> layer_anchors_;
  AnimationState animation_state_ = kNone;
  std::vector<double> layer_start_times_;
};

}  // namespace kvtcore::vector
