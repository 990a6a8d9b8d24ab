/*
 * Lays out and draws a label at a map point: a primary group of icons, text boxes and texts around
 * the anchor, and optionally a secondary group beside it. CreateLabel puts the label through a
 * first camera. PrepareToDraw then lays everything out again through Update when something has
 * gone stale, hands the resulting entities to the renderer, and brings their transform, alpha and
 * order up to date. Setters for passes and animation state just mark the layout stale. A clone
 * copies placement, style and bounds but makes its own drawing objects, and
 * RemoveEntitiesFromRenderer takes a label's entities out again.
 */
#include "Vector/labels/render_point_label.h"

#include "Vector/base/entity_orderings.h"
#include "Vector/base/label_styler.h"
#include "Vector/label_elements/label_transforms.h"
#include "Vector/label_elements/render_label_elements.h"
#include "Vector/labels/Metal/metal_point_label_backgrounds.h"
#include "Vector/labels/gl_point_label_backgrounds.h"
#include "Vector/labels/placed_label.h"
#include "Vector/labels/point_label_drawing_layout.h"
#include "Vector/labels/view_label_camera.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/render_text_group.h"
#include "Vector/tiles_provider/label_placement_geometry.h"
#include "base/report_error.h"
#include "model/geometry/zoom_range.h"
#include "model/tile/KVTPointOfInterest.h"
#include "renderer/animation3d.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/interpolation.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/time.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

