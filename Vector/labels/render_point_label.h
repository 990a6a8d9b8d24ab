#pragma once

// kvtcore::vector::RenderPointLabel: the render label of a point of interest for the feature
// labeler: a primary label group anchored at the point and an optional secondary group beside
// it. The label lays both groups out around the anchor's screen position, answers the screen
// regions they cover (what the placer tests for overlaps), tries the secondary group at
// alternative positions, and pops its scale in and out.
//
// Two planes: a label stands upright in the screen plane (a billboard, turned on screen by its
// rotation when it has one), or lies in the map plane (a turned point that is not a
// placeholder, or a style that projects it flat): then it turns and tilts with the map, its
// regions are its corners on the ground projected to the screen, and its texts turn by half a
// turn rather than read upside down. With perspective scaling (while navigating) the groups
// shrink with the anchor's depth. A pinned label whose point hides its icon when pinned draws
// only its secondary group, beside a rectangle of the pin's size, in the pinned text colours.
//
// States a caller sees: after construction the label has no bounds until UpdateCamera
// succeeds; `DirtyForLabeling()` says that the placer has not seen its latest change;
// `needs_rebuild()` says that its entities must be rebuilt before the next draw.
//
// Thread safety: bounds are written by UpdateCamera and read by the placer from another thread
// under `bounds_mutex_`; the dirty flag is atomic. Everything else belongs to the owning thread.

#include "Vector/labels/batched_text_label.h"
#include "Vector/labels/fading_render_label.h"
#include "Vector/labels/label_camera.h"
#include "Vector/labels/label_icon_entities.h"
#include "Vector/labels/point_label_backgrounds.h"
#include "Vector/labels/point_label_layered_icons.h"
#include "Vector/labels/point_label_texts.h"
#include "Vector/labels/render_label_group.h"
#include "corelib/synchronization/mutex.h"
#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2f.h"
#include "model/geometry/region2f.h"
#include "model/style/alignment.h"
#include "model/style/text_box_style.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvtcore::renderer {
class Animation3D;
class BaseEntity;
class Time;
}  // namespace kvtcore::renderer

class KVTEntityResources;

namespace kvtcore::vector {

class RenderPointLabel final : public FadingRenderLabel, public RenderLabelGroup::Owner {
 public:
  // A world point with an optional rotation in degrees; kNoRotation stands for none.
  struct AbsolutePosition {
    static constexpr float kNoRotation = 1.0f;
    model::Point2D point;
    float rotation = kNoRotation;
    bool has_rotation() const { return rotation != kNoRotation; }
    friend bool operator==(const AbsolutePosition&, const AbsolutePosition&) = default;
  };

  // What the resolved style says about the groups' placement. Offsets and padding are in
  // eighths of a unit, as styles store them.
  struct LayoutStyle {
    float anchor_offset_x = 0;
    float anchor_offset_y = 0;
    float inter_group_padding = 0;
    std::optional<model::Alignment> primary_group_anchor_alignment;
    int32_t projection = 0;  // 2: drawn in the map plane
    // The style's own text box; without one, the primary group's first visible text box
    // decides whether the group stands off the anchor by a caret.
    std::optional<model::TextBoxStyle> text_box_style;
  };

  // The style that positions the groups, resolved for a tile zoom and the label's style
  // transform tags: the point's style, or the point's own layout style when it has a valid one
  // apart from its style. Empty: the default placement.
  using LayoutStyleResolver =
      std::function<LayoutStyle(int32_t zoom, const KVTStyleTransformTags* tags)>;

  // The extent of a group around the anchor, in pixels (y growing downward).
  struct OffsetGroup {
    float left = 0, right = 0, top = 0, bottom = 0;
  };

  // Animated changes last 0.4 s; growing with kScaleWithBounce overshoots and settles.
  enum ScaleAnimationType : int32_t {
    kScaleImmediately = 0,
    kScaleWithBounce = 1,
    kScaleWithoutBounce = 2,
  };

