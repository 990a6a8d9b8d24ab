#pragma once

// KVTClientVectorOpsEntityProviderImpl: the map view's provider of client vector operations.
// Host-side code hands it operation messages (labels, lines, areas, points in world-based
// vertex encoding); each addition gets a registration id (0, 1, 2, ... per provider) by which
// it can be removed or replaced, and is queued for the per-frame ClientVectorOpsBehavior.
// Messages are found by equality, so an equal copy removes what was added.
//
// Threads: the main thread. The style table arrives on the main queue.

#include "Vector/base/KVTMapEntityProviders.h"
#include "Vector/labeling/client_vector_ops_behavior.h"
#include "corelib/container/flat_hash_map.h"
#include "platform_messages/zrc_object.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KVTLabelsEntityProviderImpl;
class KVTServerResourceManager;
class KVTStyleTableService;
namespace dive_raved_client {
class ClientVectorOps;
}  // namespace dive_raved_client
namespace kvtcore::vector {
class RenderLabel;
}  // namespace kvtcore::vector

class KVTClientVectorOpsEntityProviderImpl final
    : public KVTClientVectorOpsEntityProvider,
      public KVTClientVectorOps,
      public std::enable_shared_from_this<KVTClientVectorOpsEntityProviderImpl> {
 public:
  using Ops = ZRCRef<KVTx_LQVCClientVectorOps>;
  using TapDelegate = std::weak_ptr<KVTClientVectorOpTapDelegate>;

  // Without a labels provider there is no behaviour and nothing is drawn.
  static std::shared_ptr<KVTClientVectorOpsEntityProviderImpl>
  initWithResourceManager(std::shared_ptr<KVTServerResourceManager> resourceManager,
                          std::shared_ptr<KVTStyleTableService> styleTableService,
                          std::shared_ptr<KVTLabelsEntityProviderImpl> labelsEntityProvider);

  // KVTClientVectorOpsEntityProvider.
  void refreshStyleTables(int mapStyle) override;
  bool hasLabelsAwaitingLabeler() const override;
  void didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                         std::shared_ptr<KVTEntityResources> resources,
                         kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) override;
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) override;
  bool supportsMetal() const override { return true; }
  void wasBoundToEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override;
  void wasReleasedFromEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override;

  // KVTClientVectorOps: the registration id of the addition.
  std::optional<uint64_t> addClientVectorOps(const Ops& ops,
                                             const TapDelegate& tapDelegate) override;

  void addClientVectorOps(const Ops& ops, const TapDelegate& tapDelegate,
                          const kvtcore::vector::ClientVectorOpsPassConfiguration& configuration);
  // Nothing for operations that were never added.
  void removeClientVectorOps(const Ops& ops);
  void removeClientVectorOpsByRegistrationID(uint32_t registrationID);
  // The new operations take the id over; the old ones are removed and forgotten.
  void replaceClientVectorOps(const Ops& ops, uint32_t registrationID,
                              const TapDelegate& tapDelegate);
  // The labels drawn for the features of the group that draws this very message; none when no
  // group does (operations of labels alone have none).
  std::vector<std::shared_ptr<kvtcore::vector::RenderLabel>>
  getRenderedLabelsForClientVectorOps(const Ops& ops) const;
  // Tap delegates stay with the groups they came with, not with their ids: none is found.
  std::shared_ptr<KVTClientVectorOpTapDelegate>
  tapDelegateForRegistrationID(uint32_t registrationID) const {
    return nullptr;
  }
  // Operations reach the map in their platform form only; the engine form is refused, with
  // no id, and nothing is drawn.
  std::optional<uint32_t> addClientVectorOpsCPP(const dive_raved_client::ClientVectorOps& ops) {
    return std::nullopt;
  }
  // The id registered for operations equal to `ops`, if any.
  std::optional<uint32_t> registrationIDForOps(const Ops& ops) const;
  size_t registeredOpsCount() const { return registrationIDToOps_.size(); }

  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::ClientVectorOpsBehavior>& behavior() const {
    return behavior_;
  }

  KVTClientVectorOpsEntityProviderImpl(
      std::shared_ptr<KVTStyleTableService> styleTableService,
      kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::ClientVectorOpsBehavior> behavior);
  ~KVTClientVectorOpsEntityProviderImpl() override;

 private:
  void
  internalAddClientVectorOps(const Ops& ops, const TapDelegate& tapDelegate,
                             const kvtcore::vector::ClientVectorOpsPassConfiguration& configuration,
                             uint32_t registrationID);
  // The entry of operations equal to `ops`.
  std::vector<std::pair<Ops, uint32_t>>::iterator FindOps(const Ops& ops);

  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::ClientVectorOpsBehavior> behavior_;
  const std::shared_ptr<KVTStyleTableService> styleTableService_;
  kvtcore::renderer::EntityRenderer* renderer_ = nullptr;
  uint32_t nextRegistrationID_ = 0;
  // Few registrations per map: a list searched by message equality.
  std::vector<std::pair<Ops, uint32_t>> opsToRegistrationID_;
  KVTx_corex::flat_hash_map<uint32_t, Ops> registrationIDToOps_;
};
