/*
 * Builds a quad tree of zoom tables from a tile zoom progression and answers which table applies
 * to a tile type at a point. Building makes one table per usable mapping and hangs it at the nodes
 * of the mapping's regions, choosing children by the bits of the tile coordinates, highest first.
 * A lookup goes either to the paint tables or down the nodes along the same bits, and ends at the
 * empty table, so its result is never null. Only the viewport centre lookup uses the cache, which
 * the tree's mutex guards together with the root.
 */
#include "tiles/KVTZoomTableQuadTreeImpl.h"

#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/string_format.h"
#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTZoomTable.h"

using kvtcore::model::Point2D;
using platform::foundation::StringWithFormat;

namespace kvt_zoom_table_quad_tree {

// The table a regional mapping describes, or null when it describes none.
std::shared_ptr<const KVTZoomTable> TableForMapping(const KVTx_RNVRegionalZoomMappingProto& m) {
  // An explicit list is passed on unchecked because initWithTileZooms refuses bad values itself.
  // Without a list the camera range becomes the list, so 3 to 6 gives {3, 4, 5, 6}; the range test
  // before the loop also bounds it to 31 entries.
  const int32_t minActive = m.minActiveCameraZoom();
  const int32_t maxCamera = m.maxCameraZoom();
  std::vector<int32_t> zooms;
  const KVTx_ZRCInt32Array* list = m.tileZoomArray();
  if (list != nullptr && list->count() > 0) {
    zooms.assign(list->data(), list->data() + list->count());
  } else {
    // Tile zoom follows camera zoom; a range outside the tile zooms makes no table.
    if (minActive < 0 || maxCamera > 30 || maxCamera < minActive) return nullptr;
    for (int32_t z = minActive; z <= maxCamera; ++z) zooms.push_back(z);
  }
  return KVTZoomTable::initWithTileZooms(std::move(zooms), minActive,
                                         m.numTileZoomsPerCameraZoom(), maxCamera);
}

}  // namespace kvt_zoom_table_quad_tree

// ----- KVTQuadTreeNode

constinit const platform::foundation::ObjectClass KVTQuadTreeNode::kClass{
    "KVTQuadTreeNode", &platform::foundation::Object::kClass};

// Picks one of four children from a single bit of each coordinate. For x = 128, y = 128 and an
// offset of 8, bit 7 is set in both, which gives 1 * 2 + 1 = 3. The range check keeps the shift
// below the 32 bit width, beyond which it would be undefined.
uint32_t KVTQuadTreeNode::childIndexForFinalX(int32_t finalX, int32_t finalY, int32_t zoomOffset) {
  const int32_t s = zoomOffset - 1;
  if (s < 0 || s > 31) return 0;
  const uint32_t x = static_cast<uint32_t>(finalX);
  const uint32_t y = static_cast<uint32_t>(finalY);
  return ((y >> s) & 1) * 2 + ((x >> s) & 1);
}

// Goes down one level per coordinate bit, from the highest to the lowest. Tile (8, 8) at zoom 4
// takes child 3 and then child 0 three times. An offset of 0 skips the loop and stores the table
// at this node, which is how a region of zoom 0 lands on the root.
void KVTQuadTreeNode::addZoomTable(std::shared_ptr<const KVTZoomTable> table, int32_t finalX,
                                   int32_t finalY, int32_t zoomOffset, const KVTTileType* type) {
  KVTQuadTreeNode* node = this;
  for (int32_t offset = zoomOffset; offset >= 1; --offset) {
    // This must be a reference to the slot, so that a newly made child is attached to its parent.
    std::shared_ptr<KVTQuadTreeNode>& child =
        node->children_[childIndexForFinalX(finalX, finalY, offset)];
    if (child == nullptr) child = std::make_shared<KVTQuadTreeNode>();
    node = child.get();
  }
  // The map is made with the first table, so a null map means that the node holds none; isEmpty
  // relies on this.
  if (node->zoomTables_ == nullptr) {
    node->zoomTables_ = std::make_unique<
        std::unordered_map<const KVTTileType*, std::shared_ptr<const KVTZoomTable>>>();
  }
  (*node->zoomTables_)[type] = std::move(table);
}