  // The secondary group's alternative alignments, without repeating an alignment's value: the
  // preferred one (when its value is not 0), the point's relative positions, the style's
  // alternatives; justification 2, horizontal 3, vertical 1 when none was found.
  static std::vector<model::Alignment>
  MakeSecondaryAlignments(const model::Alignment* preferred,
                          const std::vector<model::Alignment>& relative_positions,
                          const std::vector<model::Alignment>& style_alignments);

  // Null when the primary group has no rows or the anchor does not project.
  static std::unique_ptr<RenderPointLabel>
  CreateLabel(AbsolutePosition center, float text_scale, std::unique_ptr<RenderLabelGroup> primary,
              std::unique_ptr<RenderLabelGroup> secondary, bool secondary_optional,
              std::vector<model::Alignment> alternatives, model::Alignment primary_anchor,
              LayoutStyleResolver layout_style, bool is_placeholder, const LabelCamera& camera,
              bool perspective_scaling = false);

  RenderPointLabel(AbsolutePosition center, float text_scale,
                   std::unique_ptr<RenderLabelGroup> primary,
                   std::unique_ptr<RenderLabelGroup> secondary, bool secondary_optional,
                   std::vector<model::Alignment> alternatives, model::Alignment primary_anchor,
                   LayoutStyleResolver layout_style, bool is_placeholder,
                   bool perspective_scaling = false);
  ~RenderPointLabel() override;

  // A copy for another thread (null: the groups' own): the same label to its placer (anchor,
  // alternatives and the one in use, flags, passes, bounds), its groups cloned for the copy and
  // `thread`; it has no entities or texts yet, is to be rebuilt, and pops at its plain scale.
  std::unique_ptr<RenderPointLabel>
  Clone(std::shared_ptr<platform::foundation::Thread> thread = nullptr) const;

  // Also says whether the point is a search result.
  void set_feature(std::shared_ptr<const LabelableFeature> feature) override;

  // Projects the anchor, follows the perspective scale there (with perspective scaling), lays
  // out both groups and refreshes the bounds. False, changing nothing, when the anchor does not
  // project. A map-plane group one of whose corners does not project has no region.
  bool UpdateCamera(const LabelCamera& camera);

