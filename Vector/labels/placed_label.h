#pragma once

// kvtcore::vector::PlacedLabel: the drawing side of one label the placement engine placed,
// built from its message. It owns one element per placed element (icons, texts and text
// boxes), places them at the label's anchor, scales them for
// perspective, runs their fades and the label's movement, and gives their entities their draw
// ordering. Under GL no element is built, yet the label keeps its bounds and position for
// snapshots and taps.
//
// Label-local coordinates: origin at the anchor, x right, y down, pixels at text scale 1.
//
// kvtcore::vector::PlacedLabelElement: what the label asks of each element.
//
// Bad input takes fallbacks: an animation or transition index out of range means none; a line
// position of fewer than three values gives an empty line; a movement path that is not whole
// (x, y, z) triples of at least four values moves straight; an invalid previous position (a
// replaced line label has none) starts no movement.
//
// Thread safety: rendering thread only.

#include "Vector/label_elements/animated_values.h"
#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2f.h"
#include "renderer/entity_ordering.h"
#include "renderer/math/matrix4f.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class KVTServerResourceSource;
class KVTEntityResources;
class KVTPolyline2D;
class KVTPolyline2f;
class KVTServerResource;

namespace dive_raved_client {
class Animation;
class TransitionAnimation;
}  // namespace dive_raved_client

namespace vuvizar::labeler {
class PlacedElement;
class PlacedLabel;
class TranslationAnimation;
}  // namespace vuvizar::labeler

namespace kvtcore::renderer {
class Behavior;
class EntityRenderer;
class MetalEntity;
class Time;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class CTLineBuilder;
class Camera;
class DrawOrdering;

// How much of the labels' drawing changed in a frame, 0 (nothing) to 3; combined by maximum.
using LabelRendererUpdateStatus = int32_t;
inline constexpr LabelRendererUpdateStatus kUnchanged = 0;
inline constexpr LabelRendererUpdateStatus kAnimating = 1;
inline constexpr LabelRendererUpdateStatus kRescaled = 2;
inline constexpr LabelRendererUpdateStatus kEntitiesChanged = 3;

class PlacedLabelElement {
 public:
  enum AnimationState : int32_t { kNone = 0, kAdding = 1, kRemoving = 2 };

  explicit PlacedLabelElement(const model::Rectangle2f& rect) : rect_(rect) {}
  virtual ~PlacedLabelElement() = default;

  virtual bool NeedsUpdate() const = 0;
  virtual LabelRendererUpdateStatus Update(float text_scale, float perspective_scale,
                                           const KVTEntityResources* resources,
                                           renderer::EntityRenderer* renderer,
                                           const renderer::Behavior* behavior,
                                           const renderer::Time* time, bool debug) = 0;
  virtual void SetPointLabelAnchorTransform(const math::Matrix4f& m, bool screen_plane) = 0;
  // Places the element at `fraction` of a line label's screen line, in the screen plane.
  virtual void SetLineLabelScreenCenterline(const KVTPolyline2f& line, float fraction) = 0;
  virtual void RemoveFromRenderer(renderer::EntityRenderer* renderer,
                                  const renderer::Behavior* behavior) = 0;
  virtual void SetDrawOrdering(const DrawOrdering& ordering) = 0;
  // Adds the entities again at once, so that the bin sorts them by the ordering last set
  // (otherwise that waits for the element's next update).
  virtual void TakeOrderingToRenderer(renderer::EntityRenderer* renderer,
                                      const renderer::Behavior* behavior) {}
  // A fetched icon image arrived.
  virtual void HandlePendingResource(const std::string& url) {}
  virtual void SetAnimationState(AnimationState state, const renderer::Time* time) {}
  virtual void SetTransitionAnimation(const dive_raved_client::TransitionAnimation* t) = 0;
  virtual bool IsAnimating() const { return false; }
  // Takes over the running animations of an element of the same kind.
  virtual void MoveAnimationStateFrom(PlacedLabelElement& other) = 0;
  virtual std::string DebugString() const = 0;
  // The placed element's oneof case: 3 text, 4 icon, 5 text box.
  virtual int Kind() const = 0;

  const model::Rectangle2f& rect() const { return rect_; }

 private:
  const model::Rectangle2f rect_;
};

// The points of a movement path of packed (x, y, z) values: (x, z) of each triple, the middle
// value dropped as the engine packs it. None unless there are at least four values in whole
// triples.
std::optional<std::vector<model::Point2D>> UnpackTranslationPath(const std::vector<int32_t>& v);
// Labels nearer than the camera's target grow, up to twice their size; farther ones shrink.
// 1 at a depth of (nearly) 0.
float PerspectiveScaleAtDepth(float target_distance, float depth);
// The transform of a label laid flat on the ground at `position`: a pixel of its geometry is a
// pixel at the camera's target distance, and a rotation turns it clockwise on the map. Its
// entities draw in the world, not in the screen plane.
math::Matrix4f SplattedLabelTransform(const Camera& camera, const model::Point2D& position,
                                      std::optional<float> rotation_degrees);

class PlacedLabel {
 public:
  // Hears of icon layer images that arrive after the label was built.
  using PendingResourceBlock = std::function<void(std::shared_ptr<KVTServerResource>)>;