namespace kvtcore::vector {

using model::Alignment;
using model::Rectangle2f;
using model::Region2f;

// The result is in order of preference, and a repeated alignment keeps its first place: preferred
// A, relative positions B, A and style alignments B, C give A, B, C.
std::vector<Alignment>
RenderPointLabel::MakeSecondaryAlignments(const Alignment* preferred,
                                          const std::vector<Alignment>& relative_positions,
                                          const std::vector<Alignment>& style_alignments) {
  std::vector<Alignment> out;
  auto add = [&out](const Alignment& a) {
    for (const Alignment& b : out) {
      if (b.value() == a.value()) return;
    }
    out.push_back(a);
  };
  // A preferred alignment of value 0 counts as no preference, the same as a null pointer.
  if (preferred != nullptr && preferred->value() != 0) add(*preferred);
  for (const Alignment& a : relative_positions) add(a);
  for (const Alignment& a : style_alignments) add(a);
  // The list is not empty even when no source offers an alignment, so a caller can take its first
  // entry.
  if (out.empty()) out.emplace_back(2, 3, 1);
  return out;
}

// Returns null when the primary group has nothing to show or the camera cannot place the label.
// The caller then holds nothing, as the groups have been moved in and go with the label.
std::unique_ptr<RenderPointLabel> RenderPointLabel::CreateLabel(
    AbsolutePosition center, float text_scale, std::unique_ptr<RenderLabelGroup> primary,
    std::unique_ptr<RenderLabelGroup> secondary, bool secondary_optional,
    std::vector<Alignment> alternatives, Alignment primary_anchor, LayoutStyleResolver layout_style,
    bool is_placeholder, const LabelCamera& camera, bool perspective_scaling) {
  if (primary == nullptr || primary->rows().empty()) return nullptr;
  // A secondary group without rows becomes null before the constructor sees it, so it neither
  // takes an alternative nor reserves room beside the primary.
  if (secondary != nullptr && secondary->rows().empty()) secondary.reset();
  auto label = std::make_unique<RenderPointLabel>(
      center, text_scale, std::move(primary), std::move(secondary), secondary_optional,
      std::move(alternatives), primary_anchor, std::move(layout_style), is_placeholder,
      perspective_scaling);
  if (!label->UpdateCamera(camera)) return nullptr;
  return label;
}

RenderPointLabel::RenderPointLabel(AbsolutePosition center, float text_scale,
                                   std::unique_ptr<RenderLabelGroup> primary,
                                   std::unique_ptr<RenderLabelGroup> secondary,
                                   bool secondary_optional, std::vector<Alignment> alternatives,
                                   Alignment primary_anchor, LayoutStyleResolver layout_style,
                                   bool is_placeholder, bool perspective_scaling)
    : center_(center), text_scale_(text_scale), primary_anchor_(primary_anchor),
      layout_style_(std::move(layout_style)), is_placeholder_(is_placeholder),
      primary_group_(std::move(primary)), secondary_group_(std::move(secondary)),
      secondary_group_optional_(secondary_optional), perspective_scaling_(perspective_scaling) {
  // Until the first camera resolves the style, only a turned point lies in the map plane.
  in_map_plane_ = center_.has_rotation() && !is_placeholder_;
  // Walks both groups, so it has to come after the initializer list has moved them in.
  DetermineStandardAnimations(true);
  // Each group points back to this label, so the owner is set here and set anew for the groups of
  // a clone.
  if (primary_group_ != nullptr) primary_group_->set_owner(this);
  if (secondary_group_ != nullptr) secondary_group_->set_owner(this);
  // The alternatives say where the secondary group may go, so without that group they are dropped.
  // TakeAlternative also uses the group without a check.
  if (secondary_group_ != nullptr && !alternatives.empty()) {
    secondary_alignments_ = std::move(alternatives);
    TakeAlternative(initial_alignment_index_);
  }
}

// Copies placement, style, passes and bounds. Sprites, texts, entities and the pop scale are
// missing from the list, so the clone starts without the source's and has to make its own.
RenderPointLabel::RenderPointLabel(const RenderPointLabel& other,
                                   std::shared_ptr<platform::foundation::Thread> thread)
    : FadingRenderLabel(other), center_(other.center_), label_center_(other.label_center_),
      text_scale_(other.text_scale_), in_map_plane_(other.in_map_plane_),
      primary_anchor_(other.primary_anchor_), layout_style_(other.layout_style_),
      resolved_layout_style_(other.resolved_layout_style_), is_placeholder_(other.is_placeholder_),
      current_alignment_(other.current_alignment_),
      secondary_alignments_(other.secondary_alignments_),
      current_alignment_index_(other.current_alignment_index_),
      initial_alignment_index_(other.initial_alignment_index_),
      next_alignment_index_(other.next_alignment_index_),
      dirty_for_labeling_(other.DirtyForLabeling()),
      secondary_group_visible_(other.secondary_group_visible_),
      secondary_group_optional_(other.secondary_group_optional_), pinned_(other.pinned_),
      pin_width_(other.pin_width_), pin_height_(other.pin_height_),
      perspective_scaling_(other.perspective_scaling_),
      perspective_scale_(other.perspective_scale_), icons_pass_id_(other.icons_pass_id_),
      resources_(other.resources_), label_pass_id_(other.label_pass_id_),
      glyphs_prefetched_(other.glyphs_prefetched_),
      text_strokes_pass_id_(other.text_strokes_pass_id_),
      text_outlines_pass_id_(other.text_outlines_pass_id_) {
  {
    // The source's bounds are guarded by its mutex, so they are copied under it. The block ends
    // before the groups are cloned, so that work does not hold the lock.
    KVTx_corex::MutexLock lock(&other.bounds_mutex_);
    const auto copy = [](const std::vector<std::shared_ptr<Region2f>>& from) {
      std::vector<std::shared_ptr<Region2f>> to;
      to.reserve(from.size());
      for (const auto& region : from) {
        // A null region stays as a null entry, so the copy has the same length and positions as
        // the source's list.
        std::shared_ptr<Region2f> cloned = region != nullptr ? region->Clone() : nullptr;
        // Only the copy is rounded, so a clone's bounds can differ slightly from its source's.
        if (cloned != nullptr) cloned->RoundToPrecision(1);
        to.push_back(std::move(cloned));
      }
      return to;
    };
    KVTx_corex::MutexLock own(&bounds_mutex_);
    group_bounds_ = copy(other.group_bounds_);
    visible_bounds_ = copy(other.visible_bounds_);
  }
  // The thread is copied here because the secondary group may still need it; the last use below
  // moves it.
  if (other.primary_group_ != nullptr) primary_group_ = other.primary_group_->Clone(this, thread);
  if (other.secondary_group_ != nullptr) {
    secondary_group_ = other.secondary_group_->Clone(this, std::move(thread));
  }
  // The clone pops at its plain scale: its groups keep only the perspective part.
  if (perspective_scaling_) {
    for (RenderLabelGroup* group : {primary_group_.get(), secondary_group_.get()}) {
      // Under perspective scaling the pop scale is part of the groups' size, so a group cloned in
      // the middle of a pop would otherwise keep the source's popped size.
      if (group != nullptr) group->set_content_scale(perspective_scale_);
    }
  }
}

std::unique_ptr<RenderPointLabel>
RenderPointLabel::Clone(std::shared_ptr<platform::foundation::Thread> thread) const {
  return std::unique_ptr<RenderPointLabel>(new RenderPointLabel(*this, std::move(thread)));
}

void RenderPointLabel::set_feature(std::shared_ptr<const LabelableFeature> feature) {
  // The base class has to store the feature first: IsSearchResult reads it back through
  // labelable_feature and would otherwise answer for the previous one.
  FadingRenderLabel::set_feature(std::move(feature));
  set_is_search_result(IsSearchResult());
}

// Gives each element a number that runs on through both groups, the key under which its animation
// is stored. Update numbers the drawn elements the same way, so with two primary elements the
// first secondary one is 2 in both.
void RenderPointLabel::DetermineStandardAnimations(bool update_current) {
  LabelAnimations animations;
  uint64_t index = 0;
  for (const RenderLabelGroup* group : {primary_group_.get(), secondary_group_.get()}) {
    if (group == nullptr) continue;
    for (const RenderLabelGroup::Row& row : group->rows()) {
      for (const RenderLabelGroup::Element& element : row) {
        if (element != nullptr) {
          LabelAnimation animation = GetAnimationForLabelElement(index, *element);
          // An element with neither an icon nor a text animation gets no entry, so the map holds
          // only elements that have something to play.
          if (animation.icon != nullptr || animation.text != nullptr) {
            animations[index] = std::move(animation);
          }
        }
        // Null elements use up a number too, so those after them keep the index of their place in
        // the group.
        ++index;
      }
    }
  }
  SetAnimations(std::move(animations), update_current);
}

RenderPointLabel::~RenderPointLabel() {
  KVTx_corex::MutexLock lock(&bounds_mutex_);
  group_bounds_.clear();
  visible_bounds_.clear();
}

// Needs a secondary group and an index inside secondary_alignments_. The group's justification
// follows the alignment, so its rows line up to suit the side it stands on.
void RenderPointLabel::TakeAlternative(size_t index) {
  current_alignment_ = Alignment(secondary_alignments_[index]);
  secondary_group_->set_justification(current_alignment_.justification());
}

namespace {

// Gives null for a missing feature, a null model object and a model object of another kind, so
// callers have one case to check.
const KVTPointOfInterest* PointOfInterestOf(const LabelableFeature* feature) {
  return feature != nullptr ? dynamic_cast<const KVTPointOfInterest*>(feature->model_object.get())
                            : nullptr;
}

}  // namespace

// Tells whether a pin would take the primary group's place. The point of interest must ask for it,
// and the group must hold an icon or a text box: a primary of plain text stays next to the pin.
bool RenderPointLabel::HidePrimaryWhenPinned() const {
  const KVTPointOfInterest* poi = PointOfInterestOf(labelable_feature());
  if (poi == nullptr || !poi->hideIconWhenPinned() || primary_group_ == nullptr) return false;
  for (const RenderLabelGroup::Row& row : primary_group_->rows()) {
    for (const RenderLabelGroup::Element& element : row) {
      if (element != nullptr && (element->type() == RenderLabelElement::kIcon ||
                                 element->type() == RenderLabelElement::kTextBox)) {
        return true;
      }
    }
  }
  return false;
}

bool RenderPointLabel::IsAd() const {
  const KVTPointOfInterest* poi = PointOfInterestOf(labelable_feature());
  return poi != nullptr && poi->isAd();
}

bool RenderPointLabel::IsSearchResult() const {
  const KVTPointOfInterest* poi = PointOfInterestOf(labelable_feature());
  return poi != nullptr && poi->isSearchResult();
}

bool RenderPointLabel::HasTexts() const {
  return !texts_.texts().empty() || !texts_.icon_texts().empty();
}

// A label in the screen plane only moves: a center at (120, 80) gives a shift of (120, -80). One
// in the map plane also takes the camera's projection, the point's rotation, the pop scale and,
// with texts, a half turn to stay readable.
math::Matrix4f RenderPointLabel::EntityTransform(const Camera& camera) const {
  // The boxes, icons and texts lie around the anchor, y up; screen y grows downward.
  if (!in_map_plane_) return Translation2D(label_center_.x, -label_center_.y);
  const std::optional<float> rotation =
      center_.has_rotation() ? std::optional<float>(center_.rotation) : std::nullopt;
  math::Matrix4f m = SplattedLabelTransform(camera, center_.point, rotation);
  // The pop is multiplied on the right, so it scales the label about its own anchor before the
  // label is placed on the map.
  if (scale_ != 1) {
    math::Matrix4f pop = math::Matrix4f::Identity();
    pop(0, 0) = pop(1, 1) = pop(2, 2) = scale_;
    m = m * pop;
  }
  if (HasTexts()) {
    // Text turned by more than a quarter turn either way from upright on screen would read
    // upside down: it turns by half a turn instead. The angle is taken round the circle, as a
    // bearing past a full turn shows the map the same way.
    constexpr double kTwoPi = 2 * std::numbers::pi;
    const double rho = rotation.has_value() ? *rotation * 0.017453292 : 0;
    // The rotation counted the other way round, in radians from zero to a full turn. A rotation of
    // 120 degrees becomes 240, which lies between 90 and 270, so the text is turned over; on a map
    // with a bearing of 60 degrees the sum is 300 and it stays.
    const double a = rho > 0 ? kTwoPi - rho : -rho;
    double on_screen = std::fmod(a + camera.GetCameraPosition().bearing, kTwoPi);
    // fmod keeps the sign of its first argument, so a negative bearing can leave a negative angle,
    // which the test below would take for upright.
    if (on_screen < 0) on_screen += kTwoPi;
    if (on_screen > std::numbers::pi / 2 && on_screen < 3 * std::numbers::pi / 2) {
      m = m * RotationAboutZ(static_cast<float>(std::numbers::pi));
    }
  }
  return m;
}

// An immediate scale takes effect here and drops a running animation. The other types only note
// the target and a state, 1 to 3, and UpdateScaleAnimation starts the animation when it next has
// the time; state 4 is running and 0 is none.
void RenderPointLabel::SetScale(float scale, ScaleAnimationType type) {
  if (scale == scale_) return;
  const bool shrinking = scale < scale_;
  switch (type) {
  case kScaleImmediately:
    scale_animation_.reset();
    scale_animation_state_ = 0;
    scale_ = scale;
    scale_changed_ = true;
    break;
  case kScaleWithBounce:
  case kScaleWithoutBounce:
    // Starts from the scale shown now, so a change in mid-animation does not jump: asked for 1
    // while growing through 1.5, the label shrinks from 1.5.
    scale_from_ = scale_;
    scale_to_ = scale;
    // Shrinking does not bounce, even when a bounce was asked for.
    scale_animation_state_ = shrinking ? 1 : (type == kScaleWithBounce ? 2 : 3);
    break;
  }
}

// Returns true while it moves the scale. It starts a requested animation with a new Animation3D,
// replacing one still running, and later calls step it.
bool RenderPointLabel::UpdateScaleAnimation(const renderer::Time& time) {
  if (scale_animation_state_ >= 1 && scale_animation_state_ <= 3) {
    scale_animation_ = std::make_unique<renderer::Animation3D>();
    // The single-precision 0.4 s, as the other label animations use.
    scale_animation_->duration = renderer::PlatformCalculateAnimationDuration(0.4f);
    scale_animation_->start_time = time.CurrentUpTime();
    if (scale_animation_state_ == 2) {
      scale_animation_->interpolation =
          renderer::EaseOutBounceInterpolation::MakeEaseOutBounceInterpolation();
    }
    scale_animation_state_ = 4;
  }
  if (scale_animation_state_ != 4) return false;
  // Looked at before Update, so the animation's last value has been written to scale_ by the time
  // it is dropped and the call returns false.
  if (scale_animation_->finished) {
    scale_animation_.reset();
    scale_animation_state_ = 0;
    return false;
  }
  const float t = scale_animation_->Update(&time);
  // From 1 to 1.5 with t at 0.5 this gives 1.25. The bounce comes from the interpolation behind t,
  // not from this line.
  scale_ = scale_from_ + (scale_to_ - scale_from_) * t;
  scale_changed_ = true;
  return true;
}

// Offset from the primary group's low corner to the secondary's, with y up and p as the gap; w1
// and h1 are a pin's size when it replaces the primary. With a primary of 20 by 20, a secondary of
// 60 by 10 and a gap of 4, right gives (24, 5), left (-64, 5), and centered above (-20, 24).
math::Vector2f RenderPointLabel::SecondaryGroupOffset(float p, float w1, float h1) const {
  const float w2 = secondary_group_ != nullptr ? secondary_group_->width() : 0;
  const float h2 = secondary_group_ != nullptr ? secondary_group_->height() : 0;
  const Alignment& a = current_alignment_;
  const int32_t h = a.horizontal_attachment(), v = a.vertical_attachment();
  const math::Vector2f centred{w1 / 2 - w2 / 2, h1 / 2 - h2 / 2};
  // An attachment of 0 means no side was given. It is reported, and the secondary group is
  // centered on the primary.
  if (h == 0 || v == 0) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr, "Invalid attachment: %d",
                            a.value());
    return centred;
  }
  if (h == 1) {
    if (v == 1) return centred;
    if (v != 2 && v != 3) return {0, 0};
    const float y = v == 2 ? h1 + p : -h2 - p;
    const int32_t j = a.justification();
    // Above or below, justification decides the x: under 2 the groups share a middle, 2 lines up
    // their left edges and 3 their right edges, with the secondary reaching past the primary by
    // the overhang.
    const float x = j < 2    ? w1 / 2 - w2 / 2
                    : j == 2 ? -kEdgeAlignedOverhang
                    : j == 3 ? w1 + kEdgeAlignedOverhang - w2
                             : 0;
    return {x, y};
  }
  if (h != 2 && h != 3) return {0, 0};
  // Beside the primary, the vertical attachment can still move the group fully above or below,
  // which puts it diagonally off a corner: (24, 24) with the numbers above.
  const float x = h == 2 ? -w2 - p : w1 + p;
  const float y = v == 1 ? h1 / 2 - h2 / 2 : v == 2 ? h1 + p : v == 3 ? -h2 - p : 0;
  return {x, y};
}

