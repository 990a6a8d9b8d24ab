/*
 * Registers client vector operations under numeric ids and passes them on to one shared behavior,
 * which is attached to the renderer while that exists. Two containers hold the registrations: a
 * list from operations to id, searched by message equality, and a map from id to operations.
 * Adding, removing and replacing have to update both as well as the behavior. The behavior may be
 * null for the provider's whole life, so each use of it is guarded, while the registrations are
 * still kept.
 */
#include "Vector/labeling/KVTClientVectorOpsEntityProviderImpl.h"

#include "Vector/labeling/KVTLabelsEntityProviderImpl.h"
#include "platform/dispatch/queue.h"
#include "renderer/entity_renderer.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTServerResourceManager.h"
#include "tiles/KVTStyleTableService.h"

using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::ClientVectorOpsBehavior;
using kvtcore::vector::ClientVectorOpsPassConfiguration;

std::shared_ptr<KVTClientVectorOpsEntityProviderImpl>
KVTClientVectorOpsEntityProviderImpl::initWithResourceManager(
    std::shared_ptr<KVTServerResourceManager> resourceManager,
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTLabelsEntityProviderImpl> labelsEntityProvider) {
  // Stays null without a labels provider; the resource manager is then not used at all.
  reffed_ptr<ClientVectorOpsBehavior> behavior;
  if (labelsEntityProvider != nullptr) {
    // The adopt tag hands the new object's initial reference to the smart pointer rather than
    // adding a second one, which nothing would release.
    behavior = reffed_ptr<ClientVectorOpsBehavior>(
        new ClientVectorOpsBehavior(std::move(resourceManager), std::move(labelsEntityProvider)),
        kvtcore::KVTx_base::kAdoptReference);
  }
  return std::make_shared<KVTClientVectorOpsEntityProviderImpl>(std::move(styleTableService),
                                                                std::move(behavior));
}

KVTClientVectorOpsEntityProviderImpl::KVTClientVectorOpsEntityProviderImpl(
    std::shared_ptr<KVTStyleTableService> styleTableService,
    reffed_ptr<ClientVectorOpsBehavior> behavior)
    : behavior_(std::move(behavior)), styleTableService_(std::move(styleTableService)) {}

KVTClientVectorOpsEntityProviderImpl::~KVTClientVectorOpsEntityProviderImpl() = default;

void KVTClientVectorOpsEntityProviderImpl::refreshStyleTables(int mapStyle) {
  if (styleTableService_ == nullptr) return;
  // A weak reference, so that a load still under way does not keep the provider alive. If the
  // provider is gone when the table arrives, the table is dropped. This relies on the provider
  // being owned by a shared_ptr, as the factory arranges: otherwise weak_from_this() is empty and
  // no table would ever be applied.
  std::weak_ptr<KVTClientVectorOpsEntityProviderImpl> weak = weak_from_this();
  // The epoch is read when the load is requested, not when the table arrives. The callback runs on
  // the main queue, the thread this class is used on.
  styleTableService_->loadStyleTableForMapStyle(
      mapStyle, styleTableService_->activeEpoch(), platform::dispatch::Queue::main(),
      [weak](std::shared_ptr<KVTStyleTable> table) {
        auto self = weak.lock();
        if (self != nullptr && self->behavior_ != nullptr) {
          self->behavior_->SetStyleTable(std::move(table));
        }
      });
}

bool KVTClientVectorOpsEntityProviderImpl::hasLabelsAwaitingLabeler() const {
  return behavior_ != nullptr && behavior_->HasQueuedLabelOperations();
}

void KVTClientVectorOpsEntityProviderImpl::didCreateRenderer(
    kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources> resources,
    reffed_ptr<kvtcore::vector::Camera> camera) {
  if (behavior_ == nullptr || renderer == nullptr) return;
  renderer_ = renderer;
  // The behavior gets its renderer, resources and camera before it is added, so it is complete by
  // the time the renderer can call it.
  behavior_->set_renderer(renderer, std::move(resources), std::move(camera));
  renderer->AddBehavior(behavior_);
}

void KVTClientVectorOpsEntityProviderImpl::willDestroyRenderer(
    kvtcore::renderer::EntityRenderer* renderer) {
  if (behavior_ == nullptr || renderer == nullptr) return;
  // The reverse of didCreateRenderer: the behavior leaves the renderer first and loses its
  // pointers afterwards, so it is not left attached with a null renderer. `renderer_` is a plain
  // pointer that owns nothing and must be cleared before the renderer dies.
  renderer->RemoveBehavior(behavior_);
  behavior_->set_renderer(nullptr, nullptr, nullptr);
  renderer_ = nullptr;
}

void KVTClientVectorOpsEntityProviderImpl::wasBoundToEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>& handler) {
  if (behavior_ != nullptr) behavior_->set_entity_ui_handler(handler);
}

void KVTClientVectorOpsEntityProviderImpl::wasReleasedFromEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>&) {
  // An empty handler replaces the current one, whichever handler is named in the call.
  if (behavior_ != nullptr) behavior_->set_entity_ui_handler({});
}

std::vector<std::pair<KVTClientVectorOpsEntityProviderImpl::Ops, uint32_t>>::iterator
KVTClientVectorOpsEntityProviderImpl::FindOps(const Ops& ops) {
  // A linear search that gives end() when nothing matches. The iterator points into a vector, so
  // adding or erasing an entry makes it invalid.
  return std::find_if(
      opsToRegistrationID_.begin(), opsToRegistrationID_.end(),
      [&](const auto& entry) { return ZRCObjectsEqual(entry.first.get(), ops.get()); });
}