  // DrawableRenderLabel. The label hands its icons' composite images to the label renderer's
  // icon batch; while no batch takes them it draws them with entities of its own (one per
  // image, made with the entity resources; none without them or without an icons pass). The
  // boxes behind its texts are entities of its own too (Metal when the resources have Metal
  // active, else GL), made once their texts' glyphs have loaded. Its texts draw through two
  // render text groups: the texts inside text boxes on the icons pass, while the icons show,
  // the others on the text passes unless a text batch draws them. Icons without a composite
  // image draw layer by layer, one layered entity each (Metal only), never in a batch.
  LabelType label_type() const override { return kPointLabel; }
  bool UpdateCamera(const Camera& camera) override;
  // Fades and the scale pop run on the renderer's clock; nothing moves without a renderer.
  bool UpdateAnimation(renderer::EntityRenderer* renderer) override;
  void RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                  const renderer::Behavior* behavior) override;
  renderer::KVTPassID GetIconsPassID() const override { return icons_pass_id_; }
  renderer::KVTPassID GetTextStrokesPassID() const override { return text_strokes_pass_id_; }
  renderer::KVTPassID GetTextOutlinesPassID() const override { return text_outlines_pass_id_; }
  // The texts of the text group (not those of text boxes), relative to the label's centre.
  BatchedTextLabel* batched_text() override { return &batched_text_; }
  // New passes move the texts' entities at the next draw.
  void SetTextRenderPassIDs(renderer::KVTPassID strokes, renderer::KVTPassID outlines);
  // A new pass rebuilds the icons; 0 draws no icon entities.
  void SetIconsRenderPassID(renderer::KVTPassID pass);
  // The pass of the boxes behind texts (the icons pass unless set); 0 draws none.
  void SetLabelRenderPassID(renderer::KVTPassID pass);
  void set_entity_resources(std::shared_ptr<KVTEntityResources> resources) {
    resources_ = std::move(resources);
  }
  // Nothing is pending: no rebuild or scale change, the icon and box entities are made and in
  // the renderer (or the icons batched), no group waits for icon resources, and every text has
  // its glyphs and its entities.
  bool IsStable() const;
  // A text of the label took a new font, line, layout or colour since the label laid it out:
  // the next draw lays the label out again. Texts still loading glyphs have not changed.
  bool NeedsUpdateForBaseTexts() const;
  const std::vector<KVTx_base::reffed_ptr<Sprite>>& composite_icon_sprites() const override {
    return icon_sprites_;
  }
  uint32_t icon_sprites_version() const override { return icon_sprites_version_; }
  // Rebuilds the icons' sprites when the layout changed; they follow the anchor on screen and
  // take the label's opacity, and so do the label's own icon entities.
  bool PrepareToDraw(renderer::EntityRenderer* renderer, const Camera& camera, bool camera_changed,
                     RenderingFlags flags, const renderer::Behavior* behavior) override;
  // Lays the label out again for drawing, both groups around the primary group's rectangle
  // (the secondary group only while it shows), and makes what draws it:
  // - one sprite per icon (or text box image) with a composite image; icons made of layers
  //   without one become layered icons;
  // - the texts of both groups, made with the entity resources' text back end (none without
  //   one): each text element's baseline starts at its left edge on its vertical middle, a text
  //   box's text where the box places it;
  // - the boxes behind the texts whose style draws one, per group: boxes of one look that meet
  //   become one, a box of another look below one is pushed under it; the primary group's
  //   boxes point their caret at the anchor. A box waits for its text's glyphs.
  void Update(float render_scale);
  bool HasIconWithSeparateLayers() const override;
  const PointLabelLayeredIcons& layered_icon_entities() const { return layered_icon_entities_; }
  std::shared_ptr<LayeredSpriteUniformState>
  LayeredSpriteUniformStateForElement(uint64_t element_index) const override {
    return layered_icon_entities_.UniformStateForElement(element_index);
  }
  // An icon draws layer by layer while its element animates in the current phase and from its
  // composite image otherwise: a new phase lays the label out again.
  void UpdateForAnimationStateChange(AnimationState previous) override;
  const std::vector<BackgroundElement>& backgrounds() const { return backgrounds_; }
  const PointLabelTexts& texts() const { return texts_; }
  // Once per label: the glyphs of every text of both groups, outlined as they will be drawn.
  void PrefetchGlyphs(float render_scale) override;
  KVTx_base::reffed_ptr<text::RenderTextGroup>
  TextGroupForElement(uint64_t element_index) const override;
  std::shared_ptr<TextUniformState>
  TextUniformStateForElement(uint64_t element_index) const override;
  int TextOutlineStyleIndexForElement(uint64_t element_index, bool outline) const override;

  // The layers of a label's entities in their screen-y orderings: at one screen y (the top of
  // the primary group's bounds) and within one label, lower layers draw first.
  enum EntityLayer : int32_t {
    kBackgroundsLayer = 0,
    kIconsLayer = 1,
    kIconTextOutlinesLayer = 2,
    kIconTextFillsLayer = 3,
  };
  // Gives every entity of the label (the texts outside text boxes excepted: they draw on passes
  // of their own) its screen-y ordering; PrepareToDraw calls it whenever anything changed or
  // the camera moved. Only a bin sorting by screen-y orderings may hold these entities.
  void UpdateEntityOrdering();

  // Rebuilds either group whose style breakpoint for `zoom` changed; true when one did.
  bool ReconfigureGroupsForNearestKeyZoom(float zoom);
  // The animations the groups' elements carry, by element index (the primary group's first,
  // row by row, then the secondary's), become the label's; `update_current` restarts a running
  // phase with them.
  void DetermineStandardAnimations(bool update_current);

  std::vector<std::shared_ptr<model::Region2f>> Bounds() const override;
  // The box around the visible regions, read in place rather than from a copy of the list.
  model::Rectangle2f BoundingBox() const override;
  // The primary group's region, when it has one.
  std::vector<std::shared_ptr<model::Region2f>> PrimaryGroupBounds() const override;
  std::shared_ptr<model::Region2f> SecondaryGroupBounds() const override;
  // One rectangle per visible region, grown to at least 44 points square around its centre;
  // none while the label is not visible (so it is not hit either).
  std::vector<model::Rectangle2f> GetTappableBounds() const;
  bool IsHitByTap(const model::Rectangle2f& rect) const override;