// Types are matched by address, so a lookup must pass the same KVTTileType object that the table
// was added under.
std::shared_ptr<const KVTZoomTable> KVTQuadTreeNode::zoomTableForTileType(
    const KVTTileType* type) const {
  if (zoomTables_ == nullptr) return nullptr;
  auto it = zoomTables_->find(type);
  return it == zoomTables_->end() ? nullptr : it->second;
}

KVTQuadTreeNode* KVTQuadTreeNode::childAtIndex(uint32_t index) const {
  if (index > 3) {
    throw KVTException(kRangeException, StringWithFormat("index (%u) out of range (%u)", index, 3u));
  }
  return children_[index].get();
}

// Looks one level down only: a child node counts as content even if it holds nothing itself.
bool KVTQuadTreeNode::isEmpty() const {
  if (zoomTables_ != nullptr) return false;
  for (const auto& child : children_) {
    if (child != nullptr) return false;
  }
  return true;
}

// Recurses through the whole subtree. The value after zt= is the address of the node's map, not
// its contents.
std::string KVTQuadTreeNode::stringValue() const {
  const std::string tables =
      zoomTables_ == nullptr
          ? std::string("zt=-")
          : StringWithFormat("zt=%p", static_cast<const void*>(zoomTables_.get()));
  std::string children[4];
  for (size_t i = 0; i < 4; ++i) {
    children[i] = children_[i] == nullptr ? std::string("-") : children_[i]->stringValue();
  }
  return StringWithFormat("(%@: 0:%@, 1:%@, 2:%@, 3:%@)", tables, children[0], children[1],
                          children[2], children[3]);
}

std::string KVTQuadTreeNode::description() const {
  return StringWithFormat("%@ %p: %@", std::string(className()), static_cast<const void*>(this),
                          stringValue());
}

// ----- KVTZoomTableQuadTreeImpl

std::shared_ptr<KVTZoomTableQuadTreeImpl>
KVTZoomTableQuadTreeImpl::quadTreeWithProto(const KVTx_RNVTileZoomProgressionProto* proto,
                                            const ZRCObjectArray* paintTemplates,
                                            bool usePaintZoomTableForAllTypes) {
  if (proto == nullptr) return nullptr;
  auto root = std::make_shared<KVTQuadTreeNode>();
  if (const ZRCObjectArray* mappings = proto->zoomMappingArray()) {
    for (uint64_t i = 0; i < mappings->count(); ++i) {
      const auto* mapping =
          dynamic_cast<const KVTx_RNVRegionalZoomMappingProto*>(mappings->objectAtIndex(i));
      // The cast gives null for an object of another class; such an entry is skipped and the rest
      // are still read.
      if (mapping == nullptr) continue;
      std::shared_ptr<const KVTZoomTable> table =
          kvt_zoom_table_quad_tree::TableForMapping(*mapping);
      // The table is made once per mapping and then shared by all its regions and tile types.
      if (table == nullptr) continue;
      const ZRCObjectArray* regions = mapping->regionArray();
      for (uint64_t r = 0; regions != nullptr && r < regions->count(); ++r) {
        const auto* region = dynamic_cast<const KVTx_RNVMfeTileProto*>(regions->objectAtIndex(r));
        if (region == nullptr) continue;
        const int32_t depth = region->zoomLevel();
        // searchLocked goes down 30 levels, so a table stored deeper could never be found.
        if (depth < 0 || depth > 30) continue;
        const KVTx_ZRCInt32Array* flags = region->tileFlagsArray();
        for (uint64_t f = 0; flags != nullptr && f < flags->count(); ++f) {
          const KVTTileType* type =
              KVTTileType::tileTypeByTileFlags(static_cast<uint32_t>(flags->valueAtIndex(f)));
          if (type == nullptr) continue;
          root->addZoomTable(table, region->tileIndexX(), region->tileIndexY(), depth, type);
        }
      }
    }
  }
  std::shared_ptr<const KVTPaintZoomTables> paint =
      paintTemplates == nullptr ? nullptr : KVTPaintZoomTables::initWithTemplates(paintTemplates);
  return initWithRootNode(std::move(root), proto->containsFullBaseZoomTable(), std::move(paint),
                          usePaintZoomTableForAllTypes);
}

