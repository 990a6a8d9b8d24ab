#pragma once

// kvtcore::vector::ClientVectorOpsBehavior: draws the host's client vector operations (vector
// tile render operations built outside any tile) each frame. Additions and removals are queued
// from any thread and applied at the next Commit: an operation's label group goes to the
// labels provider as candidates; its lines, areas and points become one ClientVectorOpsGroup,
// drawn in pass 33 (lines in the configuration's first pass) in z order. Operations with
// neither lines nor areas get no group, so their points are not drawn.
//
// A group builds its entities when made, when a renderer or a style table is set and after a
// cleanup; it moves them with the camera. Without a renderer groups keep their operations and
// no entities, and draw again once a renderer comes back.
//
// Threads: Commit and Cleanup on the rendering thread under the state lock; queueing under the
// queue lock from any thread; the two locks are never held together.

#include "corelib/synchronization/mutex.h"
#include "model/geometry/rectangle2d.h"
#include "platform_messages/zrc_object.h"
#include "renderer/behavior.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class KVTClientVectorOpTapDelegate;
class KVTServerResourceSource;
class KVTEntityResources;
class KVTEntityTappableUIItem;
class KVTEntityUIHandler;
class KVTLabelsEntityProviderImpl;
class KVTStyleTable;
class KVTTileCoords;
class KVTWireContext;
class KVTx_LQVCAreaRenderOpGroup;
class KVTx_LQVCClientVectorOps;

namespace kvtcore::vector {

class AreaGroup;
class Camera;
class FeatureGroup;
class KVTMarkupMultiZoomLinesInstance;
class LabelableFeature;
class MutableStateTracker;
class RenderLabel;

// Five render passes; only the first (the lines') is read.
struct ClientVectorOpsPassConfiguration {
  std::array<int64_t, 5> passes{};
};
ClientVectorOpsPassConfiguration KVTDefaultClientVectorOpsPassConfiguration();

// The areas of one operation message, as one area group.
class ClientVectorOpsAreaSubgroup {
 public:
  ClientVectorOpsAreaSubgroup();
  ~ClientVectorOpsAreaSubgroup();
  void CreateEntities(const KVTWireContext& context, const KVTx_LQVCAreaRenderOpGroup& areas,
                      const std::shared_ptr<KVTEntityResources>& resources,
                      const std::shared_ptr<KVTServerResourceSource>& resource_manager);
  bool UpdateEntities(renderer::EntityRenderer* renderer, renderer::Behavior* behavior,
                      const KVTx_base::reffed_ptr<Camera>& camera, bool camera_changed);
  void RemoveEntities(renderer::EntityRenderer* renderer, renderer::Behavior* behavior);
  bool has_area_group() const { return area_group_ != nullptr; }

 private:
  std::shared_ptr<const KVTTileCoords> tile_coords_;
  KVTx_base::reffed_ptr<AreaGroup> area_group_;
  model::Rectangle2D bounds_ = model::Rectangle2D::InvalidRectangle();
  bool added_ = false;
};

class ClientVectorOpsGroup {
 public:
  ClientVectorOpsGroup(ZRCRef<KVTx_LQVCClientVectorOps> ops,
                       std::shared_ptr<KVTServerResourceSource> resource_manager,
                       std::weak_ptr<KVTLabelsEntityProviderImpl> labels_provider,
                       std::weak_ptr<KVTClientVectorOpTapDelegate> tap_delegate,
                       ClientVectorOpsPassConfiguration configuration);
  ~ClientVectorOpsGroup();

  const KVTx_LQVCClientVectorOps* ops() const { return ops_.get(); }
  void set_style_table(std::shared_ptr<KVTStyleTable> style_table);
  void set_renderer(renderer::EntityRenderer* renderer,
                    std::shared_ptr<KVTEntityResources> resources,
                    KVTx_base::reffed_ptr<Camera> camera);
  // The group's tappable items move from the old handler to the new one (on the main queue).
  void set_entity_ui_handler(std::weak_ptr<KVTEntityUIHandler> handler);
  // Builds what needs building and follows the camera; true when anything changed.
  bool Commit(renderer::Behavior* behavior);
  // Takes the group's entities away, and its labelable features out of the labels provider.
  void Cleanup(renderer::Behavior* behavior);
  // The labels the labels provider draws for the group's labelable features, in their order;
  // none once the provider is gone.
  std::vector<std::shared_ptr<RenderLabel>> GetRenderedLabels() const;

  bool has_lines() const { return line_instance_ != nullptr; }
  bool has_areas() const { return area_subgroup_ != nullptr && area_subgroup_->has_area_group(); }
  size_t point_group_count() const { return point_groups_.size(); }

 private:
  void CreateGeometry();
  void CreateLines(const KVTWireContext& context);
  void CreatePoints(const KVTWireContext& context);
  bool UpdateLines(bool camera_changed, renderer::Behavior* behavior);
  bool UpdatePoints(bool camera_changed, renderer::Behavior* behavior);
  // Registered with (or withdrawn from) the handler on the main queue, in order; nothing
  // without a handler.
  void BindTappableEntities(const std::vector<std::shared_ptr<KVTEntityTappableUIItem>>& items);
  void UnbindTappableEntities(const std::vector<std::shared_ptr<KVTEntityTappableUIItem>>& items);