  bool DirtyForLabeling() const override {
    return dirty_for_labeling_.load(std::memory_order_acquire);
  }
  void ClearDirtyForLabelingFlag() override {
    dirty_for_labeling_.store(false, std::memory_order_release);
  }
  void LabelGroupHasLoadedIcons() override;

  bool HasSecondaryGroup() const override { return secondary_group_ != nullptr; }
  bool IsSecondaryGroupOptional() const override { return secondary_group_optional_; }
  bool IsSecondaryGroupVisible() const override { return secondary_group_visible_; }
  void SetSecondaryGroupVisible(bool visible) override;
  const model::Alignment* GetCurrentSecondaryAlignment() const override;

  // Starts a placement attempt: unless `keep_current`, the alternative the label settled on
  // last (while its secondary group showed) is tried first.
  bool SelectFirstCandidate(const LabelCamera& camera, bool keep_current) override;
  bool HasAnotherAlternateSecondaryPosition() const override;
  // Moves to the next untried alternative; ask HasAnotherAlternateSecondaryPosition first.
  bool TryAlternateSecondaryPosition(const LabelCamera& camera) override;
  void ResetToInitialSecondaryAlignment(const LabelCamera& camera) override;

  void SetCenter(const AbsolutePosition& position);
  // A change rebuilds the entities; `width` and `height` are the pin's size in pixels.
  void SetPinned(bool pinned, float width, float height);
  bool pinned() const { return pinned_; }
  // The point hides its icon while pinned and the primary group has an icon or a text box to
  // hide: the pin stands in for the primary group.
  bool HidePrimaryWhenPinned() const;
  bool IsAd() const;
  bool IsSearchResult() const;
  // Eye distance over the anchor's depth while perspective scaling, else 1. The groups' content
  // scale is then this times the pop scale.
  float perspective_scale() const { return perspective_scale_; }
  // Where the entities go: in the screen plane, a translation to the anchor's pixel; in the map
  // plane, the anchor's world place in the camera's model space, one label pixel being one
  // pixel at the target's distance, turned clockwise by the rotation, and by half a turn more
  // when the label's texts would read upside down.
  math::Matrix4f EntityTransform(const Camera& camera) const;
  bool draws_in_screen_plane() const { return !in_map_plane_; }
  void SetScale(float scale, ScaleAnimationType type);
  // Advances the scale animation; true while one is pending or running.
  bool UpdateScaleAnimation(const renderer::Time& time);
  float scale() const { return scale_; }
  const renderer::Animation3D* scale_animation() const { return scale_animation_.get(); }

  // Offset of the secondary group's low corner from the primary's (y upward), for the primary
  // rectangle `w1` x `h1` and padding `p`. An alignment without attachments is reported and
  // centres the groups on each other.
  math::Vector2f SecondaryGroupOffset(float p, float w1, float h1) const;
  // The primary group's anchor alignment and its offset and padding in pixels. A text box
  // that shows a caret at that anchor stands off it by the caret, away from the anchor.
  model::Alignment PrimaryGroupPositioningForStyle(const LayoutStyle& style, float* dx, float* dy,
                                                   float* padding, float unit) const;

  // The style that positions the groups, resolved once, at the zoom of the first camera the
  // anchor projects in (the default placement until then).
  const LayoutStyle& resolved_layout_style() const;
  // The primary group's style transform tags; null for none.
  const KVTStyleTransformTags* style_transform_tags() const;
  math::Vector2f LabelCenter() const { return label_center_; }
  bool in_map_plane() const override { return in_map_plane_; }
  // A label lying in the map plane turns and tilts with the map; a text batch draws in the
  // screen plane and cannot follow it.
  bool centered_for_non_flat_placement() const override { return in_map_plane_; }
  bool needs_rebuild() const { return needs_rebuild_; }
  const model::Alignment& current_alignment() const { return current_alignment_; }
  // The label's own icon entities (empty while a batch draws its icons) and whether they are
  // in the renderer.
  const std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>>& icon_entities() const {
    return icon_entities_.entities();
  }
  bool icon_entities_added() const { return icon_entities_.added(); }
  const std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>>& background_entities() const {
    return background_entities_;
  }
  bool backgrounds_added() const { return backgrounds_added_; }
  RenderLabelGroup* primary_group() const { return primary_group_.get(); }
  RenderLabelGroup* secondary_group() const { return secondary_group_.get(); }
  std::string StringValue() const override;

