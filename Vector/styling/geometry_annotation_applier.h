#pragma once

// GeometryAnnotationApplier: restyles areas, buildings and stripified meshes of render tiles by
// the server's style-modifying render-op annotations. One registry, shared by the tile overlays
// of a tiles provider, holds for every targeted fingerprint the annotations seen so far (from
// any tile) with a fingerprint of that set, and for every geometry fingerprint the visible
// tiles holding it. A change of a set marks those tiles for refetch and asks the owner, through
// the change callback, to refresh its overlays; building a tile restyles its geometries from
// the registry and the tile's own annotations, filtered by the active experiments.
//
// Threads: three mutexes, never held together: `annotations_mutex_` (through the whole of the
// restyling, style-table calls and style setters included), `tiles_mutex_` and
// `cached_tiles_mutex_`. The change callback runs on the caller's thread after the locks are
// released.

#include "Vector/styling/KVTMapClientStyler.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/synchronization/mutex.h"
#include "metrics/counterfactual/annotation_experiments.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class KVTArea;
class KVTBuilding;
class KVTModelFeatureStyle;
class KVTStripifiedMesh;
class KVTUWFRenderTile;
class KVTx_LQVCRenderOpAnnotation;

namespace kvtcore::vector {
class GeometryAnnotationApplier;
}  // namespace kvtcore::vector

// Hands a render-tile cache's additions and evictions to an applier. It holds the applier
// weakly: the applier holds its adapter, and a strong pair would keep both alive for ever.
class KVTLRUCacheInterface final : public platform::foundation::Object,
                                   public KVTRenderTileCacheDelegate {
  struct Private {};

 public:
  static std::shared_ptr<KVTLRUCacheInterface> initWithApplier(
      const std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier>& applier);
  KVTLRUCacheInterface(Private, std::weak_ptr<kvtcore::vector::GeometryAnnotationApplier> applier)
      : applier_(std::move(applier)) {}

  void cacheDidAddKeyForObject(KVTRenderTileCache& cache,
                               const std::string& key,
                               const std::shared_ptr<platform::foundation::Object>& object) override;
  void cacheRemovedKeyObject(KVTRenderTileCache& cache,
                             const std::string& key,
                             const std::shared_ptr<platform::foundation::Object>& object) override;

 private:
  const std::weak_ptr<kvtcore::vector::GeometryAnnotationApplier> applier_;
};

namespace kvtcore::vector {

class GeometryAnnotationApplier {
 public:
  using Annotation = ZRCRef<KVTx_LQVCRenderOpAnnotation>;
  using AnnotationMultimap = std::multimap<uint64_t, Annotation>;

  // The annotations registered for one targeted fingerprint, by their own fingerprint.
  class AnnotationListWithFingerprint {
   public:
    // Each returns whether the list's fingerprint changed.
    bool AddAnnotation(const Annotation& annotation);
    // Erases the first entry with the annotation's own fingerprint (which may be another
    // object of that fingerprint).
    bool RemoveAnnotation(const Annotation& annotation);
    bool RecalculateFingerprint();
    // The fingerprint of this list joined with `other`; this list's own when `other` is empty.
    uint64_t FingerprintWith(const AnnotationMultimap& other) const;

    const AnnotationMultimap& annotations() const { return annotations_; }
    // 0 for a list created empty and never changed; an emptied list has the empty text's hash.
    uint64_t fingerprint() const { return fingerprint_; }

    // The hash of the distinct keys in ascending order, each as 64 '0'/'1' digits, most
    // significant first: duplicates count once and arrival order does not matter.
    static uint64_t CalculateFingerprint(const AnnotationMultimap& annotations);

   private:
    AnnotationMultimap annotations_;
    uint64_t fingerprint_ = 0;
  };

  // One restylable geometry of a tile: exactly one of the three is set.
  struct AnnotatableGeometry {
    std::shared_ptr<KVTArea> area;
    std::shared_ptr<KVTStripifiedMesh> mesh;
    std::shared_ptr<KVTBuilding> building;

    uint64_t renderop_fprint() const;
    std::shared_ptr<KVTModelFeatureStyle> original_style() const;
    std::shared_ptr<KVTModelFeatureStyle> style() const;
    void SetStyle(std::shared_ptr<KVTModelFeatureStyle> style) const;
    void SetGeometryAnnotationFprint(uint64_t fprint) const;
  };

