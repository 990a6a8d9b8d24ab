#pragma once

// The zoom-table quad tree: which zoom table applies to a tile type at a point. The server's
// tile zoom progression assigns tables to tile types over regions (tiles of any zoom); a region
// deeper in the tree is more specific, but a search takes the shallowest region on the point's
// path that has a table for the type, else the root's, else the empty table. Types that use
// paint zoom tables (or every type, when the flag says so) are answered from the paint templates
// instead.
//
// KVTQuadTreeNode is a node; KVTZoomTableQuadTreeImpl the tree behind the sdk's interface, made
// by the tiles provider.
//
// Threads: nodes and tables are fixed once a tree is built (copies share them). The cache of
// answers for the current viewport centre is guarded by the tree's monitor, as is the quad-tree
// search; the flag is atomic.

#include "corelib/base/thread_annotations.h"
#include "model/geometry/point2d.h"
#include "platform/foundation/mutex.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTPaintZoomTables.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

class KVTTileType;
class KVTZoomTable;

class KVTQuadTreeNode final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Stores the table here when `zoomOffset` is below 1, else on the path of (finalX, finalY),
  // making the nodes on the way; a later table of the type at the same node replaces the earlier.
  void addZoomTable(std::shared_ptr<const KVTZoomTable> table, int32_t finalX, int32_t finalY,
                    int32_t zoomOffset, const KVTTileType* type);
  std::shared_ptr<const KVTZoomTable> zoomTableForTileType(const KVTTileType* type) const;
  // 0-3; above 3 is misuse (KVTException, kRangeException "index (%u) out of range (%u)").
  KVTQuadTreeNode* childAtIndex(uint32_t index) const;
  // Bit 0 the column bit, bit 1 the row bit, `zoomOffset` - 1 levels above the final tile.
  static uint32_t childIndexForFinalX(int32_t finalX, int32_t finalY, int32_t zoomOffset);
  bool isEmpty() const;
  // "(zt=0x...: 0:..., 1:-, 2:-, 3:-)".
  std::string stringValue() const;
  std::string description() const override;

 private:
  std::unique_ptr<std::unordered_map<const KVTTileType*, std::shared_ptr<const KVTZoomTable>>>
      zoomTables_;
  std::array<std::shared_ptr<KVTQuadTreeNode>, 4> children_;
};

class KVTZoomTableQuadTreeImpl final : public KVTZoomTableQuadTree {
  struct Private {};

 public:
  // Null when `proto` is absent. Mappings without a usable table (a zoom outside 0-30, no tile
  // zooms and a maximum below the minimum) and regions outside 0-30 are skipped.
  static std::shared_ptr<KVTZoomTableQuadTreeImpl>
  quadTreeWithProto(const KVTx_RNVTileZoomProgressionProto* proto,
                    const ZRCObjectArray* paintTemplates = nullptr,
                    bool usePaintZoomTableForAllTypes = false);
  // No root, not complete, paint tables from the templates.
  static std::shared_ptr<KVTZoomTableQuadTreeImpl>
  quadTreeWithPaintTemplates(const ZRCObjectArray* paintTemplates,
                             bool usePaintZoomTableForAllTypes);

  static std::shared_ptr<KVTZoomTableQuadTreeImpl>
  initWithRootNode(std::shared_ptr<KVTQuadTreeNode> root, bool baseZoomTableComplete,
                   std::shared_ptr<const KVTPaintZoomTables> paintZoomTables,
                   bool usePaintZoomTableForAllTypes);
  KVTZoomTableQuadTreeImpl(Private, std::shared_ptr<KVTQuadTreeNode> root,
                           bool baseZoomTableComplete,
                           std::shared_ptr<const KVTPaintZoomTables> paintZoomTables,
                           bool usePaintZoomTableForAllTypes);

  std::shared_ptr<KVTZoomTableQuadTree>
  copyWithPaintTemplates(ZRCRef<ZRCObjectArray> templates) const override;
  void setUsePaintZoomTableForAllTypes(bool use) override { usePaintForAll_.store(use); }
  bool usePaintZoomTableForAllTypes() const override { return usePaintForAll_.load(); }
  bool isBaseZoomTableComplete() const override { return baseZoomTableComplete_; }

  std::shared_ptr<const KVTZoomTable> zoomTableForCenterPoint(const KVTPoint2D& point,
                                                              const KVTTileType& type) override;
  std::shared_ptr<const KVTZoomTable>
  zoomTableForCenterOfTileCoords(const KVTTileCoords* coords, const KVTTileType& type) override;
  int32_t nextMultiZoomForCenterOfTileCoords(const KVTTileCoords& coords,
                                             const KVTTileType& type) override;
  int32_t maxTileZoomForTileCoords(const KVTTileCoords& coords, const KVTTileType& type) override;

  // Adds a table at the node of `coords` (making a root when there is none).
  void addZoomTable(std::shared_ptr<const KVTZoomTable> table, const KVTTileCoords& coords,
                    const KVTTileType* type);
  std::shared_ptr<KVTQuadTreeNode> rootNode() const;
  const std::shared_ptr<const KVTPaintZoomTables>& paintZoomTables() const {
    return paintZoomTables_;
  }
  std::string description() const override;

 private:
  bool usesPaintTables(const KVTTileType& type) const;
  std::shared_ptr<const KVTZoomTable> paintTableFor(const kvtcore::model::Point2D& point,
                                                    const KVTTileType& type) const;
  std::shared_ptr<const KVTZoomTable> searchLocked(const kvtcore::model::Point2D& point,
                                                   const KVTTileType& type) const
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  mutable platform::foundation::Mutex mutex_;
  std::shared_ptr<KVTQuadTreeNode> root_ GUARDED_BY(mutex_);
  const bool baseZoomTableComplete_;
  const std::shared_ptr<const KVTPaintZoomTables> paintZoomTables_;
  std::atomic<bool> usePaintForAll_;
  std::unordered_map<const KVTTileType*, std::shared_ptr<const KVTZoomTable>>
      cachedZoomTables_ GUARDED_BY(mutex_);
  kvtcore::model::Point2D cachedViewportCenter_ GUARDED_BY(mutex_){INT32_MIN, INT32_MIN};
};