 private:
  // How far a secondary group aligned to an edge of the primary reaches past it.
  static constexpr float kEdgeAlignedOverhang = 10;

  // Both groups' extents around the anchor for the camera's scale and `style`'s placement.
  void CalculateOffsetGroupsUsingCameraAndStyle(const LabelCamera& camera, const LayoutStyle& style,
                                                OffsetGroup* primary, OffsetGroup* secondary) const;
  std::shared_ptr<model::Region2f> CreateRegionUsingOffsetGroup(const OffsetGroup& g,
                                                                const LabelCamera& camera) const;
  // The three shapes of a group's region: an upright billboard's screen rectangle, a turned
  // billboard's polygon (extents in pixels), and a map-plane label's ground corners projected
  // (null when one does not project).
  std::shared_ptr<model::Region2f> ApplyProjectionToOffsetGroup(const OffsetGroup& g) const;
  std::shared_ptr<model::Region2f> CalculateBoundsForRotatedBillboardedLabel(const OffsetGroup& g,
                                                                             float rotation) const;
  std::shared_ptr<model::Region2f> CalculateBoundsForRotatedLabel(const OffsetGroup& g,
                                                                  float rotation,
                                                                  const LabelCamera& camera) const;
  RenderPointLabel(const RenderPointLabel& other,
                   std::shared_ptr<platform::foundation::Thread> thread);
  bool HasTexts() const;
  // The box of the primary group's first text that draws one; null when none does.
  const model::TextBoxStyle* FirstVisibleTextBoxStyle() const;
  // The groups' content scale follows the eye distance over the anchor's depth.
  void UpdatePerspectiveScale(const LabelCamera& camera);
  // Until the layout style is resolved: resolves it for the camera's zoom, decides the plane
  // and reconfigures the groups for that zoom.
  void InitLayoutStyleFromCamera(const LabelCamera& camera);
  void UpdateVisibleBounds();
  void TakeAlternative(size_t index);
  void RemoveBackgroundEntities(renderer::EntityRenderer* renderer,
                                const renderer::Behavior* behavior);
  // Drops the icon entities after a rebuild, makes them unless a batch draws the icons (then
  // removes them), adds them and places them; true when any of that changed something.
  bool PrepareIconsToDraw(renderer::EntityRenderer* renderer, const renderer::Behavior* behavior,
                          const math::Matrix4f& transform, bool screen_plane);
  void CreateBackgroundEntities(float render_scale);
  // Where the primary group's low corner lies around the anchor (y up), with its anchor
  // alignment and the padding between the groups; `size` is the rectangle the secondary group
  // sits beside: the primary group's, or the pin's while it stands in for the group.
  math::Vector2f PrimaryGroupPosition(float render_scale, model::Alignment* anchor, float* padding,
                                      math::Vector2f* size = nullptr) const;
  // The sprites, texts and boxes of one group whose low corner is `origin`; its elements'
  // indexes start at `first_index`, its boxes' carets follow `alignment`.
  void AddEntitiesForGroup(const RenderLabelGroup& group, math::Vector2f origin,
                           const model::Alignment& alignment, size_t first_index,
                           float render_scale, std::vector<PointLabelLayeredIcons::Icon>* layered);
  // The sprite of an icon (or a text box's image) drawn `offset` from the anchor: its
  // composite image, or, without one or while its element animates, its layers into `layered`.
  // `index` and `element` are the drawn element's (the text box for its image).
  void AddSpriteForIcon(math::Vector2f offset, const RenderLabelElement& icon_element, size_t index,
                        const RenderLabelGroup::Element& element,
                        std::vector<PointLabelLayeredIcons::Icon>* layered);
  // The pin replaces the primary group.
  bool PinReplacesPrimary() const;
  // The scale the label's images and glyphs are drawn at: the pop scale, the text scale and
  // the perspective scale.
  float DrawScale() const { return scale_ * text_scale_ * perspective_scale_; }
  // The pop scale the groups' layout leaves to the drawing: under perspective scaling the
  // content scale carries it; otherwise the icons and texts move away from the anchor by it,
  // while the boxes behind texts keep their size.
  float PopScaleOutsideLayout() const { return perspective_scaling_ ? 1 : scale_; }

