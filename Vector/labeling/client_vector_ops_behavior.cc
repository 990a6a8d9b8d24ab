/*
 * Turns queued client operations into renderer entities and keeps them in step with the camera,
 * the style table and the renderer. ClientVectorOpsBehavior::Commit drains the queue, creates or
 * drops groups, and then commits every group. Setting a group's style table or renderer only
 * stores the value and raises needs_rebuild_; the group's next Commit tears down the old geometry,
 * decodes the message again and positions the result. Lines go to a markup instance, areas to the
 * area subgroup and points to point groups, each with its own rule for when entities are added or
 * moved.
 */
#include "Vector/labeling/client_vector_ops_behavior.h"

#include "Vector/areas/area_group.h"
#include "Vector/base/KVTEntityUIHandler.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/labeling/KVTLabelsEntityProviderImpl.h"
#include "Vector/overlays/markup_instance.h"
#include "Vector/overlays/markup_multi_zoom_lines_instance.h"
#include "Vector/points/point_group.h"
#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTLine.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "base/class_name.h"
#include "model/geometry/indexed_triangle_list2d.h"
#include "model/style/KVTStyleTable.h"
#include "platform/dispatch/queue.h"
#include "platform_messages/object_array.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/mutable_state.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <algorithm>
#include <limits>