std::string RenderPointLabel::StringValue() const {
  std::string s = "{point label ";
  if (primary_group_ != nullptr) s += "{primary: " + primary_group_->StringValue() + "}";
  if (secondary_group_ != nullptr) s += "{secondary: " + secondary_group_->StringValue() + "}";
  return s + "}";
}

bool RenderPointLabel::UpdateCamera(const Camera& camera) {
  return UpdateCamera(ViewLabelCamera(camera));
}

bool RenderPointLabel::UpdateAnimation(renderer::EntityRenderer* renderer) {
  const renderer::Time* time = UpdateOpacity(renderer);
  if (time == nullptr) return false;
  // The scale animation is the first operand, so it is stepped in each frame that has a time;
  // after a check of the alpha, a fading label would skip its pop.
  return UpdateScaleAnimation(*time) || alpha_changed_this_frame();
}

// Asks the texts inside boxes as well as the free ones, since a change in either can alter sizes
// and so the layout.
bool RenderPointLabel::NeedsUpdateForBaseTexts() const {
  for (const auto* list : {&texts_.icon_texts(), &texts_.texts()}) {
    for (const auto& text : *list) {
      if (text != nullptr && text->HasChangedRenderableData()) return true;
    }
  }
  return false;
}

// Returns whether something changed that needs a new frame. The order counts: the rebuild comes
// first, then new entities are made and added, and only then do they get their transform, alpha
// and order.
bool RenderPointLabel::PrepareToDraw(renderer::EntityRenderer* renderer, const Camera& camera,
                                     bool camera_changed, RenderingFlags flags,
                                     const renderer::Behavior* behavior) {
  bool changed = false;
  // Under perspective scaling a new pop scale resizes the groups, and so their bounds.
  if (perspective_scaling_ && scale_changed_) UpdateCamera(camera);
  // A new scale moves the icons and texts away from the anchor: everything is laid out again.
  // So does a box whose text's glyphs have now arrived, and a text that changed.
  if (needs_rebuild_ || scale_changed_ || (awaiting_glyphs_ && texts_.HasLoadedAllGlyphs()) ||
      NeedsUpdateForBaseTexts()) {
    // Update empties the list of background entities, so they have to leave the renderer first;
    // afterwards there would be no handle left to remove them by.
    RemoveBackgroundEntities(renderer, behavior);
    Update(camera.render_scale());
    // New entities have no transform yet. Forgetting the last one makes the comparison below fail,
    // so they are given theirs even if the label has not moved.
    backgrounds_transform_.reset();
    needs_rebuild_ = false;
    // The rebuild laid the label out at the current scale.
    scale_changed_ = false;
    changed = true;
  }
  // Kept apart from the rebuild, so backgrounds that were taken out, or built while there was no
  // renderer, go in on the next call without a new layout.
  if (!backgrounds_added_ && !background_entities_.empty() && renderer != nullptr) {
    for (const auto& entity : background_entities_) {
      renderer->AddEntity(const_cast<renderer::Behavior*>(behavior), entity);
    }
    backgrounds_added_ = true;
    changed = true;
  }
  const float alpha = current_alpha();
  const math::Matrix4f transform = EntityTransform(camera);
  const bool screen_plane = draws_in_screen_plane();
  if (!(backgrounds_transform_ == transform)) {
    for (const auto& entity : background_entities_) {
      entity->SetTransform(transform);
      entity->SetDrawsInScreenPlane(screen_plane);
    }
    backgrounds_transform_ = transform;
    if (!background_entities_.empty()) changed = true;
  }
  for (const auto& entity : background_entities_) {
    if (SetBackgroundEntityAlpha(entity.get(), label_pass_id_, alpha)) changed = true;
  }
  for (const KVTx_base::reffed_ptr<Sprite>& sprite : icon_sprites_) {
    if (sprite->screen_position == label_center_ && sprite->alpha == alpha) continue;
    sprite->screen_position = label_center_;
    sprite->alpha = alpha;
    // The sprite is changed in place, so its version is what shows that its position or alpha is
    // new.
    ++sprite->version;
    changed = true;
  }
  // Icons wait for the texts drawn inside them, so that a box never shows without its text.
  if (texts_.IconTextsHaveLoadedAllGlyphs() &&
      PrepareIconsToDraw(renderer, behavior, transform, screen_plane)) {
    changed = true;
  }
  if (layered_icon_entities_.Prepare(resources_, icons_pass_id_, DrawScale(), renderer, behavior)) {
    changed = true;
  }
  layered_icon_entities_.SetPixelAligns(should_pixel_align_in_screen_plane());
  // Placed after Prepare, so that entities made in this frame are placed in it as well.
  if (layered_icon_entities_.Place(transform, alpha, screen_plane)) changed = true;
  // The texts inside text boxes show with their boxes, whether those are composed images or
  // layered ones.
  const bool icons_show =
      icon_entities_.added() || layered_icon_entities_.drawn() || icons_are_rendered_in_batch();
  // icons_show is worked out after both kinds of icons were prepared, so a box's text can appear
  // in the same frame as the box.
  if (texts_.Prepare(renderer, behavior, icons_show, icons_pass_id_, !text_in_batch(),
                     text_strokes_pass_id_, text_outlines_pass_id_)) {
    changed = true;
  }
  if (texts_.SetTransform(transform)) changed = true;
  if (texts_.SetAlpha(alpha, !text_in_batch())) changed = true;
  // The order depends on the label's place on screen, so a moved camera is reason enough to sort
  // again, though it does not by itself make the result true.
  if (changed || camera_changed) UpdateEntityOrdering();
  return changed;
}

