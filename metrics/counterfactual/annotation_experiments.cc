/*
 * Intersects the ID arrays of an annotation's experiment information with the set of active
 * experiments, for two separate questions. Matching needs only a yes or no for an array, so it
 * stops at the first active ID; logging needs the IDs themselves, so it walks whole arrays into a
 * set. Exclusion IDs matter to matching alone, while logging asks for a logging directive instead.
 * Nothing is kept between calls.
 */
#include "metrics/counterfactual/annotation_experiments.h"

#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <algorithm>

namespace {

bool AnyActive(const KVTx_ZRCInt32Array* ids, const KVTExperimentIDSet& active) {
  for (uint64_t i = 0; i < ids->count(); ++i) {
    if (active.contains(ids->valueAtIndex(i))) return true;
  }
  return false;
}

void CollectActive(const KVTx_ZRCInt32Array* ids, const KVTExperimentIDSet& active,
                   KVTExperimentIDSet& found) {
  for (uint64_t i = 0; i < ids->count(); ++i) {
    if (active.contains(ids->valueAtIndex(i))) found.insert(ids->valueAtIndex(i));
  }
}

}  // namespace

void AnnotationMatchesExperiment(const KVTx_LQVCRenderOpAnnotation& annotation,
                                 const KVTExperimentIDSet& activeExperimentIDs, int* forStatus,
                                 int* counterfactualStatus) {
  *forStatus = kKVTAnnotationExcluded;
  *counterfactualStatus = kKVTAnnotationExcluded;
  if (!annotation.hasExperimentInfo()) {
    *forStatus = *counterfactualStatus = kKVTAnnotationNoExperimentConstraint;
    return;
  }
  const auto* info = annotation.experimentInfo();
  // Tested before the unconstrained case, so an annotation that names nothing but an active
  // exclusion ends as excluded. Returning here relies on both outputs having been set to excluded
  // above.
  if (AnyActive(info->excludeFromExperimentIdArray(), activeExperimentIDs)) return;
  // Inactive exclusions also get this far: with {10, 20} active, an annotation that only excludes
  // 99 is unconstrained.
  if (info->forExperimentIdArray_Count() == 0 &&
      info->counterfactualExperimentIdArray_Count() == 0) {
    *forStatus = *counterfactualStatus = kKVTAnnotationNoExperimentConstraint;
    return;
  }
  if (AnyActive(info->counterfactualExperimentIdArray(), activeExperimentIDs)) {
    *counterfactualStatus = kKVTAnnotationInActiveExperiment;
  }
  if (AnyActive(info->forExperimentIdArray(), activeExperimentIDs)) {
    *forStatus = kKVTAnnotationInActiveExperiment;
  }
}

void LogAnnotationExperiments(const std::vector<const KVTx_LQVCRenderOpAnnotation*>& applied,
                              const std::vector<const KVTx_LQVCRenderOpAnnotation*>& counterfactual,
                              KVTCounterfactualLogging* logger,
                              const KVTExperimentIDSet& activeExperimentIDs) {
  if (logger == nullptr) return;
  // A set, because several annotations may name the same experiment. Its iteration order is
  // unspecified, so the IDs are sorted before they are handed on.
  KVTExperimentIDSet found;
  auto logged = [](const KVTx_LQVCRenderOpAnnotation* annotation) {
    return annotation != nullptr && annotation->hasExperimentInfo() &&
           annotation->experimentInfo()->loggingDirectiveArray_Count() > 0;
  };
  for (const auto* annotation : counterfactual) {
    if (logged(annotation)) {
      CollectActive(annotation->experimentInfo()->counterfactualExperimentIdArray(),
                    activeExperimentIDs, found);
    }
  }
  for (const auto* annotation : applied) {
    if (logged(annotation)) {
      CollectActive(annotation->experimentInfo()->forExperimentIdArray(), activeExperimentIDs,
                    found);
    }
  }
  if (found.empty()) return;
  std::vector<int32_t> ids(found.begin(), found.end());
  std::sort(ids.begin(), ids.end());
  logger->logCounterfactualExperimentIDs(ids);
}