  // `text_scale` is the render scale times the camera pixel scale. Elements are built only
  // when `resources` has active Metal resources. Icon layers not in the icon cache are
  // downloaded through `resource_manager` (none: they are not drawn) and reported to
  // `on_pending`, which should come back with HandlePendingResource on the rendering thread.
  PlacedLabel(vuvizar::labeler::PlacedLabel message, float render_scale, float text_scale,
              bool dynamic_text, const CTLineBuilder* line_builder,
              const std::vector<const dive_raved_client::Animation*>& animations,
              std::shared_ptr<KVTEntityResources> resources,
              std::shared_ptr<KVTServerResourceSource> resource_manager = nullptr,
              const PendingResourceBlock& on_pending = nullptr);
  ~PlacedLabel();
  PlacedLabel(const PlacedLabel&) = delete;
  PlacedLabel& operator=(const PlacedLabel&) = delete;

  LabelRendererUpdateStatus PrepareToDraw(const Camera* camera, bool state_changed,
                                          renderer::EntityRenderer* renderer,
                                          const renderer::Behavior* behavior,
                                          const renderer::Time* time, int32_t scaling_behavior,
                                          bool debug = false);
  void RemoveFromRenderer(renderer::EntityRenderer* renderer, const renderer::Behavior* behavior);
  bool IsAnimating() const;
  // Starts the elements' removal animations with `animate`, else stops them.
  void WillRemoveLabel(const renderer::Time* time, bool animate);
  void StopAnimations();
  void SetTransitionAnimation(const dive_raved_client::TransitionAnimation* transition);
  // Whether two messages show the same elements at the same anchor. A label whose tile left the
  // view and came back is placed again under a new id, though it is the same label.
  static bool SameLookAndPlace(const vuvizar::labeler::PlacedLabel& a,
                               const vuvizar::labeler::PlacedLabel& b);
  // A replacement of this label (its id's next message, with the animations of its update) that
  // would draw just as the label does, with no movement: the label takes its message and keeps
  // its elements, which go on as they were; answers whether it did. Otherwise, and always for a
  // label of no element, `message` is left as it was.
  bool TakeMessage(vuvizar::labeler::PlacedLabel& message,
                   const std::vector<const dive_raved_client::Animation*>& animations);
  bool CanMoveAnimationStateFrom(const PlacedLabel& old) const;
  bool CanMoveTranslationAnimationFrom(const PlacedLabel& old) const;
  void MoveAnimationStateFrom(PlacedLabel& old);
  // Starts the label's movement from `previous` when its message asks for one.
  void SetPreviousPosition(const model::Point2D& previous);

  // Where the label draws on screen (pixels, as screen_bounds()), with a margin for outlines
  // and edges; none before it was placed on screen or when its line does not project.
  const std::optional<model::Rectangle2f>& run_bounds() const { return run_bounds_; }
  // The screen y its elements' draw ordering was last given (0 for line labels).
  float ordering_y() const { return ordering_y_; }
  // Labels of one run group do not overlap, so that their elements may draw kind by kind (icons,
  // then boxes, then texts: a run each) instead of label by label; a label that overlaps one
  // drawn before it takes a later group (PlacedLabelRenderer). Gives the elements new orderings
  // when the group changed, which they take to the renderer at their next update; answers
  // whether it changed.
  bool SetRunGroup(int32_t group);
  // Adds the elements' entities again at once, so that the bin sorts them by their new
  // orderings in this frame.
  void TakeOrderingsToRenderer(renderer::EntityRenderer* renderer,
                               const renderer::Behavior* behavior);
  int32_t run_group() const { return run_group_; }

  // An icon image of `url` arrived: icons waiting for it fetch their layers again.
  void HandlePendingResource(const std::string& url);
  // The download of `url` failed: the label stops waiting for it, and its icon stays undrawn.
  void DropPendingResource(const std::string& url) { pending_resources_.erase(url); }
  // True while an icon image this label asked for has not arrived: its icon is not drawn yet.
  bool WaitsForIconImages() const { return !pending_resources_.empty(); }
  // Whether the message marks the selected label.
  bool IsSelected() const;
  const vuvizar::labeler::TranslationAnimation* GetTranslationAnimationProto() const;
  // The path the message's movement follows; none when it has none or it does not unpack.
  std::optional<std::vector<model::Point2D>> GetAnimationPolyline() const;
  // The label's bounds on screen: those of its last placement, or, before it was placed, those
  // it would take under `camera` with `scaling_behavior`. Empty for a line label not placed
  // yet and for a splatted label whose corners do not project.
  model::Rectangle2f GetBoundingBox(const Camera& camera, int32_t scaling_behavior) const;
  // The transit vehicle the label follows (bytes of the message's vehicle metadata); null for
  // labels of no vehicle.
  const std::string* VehicleToken() const;
  std::string DebugString() const;

