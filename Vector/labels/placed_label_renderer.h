#pragma once

// kvtcore::vector::PlacedLabelRenderer: turns what the placement engine placed into drawn
// labels and keeps them on screen. It owns one PlacedLabel per placed id, keeps labels the
// engine just dropped or replaced until their fade-out ends, and once per frame prepares them
// all and reports how much changed (LabelRendererUpdateStatus, 0 to 3).
//
// The labeling behaviour drives it from its commit: SetActiveBehavior(itself), every drained
// UpdatePlacedLabels (oldest first), PrepareToDraw, SetActiveBehavior(null). A replacement with
// a transition animation fades the old label out while the new one fades in; without one the
// old label goes in the same frame and the new one continues its running animations. A replaced
// line label hands over no drawn position, so its replacement starts no movement from it.
//
// Callouts come from the callout preparation as image labels, drawn here with the labels.
//
// Icon images that were not in the icon cache are downloaded through the server resource
// manager; when one arrives, the label that waits for it (if still placed) fetches its layers
// again on the rendering thread, and draws at its next frame.
//
// Threads: rendering thread only, except HandlePendingResource, which may be called on any
// thread. Destruction drops the labels without removing their entities.

#include "Vector/labels/placed_label.h"
#include "corelib/container/flat_hash_map.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVTServerResourceSource;
class KVTEntityResources;
class KVTServerResource;

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace vuvizar::labeler {
class PlacedLabelUpdate;
}  // namespace vuvizar::labeler

namespace kvtcore::renderer {
class Behavior;
class EntityRenderer;
class Time;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class CTLineBuilder;
class Camera;
class RenderLabel;

class PlacedLabelRenderer : public std::enable_shared_from_this<PlacedLabelRenderer> {
 public:
  using LabelMap = KVTx_corex::flat_hash_map<uint64_t, std::unique_ptr<PlacedLabel>>;
  // Vehicle token to the world point its label is drawn at.
  using VehiclePositions = KVTx_corex::flat_hash_map<std::string, model::Point2D>;

  // `time` is the clock of animations; null takes the entity renderer's. Icon images the
  // icon cache lacks are downloaded through `resource_manager` (none: such icons are not
  // drawn); `rendering_thread` (null: the calling thread) is where they are handed over.
  // Texts are shaped through `line_builder`, the one the labeler measures with so that each
  // line is shaped once (null: a builder of the renderer's own).
  PlacedLabelRenderer(renderer::EntityRenderer* entity_renderer,
                      std::shared_ptr<KVTEntityResources> entity_resources,
                      KVTx_base::reffed_ptr<Camera> camera, const renderer::Time* time = nullptr,
                      std::shared_ptr<KVTServerResourceSource> resource_manager = nullptr,
                      std::shared_ptr<platform::foundation::Thread> rendering_thread = nullptr,
                      std::shared_ptr<CTLineBuilder> line_builder = nullptr);
  // No renderer, resources or camera: keeps labels without drawing them.
  PlacedLabelRenderer();
  virtual ~PlacedLabelRenderer();
  PlacedLabelRenderer(const PlacedLabelRenderer&) = delete;
  PlacedLabelRenderer& operator=(const PlacedLabelRenderer&) = delete;

  virtual void UpdatePlacedLabels(vuvizar::labeler::PlacedLabelUpdate update);
  virtual const LabelMap& GetCurrentLabelMap() const { return current_labels_; }
  LabelRendererUpdateStatus PrepareToDraw(bool state_changed);