  AbsolutePosition center_;
  math::Vector2f label_center_;
  float text_scale_;
  bool in_map_plane_ = false;
  model::Alignment primary_anchor_;
  // Dropped once it has resolved the style: nothing it refers to need outlive the first
  // camera update.
  LayoutStyleResolver layout_style_;
  std::optional<LayoutStyle> resolved_layout_style_;
  bool is_placeholder_;
  model::Alignment current_alignment_{1, 1, 1};
  std::vector<model::Alignment> secondary_alignments_;
  size_t current_alignment_index_ = 0;
  size_t initial_alignment_index_ = 0;
  size_t next_alignment_index_ = 0;
  mutable KVTx_corex::Mutex bounds_mutex_;
  std::vector<std::shared_ptr<model::Region2f>> group_bounds_ GUARDED_BY(bounds_mutex_);
  std::vector<std::shared_ptr<model::Region2f>> visible_bounds_ GUARDED_BY(bounds_mutex_);
  std::atomic<bool> dirty_for_labeling_{true};
  std::unique_ptr<RenderLabelGroup> primary_group_;
  std::unique_ptr<RenderLabelGroup> secondary_group_;
  bool needs_rebuild_ = true;
  float scale_ = 1;
  float scale_from_ = 1;
  float scale_to_ = 1;
  bool scale_changed_ = false;
  // 0 idle; 1 and 3 start a plain pop, 2 a bouncing one; 4 running.
  uint32_t scale_animation_state_ = 0;
  std::unique_ptr<renderer::Animation3D> scale_animation_;
  bool secondary_group_visible_ = true;
  bool secondary_group_optional_;
  bool pinned_ = false;
  float pin_width_ = 0;
  float pin_height_ = 0;
  const bool perspective_scaling_;
  float perspective_scale_ = 1;
  renderer::KVTPassID icons_pass_id_ = 22;
  std::vector<KVTx_base::reffed_ptr<Sprite>> icon_sprites_;
  uint32_t icon_sprites_version_ = 0;
  std::shared_ptr<KVTEntityResources> resources_;
  LabelIconEntities icon_entities_;
  PointLabelLayeredIcons layered_icon_entities_;
  // The sprites changed since the icon entities were made.
  bool icons_need_rebuild_ = false;
  // The boxes share the icons' pass, whose bin sorts by screen y: there they draw under the
  // label's icons and before the text passes. (The placed labels' pass sorts by an ordering of
  // another kind, which would misread a box's.)
  renderer::KVTPassID label_pass_id_ = 22;
  std::vector<BackgroundElement> backgrounds_;
  std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>> background_entities_;
  bool backgrounds_added_ = false;
  // A box waits for its text's glyphs: the label lays out again once they are all loaded.
  bool awaiting_glyphs_ = false;
  PointLabelTexts texts_;
  TextGroupBatchedText batched_text_{*this, texts_.text_group(), [this] { return label_center_; }};
  bool glyphs_prefetched_ = false;
  // The passes the line labels' texts draw in, so that both kinds' texts sit alike.
  renderer::KVTPassID text_strokes_pass_id_ = 24;
  renderer::KVTPassID text_outlines_pass_id_ = 23;
  // The transform the background entities were last given; none forces the first move.
  std::optional<math::Matrix4f> backgrounds_transform_;
};

}  // namespace kvtcore::vector
