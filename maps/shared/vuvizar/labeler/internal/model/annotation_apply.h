#pragma once

// Applying render-op annotations to one label: which of the applicable annotations take effect
// (at most one per use case the label's style ranks, in that order), and how they change a copy
// of the label's source through an AnnotationsAdapter: rank and minimum-zoom boosts, subtitles,
// style transforms and sub-styles, and the logging of what took effect. No state between calls;
// labeling thread.

#include "corelib/container/flat_hash_set.h"
#include "maps/shared/vuvizar/labeler/internal/model/annotation_util.h"
#include "maps/shared/vuvizar/labeler/internal/model/epoch_resources_identifier.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/tactile_directions/logged_feature.schema.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace vuvizar::labeler {

class LabelCandidate;
class LabelerOptions;
class StyleTracker;

// Restyles the elements and groups of one annotated label: the transform tags of the chosen
// annotations, sub-style tags resolved against the label's overall style, named styles made
// explicit. Built for one label, read-only afterwards.
class AnnotationStyleResolver {
 public:
  AnnotationStyleResolver(const StyleTracker& tracker, const EpochResourcesIdentifier& epoch,
                          int32_t config_set_id, LabelCandidateBundleId bundle_id,
                          std::optional<StyleId> overall_style_id, float zoom,
                          KVTx_corex::flat_hash_set<int32_t> transform_tags);

  StyleId GetTransformedStyleId(StyleId id) const;
  bool HasTransformTags() const { return !transform_tags_.empty(); }
  // The second element is not read.
  void ApplyTransformsAndSubstyles(dive_raved_client::LabelElement& element,
                                   const dive_raved_client::LabelElement& unused) const;
  void ApplyTransformsAndSubstyles(dive_raved_client::LabelElement& element) const;
  void ApplyTransformsAndSubstyles(dive_raved_client::LabelGroup& group) const;
  // The element's own style draws a raster box behind its text.
  bool HasLabelRasterBoxStyle(const dive_raved_client::LabelElement& element) const;

  const std::optional<StyleId>& overall_style_id() const { return overall_style_id_; }
  const StyleTracker& tracker() const { return tracker_; }
  const EpochResourcesIdentifier& epoch() const { return epoch_; }

 private:
  const StyleTracker& tracker_;
  EpochResourcesIdentifier epoch_;
  int32_t config_set_id_;
  LabelCandidateBundleId bundle_id_;
  std::optional<StyleId> overall_style_id_;
  float zoom_;
  KVTx_corex::flat_hash_set<int32_t> transform_tags_;
};

// The target of ApplyAnnotations: one label source and the copy that receives the changes.
class AnnotationsAdapter {
 public:
  virtual ~AnnotationsAdapter() = default;
  // Makes the copy; called once, before any other change.
  virtual void Initialize() = 0;
  virtual void SetRank(int16_t rank) = 0;
  // The element list subtitles are appended to, or null when the label takes none.
  virtual KVTx_proto2::RepeatedPtrField<dive_raved_client::LabelElement>*
  GetSubtitleTarget(const AnnotationStyleResolver& resolver) = 0;
  virtual void ApplyBoost(int32_t rank_offset, int32_t zoom_offset) = 0;
  virtual maps_tactile::LoggedFeature& MutableLoggedFeature() = 0;
  virtual void ApplyStyleTransforms(const AnnotationStyleResolver& resolver) = 0;
};

// The style of a group or element: its explicit id, else its named style resolved in the
// resolver's epoch.
std::optional<StyleId> GetGlobalStyleLookup(const StyleTracker& tracker,
                                            const EpochResourcesIdentifier& epoch,
                                            const dive_raved_client::LabelElement& element);
std::optional<StyleId> GetGlobalStyleLookup(const StyleTracker& tracker,
                                            const EpochResourcesIdentifier& epoch,
                                            const dive_raved_client::LabelGroup& group);

// The style's ranking options (an empty message when it has none); none without a style.
std::optional<dive_raved_client::AnnotationRankingOptions>
GetRankingOptions(const StyleTracker& tracker, const EpochResourcesIdentifier& epoch,
                  int32_t config_set_id, float zoom, StyleId style_id);

// The fingerprint of the last chosen annotation that took effect, else none. The adapter is
// left untouched when the label cannot be annotated at all.
std::optional<uint64_t> ApplyAnnotations(const StyleTracker& tracker, const LabelerOptions& options,
                                         const LabelCandidate& candidate,
                                         const AnnotationSet& applicable, float zoom,
                                         int32_t config_set_id, AnnotationsAdapter& adapter);

// An annotated copy of the candidate's label op, also when no annotation took effect (its
// styles are then explicit); none when no copy was made. `annotation_key` becomes the taking
// annotation's fingerprint or 0, and stays as it was without an op.
std::shared_ptr<dive_raved_client::LabelRenderOp>
AnnotateLabelRenderOp(const StyleTracker& tracker, const LabelerOptions& options,
                      const LabelCandidate& candidate, const AnnotationSet& applicable, float zoom,
                      int32_t config_set_id, uint64_t& annotation_key);

}  // namespace vuvizar::labeler