  // Callouts, keyed by their clone-invariant identity: an addition under a key already held is
  // dropped; an addition fades in unless `fade_in` is false; an update replaces the held
  // callout without fading. A removal with `fade_out` keeps the callout until its fade ends;
  // without, its entities go at once. A callout that stops being visible fades out. A callout
  // whose model names a transit vehicle is moved, every frame, to where that vehicle's placed
  // point label is drawn.
  virtual void AddCallouts(const std::vector<std::shared_ptr<RenderLabel>>& labels);
  void AddCallout(const std::shared_ptr<RenderLabel>& label, bool fade_in);
  virtual void RemoveCalloutsWithIdentifiers(const std::vector<void*>& identifiers);
  void RemoveCalloutsWithIdentifier(const void* identifier, bool fade_out);
  virtual void UpdateCallouts(const std::vector<std::shared_ptr<RenderLabel>>& labels);

  // The behaviour whose frame is being prepared; null outside it.
  void SetActiveBehavior(const renderer::Behavior* behavior) { active_behavior_ = behavior; }
  const renderer::Behavior* active_behavior() const { return active_behavior_; }
  int32_t GetPointLabelScalingBehavior() const { return scaling_behavior_; }
  // The callouts held, in no particular order.
  std::vector<std::shared_ptr<RenderLabel>> callouts() const;
  bool has_callouts() const { return !callouts_.empty(); }
  bool ShouldPlayAnimations() const { return play_animations_; }
  bool animations_enabled() const { return play_animations_; }
  void set_animations_enabled(bool enabled) { play_animations_ = enabled; }
  // Off unless a developer turns it on: outlines every placed label's anchor, line and
  // elements in render pass 45 from the next frame.
  bool debug_drawing() const { return debug_drawing_; }
  void set_debug_drawing(bool on) { debug_drawing_ = on; }

  // A late icon image for label `id`, from any thread: a valid resource with an image reaches
  // the label on `thread` (the renderer's) while the renderer lives and still places it
  // (labels fading out do not need it). A failed download only ends the label's wait for it,
  // so a missing image cannot hold the map unsettled for good.
  static void HandlePendingResource(const std::shared_ptr<KVTServerResource>& resource, uint64_t id,
                                    const std::weak_ptr<PlacedLabelRenderer>& weak,
                                    const std::shared_ptr<platform::foundation::Thread>& thread);

  // Whether a placed label waits for an icon image it asked for: its icon is not on screen
  // yet, so the labels are not settled.
  bool HasLabelsWaitingForImages() const;

  // Labels fading out after a removal or replacement.
  const LabelMap& removing_labels() const { return removing_labels_; }
  // Updates applied so far.
  int update_count() const { return update_count_; }
  const std::shared_ptr<CTLineBuilder>& line_builder() const { return line_builder_; }

 private:
  void RemoveLabel(uint64_t id, bool animate);
  // Gives every label the first run group after those of the labels drawn before it that it
  // overlaps (PlacedLabel::SetRunGroup); answers the labels whose group changed.
  std::vector<PlacedLabel*> AssignRunGroups();
  LabelRendererUpdateStatus PrepareCalloutsToDraw(bool state_changed, const renderer::Time* time,
                                                  const VehiclePositions& vehicles);
  void RemoveCalloutEntities(RenderLabel* label);
  const renderer::Time* Clock() const;

  renderer::EntityRenderer* const entity_renderer_ = nullptr;
  const renderer::Behavior* active_behavior_ = nullptr;
  const std::shared_ptr<KVTEntityResources> entity_resources_;
  const KVTx_base::reffed_ptr<Camera> camera_;
  const renderer::Time* const time_ = nullptr;
  const std::shared_ptr<KVTServerResourceSource> resource_manager_;
  const std::shared_ptr<platform::foundation::Thread> rendering_thread_;
  // Shared line and font cache of the labels' texts.
  const std::shared_ptr<CTLineBuilder> line_builder_;
  int32_t scaling_behavior_ = 0;
  LabelMap current_labels_;
  LabelMap removing_labels_;
  // Callouts by their clone-invariant identity: one per identity, found at once.
  KVTx_corex::flat_hash_map<const void*, std::shared_ptr<RenderLabel>> callouts_;
  bool play_animations_ = true;
  bool debug_drawing_ = false;
  int update_count_ = 0;
};

}  // namespace kvtcore::vector