bool RenderPointLabel::PrepareIconsToDraw(renderer::EntityRenderer* renderer,
                                          const renderer::Behavior* behavior,
                                          const math::Matrix4f& transform, bool screen_plane) {
  bool changed = false;
  // The old entities are dropped right before the new ones are made below, so an icon has no frame
  // without either.
  if (icons_need_rebuild_) {
    if (icon_entities_.Drop(renderer, behavior)) changed = true;
    icons_need_rebuild_ = false;
  }
  // The name is only needed when entities are about to be made, so the string is not built in each
  // frame.
  const std::string name = icon_entities_.entities().empty() ? StringValue() + "(icon)" : "";
  // In the map plane the icons follow the label's transform, not their sprites' pixels.
  icon_entities_.set_plane_transform(screen_plane ? std::nullopt
                                                  : std::optional<math::Matrix4f>(transform));
  if (icon_entities_.Prepare(icon_sprites_, icons_are_rendered_in_batch(), resources_.get(),
                             icons_pass_id_, name, renderer, behavior)) {
    changed = true;
  }
  return changed;
}

// The list can also hold an icon without layers, added for a text box whose image is missing, so a
// list that is not empty proves nothing.
bool RenderPointLabel::HasIconWithSeparateLayers() const {
  const auto& icons = layered_icon_entities_.icons();
  return std::any_of(icons.begin(), icons.end(),
                     [](const PointLabelLayeredIcons::Icon& icon) { return !icon.layers.empty(); });
}

