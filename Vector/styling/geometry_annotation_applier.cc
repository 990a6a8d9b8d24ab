/*
 * Keeps a registry of style annotations brought by visible tiles and restyles the areas, meshes
 * and buildings they target. A tile that becomes visible is indexed by its geometries'
 * fingerprints and adds its annotations; one that leaves takes them out again. When a target's set
 * of annotations changes, the other indexed tiles with that geometry are marked for refetch.
 * Applying writes the new style and the fingerprint of the set behind it, which is compared with
 * the registry when the tile is next shown. The mutexes are taken one at a time.
 */
#include "Vector/styling/geometry_annotation_applier.h"

#include "Vector/styling/KVTUWFRenderTile.h"
#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTBuilding.h"
#include "Vector/tiles/KVTModelFeature.h"
#include "corelib/hash/hasher.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/KVTStyleTransformTable.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace kvt_geometry_annotation_applier {

using Annotation = kvtcore::vector::GeometryAnnotationApplier::Annotation;
using AnnotationMultimap = kvtcore::vector::GeometryAnnotationApplier::AnnotationMultimap;
using AnnotatableGeometry = kvtcore::vector::GeometryAnnotationApplier::AnnotatableGeometry;

// Fingerprints are compared only within one process, so any fixed non-zero seed serves; it
// must not be zero, since the empty text hashes to the seed and an emptied list must differ
// from a list never written (0).
constexpr uint64_t kListFingerprintSeed = 0x9E3779B97F4A7C15ull;

// Null for a null object or one of another class. The class check makes the static_cast valid; the
// pointer owns nothing and lasts as long as the caller's object.
KVTUWFRenderTile* AsRenderTile(const std::shared_ptr<platform::foundation::Object>& object) {
  if (!object || !object->isKindOfClass(KVTUWFRenderTile::kClass)) return nullptr;
  return static_cast<KVTUWFRenderTile*>(object.get());
}

std::vector<Annotation> PossiblyGeometryAnnotations(const KVTUWFRenderTile& tile) {
  std::vector<Annotation> out;
  // What passes this filter has a target, a style modification and non-zero fingerprints, and the
  // code that later reads them does not check again.
  for (const Annotation& annotation : tile.annotations()) {
    if (annotation &&
        kvtcore::vector::GeometryAnnotationApplier::IsPossiblyGeometryAnnotation(*annotation)) {
      out.push_back(annotation);
    }
  }
  return out;
}

// Sorted by their own fingerprints, so a geometry's local annotations come in an order that does
// not depend on how the tile listed them.
std::vector<Annotation> GetSortedGeometryAnnotationsFromTile(const KVTUWFRenderTile& tile) {
  std::vector<Annotation> annotations = PossiblyGeometryAnnotations(tile);
  std::stable_sort(
      annotations.begin(), annotations.end(),
      [](const Annotation& a, const Annotation& b) { return a->fprint() < b->fprint(); });
  return annotations;
}

// Classifies a geometry's annotations, in key order, by the active experiments (the zoom takes
// no part): those not excluded are applied, those whose counterfactual experiment is active are
// counterfactual.
void GetAnnotationsWithMatchingZoomAndExperiments(const AnnotationMultimap& annotations,
                                                  const KVTExperimentIDSet& activeExperimentIDs,
                                                  std::vector<Annotation>* applied,
                                                  std::vector<Annotation>* counterfactual) {
  for (const auto& [key, annotation] : annotations) {
    int for_status = 0;
    int counterfactual_status = 0;
    AnnotationMatchesExperiment(*annotation, activeExperimentIDs, &for_status,
                                &counterfactual_status);
    // The two tests are independent, so one annotation can land in both lists, in one or in
    // neither.
    if (for_status != kKVTAnnotationExcluded) applied->push_back(annotation);
    if (counterfactual_status == kKVTAnnotationInActiveExperiment) {
      counterfactual->push_back(annotation);
    }
  }
}

