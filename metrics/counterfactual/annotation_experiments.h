#pragma once

// Which experiments an annotation of a painted tile belongs to, and the logging of the
// experiments that annotations were applied, or would have been applied, under.

#include "corelib/container/flat_hash_set.h"

#include <cstdint>
#include <vector>

class KVTx_LQVCRenderOpAnnotation;

using KVTExperimentIDSet = KVTx_corex::flat_hash_set<int32_t>;

// Where an annotation stands against the active experiments.
enum KVTAnnotationExperimentStatus : int {
  kKVTAnnotationNoExperimentConstraint = 0,
  kKVTAnnotationInActiveExperiment = 1,
  kKVTAnnotationExcluded = 2,
};

// Receives the experiments to log as counterfactually exposed.
class KVTCounterfactualLogging {
 public:
  virtual ~KVTCounterfactualLogging() = default;
  virtual void logCounterfactualExperimentIDs(const std::vector<int32_t>& experimentIDs) = 0;
};

// Writes the annotation's status for applying it (`forStatus`) and for logging it as a
// counterfactual (`counterfactualStatus`). Both start excluded; an annotation without
// experiment information is unconstrained in both; an active exclusion keeps both excluded;
// without for- and counterfactual IDs both are unconstrained; otherwise each becomes "in an
// active experiment" when one of its own IDs is active, and stays excluded otherwise.
void AnnotationMatchesExperiment(const KVTx_LQVCRenderOpAnnotation& annotation,
                                 const KVTExperimentIDSet& activeExperimentIDs, int* forStatus,
                                 int* counterfactualStatus);

// Collects the active experiments that the annotations with logging directives name (the
// counterfactual IDs of `counterfactual`, the for-IDs of `applied`) and, when there are any,
// hands them to `logger` once, ascending. A null logger or annotation is skipped.
void LogAnnotationExperiments(const std::vector<const KVTx_LQVCRenderOpAnnotation*>& applied,
                              const std::vector<const KVTx_LQVCRenderOpAnnotation*>& counterfactual,
                              KVTCounterfactualLogging* logger,
                              const KVTExperimentIDSet& activeExperimentIDs);