void RenderPointLabel::UpdateEntityOrdering() {
  float y = label_center_.y;
  // Sorts by the smallest y of the primary group's first bound, and by the label's center when the
  // group has no bounds yet.
  if (const auto primary = PrimaryGroupBounds(); !primary.empty()) {
    y = primary.front()->BoundingBox().min_point().y;
  }
  // Labels of one feature (a label and its clones) sort together; a feature without a
  // fingerprint is told apart by its model object.
  const LabelableFeature* feature = labelable_feature();
  uint64_t key = feature != nullptr ? feature->fprint() : 0;
  if (key == 0 && feature != nullptr) {
    key = reinterpret_cast<uintptr_t>(feature->model_object.get());
  }
  // The label's address tells a label from its clones, which share the feature's key and may have
  // the same y.
  const auto label = static_cast<int64_t>(reinterpret_cast<intptr_t>(this));
  // The orders of one label differ only in the layer, so its parts stay together and another label
  // does not come between them.
  const auto order = [&](int32_t layer) { return ScreenYOrdering(y, key, label, layer); };
  // Within the label, on a pass they share: boxes under icons, icons under the texts drawn
  // inside text boxes (outlines under fills).
  for (const auto& entity : background_entities_) {
    entity->SetOrdering(std::make_unique<ScreenYOrdering>(order(kBackgroundsLayer)));
  }
  for (const auto& entity : icon_entities_.entities()) {
    entity->SetOrdering(std::make_unique<ScreenYOrdering>(order(kIconsLayer)));
  }
  for (const auto& entity : layered_icon_entities_.entities()) {
    if (entity != nullptr) {
      entity->SetOrdering(std::make_unique<ScreenYOrdering>(order(kIconsLayer)));
    }
  }
  // The group is null when no text box has a text. Free texts are not ordered here.
  if (texts_.icon_text_group() != nullptr) {
    texts_.icon_text_group()->SetEntityScreenYOrdering(order(kIconTextOutlinesLayer),
                                                       order(kIconTextFillsLayer));
  }
}

void RenderPointLabel::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                                  const renderer::Behavior* behavior) {
  RemoveBackgroundEntities(renderer, behavior);
  icon_entities_.RemoveFromRenderer(renderer, behavior);
  layered_icon_entities_.RemoveFromRenderer(renderer, behavior);
  texts_.Remove(renderer, behavior);
}