// Areas with a non-zero server fingerprint, then meshes, then buildings with a non-zero one.
std::vector<AnnotatableGeometry> Geometries(const KVTUWFRenderTile& tile) {
  // Each entry has exactly one of its three pointers set, which RecordedFprint relies on when it
  // falls through to the building. Zero fingerprints are left out because no accepted annotation
  // can target them. A feature whose class does not match its type code fails the cast and is
  // skipped.
  std::vector<AnnotatableGeometry> out;
  for (const auto& feature : tile.getFeaturesForFeatureType(KVTFeatureTypeArea)) {
    if (auto area = std::dynamic_pointer_cast<KVTArea>(feature); area && area->serverID().fprint) {
      out.push_back({area, nullptr, nullptr});
    }
  }
  for (const auto& feature : tile.getFeaturesForFeatureType(KVTFeatureTypeStripifiedMesh)) {
    if (auto mesh = std::dynamic_pointer_cast<KVTStripifiedMesh>(feature); mesh && mesh->fprint()) {
      out.push_back({nullptr, mesh, nullptr});
    }
  }
  for (const auto& feature : tile.getFeaturesForFeatureType(KVTFeatureTypeBuilding)) {
    if (auto building = std::dynamic_pointer_cast<KVTBuilding>(feature);
        building && building->fprint()) {
      out.push_back({nullptr, nullptr, building});
    }
  }
  return out;
}

uint64_t RecordedFprint(const AnnotatableGeometry& geometry) {
  if (geometry.area) return geometry.area->geometryAnnotationFprint();
  if (geometry.mesh) return geometry.mesh->geometryAnnotationFprint();
  return geometry.building->geometryAnnotationFprint();
}

// The union of the applied annotations' transform tags; none when no annotation has a tag.
std::optional<KVTStyleTransformTags> CollectStyleTransformTags(
    const std::vector<Annotation>& applied) {
  std::optional<KVTStyleTransformTags> tags;
  for (const Annotation& annotation : applied) {
    const KVTx_LQVCAnnotationStyleModification* modification =
        annotation->content()->styleModification();
    const uint64_t count = modification->transformTagArray_Count();
    for (uint64_t i = 0; i < count; ++i) {
      // Made on the first tag, so annotations that carry no tags leave the result at none, and
      // transformStyle gets a null pointer instead of an empty set.
      if (!tags) tags.emplace();
      tags->insert(modification->transformTagArray()->valueAtIndex(i));
    }
  }
  return tags;
}

}  // namespace kvt_geometry_annotation_applier

std::shared_ptr<KVTLRUCacheInterface> KVTLRUCacheInterface::initWithApplier(
    const std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier>& applier) {
  // The adapter refers to the applier weakly, because the applier holds the adapter; a strong
  // reference back would keep both alive for good.
  return std::make_shared<KVTLRUCacheInterface>(Private{}, applier);
}

void KVTLRUCacheInterface::cacheDidAddKeyForObject(
    KVTRenderTileCache&, const std::string&,
    const std::shared_ptr<platform::foundation::Object>& object) {
  if (auto applier = applier_.lock()) applier->TileAdded(object);
}

void KVTLRUCacheInterface::cacheRemovedKeyObject(
    KVTRenderTileCache&, const std::string&,
    const std::shared_ptr<platform::foundation::Object>& object) {
  if (auto applier = applier_.lock()) applier->TileRemoved(object);
}