namespace kvtcore::vector {

namespace {

// Client operations draw with the map's features, ordered by z in this sorted pass.
constexpr renderer::KVTPassID kClientVectorOpsPass = 33;

}  // namespace

// The first entry equals kClientVectorOpsPass, the pass of the areas and points, so by default
// lines are sorted together with them. Another first entry moves the lines alone to a different
// pass, where the shared z order no longer ranks them against the rest.
ClientVectorOpsPassConfiguration KVTDefaultClientVectorOpsPassConfiguration() {
  return {{33, 21, 22, 24, 23}};
}

ClientVectorOpsAreaSubgroup::ClientVectorOpsAreaSubgroup() = default;
ClientVectorOpsAreaSubgroup::~ClientVectorOpsAreaSubgroup() = default;

// Decodes the areas and makes one group for them, without touching the renderer; UpdateEntities
// adds the entities later. If nothing decodes or no tile contains the bounds, area_group_ stays
// null and UpdateEntities does nothing. The bounds only grow here, so the subgroup must be new or
// reset by RemoveEntities.
void ClientVectorOpsAreaSubgroup::CreateEntities(
    const KVTWireContext& context, const KVTx_LQVCAreaRenderOpGroup& group,
    const std::shared_ptr<KVTEntityResources>& resources,
    const std::shared_ptr<KVTServerResourceSource>& resource_manager) {
  std::vector<std::shared_ptr<KVTArea>> areas;
  const ZRCObjectArray* ops = group.areaOpArray();
  for (uint64_t i = 0; ops != nullptr && i < ops->count(); ++i) {
    const auto* op = ops->objectAtIndexAs<KVTx_LQVCAreaRenderOp>(i);
    std::shared_ptr<KVTArea> area =
        op != nullptr ? KVTArea::unpackedAreaWithProto(*op, context) : nullptr;
    // Operations that do not decode are skipped.
    if (area == nullptr || area->indexedTriangleList() == nullptr) continue;
    bounds_ = bounds_.UnionWithRectangle(area->indexedTriangleList()->BoundingRectangle());
    areas.push_back(std::move(area));
  }
  if (areas.empty()) return;
  // The tile can be chosen only after the loop, since it has to contain every area. Its minimum
  // corner is the origin that UpdateEntities positions the group from.
  tile_coords_ = KVTTileCoords::coordsContainingBounds(bounds_);
  if (tile_coords_ == nullptr) return;
  area_group_ = KVTx_base::reffed_ptr<AreaGroup>(
      new AreaGroup(tile_coords_, AreaGroup::AreaList(areas), ZOrdering(0, 0, 0, 0, 0, 0),
                    context.styleTable(), resources, resource_manager, kClientVectorOpsPass,
                    nullptr, true),
      KVTx_base::kAdoptReference);
  added_ = false;
}

// The first call with a camera adds the entities and sets their transform even if the camera
// stands still. Later calls return false until the camera changes, and then add the entities
// afresh and move them.
bool ClientVectorOpsAreaSubgroup::UpdateEntities(renderer::EntityRenderer* renderer,
                                                 renderer::Behavior* behavior,
                                                 const KVTx_base::reffed_ptr<Camera>& camera,
                                                 bool camera_changed) {
  if (tile_coords_ == nullptr || area_group_ == nullptr || camera == nullptr) return false;
  if (added_ && !camera_changed) return false;
  // The entities are taken out before they are added again, so the renderer does not hold them
  // twice.
  if (added_) area_group_->RemoveEntitiesFromRenderer(renderer, behavior);
  area_group_->AddEntitiesToRenderer(renderer, behavior, false);
  added_ = true;
  area_group_->SetTransform(
      utils::KVTCameraGetTransformForEntities(camera, tile_coords_->bound2D().min_point(),
                                              tile_coords_->bound2D(), true),
      camera);
  return true;
}

// After entities have been added, this returns the subgroup to its empty state, and UpdateEntities
// then returns false until CreateEntities runs again. Before any were added there is nothing in
// the renderer to remove, and it returns at once.
void ClientVectorOpsAreaSubgroup::RemoveEntities(renderer::EntityRenderer* renderer,
                                                 renderer::Behavior* behavior) {
  if (!added_) return;
  if (area_group_ != nullptr) area_group_->RemoveEntitiesFromRenderer(renderer, behavior);
  added_ = false;
  area_group_ = nullptr;
  bounds_ = model::Rectangle2D::InvalidRectangle();
  tile_coords_ = nullptr;
}

// Nothing is decoded here: needs_rebuild_ starts out true, so the first Commit builds the geometry
// with whatever renderer and style table have been set by then. The labels provider is held weakly
// and may go away before the group does.
ClientVectorOpsGroup::ClientVectorOpsGroup(
    ZRCRef<KVTx_LQVCClientVectorOps> ops, std::shared_ptr<KVTServerResourceSource> resource_manager,
    std::weak_ptr<KVTLabelsEntityProviderImpl> labels_provider,
    std::weak_ptr<KVTClientVectorOpTapDelegate> tap_delegate,
    ClientVectorOpsPassConfiguration configuration)
    : ops_(std::move(ops)), resource_manager_(std::move(resource_manager)),
      labels_provider_(std::move(labels_provider)), tap_delegate_(std::move(tap_delegate)),
      configuration_(configuration) {}

ClientVectorOpsGroup::~ClientVectorOpsGroup() = default;

// Features take their style table from the context they are decoded with, so a new table means
// decoding again. No comparison is made: setting the same table also causes a rebuild.
void ClientVectorOpsGroup::set_style_table(std::shared_ptr<KVTStyleTable> style_table) {
  style_table_ = std::move(style_table);
  needs_rebuild_ = true;
}

void ClientVectorOpsGroup::set_renderer(renderer::EntityRenderer* renderer,
                                        std::shared_ptr<KVTEntityResources> resources,
                                        KVTx_base::reffed_ptr<Camera> camera) {
  renderer_ = renderer;
  resources_ = std::move(resources);
  camera_ = std::move(camera);
  needs_rebuild_ = true;
  // The tracker watches one camera's state and so is replaced along with the camera. Without a
  // camera there is no tracker; Commit then takes the camera as unchanged, and the line, area and
  // point updates return early.
  camera_tracker_ = camera_ != nullptr
                        ? std::make_unique<MutableStateTracker>(camera_->mutable_state())
                        : nullptr;
}

void ClientVectorOpsGroup::set_entity_ui_handler(std::weak_ptr<KVTEntityUIHandler> handler) {
  // Neither pointer ordering before the other means that both share one owner, or that both are
  // empty. Unlike comparing locked pointers, this also works for handlers that have already
  // expired.
  if (!entity_ui_handler_.owner_before(handler) && !handler.owner_before(entity_ui_handler_)) {
    return;
  }
  // Unbinding has to come before the assignment, because it looks up the handler through
  // entity_ui_handler_. The main queue runs its blocks in order, so the items leave the old
  // handler before they join the new one.
  UnbindTappableEntities(tappable_items_);
  entity_ui_handler_ = std::move(handler);
  BindTappableEntities(tappable_items_);
}

void ClientVectorOpsGroup::BindTappableEntities(
    const std::vector<std::shared_ptr<KVTEntityTappableUIItem>>& items) {
  std::shared_ptr<KVTEntityUIHandler> handler = entity_ui_handler_.lock();
  if (handler == nullptr || items.empty()) return;
  // The block holds its own copies of the handler and the list, so both stay alive until it runs,
  // even if the group clears its items or is destroyed first.
  platform::dispatch::Queue::main()->async([handler, items] {
    for (const auto& item : items) handler->addTappableUIItem(item);
  });
}

void ClientVectorOpsGroup::UnbindTappableEntities(
    const std::vector<std::shared_ptr<KVTEntityTappableUIItem>>& items) {
  // A handler that no longer exists has nothing to withdraw from, so the items are simply left.
  std::shared_ptr<KVTEntityUIHandler> handler = entity_ui_handler_.lock();
  if (handler == nullptr || items.empty()) return;
  platform::dispatch::Queue::main()->async([handler, items] {
    for (const auto& item : items) handler->removeTappableUIItem(item);
  });
}

// Rebuilds if asked to, then lets lines, areas and points follow the camera. A rebuild counts as a
// change even if it produces no geometry, since old entities may have gone.
bool ClientVectorOpsGroup::Commit(renderer::Behavior* behavior) {
  bool changed = false;
  if (needs_rebuild_) {
    Cleanup(behavior);
    CreateGeometry();
    // Lowered only after Cleanup, which raises the flag itself; lowered any earlier, it would make
    // the group rebuild on every commit.
    needs_rebuild_ = false;
    changed = true;
  }
  // Asked once per commit, so that lines, areas and points all act on the same answer.
  const bool camera_changed = camera_tracker_ != nullptr && camera_tracker_->CheckForChange();
  // The compound assignment always evaluates its right side, so every update runs even when an
  // earlier step has already reported a change.
  changed |= UpdateLines(camera_changed, behavior);
  if (area_subgroup_ != nullptr) {
    changed |= area_subgroup_->UpdateEntities(renderer_, behavior, camera_, camera_changed);
  }
  changed |= UpdatePoints(camera_changed, behavior);
  return changed;
}

// Drops everything the group has built but keeps the message, renderer, camera and style table, so
// the next Commit can build it all again. Calling it twice does no harm, since the second call
// finds the containers empty and the instances null.
void ClientVectorOpsGroup::Cleanup(renderer::Behavior* behavior) {
  if (renderer_ != nullptr) {
    if (line_instance_ != nullptr) line_instance_->BehaviorRemoveEntities(behavior, renderer_);
    if (area_subgroup_ != nullptr) area_subgroup_->RemoveEntities(renderer_, behavior);
  }
  line_instance_ = nullptr;
  area_subgroup_ = nullptr;
  if (!labelable_features_.empty()) {
    if (const auto labels = labels_provider_.lock())
      labels->removeLabelableFeatures(labelable_features_);
    labelable_features_.clear();
  }
  if (!tappable_items_.empty()) {
    UnbindTappableEntities(tappable_items_);
    tappable_items_.clear();
  }
  for (const auto& group : point_groups_) group->RemoveEntitiesFromRenderer(renderer_, behavior);
  point_groups_.clear();
  // Without this a group cleaned up from outside, as by ClientVectorOpsBehavior::Cleanup, would
  // stay empty on later commits.
  needs_rebuild_ = true;
}

std::vector<std::shared_ptr<RenderLabel>> ClientVectorOpsGroup::GetRenderedLabels() const {
  std::vector<std::shared_ptr<RenderLabel>> rendered;
  const auto labels = labels_provider_.lock();
  if (labels == nullptr) return rendered;
  for (const auto& feature : labelable_features_) {
    // Features without a rendered label at the moment are skipped, so the result can be shorter
    // than the feature list and its positions need not match.
    if (auto label = labels->renderedLabelForFeature(feature)) rendered.push_back(std::move(label));
  }
  return rendered;
}

// Picks the style table, makes one decoding context from it and builds each kind of feature whose
// list is present and not empty. Entities reach the renderer later, in the update methods. A null
// message or context leaves the group without geometry.
void ClientVectorOpsGroup::CreateGeometry() {
  if (ops_ == nullptr) return;
  // The context needs some table even before the host has set one, so an empty table takes the
  // place of a missing one.
  std::shared_ptr<KVTStyleTableInternals> table =
      style_table_ != nullptr
          ? std::static_pointer_cast<KVTStyleTableInternals>(style_table_)
          : std::static_pointer_cast<KVTStyleTableInternals>(KVTStyleTable::emptyStyleTable());
  const ZRCObjectArray* tables = ops_->multiZoomStyleTableArray();
  if (tables != nullptr && tables->count() > 0) {
    // Only the first table counts.
    std::vector<const KVTx_LQVCMultiZoomStyle*> styles;
    const auto* first = tables->objectAtIndexAs<KVTx_LQVCMultiZoomStyleTable>(0);
    const ZRCObjectArray* list = first != nullptr ? first->multiZoomStyleArray() : nullptr;
    for (uint64_t i = 0; list != nullptr && i < list->count(); ++i) {
      styles.push_back(list->objectAtIndexAs<KVTx_LQVCMultiZoomStyle>(i));
    }
    std::shared_ptr<KVTStyleTableInternals> own =
        KVTStyleTable::styleTableWithMultiZoomStyles(styles);
    // Styles carried by the message are combined with the host's table if there is one, and used
    // alone otherwise.
    table =
        style_table_ != nullptr ? KVTStyleTable::styleTableFromStyleTable(own, style_table_) : own;
  }
  // The context carries both the message's vertex encoding and the table chosen above, so the
  // table must be final before this point.
  const std::shared_ptr<const KVTWireContext> context =
      KVTWireContext::initWithWorldBasedVertexEncoding(ops_->vertexEncoding(), table);
  if (context == nullptr) return;
  if (ops_->hasLineGroup() && ops_->lineGroup()->lineOpArray() != nullptr &&
      ops_->lineGroup()->lineOpArray()->count() > 0) {
    CreateLines(*context);
  }
  if (ops_->hasAreaGroup() && ops_->areaGroup()->areaOpArray() != nullptr &&
      ops_->areaGroup()->areaOpArray()->count() > 0) {
    if (area_subgroup_ == nullptr) area_subgroup_ = std::make_shared<ClientVectorOpsAreaSubgroup>();
    area_subgroup_->CreateEntities(*context, *ops_->areaGroup(), resources_, resource_manager_);
  }
  if (ops_->hasPointGroup() && ops_->pointGroup()->pointOpArray() != nullptr &&
      ops_->pointGroup()->pointOpArray()->count() > 0) {
    CreatePoints(*context);
  }
  BindTappableEntities(tappable_items_);
}

// Collects the lines that decode into a single instance and skips the others. With none left,
// line_instance_ stays null and UpdateLines has nothing to do. The caller has already checked that
// the line group and its list exist.
void ClientVectorOpsGroup::CreateLines(const KVTWireContext& context) {
  KVTMarkupMultiZoomLinesInstance::Lines lines;
  const ZRCObjectArray* ops = ops_->lineGroup()->lineOpArray();
  for (uint64_t i = 0; i < ops->count(); ++i) {
    const auto* op = ops->objectAtIndexAs<KVTx_LQVCLineRenderOp>(i);
    if (op == nullptr) continue;
    if (auto line = KVTLine::unpackedLineWithProto(*op, context)) lines.push_back(std::move(line));
  }
  if (lines.empty()) return;
  line_instance_ = KVTx_base::reffed_ptr<KVTMarkupMultiZoomLinesInstance>(
      new KVTMarkupMultiZoomLinesInstance(lines, context.styleTable(), resource_manager_, 0,
                                          nullptr, std::numeric_limits<uint32_t>::max(), false, 0,
                                          std::numeric_limits<float>::max()),
      KVTx_base::kAdoptReference);
}

// Decodes the points, finds one tile that contains them all, has PointGroup sort them into groups
// relative to that tile, and then rewrites their z order. It stops with no groups if no point
// decodes or no tile fits.
void ClientVectorOpsGroup::CreatePoints(const KVTWireContext& context) {
  std::vector<std::shared_ptr<KVTPointFeature>> points;
  model::Rectangle2D bounds = model::Rectangle2D::InvalidRectangle();
  const ZRCObjectArray* ops = ops_->pointGroup()->pointOpArray();
  for (uint64_t i = 0; i < ops->count(); ++i) {
    const auto* op = ops->objectAtIndexAs<KVTx_LQVCPointRenderOp>(i);
    auto point = op != nullptr ? KVTPointFeature::unpackedPointWithProto(*op, context) : nullptr;
    if (point == nullptr) continue;
    bounds = bounds.UnionWithPoint(point->position());
    points.push_back(std::move(point));
  }
  if (points.empty()) return;
  point_coords_ = KVTTileCoords::coordsContainingBounds(bounds);
  if (point_coords_ == nullptr) return;
  PointGroup::CreateGroups(points.data(), points.data() + points.size(), point_coords_,
                           context.styleTable().get(), resources_, kClientVectorOpsPass, 0,
                           &point_groups_);
  // The client's areas and lines sort at zoom 0; at their points' tile zoom the points would
  // draw over every area and line whatever the grades. At an equal grade points draw over lines
  // (sub-order 1), which draw over areas (0), instead of where the entities' addresses fall.
  for (const auto& group : point_groups_) {
    const auto* points_group = static_cast<const PointGroup*>(group.get());
    for (const auto& entity : points_group->entities()) {
      const auto* current = static_cast<const ZOrdering*>(entity->Ordering());
      if (current == nullptr) continue;
      // Only the zoom and the sub-order change; sub-pass, plane, grade and the order within the
      // grade carry over. A point of grade 5 from tile zoom 14 now sorts at zoom 0 with grade 5
      // and sub-order 2, so against a line of grade 5 in the same plane the sub-orders 2 and 1
      // decide.
      entity->SetOrdering(std::make_unique<ZOrdering>(current->sub_pass, 0, current->plane,
                                                      current->grade, 2, current->within_grade));
    }
  }
  // The new groups are not in the renderer yet; this makes UpdatePoints add them even if the
  // camera has not moved.
  points_positioned_ = false;
}

bool ClientVectorOpsGroup::UpdateLines(bool camera_changed, renderer::Behavior* behavior) {
  if (line_instance_ == nullptr || camera_ == nullptr) return false;
  // With a still camera the instance itself decides whether it needs work.
  if (!camera_changed && !line_instance_->NeedsUpdate(false, false, camera_)) return false;
  line_instance_->UpdateEntities(camera_->GetCameraPosition().zoom, camera_, renderer_, resources_,
                                 nullptr, behavior,
                                 static_cast<renderer::KVTPassID>(configuration_.passes[0]), false);
  line_instance_->UpdateTransform(camera_);
  return true;
}

// Point entities are added once, on the first update after a build, and afterwards only their
// transform follows the camera. Areas differ: they are removed and added again on each camera
// change.
bool ClientVectorOpsGroup::UpdatePoints(bool camera_changed, renderer::Behavior* behavior) {
  if (point_groups_.empty() || camera_ == nullptr || point_coords_ == nullptr) return false;
  if (points_positioned_ && !camera_changed) return false;
  for (const auto& group : point_groups_) {
    group->SetTransform(utils::KVTCameraGetTransformForEntities(camera_,
                                                                point_coords_->southwestCorner(),
                                                                point_coords_->bound2D(), true),
                        camera_);
    // This runs after SetTransform, so the entities already have their position when they enter
    // the renderer.
    if (!points_positioned_) group->AddEntitiesToRenderer(renderer_, behavior, false);
  }
  points_positioned_ = true;
  return true;
}

ClientVectorOpsBehavior::ClientVectorOpsBehavior(
    std::shared_ptr<KVTServerResourceSource> resource_manager,
    std::shared_ptr<KVTLabelsEntityProviderImpl> labels_provider)
    : renderer::Behavior("ClientVectorOpsBehavior", 0, 0),
      resource_manager_(std::move(resource_manager)), labels_provider_(std::move(labels_provider)) {
}

void ClientVectorOpsBehavior::AddClientVectorOps(
    ZRCRef<KVTx_LQVCClientVectorOps> ops, std::weak_ptr<KVTClientVectorOpTapDelegate> tap_delegate,
    ClientVectorOpsPassConfiguration configuration) {
  // Null is turned away here and in RemoveClientVectorOps because Commit and
  // HasQueuedLabelOperations dereference every queued message without a check.
  if (ops == nullptr) return;
  KVTx_corex::MutexLock lock(&queue_lock_);
  pending_.push_back(
      {PendingOperation::kAdd, std::move(ops), std::move(tap_delegate), configuration});
}

// Groups are matched by the address of the message, so the caller has to pass the same object it
// added; an equal copy removes no group.
void ClientVectorOpsBehavior::RemoveClientVectorOps(ZRCRef<KVTx_LQVCClientVectorOps> ops) {
  if (ops == nullptr) return;
  KVTx_corex::MutexLock lock(&queue_lock_);
  pending_.push_back({PendingOperation::kRemove, std::move(ops), {}, {}});
}

// The table is stored as well as passed on, because groups created by later commits take it from
// style_table_. Existing groups rebuild at their next Commit.
void ClientVectorOpsBehavior::SetStyleTable(std::shared_ptr<KVTStyleTable> style_table) {
  KVTx_corex::MutexLock lock(&state_lock_);
  style_table_ = std::move(style_table);
  for (const auto& group : groups_) group->set_style_table(style_table_);
}

// Every call makes all groups rebuild, even when the arguments are the same as before.
void ClientVectorOpsBehavior::set_renderer(renderer::EntityRenderer* renderer,
                                           std::shared_ptr<KVTEntityResources> resources,
                                           KVTx_base::reffed_ptr<Camera> camera) {
  KVTx_corex::MutexLock lock(&state_lock_);
  renderer_ = renderer;
  resources_ = std::move(resources);
  camera_ = std::move(camera);
  for (const auto& group : groups_) group->set_renderer(renderer_, resources_, camera_);
}

// Takes effect without a rebuild: each group moves the items it already has to the new handler.
void ClientVectorOpsBehavior::set_entity_ui_handler(std::weak_ptr<KVTEntityUIHandler> handler) {
  KVTx_corex::MutexLock lock(&state_lock_);
  entity_ui_handler_ = handler;
  for (const auto& group : groups_) group->set_entity_ui_handler(handler);
}

// Applies the queue in order, then commits every group, including those just created, so an
// addition can be drawn in the same frame. The renderer used is the one given to set_renderer, not
// the argument.
renderer::RenderUpdateFlags ClientVectorOpsBehavior::Commit(renderer::EntityRenderer*) {
  std::vector<PendingOperation> pending;
  {
    KVTx_corex::MutexLock lock(&queue_lock_);
    // Taking the whole queue in one step keeps the lock short and releases it before the state
    // lock is taken. Operations queued from here on wait for the next Commit.
    pending = std::exchange(pending_, {});
  }
  KVTx_corex::MutexLock lock(&state_lock_);
  bool changed = false;
  // Order matters when one message is queued more than once. Added and then removed, its group is
  // gone before it builds any geometry; removed and then added, it ends up with a new group.
  for (PendingOperation& operation : pending) {
    const KVTx_LQVCClientVectorOps& ops = *operation.ops;
    const bool drawn = ops.hasAreaGroup() || ops.hasLineGroup();
    if (operation.kind == PendingOperation::kAdd) {
      // Labels are handed over before the test for lines and areas, so a message with labels alone
      // still reaches the provider although it gets no group.
      if (ops.hasLabelGroup() && labels_provider_ != nullptr) {
        labels_provider_->addClientVectorOps(operation.ops);
      }
      if (!drawn) continue;
      auto group =
          std::make_shared<ClientVectorOpsGroup>(operation.ops, resource_manager_, labels_provider_,
                                                 operation.tap_delegate, operation.configuration);
      // The setters only store state at this stage, as the group has no items and no geometry yet;
      // building waits for the loop at the end.
      group->set_entity_ui_handler(entity_ui_handler_);
      group->set_renderer(renderer_, resources_, camera_);
      group->set_style_table(style_table_);
      groups_.push_back(std::move(group));
      changed = true;
    } else {
      if (ops.hasLabelGroup() && labels_provider_ != nullptr) {
        labels_provider_->removeClientVectorOps(operation.ops);
      }
      if (!drawn) continue;
      const size_t before = groups_.size();
      // A message added twice has two groups, and a single removal drops both.
      std::erase_if(groups_, [&](const std::shared_ptr<ClientVectorOpsGroup>& group) {
        if (group->ops() != operation.ops.get()) return false;
        // Cleanup must come before the group is erased: the group's destructor is defaulted and
        // would not take entities out of the renderer or features out of the labels provider.
        group->Cleanup(this);
        return true;
      });
      changed |= groups_.size() != before;
    }
  }
  // Groups are committed even when the queue was empty, because the camera may have moved or a
  // setter may have asked for a rebuild.
  for (const auto& group : groups_) changed |= group->Commit(this);
  return changed ? 1 : 0;
}

// The groups stay in the list with needs_rebuild_ raised, so the next Commit draws them again.
// Queued operations are left waiting, and label groups already handed to the labels provider are
// not withdrawn.
renderer::RenderUpdateFlags ClientVectorOpsBehavior::Cleanup(renderer::EntityRenderer*) {
  KVTx_corex::MutexLock lock(&state_lock_);
  for (const auto& group : groups_) group->Cleanup(this);
  return 0;
}

std::string ClientVectorOpsBehavior::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) + ">";
}

// The answer holds only for the moment of the call, as a Commit may empty the queue right after
// the lock is released.
bool ClientVectorOpsBehavior::HasQueuedLabelOperations() const {
  KVTx_corex::MutexLock lock(&queue_lock_);
  return std::any_of(pending_.begin(), pending_.end(), [](const PendingOperation& operation) {
    return operation.ops->hasLabelGroup();
  });
}

// Returns a copy of the list that shares the groups, so a group the caller holds stays alive after
// its removal, but without entities.
std::vector<std::shared_ptr<ClientVectorOpsGroup>> ClientVectorOpsBehavior::groups() const {
  KVTx_corex::MutexLock lock(&state_lock_);
  return groups_;
}

std::vector<std::shared_ptr<RenderLabel>>
ClientVectorOpsBehavior::GetRenderedLabels(const KVTx_LQVCClientVectorOps* ops) const {
  KVTx_corex::MutexLock lock(&state_lock_);
  for (const auto& group : groups_) {
    // The pointer is only compared, never followed, so null or a message without a group simply
    // gives an empty list.
    if (group->ops() == ops) return group->GetRenderedLabels();
  }
  return {};
}

}  // namespace kvtcore::vector