void RenderPointLabel::RemoveBackgroundEntities(renderer::EntityRenderer* renderer,
                                                const renderer::Behavior* behavior) {
  if (backgrounds_added_ && renderer != nullptr) {
    for (const auto& entity : background_entities_) {
      renderer->RemoveEntity(const_cast<renderer::Behavior*>(behavior), entity);
    }
  }
  // The flag is cleared even without a renderer, and the entities stay in the list, so the next
  // PrepareToDraw can add them again.
  backgrounds_added_ = false;
}

void RenderPointLabel::SetLabelRenderPassID(renderer::KVTPassID pass) {
  // Setting the same pass again costs nothing; a real change needs new entities, as each is made
  // for its pass.
  if (pass == label_pass_id_) return;
  label_pass_id_ = pass;
  needs_rebuild_ = true;
}

void RenderPointLabel::CreateBackgroundEntities(float render_scale) {
  // Cleared before the early return, so a label without a pass or resources ends up with no
  // background entities and not with outdated ones. The caller must have taken the old ones out of
  // the renderer.
  background_entities_.clear();
  if (label_pass_id_ == 0 || resources_ == nullptr || resources_->sharedResources() == nullptr) {
    return;
  }
  const auto& shared = resources_->sharedResources();
  const bool metal = shared->isMetalActive();
  const std::shared_ptr<KVTMetalSharedVectorResources> vector_resources =
      metal ? shared->metalVectorResources() : nullptr;
  const std::string name = StringValue() + "(background)";
  for (const BackgroundElement& box : backgrounds_) {
    // The style's width is in layout units; the render scale turns it into the pixels the entity
    // is drawn with.
    const float outline = box.outline.width() * render_scale;
    KVTx_base::reffed_ptr<renderer::BaseEntity> entity =
        metal ? (vector_resources != nullptr
                     ? CreateMetalBackgroundEntity(*vector_resources, box, outline, true,
                                                   label_pass_id_, name)
                     : nullptr)
              : CreateGLBackgroundEntity(box, outline, label_pass_id_, name);
    // A box whose entity could not be made is skipped, so this list can be shorter than
    // backgrounds_ and the two must not be matched by index.
    if (entity != nullptr) background_entities_.push_back(std::move(entity));
  }
}

void RenderPointLabel::SetTextRenderPassIDs(renderer::KVTPassID strokes,
                                            renderer::KVTPassID outlines) {
  if (strokes == text_strokes_pass_id_ && outlines == text_outlines_pass_id_) return;
  // The groups make their entities for the passes they are prepared with: new ones come from a
  // fresh layout.
  text_strokes_pass_id_ = strokes;
  text_outlines_pass_id_ = outlines;
  needs_rebuild_ = true;
}

void RenderPointLabel::PrefetchGlyphs(float render_scale) {
  // Without resources the flag stays unset, so a later call can still do the work. A clone copies
  // the flag and does not ask for the same glyphs again.
  if (glyphs_prefetched_ || resources_ == nullptr) return;
  glyphs_prefetched_ = true;
  for (const RenderLabelGroup* group : {primary_group_.get(), secondary_group_.get()}) {
    if (group == nullptr) continue;
    for (const RenderLabelGroup::Row& row : group->rows()) {
      for (const RenderLabelGroup::Element& element : row) {
        const RenderLabelElementText* text =
            dynamic_cast<const RenderLabelElementText*>(element.get());
        // A text box is not itself a text element: its text is one level down and may be null.
        if (const auto* box = dynamic_cast<const RenderLabelElementTextBox*>(element.get())) {
          text = box->text().get();
        }
        if (text == nullptr) continue;
        // The outline a drawn text takes, so that its glyph sets are the ones prefetched.
        const bool outlined = (LabelStyler::OutlineColor(text->style().get()) >> 24) != 0;
        // The top byte of the color is its alpha: 0xFFFFFFFF has an outline, while 0x00FFFFFF has
        // none and is fetched with a width of 0.
        PrefetchLabelGlyphs(resources_, text->line(),
                            outlined ? text->outline_width() * render_scale : 0);
      }
    }
  }
}

// The index is the label-wide one that Update gives out. Null means the element has no text, or
// that the group it belongs to has not been made.
KVTx_base::reffed_ptr<text::RenderTextGroup>
RenderPointLabel::TextGroupForElement(uint64_t element_index) const {
  const PointLabelTexts::TextStyleInfo* info = texts_.StyleInfoForElement(element_index);
  if (info == nullptr) return nullptr;
  return info->in_icon_group ? texts_.icon_text_group() : texts_.text_group();
}

std::shared_ptr<TextUniformState>
RenderPointLabel::TextUniformStateForElement(uint64_t element_index) const {
  const KVTx_base::reffed_ptr<text::RenderTextGroup> group = TextGroupForElement(element_index);
  return group != nullptr ? group->style_uniform() : nullptr;
}

int RenderPointLabel::TextOutlineStyleIndexForElement(uint64_t element_index,
                                                      bool /*outline*/) const {
  const PointLabelTexts::TextStyleInfo* info = texts_.StyleInfoForElement(element_index);
  // An element without text also gets 0, so the index alone does not show whether the element has
  // a style.
  return info != nullptr ? static_cast<int>(info->style_index) : 0;
}

void RenderPointLabel::SetIconsRenderPassID(renderer::KVTPassID pass) {
  if (pass == icons_pass_id_) return;
  icons_pass_id_ = pass;
  needs_rebuild_ = true;
}

