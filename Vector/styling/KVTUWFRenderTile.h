#pragma once

// KVTUWFRenderTile as the client styler and the geometry annotation applier see it: a built
// tile's features by type code, its render-op annotations, its style table and whether it must
// be fetched and built again. The render tile itself (feature groups, entities, fading) lives
// behind this interface; tests make small tiles of their own.
//
// `shouldRefetch` is set from any thread holding the caller's own lock and read by the tile
// overlay later, so it is atomic. A tile the overlays also hold as a render tile
// (KVTVectorRenderTile, Vector/styling/KVTRenderTile.h) answers from that tile's one flag, so what the
// styler and the applier mark is what the overlay fetches again.

#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class KVTModelFeature;
class KVTStyleTableProtocol;
class KVTx_LQVCRenderOpAnnotation;

class KVTUWFRenderTile : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The tile's features of one type code, in tile order.
  virtual std::vector<std::shared_ptr<KVTModelFeature>> getFeaturesForFeatureType(
      uint32_t type) const = 0;
  // The render-op annotations the tile arrived with.
  virtual const std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>>& annotations() const = 0;
  // The style table the tile's features are styled from; never null for a built tile.
  const KVTStyleTableProtocol* styleTable() const { return styleTableProtocol(); }
  virtual const KVTStyleTableProtocol* styleTableProtocol() const = 0;

  // True once the tile's content is stale: the overlay fetches and builds it again. Virtual so
  // that a render tile the overlays also hold keeps one flag for both.
  virtual bool shouldRefetch() const { return shouldRefetch_.load(std::memory_order_acquire); }
  virtual void setShouldRefetch(bool refetch) {
    shouldRefetch_.store(refetch, std::memory_order_release);
  }

 private:
  std::atomic<bool> shouldRefetch_{false};
};