std::shared_ptr<KVTZoomTableQuadTreeImpl>
KVTZoomTableQuadTreeImpl::quadTreeWithPaintTemplates(const ZRCObjectArray* paintTemplates,
                                                     bool usePaintZoomTableForAllTypes) {
  // With no root, types that do not use paint tables get the empty table until addZoomTable makes
  // a root.
  return initWithRootNode(nullptr, false, KVTPaintZoomTables::initWithTemplates(paintTemplates),
                          usePaintZoomTableForAllTypes);
}

std::shared_ptr<KVTZoomTableQuadTreeImpl> KVTZoomTableQuadTreeImpl::initWithRootNode(
    std::shared_ptr<KVTQuadTreeNode> root, bool baseZoomTableComplete,
    std::shared_ptr<const KVTPaintZoomTables> paintZoomTables, bool usePaintZoomTableForAllTypes) {
  return std::make_shared<KVTZoomTableQuadTreeImpl>(
      Private{}, std::move(root), baseZoomTableComplete, std::move(paintZoomTables),
      usePaintZoomTableForAllTypes);
}

KVTZoomTableQuadTreeImpl::KVTZoomTableQuadTreeImpl(
    Private, std::shared_ptr<KVTQuadTreeNode> root, bool baseZoomTableComplete,
    std::shared_ptr<const KVTPaintZoomTables> paintZoomTables, bool usePaintZoomTableForAllTypes)
    : root_(std::move(root)),
      baseZoomTableComplete_(baseZoomTableComplete),
      paintZoomTables_(std::move(paintZoomTables)),
      usePaintForAll_(usePaintZoomTableForAllTypes) {}

// The copy shares the node tree instead of cloning it, takes the flag's present value and starts
// with an empty cache. Null templates leave it without paint tables, so every type is then
// answered from the nodes.
std::shared_ptr<KVTZoomTableQuadTree> KVTZoomTableQuadTreeImpl::copyWithPaintTemplates(
    ZRCRef<ZRCObjectArray> templates) const {
  std::shared_ptr<const KVTPaintZoomTables> paint =
      templates == nullptr ? nullptr : KVTPaintZoomTables::initWithTemplates(templates.get());
  return initWithRootNode(rootNode(), baseZoomTableComplete_, std::move(paint),
                          usePaintForAll_.load());
}

// The returned pointer keeps the root alive after the lock is released.
std::shared_ptr<KVTQuadTreeNode> KVTZoomTableQuadTreeImpl::rootNode() const {
  platform::foundation::MutexLock lock(mutex_);
  return root_;
}

// A true result also promises that paintZoomTables_ is not null, which paintTableFor needs because
// it dereferences it unchecked. Both members can be read without the mutex: one is const, the
// other atomic.
bool KVTZoomTableQuadTreeImpl::usesPaintTables(const KVTTileType& type) const {
  return paintZoomTables_ != nullptr && (type.usePaintZoomTable() || usePaintForAll_.load());
}

std::shared_ptr<const KVTZoomTable> KVTZoomTableQuadTreeImpl::paintTableFor(
    const Point2D& point, const KVTTileType& type) const {
  std::shared_ptr<const KVTZoomTable> table;
  if (paintZoomTables_->zoomTableForCenterPoint(point, type, &table) && table != nullptr) {
    return table;
  }
  return KVTZoomTable::emptyZoomTable();
}