  const vuvizar::labeler::PlacedLabel& message() const { return *message_; }
  const std::shared_ptr<const vuvizar::labeler::PlacedLabel>& shared_message() const {
    return message_;
  }
  uint64_t id() const;
  // Where the label stands among labels, the same in every run of the program: a digest of what
  // it shows and where (its draw order, anchor and elements, icons by kind alone), then which
  // copy it is of the labels of that digest, counted as they are made (a label that fades out
  // while its replacement, of the same id, fades in is the older). Ids count labels in the order
  // their tiles came in: labels that tie on screen are ordered by this first (DrawOrdering::k).
  const renderer::EntityOrdering::StableKey& stable_key() const { return stable_key_; }
  static uint64_t DigestOf(const vuvizar::labeler::PlacedLabel& message);
  const model::Point2D& position() const { return position_; }
  bool is_line_label() const { return line_ != nullptr; }
  const std::shared_ptr<KVTPolyline2D>& line() const { return line_; }
  float line_fraction() const { return line_fraction_; }
  const model::Rectangle2f& screen_bounds() const { return screen_bounds_; }
  const model::Rectangle2f& element_bounds() const { return element_bounds_; }
  float content_width() const { return content_width_; }
  float scale() const { return scale_; }
  const std::vector<std::unique_ptr<PlacedLabelElement>>& elements() const { return elements_; }
  bool fade_in_on_next_draw() const { return fade_in_on_next_draw_; }
  void set_fade_in_on_next_draw(bool fade) { fade_in_on_next_draw_ = fade; }
  const TranslationAnimation* translation() const { return translation_.get(); }
  // While debug drawing is on: the anchor's square, and a line label's screen line.
  const std::vector<KVTx_base::reffed_ptr<renderer::MetalEntity>>& debug_entities() const {
    return debug_entities_;
  }

 private:
  // Places the elements and debug entities of a point label with the anchor's transform.
  void PlaceAtAnchor(const math::Matrix4f& m, bool screen_plane);
  void DrawDebugElements(const Camera* camera, float total);
  void RemoveDebugEntities(renderer::EntityRenderer* renderer, const renderer::Behavior* behavior);
  float PerspectiveScale(const Camera* camera, int32_t scaling_behavior) const;
  // The camera's render scale times its target's pixel scale; 1 without either.
  static float TextScale(const Camera* camera);
  // Where a point label at total scale `total` draws: its transform, whether in the screen
  // plane, and its bounds on screen (none when a splatted label's corners do not project).
  struct PointPlacement {
    math::Matrix4f transform;
    bool screen_plane = true;
    std::optional<model::Rectangle2f> bounds;
  };
  PointPlacement PlacePointLabel(const Camera& camera, float total) const;
  void UpdatePointLabelEntityTransforms(const Camera& camera, float total);
  // Lays the elements along the line on screen; `margin` widens the run bounds for outlines.
  void UpdateLineLabelEntityTransforms(const Camera& camera, float total, float margin);
  // Gives the elements and debug entities their orderings for `ordering_y_` and `run_group_`.
  void ApplyDrawOrdering();

  // Pixels past the elements' rectangles that a label may draw, at scale 1.
  static constexpr float kRunBoundsMargin = 8;

  float scale_ = 1.0f;
  // False until the first draw with a camera placed the label's elements on screen.
  bool placed_on_screen_ = false;
  const std::shared_ptr<KVTEntityResources> resources_;
  std::unique_ptr<dive_raved_client::TransitionAnimation> transition_animation_;
  std::vector<std::unique_ptr<PlacedLabelElement>> elements_;
  std::vector<KVTx_base::reffed_ptr<renderer::MetalEntity>> debug_entities_;
  bool debug_drawn_ = false;
  model::Point2D anchor_;
  model::Point2D position_;
  std::optional<float> rotation_;
  float content_width_ = 0;
  model::Rectangle2f element_bounds_;
  model::Rectangle2f screen_bounds_;
  std::optional<model::Rectangle2f> run_bounds_;
  float ordering_y_ = 0;
  renderer::EntityOrdering::StableKey stable_key_;
  int32_t run_group_ = 0;
  std::shared_ptr<KVTPolyline2D> line_;
  float line_fraction_ = 0;
  std::shared_ptr<const vuvizar::labeler::PlacedLabel> message_;
  // The message the elements were built from, once the label took a later one.
  std::shared_ptr<const vuvizar::labeler::PlacedLabel> elements_message_;
  // The animations the elements took from their update, as bytes.
  std::string element_animations_;
  bool fade_in_on_next_draw_ = false;
  std::unique_ptr<TranslationAnimation> translation_;
  // URLs of icon images still downloading, shared by the icon elements.
  std::unordered_set<std::string> pending_resources_;
};

}  // namespace kvtcore::vector