// True once there is nothing left to wait for: no layout is due, glyphs and images have arrived,
// and the entities that were made are in the renderer.
bool RenderPointLabel::IsStable() const {
  if (needs_rebuild_ || scale_changed_ || icons_need_rebuild_) return false;
  // Both sides have to agree: entities that were made must have been added, and a label without
  // icons must not count as added.
  if (icon_entities_.added() != !icon_entities_.entities().empty()) return false;
  if (backgrounds_added_ != !background_entities_.empty()) return false;
  if (awaiting_glyphs_ || !texts_.HasLoadedAllGlyphs() || !texts_.IsStable()) return false;
  if (!layered_icon_entities_.icons().empty() && !layered_icon_entities_.added()) return false;
  for (const RenderLabelGroup* group : {primary_group_.get(), secondary_group_.get()}) {
    if (group != nullptr && group->IsWaitingForResources()) return false;
  }
  return true;
}

// Returns the group's low corner relative to the anchor, with y up; anchor_out and size may be
// null. A group of 40 by 20 with attachments 1 and 2 starts at (-20, 0) and stands on the anchor,
// and vertical 3 hangs it below at y = -20.
math::Vector2f RenderPointLabel::PrimaryGroupPosition(float render_scale, Alignment* anchor_out,
                                                      float* padding, math::Vector2f* size) const {
  float dx, dy;
  Alignment anchor = PrimaryGroupPositioningForStyle(resolved_layout_style(), &dx, &dy, padding,
                                                     text_scale_ * render_scale);
  float w = primary_group_->width(), h = primary_group_->height();
  // A pin whose size is not known yet leaves the group's own size in use, so the secondary group
  // still has something to stand beside.
  if (PinReplacesPrimary() && pin_width_ > 0 && pin_height_ > 0) {
    // The pin stands on the anchor; the secondary group goes beside it.
    w = pin_width_;
    h = pin_height_;
    if (anchor.vertical_attachment() != 2) anchor = Alignment(1, 1, 2);
  }
  // Written after the pin has had its say, so the caller gets the anchor that the returned
  // position was worked out with.
  if (anchor_out != nullptr) *anchor_out = anchor;
  if (size != nullptr) *size = {w, h};
  const int32_t horizontal = anchor.horizontal_attachment(),
                vertical = anchor.vertical_attachment();
  // dx is added and dy subtracted: the style's offset grows downward and the layout's y upward, so
  // a dy of 5 lowers the group by 5.
  return {(horizontal == 2   ? -w
           : horizontal == 3 ? 0
                             : -w / 2) +
              dx,
          (vertical == 2   ? 0
           : vertical == 3 ? -h
                           : -h / 2) -
              dy};
}

bool RenderPointLabel::PinReplacesPrimary() const {
  return pinned_ && HidePrimaryWhenPinned();
}

void RenderPointLabel::UpdateForAnimationStateChange(AnimationState /*previous*/) {
  // Whether an icon draws as one image or layer by layer depends on the phase, so a new phase
  // needs a new layout.
  needs_rebuild_ = true;
  layered_icon_entities_.SetPixelAligns(should_pixel_align_in_screen_plane());
}

// Draws an icon either as one sprite of its composed image or, while it is animated or has no such
// image, through its separate layers. With neither image nor layers, nothing is added. The index
// is the label-wide one, as the animations are looked up by it.
void RenderPointLabel::AddSpriteForIcon(math::Vector2f offset,
                                        const RenderLabelElement& icon_element, size_t index,
                                        const RenderLabelGroup::Element& element,
                                        std::vector<PointLabelLayeredIcons::Icon>* layered) {
  KVTx_base::reffed_ptr<TextureAtlasElement> image = icon_element.composite_element();
  const auto* icon = dynamic_cast<const RenderLabelElementIcon*>(&icon_element);
  const bool has_layers = icon != nullptr && !icon->layer_elements().empty();
  // The animations move and fade the layers one by one, which a composite image cannot show:
  // while the current phase animates the element, its layers draw instead.
  const AnimationState phase = RenderLabel::animation_state();
  const bool animating =
      has_layers && phase != kNone && LabelElementHasAnimationForState(index, *element, phase);
  if (image == nullptr || animating) {
    if (has_layers) {
      layered->push_back(
          {index, element, offset, icon->layer_elements(), icon->layer_filter_colors()});
    }
    return;
  }
  // The number of sprites so far serves as this one's rank, so the icons of a label are ordered as
  // they were added.
  KVTx_base::reffed_ptr<SpriteOrdering> ordering =
      IconSpriteOrdering(static_cast<int32_t>(icon_sprites_.size()), this);
  // A new Sprite already carries one reference, and the pointer adopts it; taking another would
  // keep the sprite alive for good.
  KVTx_base::reffed_ptr<Sprite> sprite(new Sprite(std::move(image), offset, label_center_,
                                                  std::move(ordering), {255, 255, 255, 255}),
                                       KVTx_base::kAdoptReference);
  sprite->scale = DrawScale();
  icon_sprites_.push_back(std::move(sprite));
}