// The caller must hold the mutex. The point is turned into its zoom 30 tile, whose top bits equal
// the coordinates of each coarser tile around it, so the walk meets the same children that
// addZoomTable made. With tables at zoom 4 and zoom 8 on the path, the one at zoom 4 is returned.
std::shared_ptr<const KVTZoomTable> KVTZoomTableQuadTreeImpl::searchLocked(
    const Point2D& point, const KVTTileType& type) const {
  if (root_ == nullptr) return KVTZoomTable::emptyZoomTable();
  if (const auto tile = KVTTileCoords::coordsContainingZoom(30, point)) {
    const KVTQuadTreeNode* node = root_.get();
    for (int32_t offset = 30; offset >= 1; --offset) {
      node = node->childAtIndex(KVTQuadTreeNode::childIndexForFinalX(tile->x(), tile->y(), offset));
      if (node == nullptr) break;
      if (auto table = node->zoomTableForTileType(&type)) return table;
    }
  }
  // The root is asked last, so a table for the whole world serves only where no region on the path
  // has one. This also covers a point for which no zoom 30 tile was obtained.
  if (auto table = root_->zoomTableForTileType(&type)) return table;
  return KVTZoomTable::emptyZoomTable();
}

// The cache holds answers for one centre only, keyed by the address of the type. A new centre
// drops all of them before the lookup. An empty-table answer is stored as well, so a type without
// a table is not searched for again at the same centre.
std::shared_ptr<const KVTZoomTable> KVTZoomTableQuadTreeImpl::zoomTableForCenterPoint(
    const KVTPoint2D& p, const KVTTileType& type) {
  const Point2D point(p);
  platform::foundation::MutexLock lock(mutex_);
  if (point == cachedViewportCenter_) {
    auto it = cachedZoomTables_.find(&type);
    if (it != cachedZoomTables_.end()) return it->second;
  } else {
    cachedZoomTables_.clear();
    cachedViewportCenter_ = point;
  }
  std::shared_ptr<const KVTZoomTable> table =
      usesPaintTables(type) ? paintTableFor(point, type) : searchLocked(point, type);
  cachedZoomTables_[&type] = table;
  return table;
}

// Does not touch the cache, so asking about tiles does not push out the answers for the viewport
// centre. Null coords stand for the point (0, 0). The mutex is taken only for the node search.
std::shared_ptr<const KVTZoomTable> KVTZoomTableQuadTreeImpl::zoomTableForCenterOfTileCoords(
    const KVTTileCoords* coords, const KVTTileType& type) {
  const Point2D point = coords == nullptr ? Point2D(0, 0) : coords->center2D();
  if (usesPaintTables(type)) return paintTableFor(point, type);
  platform::foundation::MutexLock lock(mutex_);
  return searchLocked(point, type);
}

// Uses the table of the type's multiZoomStylesTileType, not of the type itself. When the table has
// no finer zoom, or does not use the tile's zoom at all, the answer is 21.
int32_t KVTZoomTableQuadTreeImpl::nextMultiZoomForCenterOfTileCoords(const KVTTileCoords& coords,
                                                                     const KVTTileType& type) {
  const auto table = zoomTableForCenterOfTileCoords(&coords, *type.multiZoomStylesTileType());
  const int32_t child = table->childZoomForTileZoom(coords.zoom());
  return child == -1 ? 21 : child;
}

// Gives the next finer tile zoom after the tile's own, not the largest of the table. It passes on
// -1 when there is none, unlike the method above.
int32_t KVTZoomTableQuadTreeImpl::maxTileZoomForTileCoords(const KVTTileCoords& coords,
                                                           const KVTTileType& type) {
  return zoomTableForCenterOfTileCoords(&coords, type)->childZoomForTileZoom(coords.zoom());
}

// The tile's zoom serves as the number of levels to go down from the root. The cache is cleared
// because the new table may change an answer already stored for the current centre.
void KVTZoomTableQuadTreeImpl::addZoomTable(std::shared_ptr<const KVTZoomTable> table,
                                            const KVTTileCoords& coords, const KVTTileType* type) {
  if (coords.zoom() < 0 || coords.zoom() > 30) return;
  platform::foundation::MutexLock lock(mutex_);
  if (root_ == nullptr) root_ = std::make_shared<KVTQuadTreeNode>();
  root_->addZoomTable(std::move(table), coords.x(), coords.y(), coords.zoom(), type);
  cachedZoomTables_.clear();
}

std::string KVTZoomTableQuadTreeImpl::description() const {
  const auto root = rootNode();
  return StringWithFormat("%@ %p: %@", std::string(className()), static_cast<const void*>(this),
                          root == nullptr ? std::string("(null)") : root->stringValue());
}