  // A new applier whose cache adapter holds a shared pointer to it.
  static std::shared_ptr<GeometryAnnotationApplier> CreateGeometryAnnotationApplier(
      std::shared_ptr<KVTCounterfactualLogging> logger, std::function<void()> changeCallback);

  GeometryAnnotationApplier();
  GeometryAnnotationApplier(std::shared_ptr<KVTCounterfactualLogging> logger,
                            std::function<void()> changeCallback);
  virtual ~GeometryAnnotationApplier();

  // A render tile entered or left a tile cache (through the cache adapter).
  virtual void TileAdded(const std::shared_ptr<platform::foundation::Object>& tile);
  virtual void TileRemoved(const std::shared_ptr<platform::foundation::Object>& tile);
  // Registers the tile's geometries and annotations; whether any tile was marked. The tile
  // itself is marked only when a geometry's recorded fingerprint differs from the registry's.
  virtual bool TileBecameVisible(const std::shared_ptr<platform::foundation::Object>& tile);
  virtual bool TileBecameNotVisible(const std::shared_ptr<platform::foundation::Object>& tile);
  virtual bool AddAnnotation(const Annotation& annotation);
  virtual bool RemoveAnnotation(const Annotation& annotation);
  // Restyles the tile's geometries; whether a style changed. The zoom takes no part.
  virtual bool ApplyAnnotationsToTile(const std::shared_ptr<KVTUWFRenderTile>& tile, int zoom,
                                      KVTExperimentIDSet activeExperimentIDs);
  // The same without changing or logging anything: whether a style would change.
  virtual bool AnnotationsWouldChangeTile(const std::shared_ptr<KVTUWFRenderTile>& tile, int zoom,
                                          KVTExperimentIDSet activeExperimentIDs);

  bool AddAnnotations(const std::vector<Annotation>& annotations, const KVTUWFRenderTile* exceptTile);
  bool RemoveAnnotations(const std::vector<Annotation>& annotations,
                         const KVTUWFRenderTile* exceptTile);
  // Geometry fingerprint → the geometry's recorded annotation fingerprint, over areas, meshes
  // and buildings in that order.
  KVTx_corex::flat_hash_map<uint64_t, uint64_t> GatherAffectedFprints(const KVTUWFRenderTile& tile);

  size_t GetTileCount() const;
  void SetCacheDelegate(std::shared_ptr<KVTLRUCacheInterface> delegate);

  // Whether an annotation may restyle geometry: non-zero target and own fingerprints and a
  // style modification.
  static bool IsPossiblyGeometryAnnotation(const KVTx_LQVCRenderOpAnnotation& annotation);

 private:
  bool ApplyAnnotationsToTileImpl(const KVTUWFRenderTile& tile,
                                  const KVTExperimentIDSet& activeExperimentIDs, bool dryRun);
  bool ApplyAnnotationsToFeatures(const std::vector<AnnotatableGeometry>& geometries,
                                  const KVTUWFRenderTile& tile,
                                  const std::vector<Annotation>& tileAnnotations,
                                  const KVTExperimentIDSet& activeExperimentIDs, bool dryRun,
                                  std::vector<Annotation>* applied,
                                  std::vector<Annotation>* counterfactual);
  // Marks every tile registered under one of the fingerprints, except `exceptTile`.
  bool MarkMatchingTilesAsShouldRefetch(const std::vector<uint64_t>& fprints,
                                        const KVTUWFRenderTile* exceptTile);
  void CallChangeCallback() const;

  KVTx_corex::Mutex tiles_mutex_;
  KVTx_corex::flat_hash_map<uint64_t, std::vector<std::shared_ptr<KVTUWFRenderTile>>>
      tiles_by_fprint_;
  KVTx_corex::Mutex annotations_mutex_;
  KVTx_corex::flat_hash_map<uint64_t, AnnotationListWithFingerprint> annotations_by_fprint_;
  std::shared_ptr<KVTCounterfactualLogging> logger_;
  mutable KVTx_corex::Mutex cached_tiles_mutex_;
  std::set<std::shared_ptr<KVTUWFRenderTile>> cached_tiles_;
  std::shared_ptr<KVTLRUCacheInterface> cache_delegate_;
  std::function<void()> change_callback_;
};

}  // namespace kvtcore::vector