  friend struct ClientVectorOpsGroupTestPeer;

  const ZRCRef<KVTx_LQVCClientVectorOps> ops_;
  const std::shared_ptr<KVTServerResourceSource> resource_manager_;
  std::shared_ptr<KVTStyleTable> style_table_;
  const std::weak_ptr<KVTLabelsEntityProviderImpl> labels_provider_;
  const std::weak_ptr<KVTClientVectorOpTapDelegate> tap_delegate_;
  std::weak_ptr<KVTEntityUIHandler> entity_ui_handler_;
  // Features the group labels through the labels provider; withdrawn when it cleans up.
  std::vector<std::shared_ptr<LabelableFeature>> labelable_features_;
  // Tap targets of the group's features; withdrawn when the group cleans up.
  std::vector<std::shared_ptr<KVTEntityTappableUIItem>> tappable_items_;
  renderer::EntityRenderer* renderer_ = nullptr;
  std::shared_ptr<KVTEntityResources> resources_;
  KVTx_base::reffed_ptr<Camera> camera_;
  std::unique_ptr<MutableStateTracker> camera_tracker_;
  KVTx_base::reffed_ptr<KVTMarkupMultiZoomLinesInstance> line_instance_;
  std::shared_ptr<ClientVectorOpsAreaSubgroup> area_subgroup_;
  std::vector<KVTx_base::reffed_ptr<FeatureGroup>> point_groups_;
  // The tile that holds every point, the groups' common frame.
  std::shared_ptr<const KVTTileCoords> point_coords_;
  bool points_positioned_ = false;
  bool needs_rebuild_ = true;
  const ClientVectorOpsPassConfiguration configuration_;
};

class ClientVectorOpsBehavior : public renderer::Behavior {
 public:
  ClientVectorOpsBehavior(std::shared_ptr<KVTServerResourceSource> resource_manager,
                          std::shared_ptr<KVTLabelsEntityProviderImpl> labels_provider);

  // Any thread; null operations are ignored.
  void AddClientVectorOps(ZRCRef<KVTx_LQVCClientVectorOps> ops,
                          std::weak_ptr<KVTClientVectorOpTapDelegate> tap_delegate,
                          ClientVectorOpsPassConfiguration configuration);
  void RemoveClientVectorOps(ZRCRef<KVTx_LQVCClientVectorOps> ops);

  void SetStyleTable(std::shared_ptr<KVTStyleTable> style_table);
  void set_renderer(renderer::EntityRenderer* renderer,
                    std::shared_ptr<KVTEntityResources> resources,
                    KVTx_base::reffed_ptr<Camera> camera);
  void set_entity_ui_handler(std::weak_ptr<KVTEntityUIHandler> handler);

  renderer::RenderUpdateFlags Commit(renderer::EntityRenderer* renderer) override;
  renderer::RenderUpdateFlags Cleanup(renderer::EntityRenderer* renderer) override;
  std::string StringValue() const override;
  bool SupportsMetal() const override { return true; }

  // Rendering thread: the groups in creation order.
  std::vector<std::shared_ptr<ClientVectorOpsGroup>> groups() const;
  // Rendering thread: the rendered labels of the first group drawing this very message; none
  // when no group does.
  std::vector<std::shared_ptr<RenderLabel>>
  GetRenderedLabels(const KVTx_LQVCClientVectorOps* ops) const;

  // Any thread: whether an addition or removal that carries labels waits for the next Commit,
  // which hands it to the labels provider.
  bool HasQueuedLabelOperations() const;

 private:
  struct PendingOperation {
    enum Kind : int32_t { kAdd = 0, kRemove = 1 };
    Kind kind = kAdd;
    ZRCRef<KVTx_LQVCClientVectorOps> ops;
    std::weak_ptr<KVTClientVectorOpTapDelegate> tap_delegate;
    ClientVectorOpsPassConfiguration configuration;
  };

  const std::shared_ptr<KVTServerResourceSource> resource_manager_;
  const std::shared_ptr<KVTLabelsEntityProviderImpl> labels_provider_;
  mutable KVTx_corex::Mutex state_lock_;
  std::weak_ptr<KVTEntityUIHandler> entity_ui_handler_ GUARDED_BY(state_lock_);
  renderer::EntityRenderer* renderer_ GUARDED_BY(state_lock_) = nullptr;
  std::shared_ptr<KVTEntityResources> resources_ GUARDED_BY(state_lock_);
  KVTx_base::reffed_ptr<Camera> camera_ GUARDED_BY(state_lock_);
  std::shared_ptr<KVTStyleTable> style_table_ GUARDED_BY(state_lock_);
  std::vector<std::shared_ptr<ClientVectorOpsGroup>> groups_ GUARDED_BY(state_lock_);
  mutable KVTx_corex::Mutex queue_lock_;
  std::vector<PendingOperation> pending_ GUARDED_BY(queue_lock_);
};

}  // namespace kvtcore::vector