std::optional<uint32_t>
KVTClientVectorOpsEntityProviderImpl::registrationIDForOps(const Ops& ops) const {
  // The same search as FindOps, written out because that one is not const and returns an iterator
  // through which the entry can be changed.
  for (const auto& [held, id] : opsToRegistrationID_) {
    if (ZRCObjectsEqual(held.get(), ops.get())) return id;
  }
  return std::nullopt;
}

void KVTClientVectorOpsEntityProviderImpl::internalAddClientVectorOps(
    const Ops& ops, const TapDelegate& tapDelegate,
    const ClientVectorOpsPassConfiguration& configuration, uint32_t registrationID) {
  if (behavior_ != nullptr) behavior_->AddClientVectorOps(ops, tapDelegate, configuration);
  // The list holds one entry per distinct message. Adding an equal message again only moves that
  // entry to the newer id, so a lookup by message gives the latest one.
  if (auto it = FindOps(ops); it != opsToRegistrationID_.end()) {
    it->second = registrationID;
  } else {
    opsToRegistrationID_.emplace_back(ops, registrationID);
  }
  // Assigns over an existing entry because a replacement reuses its id; a plain insert would leave
  // the old operations under it.
  registrationIDToOps_.insert_or_assign(registrationID, ops);
}

void KVTClientVectorOpsEntityProviderImpl::addClientVectorOps(
    const Ops& ops, const TapDelegate& tapDelegate,
    const ClientVectorOpsPassConfiguration& configuration) {
  if (ops == nullptr) return;
  // Ids are handed out in order: the first addition gets 0, the next 1. Null operations return
  // earlier and use up no id.
  internalAddClientVectorOps(ops, tapDelegate, configuration, nextRegistrationID_++);
}

std::optional<uint64_t>
KVTClientVectorOpsEntityProviderImpl::addClientVectorOps(const Ops& ops,
                                                         const TapDelegate& tapDelegate) {
  if (ops == nullptr) return std::nullopt;
  addClientVectorOps(ops, tapDelegate,
                     kvtcore::vector::KVTDefaultClientVectorOpsPassConfiguration());
  // The overload called above returns nothing, so the id is read back from the list, where it was
  // just written.
  return registrationIDForOps(ops);
}

std::vector<std::shared_ptr<kvtcore::vector::RenderLabel>>
KVTClientVectorOpsEntityProviderImpl::getRenderedLabelsForClientVectorOps(const Ops& ops) const {
  return behavior_ != nullptr ? behavior_->GetRenderedLabels(ops.get())
                              : std::vector<std::shared_ptr<kvtcore::vector::RenderLabel>>();
}

void KVTClientVectorOpsEntityProviderImpl::removeClientVectorOps(const Ops& ops) {
  const auto it = FindOps(ops);
  if (it == opsToRegistrationID_.end()) return;
  // Operations that are not registered have returned by now, so the behavior is asked to remove
  // only what was added through this provider.
  if (behavior_ != nullptr) behavior_->RemoveClientVectorOps(ops);
  // The id has to be read through the iterator before the next line erases the entry it points to.
  registrationIDToOps_.erase(it->second);
  opsToRegistrationID_.erase(it);
}

void KVTClientVectorOpsEntityProviderImpl::removeClientVectorOpsByRegistrationID(
    uint32_t registrationID) {
  const auto it = registrationIDToOps_.find(registrationID);
  if (it == registrationIDToOps_.end()) return;
  // A copy, not a reference into the map: the call below erases that map entry, and the message
  // must outlive it.
  const Ops ops = it->second;
  removeClientVectorOps(ops);
}

void KVTClientVectorOpsEntityProviderImpl::replaceClientVectorOps(const Ops& ops,
                                                                  uint32_t registrationID,
                                                                  const TapDelegate& tapDelegate) {
  if (ops == nullptr) return;
  // Held here because the id's map entry is overwritten further down, while the behavior still has
  // to be told which operations to drop. For an unknown id this stays null and the call amounts to
  // an addition under that id.
  Ops old;
  if (const auto it = registrationIDToOps_.find(registrationID); it != registrationIDToOps_.end()) {
    old = it->second;
  }
  // The old operations' entry goes first: left behind, it would keep them alive and, once
  // removed, take the id's entry (now naming the new operations) with it.
  if (old != nullptr && !ZRCObjectsEqual(old.get(), ops.get())) {
    if (auto it = FindOps(old); it != opsToRegistrationID_.end()) opsToRegistrationID_.erase(it);
  }
  // With A under id 4 and B replacing it, A's list entry is already gone; this call lists B with 4
  // and points 4 at B in the map. Only then does the behavior drop A, so B is handed over before A
  // is withdrawn.
  internalAddClientVectorOps(ops, tapDelegate,
                             kvtcore::vector::KVTDefaultClientVectorOpsPassConfiguration(),
                             registrationID);
  // Calls the behavior directly, since removeClientVectorOps would no longer find the replaced
  // operations in the list and would return without removing them.
  if (old != nullptr && behavior_ != nullptr) behavior_->RemoveClientVectorOps(old);
}