namespace kvtcore::vector {

using namespace kvt_geometry_annotation_applier;

// ---- AnnotationListWithFingerprint

uint64_t GeometryAnnotationApplier::AnnotationListWithFingerprint::CalculateFingerprint(
    const AnnotationMultimap& annotations) {
  // The text gets 64 characters for each distinct key, highest bit first, so key 5 is 61 zeros and
  // then 101. Stepping by upper_bound skips equal keys: {5, 5, 9} gives the same 128 characters,
  // and so the same fingerprint, as {5, 9}.
  std::string text;
  for (auto it = annotations.begin(); it != annotations.end();
       it = annotations.upper_bound(it->first)) {
    for (int bit = 63; bit >= 0; --bit) text.push_back(((it->first >> bit) & 1) ? '1' : '0');
  }
  return Hash64StringWithSeed(text.data(), text.size(), kListFingerprintSeed);
}

bool GeometryAnnotationApplier::AnnotationListWithFingerprint::RecalculateFingerprint() {
  const uint64_t previous = fingerprint_;
  fingerprint_ = CalculateFingerprint(annotations_);
  return fingerprint_ != previous;
}

bool GeometryAnnotationApplier::AnnotationListWithFingerprint::AddAnnotation(
    const Annotation& annotation) {
  // The list keeps one entry for each add, so it counts holders. If two tiles bring fingerprint 7
  // to a new list, the first add returns true and the second false; the first removal returns
  // false and the last one true.
  annotations_.emplace(annotation->fprint(), annotation);  // after any equal keys
  return RecalculateFingerprint();
}

bool GeometryAnnotationApplier::AnnotationListWithFingerprint::RemoveAnnotation(
    const Annotation& annotation) {
  // An entry with the same fingerprint will do; the pointer is not compared.
  auto it = annotations_.find(annotation->fprint());
  if (it == annotations_.end()) return false;
  // Erased by iterator to take out one entry. Erasing by key would also drop the copies other
  // tiles still hold.
  annotations_.erase(it);
  return RecalculateFingerprint();
}

uint64_t GeometryAnnotationApplier::AnnotationListWithFingerprint::FingerprintWith(
    const AnnotationMultimap& other) const {
  // The stored value is returned, not a fresh one: for a list never written it is 0, while
  // recalculating over no keys would give a non-zero hash.
  if (other.empty()) return fingerprint_;
  AnnotationMultimap joined = annotations_;
  joined.insert(other.begin(), other.end());
  return CalculateFingerprint(joined);
}

// ---- AnnotatableGeometry

uint64_t GeometryAnnotationApplier::AnnotatableGeometry::renderop_fprint() const {
  if (area) return area->serverID().fprint;
  if (mesh) return mesh->fprint();
  if (building) return building->fprint();
  return 0;
}

std::shared_ptr<KVTModelFeatureStyle> GeometryAnnotationApplier::AnnotatableGeometry::original_style()
    const {
  if (mesh) return mesh->originalStyle();
  if (building) return building->originalStyle();
  return area ? area->originalStyle() : nullptr;
}

std::shared_ptr<KVTModelFeatureStyle> GeometryAnnotationApplier::AnnotatableGeometry::style() const {
  if (mesh) return mesh->style();
  if (building) return building->style();
  return area ? area->style() : nullptr;
}

void GeometryAnnotationApplier::AnnotatableGeometry::SetStyle(
    std::shared_ptr<KVTModelFeatureStyle> style) const {
  if (area) {
    area->setStyle(std::move(style));
  } else if (mesh) {
    mesh->setStyle(std::move(style));
  } else if (building) {
    building->setStyle(std::move(style));
  }
}

void GeometryAnnotationApplier::AnnotatableGeometry::SetGeometryAnnotationFprint(
    uint64_t fprint) const {
  if (area) {
    area->setGeometryAnnotationFprint(fprint);
  } else if (mesh) {
    mesh->setGeometryAnnotationFprint(fprint);
  } else if (building) {
    building->setGeometryAnnotationFprint(fprint);
  }
}

// ---- GeometryAnnotationApplier

std::shared_ptr<GeometryAnnotationApplier> GeometryAnnotationApplier::CreateGeometryAnnotationApplier(
    std::shared_ptr<KVTCounterfactualLogging> logger, std::function<void()> changeCallback) {
  // The delegate needs a shared pointer to the finished applier, which does not exist yet while
  // the constructor runs, so it is attached in a second step here.
  auto applier =
      std::make_shared<GeometryAnnotationApplier>(std::move(logger), std::move(changeCallback));
  applier->SetCacheDelegate(KVTLRUCacheInterface::initWithApplier(applier));
  return applier;
}

GeometryAnnotationApplier::GeometryAnnotationApplier() = default;

GeometryAnnotationApplier::GeometryAnnotationApplier(
    std::shared_ptr<KVTCounterfactualLogging> logger, std::function<void()> changeCallback)
    : logger_(std::move(logger)), change_callback_(std::move(changeCallback)) {}

GeometryAnnotationApplier::~GeometryAnnotationApplier() = default;

bool GeometryAnnotationApplier::IsPossiblyGeometryAnnotation(
    const KVTx_LQVCRenderOpAnnotation& annotation) {
  // Presence is tested before a part is read, so the order of the tests matters. Zero is refused
  // as a target because renderop_fprint returns it when no geometry is set.
  return annotation.hasTarget() && annotation.target()->fprint() != 0 &&
         annotation.fprint() != 0 && annotation.hasContent() &&
         annotation.content()->hasStyleModification();
}

void GeometryAnnotationApplier::TileAdded(const std::shared_ptr<platform::foundation::Object>& tile) {
  // This set records what the cache holds. Refetch marks go by tiles_by_fprint_, which
  // TileBecameVisible fills, so a tile that is cached but not shown gets none when annotations
  // change.
  if (!AsRenderTile(tile)) return;
  KVTx_corex::MutexLock lock(&cached_tiles_mutex_);
  cached_tiles_.insert(std::static_pointer_cast<KVTUWFRenderTile>(tile));
}

void GeometryAnnotationApplier::TileRemoved(
    const std::shared_ptr<platform::foundation::Object>& tile) {
  if (!AsRenderTile(tile)) return;
  KVTx_corex::MutexLock lock(&cached_tiles_mutex_);
  cached_tiles_.erase(std::static_pointer_cast<KVTUWFRenderTile>(tile));
}

size_t GeometryAnnotationApplier::GetTileCount() const {
  KVTx_corex::MutexLock lock(&cached_tiles_mutex_);
  return cached_tiles_.size();
}

void GeometryAnnotationApplier::SetCacheDelegate(std::shared_ptr<KVTLRUCacheInterface> delegate) {
  cache_delegate_ = std::move(delegate);
}

void GeometryAnnotationApplier::CallChangeCallback() const {
  // Called with none of this class's mutexes held, so the callback may call back into the applier.
  // It may be empty.
  if (change_callback_) change_callback_();
}

bool GeometryAnnotationApplier::MarkMatchingTilesAsShouldRefetch(
    const std::vector<uint64_t>& fprints, const KVTUWFRenderTile* exceptTile) {
  bool marked = false;
  KVTx_corex::MutexLock lock(&tiles_mutex_);
  for (uint64_t fprint : fprints) {
    auto it = tiles_by_fprint_.find(fprint);
    if (it == tiles_by_fprint_.end()) continue;
    for (const std::shared_ptr<KVTUWFRenderTile>& tile : it->second) {
      // The excepted tile is the one whose annotations are being added or removed; it is neither
      // marked nor counted in the result.
      if (tile.get() == exceptTile) continue;
      tile->setShouldRefetch(true);
      marked = true;
    }
  }
  return marked;
}

bool GeometryAnnotationApplier::AddAnnotations(const std::vector<Annotation>& annotations,
                                               const KVTUWFRenderTile* exceptTile) {
  // Changed targets are collected under annotations_mutex_ and their tiles marked after it is
  // released. The two mutexes are then not held together, so there is no lock order to keep.
  std::vector<uint64_t> changed;
  {
    KVTx_corex::MutexLock lock(&annotations_mutex_);
    for (const Annotation& annotation : annotations) {
      if (!annotation || !IsPossiblyGeometryAnnotation(*annotation)) continue;
      const uint64_t target = annotation->target()->fprint();
      if (annotations_by_fprint_[target].AddAnnotation(annotation)) changed.push_back(target);
    }
  }
  return MarkMatchingTilesAsShouldRefetch(changed, exceptTile);
}

bool GeometryAnnotationApplier::RemoveAnnotations(const std::vector<Annotation>& annotations,
                                                  const KVTUWFRenderTile* exceptTile) {
  std::vector<uint64_t> changed;
  {
    KVTx_corex::MutexLock lock(&annotations_mutex_);
    for (const Annotation& annotation : annotations) {
      if (!annotation || !IsPossiblyGeometryAnnotation(*annotation)) continue;
      const uint64_t target = annotation->target()->fprint();
      // Looked up with find, since operator[] would add a list for a target that was not
      // registered.
      auto it = annotations_by_fprint_.find(target);
      if (it == annotations_by_fprint_.end()) continue;
      // A list emptied here stays in the registry. Its fingerprint is then the hash of no keys,
      // which differs from what a geometry styled from the old list recorded, so that geometry is
      // found stale when its tile is next shown.
      if (it->second.RemoveAnnotation(annotation)) changed.push_back(target);
    }
  }
  return MarkMatchingTilesAsShouldRefetch(changed, exceptTile);
}

bool GeometryAnnotationApplier::AddAnnotation(const Annotation& annotation) {
  // The result tells whether an indexed tile was marked, not whether the annotation was stored:
  // with no tile indexed for the target it is stored and the result is false.
  const bool marked = AddAnnotations({annotation}, nullptr);
  if (marked) CallChangeCallback();
  return marked;
}

bool GeometryAnnotationApplier::RemoveAnnotation(const Annotation& annotation) {
  const bool marked = RemoveAnnotations({annotation}, nullptr);
  if (marked) CallChangeCallback();
  return marked;
}

KVTx_corex::flat_hash_map<uint64_t, uint64_t> GeometryAnnotationApplier::GatherAffectedFprints(
    const KVTUWFRenderTile& tile) {
  KVTx_corex::flat_hash_map<uint64_t, uint64_t> affected;
  for (const AnnotatableGeometry& geometry : Geometries(tile)) {
    // Geometries that share a fingerprint collapse into one entry holding the last one's recorded
    // value, so a tile is listed once for each fingerprint.
    affected[geometry.renderop_fprint()] = RecordedFprint(geometry);
  }
  return affected;
}

bool GeometryAnnotationApplier::TileBecameVisible(
    const std::shared_ptr<platform::foundation::Object>& object) {
  KVTUWFRenderTile* tile = AsRenderTile(object);
  if (!tile) return false;
  auto shared_tile = std::static_pointer_cast<KVTUWFRenderTile>(object);
  const KVTx_corex::flat_hash_map<uint64_t, uint64_t> affected = GatherAffectedFprints(*tile);
  {
    KVTx_corex::MutexLock lock(&tiles_mutex_);
    // Indexed before the registry is compared. A change from another thread then either comes
    // before the comparison and is seen there, or comes later and finds the tile in the index.
    // Each call adds a listing and TileBecameNotVisible removes one, so the calls have to pair.
    for (const auto& [fprint, recorded] : affected) tiles_by_fprint_[fprint].push_back(shared_tile);
  }
  const std::vector<Annotation> annotations = PossiblyGeometryAnnotations(*tile);
  bool changed = false;
  {
    KVTx_corex::MutexLock lock(&annotations_mutex_);
    // The lookup below creates a missing list with fingerprint 0, so a geometry that recorded 0
    // counts as current and one that recorded a set does not.
    for (const auto& [fprint, recorded] : affected) {
      // A geometry styled from another set than the registry holds now is stale.
      if (annotations_by_fprint_[fprint].fingerprint() != recorded) {
        tile->setShouldRefetch(true);
        changed = true;
      }
    }
  }
  // Runs even when a stale geometry was already found, because the registry needs the tile's
  // annotations either way. The tile itself is excepted: it was compared above, and its additions
  // concern the others.
  if (AddAnnotations(annotations, tile)) changed = true;
  if (changed) CallChangeCallback();
  return changed;
}

bool GeometryAnnotationApplier::TileBecameNotVisible(
    const std::shared_ptr<platform::foundation::Object>& object) {
  KVTUWFRenderTile* tile = AsRenderTile(object);
  if (!tile) return false;
  const bool marked = RemoveAnnotations(PossiblyGeometryAnnotations(*tile), tile);
  // The fingerprints are gathered anew from the features, so they have to be the same as when the
  // tile was shown, or its listing would stay behind.
  const KVTx_corex::flat_hash_map<uint64_t, uint64_t> affected = GatherAffectedFprints(*tile);
  {
    KVTx_corex::MutexLock lock(&tiles_mutex_);
    for (const auto& [fprint, recorded] : affected) {
      auto it = tiles_by_fprint_.find(fprint);
      if (it == tiles_by_fprint_.end()) continue;
      std::vector<std::shared_ptr<KVTUWFRenderTile>>& tiles = it->second;
      auto found = std::find_if(tiles.begin(), tiles.end(),
                                [tile](const auto& held) { return held.get() == tile; });
      if (found != tiles.end()) tiles.erase(found);
      // An entry without tiles carries nothing; dropping it keeps the registry from growing
      // with every fingerprint ever seen.
      if (tiles.empty()) tiles_by_fprint_.erase(it);
    }
  }
  if (marked) CallChangeCallback();
  return marked;
}

bool GeometryAnnotationApplier::ApplyAnnotationsToTile(const std::shared_ptr<KVTUWFRenderTile>& tile,
                                                       int /*zoom*/,
                                                       KVTExperimentIDSet activeExperimentIDs) {
  return tile && ApplyAnnotationsToTileImpl(*tile, activeExperimentIDs, /*dryRun=*/false);
}

bool GeometryAnnotationApplier::AnnotationsWouldChangeTile(
    const std::shared_ptr<KVTUWFRenderTile>& tile, int /*zoom*/,
    KVTExperimentIDSet activeExperimentIDs) {
  return tile && ApplyAnnotationsToTileImpl(*tile, activeExperimentIDs, /*dryRun=*/true);
}

bool GeometryAnnotationApplier::ApplyAnnotationsToTileImpl(
    const KVTUWFRenderTile& tile, const KVTExperimentIDSet& activeExperimentIDs, bool dryRun) {
  const std::vector<AnnotatableGeometry> geometries = Geometries(tile);
  const std::vector<Annotation> tile_annotations = GetSortedGeometryAnnotationsFromTile(tile);
  // Held references: registry entries may be removed by another thread once the lock is gone.
  std::vector<Annotation> applied;
  std::vector<Annotation> counterfactual;
  bool changed;
  {
    KVTx_corex::MutexLock lock(&annotations_mutex_);
    changed = ApplyAnnotationsToFeatures(geometries, tile, tile_annotations, activeExperimentIDs,
                                         dryRun, &applied, &counterfactual);
  }
  // Logging runs after the lock is released, and not for a dry run, which applies nothing. The raw
  // pointers stay valid because applied and counterfactual hold references until the function
  // returns.
  if (!dryRun) {
    std::vector<const KVTx_LQVCRenderOpAnnotation*> applied_raw;
    std::vector<const KVTx_LQVCRenderOpAnnotation*> counterfactual_raw;
    for (const Annotation& a : applied) applied_raw.push_back(a.get());
    for (const Annotation& a : counterfactual) counterfactual_raw.push_back(a.get());
    LogAnnotationExperiments(applied_raw, counterfactual_raw, logger_.get(), activeExperimentIDs);
  }
  return changed;
}

bool GeometryAnnotationApplier::ApplyAnnotationsToFeatures(
    const std::vector<AnnotatableGeometry>& geometries, const KVTUWFRenderTile& tile,
    const std::vector<Annotation>& tileAnnotations, const KVTExperimentIDSet& activeExperimentIDs,
    bool dryRun, std::vector<Annotation>* applied, std::vector<Annotation>* counterfactual) {
  const KVTStyleTableProtocol* style_table = tile.styleTable();
  bool changed = false;
  for (const AnnotatableGeometry& geometry : geometries) {
    const uint64_t fprint = geometry.renderop_fprint();
    AnnotationMultimap local;
    for (const Annotation& annotation : tileAnnotations) {
      if (annotation->target()->fprint() == fprint) local.emplace(annotation->fprint(), annotation);
    }
    // Points at local or into the registry. The caller holds annotations_mutex_ and the loop looks
    // lists up with find, so the list cannot move or change while it is read.
    const AnnotationMultimap* matched;
    auto registered = annotations_by_fprint_.find(fprint);
    if (registered != annotations_by_fprint_.end()) {
      // Recorded even when the style turns out the same, since TileBecameVisible compares this
      // value with the registry. It covers the registered and the local annotations, while the
      // styling below uses the local ones alone when there are some.
      if (!dryRun) geometry.SetGeometryAnnotationFprint(registered->second.FingerprintWith(local));
      // The tile's own annotations are the newest word on its geometry.
      matched = local.empty() ? &registered->second.annotations() : &local;
    } else {
      if (local.empty()) continue;
      if (!dryRun) {
        geometry.SetGeometryAnnotationFprint(AnnotationListWithFingerprint::CalculateFingerprint(local));
      }
      matched = &local;
    }

    std::vector<Annotation> geometry_applied;
    std::vector<Annotation> geometry_counterfactual;
    GetAnnotationsWithMatchingZoomAndExperiments(*matched, activeExperimentIDs, &geometry_applied,
                                                 &geometry_counterfactual);
    if (!dryRun) {
      applied->insert(applied->end(), geometry_applied.begin(), geometry_applied.end());
      counterfactual->insert(counterfactual->end(), geometry_counterfactual.begin(),
                             geometry_counterfactual.end());
    }

    const std::optional<KVTStyleTransformTags> tags = CollectStyleTransformTags(geometry_applied);
    // Built from the original style and not the current one, so applying twice does not stack
    // transforms and a geometry whose list is now empty starts over. Without a style table the
    // original style itself is used.
    std::shared_ptr<KVTModelFeatureStyle> new_style =
        style_table ? style_table->transformStyle(geometry.original_style(), tags ? &*tags : nullptr)
                    : geometry.original_style();
    const std::shared_ptr<KVTModelFeatureStyle> current = geometry.style();
    // The same pointer, or two nulls, counts as equal; two different objects are compared by
    // content. Null against a style is a change.
    if (new_style == current ||
        (new_style && current && new_style->isEqualToModelFeatureStyle(current.get()))) {
      continue;
    }
    // A dry run stops at the first geometry that would change, before anything is written.
    if (dryRun) return true;
    geometry.SetStyle(std::move(new_style));
    changed = true;
  }
  return changed;
}

}  // namespace kvtcore::vector