// Throws away the last layout and builds a new one from both groups. Background entities must be
// out of the renderer by then, while icon entities are only marked, so the old ones can stay until
// the new are ready.
void RenderPointLabel::Update(float render_scale) {
  icon_sprites_.clear();
  ++icon_sprites_version_;
  icons_need_rebuild_ = true;
  backgrounds_.clear();
  awaiting_glyphs_ = false;
  texts_.Clear();
  std::vector<PointLabelLayeredIcons::Icon> layered;
  if (primary_group_ != nullptr) {
    Alignment anchor;
    float padding;
    math::Vector2f size;
    // Runs even when a pin hides the primary group, because the secondary is placed from this
    // corner, padding and size.
    const math::Vector2f low = PrimaryGroupPosition(render_scale, &anchor, &padding, &size);
    if (!PinReplacesPrimary()) {
      AddEntitiesForGroup(*primary_group_, low, anchor, 0, render_scale, &layered);
    }
    if (secondary_group_ != nullptr && secondary_group_visible_) {
      // size is the pin's when the pin replaces the primary, so the secondary group keeps its gap
      // to what is really drawn.
      const math::Vector2f offset = SecondaryGroupOffset(padding, size.x, size.y);
      // The secondary group's boxes never point at the anchor.
      AddEntitiesForGroup(*secondary_group_, {low.x + offset.x, low.y + offset.y},
                          Alignment(0, 0, 0), primary_group_->element_count(), render_scale,
                          &layered);
    }
  }
  // Set once with the icons of both groups, which is why they are gathered in a local list first.
  layered_icon_entities_.Set(std::move(layered));
  texts_.Publish(resources_, draws_in_screen_plane(), should_pixel_align_in_screen_plane(),
                 HasTextAnimations());
  // Comes last, as it makes one entity for each box that the groups above left in backgrounds_.
  CreateBackgroundEntities(render_scale);
}

// Turns the laid-out elements of one group into sprites, layered icons, texts and background
// boxes. first_index is the number of elements in the groups before it, and alignment is what its
// boxes take their pointer from.
void RenderPointLabel::AddEntitiesForGroup(const RenderLabelGroup& group, math::Vector2f origin,
                                           const Alignment& alignment, size_t first_index,
                                           float render_scale,
                                           std::vector<PointLabelLayeredIcons::Icon>* layered) {
  // The batches draw a sprite's offset as it stands and scale only its image: the label's pop
  // scale moves the icons and texts away from the anchor here.
  const float pop = PopScaleOutsideLayout();
  // One layout unit of this group in label units. It places a text inside its box, whose own
  // coordinates are unscaled.
  const float unit = text_scale_ * group.content_scale();
  PointLabelTexts::Look look;
  // As the icons: the pop scale sizes the texts' glyphs.
  look.scale = DrawScale();
  look.render_scale = render_scale;
  look.is_ad = IsAd();
  look.pinned = pinned_;
  // Boxes merge only with the boxes of their own group.
  std::vector<BackgroundElement> boxes;
  for (const DrawnGroupElement& drawn :
       LayOutGroupForDrawing(group, origin, text_scale_, first_index)) {
    // Layout hands out label-wide numbers, while the group counts from zero: with a first index of
    // 2, drawn element 3 is the group's element 1.
    const RenderLabelGroup::Element element = group.element_at_index(drawn.index - first_index);
    if (element == nullptr) continue;
    const math::Vector2f offset{drawn.position.x * pop, drawn.position.y * pop};
    if (drawn.type == RenderLabelElement::kIcon) {
      AddSpriteForIcon(offset, *element, drawn.index, element, layered);
      continue;
    }
    if (drawn.type == RenderLabelElement::kTextBox) {
      // A text box draws its box image as an icon under its text.
      const auto* box = dynamic_cast<const RenderLabelElementTextBox*>(element.get());
      if (box == nullptr) continue;
      if (box->icon() != nullptr) {
        AddSpriteForIcon(offset, *box->icon(), drawn.index, element, layered);
      } else if (!box->nine_patches().empty()) {
        // Drawing it layer by layer finds (and reports) the missing image.
        layered->push_back({drawn.index, element, offset, {}, {}});
      }
      if (box->text() != nullptr) {
        // Subtracting the height goes from the box's top edge to its bottom, and the text's y is
        // measured up from there: top 10, height 20 and a scaled text y of 3 give -7.
        const math::Vector2f start{drawn.left_top.x + unit * box->GetTextX(),
                                   drawn.left_top.y + unit * box->GetTextY() - drawn.size.y};
        texts_.Add(*box->text(), {start.x * pop, start.y * pop}, true, drawn.index, look,
                   resources_);
      }
      // A text box ends here: its background is the image added above, so it gets no box from the
      // code below.
      continue;
    }
    if (drawn.type != RenderLabelElement::kText) continue;
    const auto* text = dynamic_cast<const RenderLabelElementText*>(element.get());
    if (text != nullptr) {
      texts_.Add(*text, offset, false, drawn.index, look, resources_);
    }
    const TextBoxBackgroundStyle* style = element->text_box_background();
    TextBoxBackgroundStyle text_style;
    if (style == nullptr && text != nullptr) {
      // A style set on the element itself comes first, and only without one is it derived from the
      // text. The local copy lives as long as the pointer to it is used.
      text_style = TextBoxBackgroundStyle::FromTextBoxStyle(text->text_box_style());
      style = &text_style;
    }
    if (style == nullptr || !style->visible()) continue;
    // A box sized before its text's glyphs are there could show empty: it waits for them.
    if (const text::BaseText* drawn_text = texts_.TextForElement(drawn.index);
        drawn_text != nullptr && !drawn_text->HasLoadedAllGlyphs()) {
      // Makes PrepareToDraw lay the label out again once the glyphs are there, and keeps IsStable
      // false until then.
      awaiting_glyphs_ = true;
      continue;
    }
    BackgroundElement box = TextBackgroundRectangle(drawn.left_top, element->GetPadding(),
                                                    drawn.size, *style, render_scale);
    // The order counts: the box is merged against the group's earlier boxes, then finished with
    // outline and pointer, and only then added, so that it does not meet itself.
    MergeBackground(boxes, box);
    FinishBackground(box, *style, alignment, render_scale);
    boxes.push_back(box);
  }
  // Appended, since backgrounds_ gathers the boxes of both groups; Update cleared it before the
  // first one.
  backgrounds_.insert(backgrounds_.end(), boxes.begin(), boxes.end());
}

}  // namespace kvtcore::vector
