#pragma once

// kvtcore::vector::LabelAnnotationApplier applies a labeling job's render-op annotations to its
// point features. An annotation targets one feature by fingerprint, or every feature whose
// annotation attributes match its predicate, and adds a subtitle line, boosts rank and zoom
// range, adds style-transform tags, data-bound values or content extensions. Each annotated
// feature gets a new point of interest wrapped in a new feature, which the labeler puts in
// place of the original; when the same annotations apply again the previous replacement is
// kept, so an annotated label keeps its identity.
//
// Thread safety: labeling thread only.

#include "corelib/container/flat_hash_map.h"
#include "metrics/counterfactual/annotation_experiments.h"
#include "platform_messages/zrc_object.h"
// Annotations are held by reference count, which needs the complete message.
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace kvtcore::vector {

class LabelableFeature;
class RankMergingFeatureIterator;

class LabelAnnotationApplier {
 public:
  using Annotation = ZRCRef<KVTx_LQVCRenderOpAnnotation>;
  using Feature = std::shared_ptr<LabelableFeature>;

  struct AppliedAnnotation {
    // Held, so that a later run compares the same objects, never a reused address.
    std::vector<Annotation> annotations;
    Feature replacement;
  };

  struct Params {
    float zoom = 0;
    bool annotations_off = false;
    KVTExperimentIDSet experiment_ids = {};
  };

  explicit LabelAnnotationApplier(std::shared_ptr<KVTCounterfactualLogging> logger);
  virtual ~LabelAnnotationApplier();

  // Walks the iterator and leaves it reset.
  void ApplyAnnotations(RankMergingFeatureIterator* iterator,
                        const std::vector<Annotation>& annotations, const Params& params);
  // The feature's replacement, or the feature itself.
  Feature FeatureToReplaceFeature(const Feature& feature) const;
  const KVTx_corex::flat_hash_map<Feature, AppliedAnnotation>& applied() const { return applied_; }

  static void CollectStyleTransformTags(std::set<int32_t>* tags,
                                        const KVTx_LQVCRenderOpAnnotation& annotation);

 private:
  struct Sorted;

  void UpdateAnnotatedFeatures(RankMergingFeatureIterator* iterator, const Sorted& sorted,
                               const Params& params);

  KVTx_corex::flat_hash_map<Feature, AppliedAnnotation> applied_;
  std::shared_ptr<KVTCounterfactualLogging> counterfactual_logger_;
};

}  // namespace kvtcore::vector
