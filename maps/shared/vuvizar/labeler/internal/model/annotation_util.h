#pragma once

// Render-op annotations: which annotations of a label source are in force at a zoom and under
// the active experiments, how they are ordered and hashed, how boosts turn into rank and zoom
// offsets, and which style transforms they ask for. No state; labeling thread.
//
// The annotation messages belong to the annotation groups of the candidate state and outlive
// every pass that uses them; an AnnotationOpInfo only points at one.

#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "maps/shared/vuvizar/labeler/internal/model/epoch_resources_identifier.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vuvizar::labeler {

class RenderOpInfo;
class StyleTracker;

struct AnnotationOpInfo {
  const dive_raved_client::RenderOpAnnotation* annotation = nullptr;
  // The delivering bundle's tile zoom; below 1 the annotation's zoom window is absolute.
  int32_t zoom = 0;

  friend bool operator==(const AnnotationOpInfo&, const AnnotationOpInfo&) = default;
  template <typename H>
  friend H CorexHashValue(H state, const AnnotationOpInfo& info) {
    return H::combine(std::move(state), info.annotation, info.zoom);
  }
};

using AnnotationSet = KVTx_corex::flat_hash_set<AnnotationOpInfo>;
using AnnotationsByFeature = KVTx_corex::flat_hash_map<uint64_t, std::vector<AnnotationOpInfo>>;
using AnnotationsByPlace = KVTx_corex::flat_hash_map<std::string, std::vector<AnnotationOpInfo>>;

// True when `zoom` lies outside the annotation's window.
bool RestrictAnnotation(const AnnotationOpInfo& info, float zoom);

// Attribute lists are ordered by namespace, then attribute id.
bool AttributesMatchAnnotationPredicate(
    std::span<const dive_raved_client::AnnotationAttribute> attributes,
    const dive_raved_client::AnnotationPredicate& predicate);
// The op's and the style's attributes merged (the op's first on equal keys).
bool AttributesMatchAnnotationPredicate(
    std::span<const dive_raved_client::AnnotationAttribute> op_attributes,
    std::span<const dive_raved_client::AnnotationAttribute> style_attributes,
    const dive_raved_client::AnnotationPredicate& predicate);

// The annotations that target this label (by fingerprint, place key or attributes) and are in
// force: `applicable` may change it, `considered` is logged counterfactually (emptied unless some
// counterfactual experiment of a targeting annotation is active).
void CollectAnnotationsForRenderOp(const StyleTracker& tracker, const RenderOpInfo& info,
                                   const AnnotationsByFeature& by_feature,
                                   const AnnotationsByPlace& by_place,
                                   std::span<const AnnotationOpInfo> by_predicate,
                                   const KVTx_corex::flat_hash_set<int32_t>& active_experiment_ids,
                                   float zoom, AnnotationSet& applicable,
                                   AnnotationSet& considered);

std::optional<int32_t> GetZoomOffsetForBoostAmount(const StyleTracker& tracker,
                                                   const EpochResourcesIdentifier& epoch,
                                                   int32_t boost_amount);
// Both offsets 0 when the amount has no zoom offset or the rank-by-zoom table cannot place the
// boosted rank.
void ComputeZoomAndRankOffsets(const StyleTracker& tracker, const EpochResourcesIdentifier& epoch,
                               int32_t boost_amount, int32_t rank, int32_t base_zoom,
                               int32_t& rank_offset, int32_t& zoom_offset);
// The style transform tags of the annotations; 44 and 49 only from annotations that bind data.
KVTx_corex::flat_hash_set<int32_t>
CollectStyleTransformTags(std::span<const AnnotationOpInfo> chosen);
// The id through every transform of the epoch whose number is a tag, in list order.
StyleId GetTransformedStyleId(const StyleTracker& tracker, const EpochResourcesIdentifier& epoch,
                              const KVTx_corex::flat_hash_set<int32_t>& tags, StyleId id);
// Appends every data-bound value of the annotations' contents to `values`.
void AppendDataBoundValues(KVTx_proto2::RepeatedPtrField<dive_raved_client::DataBoundValue>& values,
                           const AnnotationSet& annotations);

}  // namespace vuvizar::labeler

namespace vuvizar::annotation {

using labeler::AnnotationOpInfo;
using labeler::AnnotationSet;

float MinZoomForAnnotation(int32_t tile_zoom, float min_additional_zoom, bool lower_at_tile_zoom);
float MaxZoomForAnnotation(int32_t tile_zoom, float max_additional_zoom);
// True: outside [min, max) (a negative max has no end).
bool ZoomRestrictAnnotation(float zoom, float min_zoom, float max_zoom);
bool IsZoomSensitive(const dive_raved_client::RenderOpAnnotation& annotation);
// -1, 0 or 1: targeted by fingerprint, rank within the use case, later window start, fingerprint.
int CompareAnnotations(const AnnotationOpInfo& x, const AnnotationOpInfo& y);

// (applicability, consideration): 0 not tied to an experiment, 1 tied to an active one, 2 not
// in force.
std::pair<int32_t, int32_t>
AnnotationMatchesExperiment(const dive_raved_client::RenderOpAnnotation& annotation,
                            const KVTx_corex::flat_hash_set<int32_t>& active_experiment_ids);
void AnnotationExperimentsToLog(const AnnotationSet& applicable, const AnnotationSet& considered,
                                const KVTx_corex::flat_hash_set<int32_t>& active_experiment_ids,
                                std::vector<int32_t>& out);

// Sums of per-annotation hashes modulo 2^64: independent of order; a repeat counts twice.
uint64_t HashAnnotations(const AnnotationSet& annotations);
uint64_t HashAnnotations(const labeler::AnnotationsByFeature& by_feature,
                         const labeler::AnnotationsByPlace& by_place,
                         std::span<const AnnotationOpInfo> by_predicate);
uint64_t AddAnnotationToHash(const AnnotationOpInfo& info, uint64_t hash);
uint64_t RemoveAnnotationFromHash(const AnnotationOpInfo& info, uint64_t hash);

std::optional<std::pair<float, float>>
GetZoomRangeAndFilterAnnotations(const AnnotationSet& annotations, float zoom,
                                 std::vector<dive_raved_client::RenderOpAnnotation>* out);

}  // namespace vuvizar::annotation
